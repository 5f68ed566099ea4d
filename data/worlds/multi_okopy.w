// The trenches: two lines of crates facing each other.
// A small deathmatch map of the multiplayer dialog's list, built from the
// sample meshes: a line of crates at each end of the yard and the house between them.
// Lines whose first word is no keyword, like these, are skipped.

fog 4284900966 7000 3000 1
farz 10240
global_ambient_light 4281348144
background_color 4284900966
sky_light_direction 20 -100
sky_light_color 4293910488
sky_shadows_direction 20 -100
shadow_color 1610612736
depth_shadow_color 2147483648
sky_mesh models\sky\sky.x

mesh models\courtyard\ground.x
name ground
xpos 0
ypos 0
zpos -4000

mesh models\courtyard\walls.x
name walls
xpos 0
ypos 0
zpos -4000

mesh prefabs\courtyard\crate.x
name north_0
xpos -500
ypos 60
zpos -3300

mesh prefabs\courtyard\crate.x
name north_1
xpos -160
ypos 60
zpos -3300

mesh prefabs\courtyard\crate.x
name north_2
xpos 180
ypos 60
zpos -3300

mesh prefabs\courtyard\crate.x
name north_3
xpos 520
ypos 60
zpos -3300

mesh prefabs\courtyard\crate.x
name south_0
xpos -520
ypos 60
zpos -4700

mesh prefabs\courtyard\crate.x
name south_1
xpos -180
ypos 60
zpos -4700

mesh prefabs\courtyard\crate.x
name south_2
xpos 160
ypos 60
zpos -4700

mesh prefabs\courtyard\crate.x
name south_3
xpos 500
ypos 60
zpos -4700

mesh models\courtyard\house.x
name house
xpos -450
ypos 0
zpos -4000
