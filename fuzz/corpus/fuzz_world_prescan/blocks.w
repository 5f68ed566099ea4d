mesh models\barrel.x
mesh_action_general_opt 1 1
mesh_action_ifset door_open
mesh_action_sounds_activate sounds\creak open.wav
mesh_action_sounds_range 900
mesh_action_camera_position_mesh 1 cam_spot
mesh_action_moving 0 1 0 40 128
mesh_action_rotation 0 90 0 2
mesh_action_give_action_to___mesh gate
mesh_action_give_action_to___delay 1.5
mesh_action_general_2 0 1
mesh_action_respawn_character_name guard
mesh_action_respawn_params 2.5 7.9 1 2 3
mesh_action_general_3 1 0 1
mesh_action_mark_params 1 32 16
mesh_action_play_music music\alarm.ogg
mesh_action_rotation_acceleration 0.25
mesh_action_start_world worlds\next.w
mesh_action_emit_bullet_hit_effects 1
mesh_action_switch_light 1
death_params_1 1 0 0 0 1 0 1 1 1 1 25
death_params_SoundName sounds\boom.wav
death_params_2 1 1 0 1 0
death_params_3 10 2 20 3 0.5
death_params_WhichExplosions 2 1
death_params_AddSpeed
death_params_6 1 1 4 50 180
death_params_created_mesh_name wreck
mesh_emit_sprite0_options 1 1 0 1 32 0.2 1.5 1 2 3
mesh_emit_sprite0_params2 4 64 5 6 7
mesh_emit_sprite0_filename sprites\smoke.spr
mesh_emit_sprite1_emitifset burning
mesh_emit_sprite1_name3 sprites\fire.spr
mesh_emit_sprite1_params3 1
rigid_body_phys_type 2
rigid_body_physics 1.5 9 4 6 2 0.5
rigid_body_phys_collide_with_player 0
mesh_light_control_params 1 1
mesh_light_control_light0 lamp_a
mesh_light_control_light6 lamp_g_with_a_name_much_longer_than_thirty_one
path_generation 1 48 24 1000 500

light
light_action_general_opt 1 0
light_action_switch_light 1
light_action_default_set lights_on
light_action_play_music music\no.ogg
light_action_respawn_character_name nobody
light_action_start_world worlds\no.w
death_params_1 1
