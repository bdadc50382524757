ps_2_0
; The textured 2D pixel shader of stage-program kind 1 with a blend graph of type 2.
; c0 = (0, 0.5, 1, 2).
dcl t0.xy
dcl t1.xy
dcl v0
dcl_2d s0
dcl_2d s1
texld r1, t0, s0
texld r2, t1, s1
mov r0, v0
mov r3.rgb, r2
mov r3.a, r2.a
mov_sat r0, r3
mov r3.rgb, r0
mul r3.a, r0.a, r1.a
mov_sat r0, r3
mul r3.rgb, r0, v0
mul r3.a, r0.a, v0.a
mov_sat r0, r3
lrp r0.rgb, r0.a, r0, c0.z
mov oC0, r0
