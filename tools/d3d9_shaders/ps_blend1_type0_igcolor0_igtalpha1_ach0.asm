ps_2_0
; The textured 2D pixel shader of stage-program kind 0 with a blend graph of type 0 (the ratio is the texture factor's alpha), the texture taken as opaque.
; c0 = (0, 0.5, 1, 2).
dcl t0.xy
dcl t1.xy
dcl v0
dcl_2d s0
dcl_2d s1
texld r1, t0, s0
texld r2, t1, s1
mov r2.a, c0.z
mov r6.r, c5.z
mov r6.g, c5.y
mov r6.b, c5.x
mov r6.a, c5.w
mov r0, v0
mov r3.rgb, r1
mov r3.a, r1.a
mov_sat r0, r3
lrp r3.rgb, r6.a, r0, r2
lrp r3.a, r6.a, r0.a, r2.a
mov_sat r0, r3
mul r3.rgb, r0, v0
mul r3.a, r0.a, v0.a
mov_sat r0, r3
mov oC0, r0
