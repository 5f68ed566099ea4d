mesh models\tower.x
straight_moving 1 0 10 -5 300 1
bezier_moving_____start_node_name gate node
bezier_moving_____other_parameters 3 1 7.5 1 20 2 1 1
bezier_moving_____distance_to_calc_rotation 96
sound_for_mes_ifset alarm
sound_for_mesh 800 sounds\hum.wav
bush_sound 1.5 sounds\bush.wav
shoot_from_mesh 1 5 6 4 2 2.5 0.5
shoot3_from_mesh sounds\mg.wav
shoot2_from_mesh 1 10 20 30
light_ray 1 512 -2130706433
mesh_into_sprite 1 3000 sprites\tower.spr

mesh models\bell.x
sound_for_mesh 500 sounds\bell.wav
sound_for_mes_ifset bell_on
shoot3_from_mesh sounds\early.wav
shoot_from_mesh 1 1 1 1 1 1 1

light
bezier_moving_____start_node_name lamp_node
bezier_moving_____other_parameters 0 1 0 0 0 1 0 0
sprite_name sprites\halo.tga
sprite_options 1 32 48 1
sprite_visible_distance 1200
sprite2_options 1 16 16 0 700
sprite2_name sprites\halo2.tga
