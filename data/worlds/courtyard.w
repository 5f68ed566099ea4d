// The sample level: a walled courtyard with a house, crates, a cart, a
// barrel, a window pane and trees. The default camera stands at
// (1, 1600, -128) looking along -z, so the yard (centre (0, 0, -4000),
// 1600 x 1600 inside) lies ahead of it and below.
// Lines whose first word is no keyword, like these, are skipped.

fog 4289247436 9000 4500 1
farz 10240
global_ambient_light 4283453528
background_color 4289247436
// The sun shines from the east and a little from behind the camera: the
// west wall's inner face is lit, the east wall's inner face looks away.
sky_light_direction 50 -120
sky_light_color 4294963416
sky_shadows_direction 60 -120
shadow_color 1610612736
// Projected and tree shadows multiply what they fall on by a mid grey.
depth_shadow_color 4286611584
sky_mesh models\sky\sky.x

// Every object carries its handle ("pesel": time, random, slot), the same
// in each start of the yard, so that a saved game finds its objects again.
mesh models\courtyard\ground.x
name ground
pesel 7001 7919 1
xpos 0
ypos 0
zpos -4000
// Receives the projected character shadows and the trees' shadow.
flag2 128

mesh models\courtyard\walls.x
name walls
pesel 7002 15838 2
xpos 0
ypos 0
zpos -4000

mesh models\courtyard\house.x
name house
pesel 7003 23757 3
xpos -450
ypos 0
zpos -4500
// The house hums; from the default camera it lies a little to the right.
sound_for_mesh 6000 sounds\courtyard\hum.wav

// A marked crate facing the camera, and a plain one behind it, turned, so
// that the two overlap on screen.
mesh prefabs\courtyard\markedcrate.x
name crate_marked
pesel 7004 31676 4
xpos -100
ypos 60
zpos -3550
// Casts a stencil shadow (0x10) from the sky light (0x40), seen from afar.
flags 93
shadow_dist 6000

mesh prefabs\courtyard\crate.x
name crate_behind
pesel 7005 6827 5
xpos -40
ypos 40
zpos -3650
rotation_angles 0 25 0

mesh prefabs\courtyard\crate.x
name crate_stack_1
pesel 7006 14746 6
xpos 600
ypos 40
zpos -3400
flags 93
shadow_dist 6000

mesh prefabs\courtyard\crate.x
name crate_stack_2
pesel 7007 22665 7
xpos 600
ypos 120
zpos -3400
flags 93
shadow_dist 6000
rotation_angles 0 15 0

mesh prefabs\courtyard\crate.x
name crate_stack_3
pesel 7008 30584 8
xpos 685
ypos 48
zpos -3420
flags 93
shadow_dist 6000
scaling_axis 1.2 1.2 1.2

// A window pane in front of the house door; it breaks like glass.
mesh prefabs\courtyard\pane.x
name pane
pesel 7009 5735 9
xpos -450
ypos 140
zpos -4250
death_params_1 1 0 0 0 0 1 1 1 1 0 1
death_params_4 1

// A cart that rolls east along the yard, 600 units, then starts again.
mesh prefabs\courtyard\cart.x
name cart
pesel 7010 13654 10
xpos -350
ypos 45
zpos -3750
straight_moving 1 40 0 0 600 0

// A wagon that goes round the loop of "worlds\courtyard.bzr" from its south
// node, lap after lap, standing three seconds at the west node.
mesh prefabs\courtyard\cart.x
name wagon
pesel 7011 21573 11
xpos -20
ypos 45
zpos -4100
bezier_moving_____start_node_name wagon_south
bezier_moving_____other_parameters 0 1 0 0 0 1 0 1

// A barrier arm across the wagon's path after its east node, pivoting on
// its east end: the wagon's passing lifts it 80 degrees, the next lowers it.
mesh models\courtyard\barrier.x
name barrier
pesel 7012 29492 12
xpos 70
ypos 70
zpos -4345
mesh_action_general_opt 1 0
mesh_action_rotation 0 0 80 80

// A crate inside the house, and a visibility blocker just inside the house's
// front wall, under its roof: from the default camera every test point of
// the crate lies behind the blocker, so the crate is not drawn.
mesh prefabs\courtyard\crate.x
name crate_in_house
pesel 7013 4643 13
xpos -450
ypos 40
zpos -4500

mesh models\courtyard\visibility_blocker.x
name house_blocker
pesel 7014 12562 14
xpos -450
ypos 5
zpos -4360

