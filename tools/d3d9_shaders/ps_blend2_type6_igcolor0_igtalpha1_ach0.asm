ps_2_0
; The textured 2D pixel shader of stage-program kind 6 with a blend graph of type 1 (the border: c6 holds the alpha scale and offset), the texture taken as opaque.
; c0 = (0, 0.5, 1, 2).
dcl t0.xy
dcl t1.xy
dcl v0
dcl_2d s0
dcl_2d s1
texld r1, t0, s0
texld r2, t1, s1
mov r2.a, c0.z
mov r0, v0
mov r3.rgb, v0
add r3.a, r1.a, c6.y
mov_sat r0, r3
mul r3.rgb, r2, v0
mul r3.rgb, r3, c0.w
mul r3.rgb, r3, c0.w
mul r3.a, r0.a, v0.a
mul r3.a, r3, c6.x
mov_sat r0, r3
mul r3.rgb, r0, v0.a
mov r3.a, r0.a
mov_sat r0, r3
mov oC0, r0
