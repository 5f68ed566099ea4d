// The farmstead: the house, a cart and barrels.
// A small deathmatch map of the multiplayer dialog's list, built from the
// sample meshes: the house in one corner, the cart across from it, barrels between.
// Lines whose first word is no keyword, like these, are skipped.

fog 4289247436 9500 5000 1
farz 10240
global_ambient_light 4284506208
background_color 4289247436
sky_light_direction 110 -125
sky_light_color 4294963416
sky_shadows_direction 110 -125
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

mesh models\courtyard\house.x
name house
xpos 450
ypos 0
zpos -4500

mesh prefabs\courtyard\cart.x
name cart
xpos -400
ypos 0
zpos -3500
rotation_angles 0 75 0

mesh prefabs\courtyard\barrel.x
name barrel_0
xpos -100
ypos 0
zpos -4000

mesh prefabs\courtyard\barrel.x
name barrel_1
xpos 100
ypos 0
zpos -4150

mesh prefabs\courtyard\barrel.x
name barrel_2
xpos -250
ypos 0
zpos -4300