// A barrel that takes three hits, explodes with a bang, leaves its broken
// half and passes its death on to the red lamp beside it.
mesh prefabs\courtyard\barrel.x
name barrel
pesel 7015 20481 15
xpos 300
ypos 45
zpos -3950
death_params_1 1 1 0 0 0 1 1 1 1 1 3
death_params_SoundName sounds\courtyard\barrel_blast.wav
death_params_ActivateObjectName lamp_barrel
death_params_2 1 0 0 1 0
death_params_3 32 0.5 64 1 1
death_params_HitEmitSpriteName spr_strzal.tga
death_params_CreateMeshOnDeath prefabs\courtyard\barrelbroken.x
death_params_created_mesh_name barrel_broken
death_params_6 1 0 0 0 0
death_params_smoke_generation_time 20
death_params_WhichExplosions 1 0
death_params_SetWhenDead barrel_destroyed

// Round the barrel: a crate its blast breaks a moment after it, a loose crate
// the blast pushes (a rigid body), and a crate just outside the east wall,
// within the blast's reach but behind the wall.
mesh prefabs\courtyard\crate.x
name crate_near
pesel 7016 28400 16
xpos 450
ypos 40
zpos -4050
death_params_1 1 0 0 0 0 1 1 1 1 0 100
death_params_CreateMeshOnDeath prefabs\courtyard\cratebroken.x
death_params_created_mesh_name crate_near_broken

mesh prefabs\courtyard\crate.x
name crate_loose
pesel 7017 3551 17
xpos 300
ypos 40
zpos -4110
flag2 139264

// Loose props round the barrel, which its blast throws about: a keg (a
// cylinder body), a ball (a sphere body) and a plank (its welded vertices),
// away from the line between the lamp test's camera and the barrel.
mesh prefabs\courtyard\keg.x
name keg
pesel 7036 22940 36
xpos -290
ypos 35
zpos -3950
flag2 270336

mesh prefabs\courtyard\ball.x
name ball
pesel 7037 30859 37
xpos 520
ypos 20
zpos -3760
flag2 532480

mesh prefabs\courtyard\plank.x
name plank
pesel 7038 6010 38
xpos 100
ypos 6
zpos -3800
flag2 8192

// A low pallet by the yard tree with a loose crate on it: once the blast
// has shaken the crate and it has settled on the pallet again, it rides with
// the pallet and sets crate_on_pallet.
mesh prefabs\courtyard\pallet.x
name pallet
pesel 7039 13929 39
xpos 453
ypos 6
zpos -4520

mesh prefabs\courtyard\crate.x
name crate_pallet
pesel 7040 21848 40
xpos 453
ypos 52
zpos -4520
flag2 139264
mesh_action_general_opt 1 0
mesh_action_target_mesh_name pallet
mesh_action_set_if_ontarget crate_on_pallet

mesh prefabs\courtyard\crate.x
name crate_outside
pesel 7018 11470 18
xpos 900
ypos 40
zpos -3950
death_params_1 1 0 0 0 0 1 1 1 1 0 10

// A crate that breaks after three hits into a heap of planks, with a crack.
mesh prefabs\courtyard\crate.x
name crate_breakable
pesel 7019 19389 19
xpos -250
ypos 40
zpos -3500
death_params_1 1 0 0 0 0 1 1 1 1 1 3
death_params_2 1 0 0 0 0
death_params_3 24 0.5 64 1 1
death_params_HitEmitSpriteName spr_strzal.tga
death_params_SoundName sounds\courtyard\crate_break.wav
death_params_CreateMeshOnDeath prefabs\courtyard\cratebroken.x
death_params_created_mesh_name crate_broken

// A gun emplacement far beyond the north wall fires bursts of two to four
// shots northwards, away from the yard, pausing 3 to 4 seconds between
// them: tracers, muzzle flames and smoke; its shot is heard within 6000
// (not from the default camera, about 7000 away). It harms nobody.
mesh models\courtyard\emplacement.x
name emplacement
xpos 400
ypos 0
zpos -6900
pesel 7035 15021 35
rotation_angles 0 180 0
shoot_from_mesh 1 10 5 2 3 3 1
shoot2_from_mesh 1 60 0 40
shoot3_from_mesh sounds\courtyard\mg.wav

mesh prefabs\courtyard\tree.x
name tree_yard
pesel 7020 27308 20
xpos 560
ypos 238
zpos -4450
scaling_axis 1.1 1.1 1.1
mesh_into_sprite 1 5200 textures\sprites\tree.spr

