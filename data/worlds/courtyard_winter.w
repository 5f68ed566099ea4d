// The sample courtyard in winter: snow on the ground, a pale fog, snow
// clouds round the yard and a low sun ahead of the default camera, which
// stands at (1, 1600, -128) looking along -z over the yard (centre
// (0, 0, -4000)). Snow falls on a level whose level block says `winter`;
// start this world with `runworld worlds\courtyard_winter.w` in "vo.cfg".
// Lines whose first word is no keyword, like these, are skipped.

fog 4293191918 9000 3000 1
farz 10240
global_ambient_light 4284113004
background_color 4292402920
// A low winter sun, 12 degrees up, ahead of the default camera and a little
// to its left: light and shadows fall towards +z, the flare shows.
sky_light_direction 12 -6
sky_light_color 4294964448
sky_shadows_direction 12 -6
shadow_color 1610612736
depth_shadow_color 4286611584
sky_mesh models\sky\sky.x

mesh models\courtyard\ground_snow.x
name ground
pesel 8001 7919 1
xpos 0
ypos 0
zpos -4000
flag2 128

mesh models\courtyard\walls.x
name walls
pesel 8002 15838 2
xpos 0
ypos 0
zpos -4000

mesh models\courtyard\house.x
name house
pesel 8003 23757 3
xpos -450
ypos 0
zpos -4500

mesh prefabs\courtyard\markedcrate.x
name crate_marked
pesel 8004 31676 4
xpos -100
ypos 60
zpos -3550
flags 93
shadow_dist 6000

mesh prefabs\courtyard\crate.x
name crate_stack_1
pesel 8005 6827 5
xpos 600
ypos 40
zpos -3400
flags 93
shadow_dist 6000

mesh prefabs\courtyard\crate.x
name crate_stack_2
pesel 8006 14746 6
xpos 600
ypos 120
zpos -3400
flags 93
shadow_dist 6000
rotation_angles 0 15 0

mesh prefabs\courtyard\tree.x
name tree_yard
pesel 8007 22665 7
xpos 560
ypos 238
zpos -4450
scaling_axis 1.1 1.1 1.1
mesh_into_sprite 1 5200 textures\sprites\tree.spr

mesh prefabs\courtyard\tree.x
name tree_west
pesel 8008 30584 8
xpos -1300
ypos 216
zpos -3300
mesh_into_sprite 1 5200 textures\sprites\tree.spr

mesh prefabs\courtyard\tree.x
name tree_far
pesel 8009 5735 9
xpos -1100
ypos 216
zpos -5500
mesh_into_sprite 1 5200 textures\sprites\tree.spr

// The snow clouds' centre, 2700 ahead of the default camera: its cloud
// stands 256 above the snow there, within a spacing of the camera (so it is
// drawn at once, faded by its distance) and just inside the bottom of the
// view. The grid reaches six spacings (3096) west and north of it and four
// east and south (not drawn, in no table).
mesh models\courtyard\marker.x
name snow_cloud
pesel 8010 13654 10
xpos 1
ypos 0
zpos -2828
scaling_axis 16 16 16
flags 128
flag2 65536

light
name lamp_door
pesel 8011 21573 11
xpos -450
ypos 220
zpos -4280
range 600
ambient 0.1 0.08 0.05
diffuse 1 0.8 0.5
specular 0.3 0.3 0.2
attenuation 1 0.002 0
