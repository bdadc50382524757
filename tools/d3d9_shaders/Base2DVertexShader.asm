vs_2_0
; The standard 2D vertex shader: the batch's screen positions (x, y, z, 1 / w) into clip space with
; c56 = (2 / viewport width, -2 / viewport height, -1 - 2 x / width, 1 + 2 y / height), where x and
; y are the viewport's; both colours and both texture-coordinate sets pass through.
; c0 = (0, 1, 0, 0).
dcl_position v0
dcl_color0 v1
dcl_color1 v2
dcl_texcoord0 v3
dcl_texcoord1 v4
mad r0.xy, v0, c56, c56.zw
mov r0.z, v0.z
mov r0.w, c0.y
rcp r1.w, v0.w
mul oPos, r0, r1.w
mov oD0, v1
mov oD1, v2
mov oT0.xy, v3
mov oT1.xy, v4
