ps_2_0
; The untextured 2D pixel shader of stage-program kind 1.
; c0 = (0, 0.5, 1, 2).
dcl v0
lrp r0.rgb, v0.a, v0, c0.z
mov r0.a, v0.a
mov oC0, r0
