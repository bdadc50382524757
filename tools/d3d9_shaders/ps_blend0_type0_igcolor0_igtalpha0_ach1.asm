ps_2_0
; The textured 2D pixel shader of stage-program kind 0. Pixels whose alpha comes out 0 are discarded.
; c0 = (0, 0.5, 1, 2).
def c1, 0.001953125, 0, 0, 0
dcl t0.xy
dcl v0
dcl_2d s0
texld r0, t0, s0
mul r0, r0, v0
add r1, r0.a, -c1.x
texkill r1
mov oC0, r0
