ps_2_0
; The textured 2D pixel shader of stage-program kind 6.
; c0 = (0, 0.5, 1, 2).
dcl t0.xy
dcl v0
dcl_2d s0
texld r0, t0, s0
mul r0, r0, v0
mul r0.rgb, r0, c0.w
mul_sat r0.rgb, r0, c0.w
mul r0.rgb, r0, v0.a
mov oC0, r0
