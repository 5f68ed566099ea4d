farz 8000.5
fog -16777216 5000 100 1
global_ambient_light 4286611584
background_color -1
sky_light_direction 30 90
sky_shadows_direction 45 180
sky_light_color 4294967040
sky_mesh models\sky\dome sphere.x
shadow_color 1862270976
depth_shadow_color 2130706432

mesh models\crate.x
name crate_1
pesel 4294967295 789 42
xpos 10.5
ypos -2
zpos 3e2
rotation 0 0.70710678 0 0.70710678
scaling_axis 2 1 3
flags 5
flag2 128
disappear_range 5000
shadow_dist 700
invisible_in_edytor 1
flags_backup_for_disabling 77
is_disabled 1

mesh prefabs\door.x 0
rotation_angles 10 90 5
invisible_in_game 1

light
name lamp
xpos 1
ypos 2
zpos 3
range 900
diffuse 1 0.5 0.25
ambient 0.1 0.2 0.3
specular 0.4 0.5 0.6
attenuation 1 0.01 0.0001
flags 0
