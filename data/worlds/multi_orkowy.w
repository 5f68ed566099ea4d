// The orchard: a walled yard of trees round a cart.
// A small deathmatch map of the multiplayer dialog's list, built from the
// sample meshes: trees in two rows for cover, the cart in the middle.
// Lines whose first word is no keyword, like these, are skipped.

fog 4288256409 9000 4000 1
farz 10240
global_ambient_light 4282400832
background_color 4288256409
sky_light_direction 40 -110
sky_light_color 4294961368
sky_shadows_direction 40 -110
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

mesh prefabs\courtyard\tree.x
name tree_0
xpos -500
ypos 0
zpos -3400

mesh prefabs\courtyard\tree.x
name tree_1
xpos -500
ypos 0
zpos -4000

mesh prefabs\courtyard\tree.x
name tree_2
xpos -500
ypos 0
zpos -4600

mesh prefabs\courtyard\tree.x
name tree_3
xpos 500
ypos 0
zpos -3400

mesh prefabs\courtyard\tree.x
name tree_4
xpos 500
ypos 0
zpos -4000

mesh prefabs\courtyard\tree.x
name tree_5
xpos 500
ypos 0
zpos -4600

mesh prefabs\courtyard\cart.x
name cart
xpos 0
ypos 0
zpos -4000
rotation_angles 0 30 0