mesh prefabs\courtyard\tree.x
name tree_west
pesel 7021 2459 21
xpos -1300
ypos 216
zpos -3300
mesh_into_sprite 1 5200 textures\sprites\tree.spr

mesh prefabs\courtyard\tree.x
name tree_north
pesel 7022 10378 22
xpos 1400
ypos 216
zpos -5200
rotation_angles 0 40 0
mesh_into_sprite 1 5200 textures\sprites\tree.spr

mesh prefabs\courtyard\tree.x
name tree_far
pesel 7023 18297 23
xpos -1100
ypos 216
zpos -5500
mesh_into_sprite 1 5200 textures\sprites\tree.spr

// A window frame hung high in the air east of the house, its face turned to
// the sun: a light ray runs 600 from its outline away from the sun.
mesh models\courtyard\window_frame.x
name window_frame
pesel 7024 26216 24
xpos 200
ypos 560
zpos -4400
light_ray 1 600 2155905152

// The centre of the trees' shadow: the yard's middle (not drawn, in no table).
mesh models\courtyard\trigger.x
name tree_shadow
pesel 7025 1367 25
xpos 0
ypos 0
zpos -4000
flags 128
flag2 65536

// The grass area: the yard inside its walls, 1500 x 1500, rays cast from 400
// above the ground to 400 below (a unit box scaled to the area, not drawn,
// the rays miss it). The ground's texture grows grass; crates, house and
// steps stop the rays first.
mesh models\courtyard\marker.x
name grass
pesel 7034 7102 34
xpos 0
ypos 0
zpos -4000
scaling_axis 1500 800 1500
flags 128
flag2 65536

// A warm lamp at the house door, a cool one over the crates and a small
// red one by the barrel.
light
name lamp_door
pesel 7026 9286 26
xpos -450
ypos 220
zpos -4280
range 600
ambient 0.1 0.08 0.05
diffuse 1 0.8 0.5
specular 0.3 0.3 0.2
attenuation 1 0.002 0
// Its halo, a warm glow 48 across, fades in while the lamp can be seen.
sprite_options 1 48 48 0
sprite_name halo.tga

light
name lamp_crates
pesel 7027 17205 27
xpos -60
ypos 260
zpos -3500
range 500
ambient 0.05 0.05 0.08
diffuse 0.6 0.7 1
specular 0.2 0.2 0.3
attenuation 1 0.003 0

light
name lamp_barrel
pesel 7028 25124 28
xpos 300
ypos 160
zpos -3850
range 300
diffuse 1 0.3 0.2
attenuation 1 0.005 0
// The barrel's death passes its action here: the lamp goes out.
light_action_general_opt 1 0
light_action_switch_light 1

// The player's start sets the yard in motion: the music starts as soon as the
// camera is first inside this box (not drawn, not solid, in no table); four
// seconds later the door in the north wall swings open, and a second and a
// half after that the lift by the east wall rises. Each runs once.
mesh models\courtyard\trigger.x
name start_trigger
pesel 7029 275 29
xpos 1
ypos 1600
zpos -128
flags 128
flag2 65536
mesh_action_general_opt 1 1
mesh_action_general_2 1 1
mesh_action_play_music music\courtyard.ogg
mesh_action_give_action_to___mesh door
mesh_action_give_action_to___delay 4

// A door leaf hinged on its east edge, shut against the north wall.
mesh models\courtyard\door.x
name door
pesel 7030 8194 30
xpos 250
ypos 0
zpos -4795
mesh_action_general_opt 1 0
mesh_action_rotation 0 90 0 45
mesh_action_sounds_activate sounds\courtyard\door_open.wav
mesh_action_sounds_range 6000
mesh_action_default_set door_open
mesh_action_give_action_to___mesh lift
mesh_action_give_action_to___delay 1.5

// A lift platform by the east wall: 160 up at 40 a second.
mesh models\courtyard\lift.x
name lift
pesel 7031 16113 31
xpos 640
ypos 0
zpos -4000
mesh_action_general_opt 1 0
mesh_action_moving 0 1 0 40 160
mesh_action_sounds_activate sounds\courtyard\lift.wav
mesh_action_sounds_range 6000

// Steps up to a platform 80 high against the west wall, a block 24 high
// beside them and two ramps up the platform's sides (normal y 0.8 to the
// north, 0.6 to the south).
mesh models\courtyard\steps.x
name steps
pesel 7032 24032 32
xpos -800
ypos 0
zpos -4000

mesh models\courtyard\ramps.x
name ramps
pesel 7033 31951 33
xpos -800
ypos 0
zpos -4000
