ps_2_0
; The textured 2D pixel shader of stage-program kind 6 with a blend graph of type 2, the texture colour ignored. Pixels whose alpha comes out 0 are discarded.
; c0 = (0, 0.5, 1, 2).
def c1, 0.001953125, 0, 0, 0
dcl t0.xy
dcl t1.xy
dcl v0
dcl_2d s0
dcl_2d s1
texld r1, t0, s0
texld r2, t1, s1
mov r0, v0
mov r3.rgb, v0
mov r3.a, r2.a
mov_sat r0, r3
mov r3.rgb, r0
mul r3.a, r0.a, r1.a
mov_sat r0, r3
mul r3.rgb, r0, v0
mul r3.rgb, r3, c0.w
mul r3.rgb, r3, c0.w
mul r3.a, r0.a, v0.a
mov_sat r0, r3
mul r3.rgb, r0, v0.a
mov r3.a, r0.a
mov_sat r0, r3
add r1, r0.a, -c1.x
texkill r1
mov oC0, r0
