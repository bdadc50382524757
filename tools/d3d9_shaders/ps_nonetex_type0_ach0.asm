ps_2_0
; The untextured 2D pixel shader of stage-program kind 0.
; c0 = (0, 0.5, 1, 2).
dcl v0
mov oC0, v0
