mesh models\crlf.x
name crlf_mesh   
xpos 12
flags 7

light
name crlf_light
