ps_2_0
; The untextured 2D pixel shader of stage-program kind 1. Pixels whose alpha comes out 0 are discarded.
; c0 = (0, 0.5, 1, 2).
def c1, 0.001953125, 0, 0, 0
dcl v0
lrp r0.rgb, v0.a, v0, c0.z
mov r0.a, v0.a
add r1, r0.a, -c1.x
texkill r1
mov oC0, r0
