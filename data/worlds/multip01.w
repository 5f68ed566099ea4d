// The depot: stacks of crates in a square.
// A small deathmatch map of the multiplayer dialog's list, built from the
// sample meshes: four stacks of crates at the corners and a barrel at the centre.
// Lines whose first word is no keyword, like these, are skipped.

fog 4287137928 8000 3500 1
farz 10240
global_ambient_light 4283453528
background_color 4287137928
sky_light_direction 70 -130
sky_light_color 4294967295
sky_shadows_direction 70 -130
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
name crate_0
xpos -550
ypos 60
zpos -3450
rotation_angles 0 0 0

mesh prefabs\courtyard\crate.x
name crate_1
xpos 550
ypos 60
zpos -3450
rotation_angles 0 25 0

mesh prefabs\courtyard\crate.x
name crate_2
xpos -550
ypos 60
zpos -4550
rotation_angles 0 50 0

mesh prefabs\courtyard\crate.x
name crate_3
xpos 550
ypos 60
zpos -4550
rotation_angles 0 75 0

mesh prefabs\courtyard\crate.x
name crate_top_0
xpos -550
ypos 180
zpos -3450

mesh prefabs\courtyard\crate.x
name crate_top_1
xpos 550
ypos 180
zpos -4550

mesh prefabs\courtyard\barrel.x
name barrel
xpos 0
ypos 0
zpos -4000
