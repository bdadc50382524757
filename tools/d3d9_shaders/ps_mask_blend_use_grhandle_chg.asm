ps_2_0
; The mask composite: the mask screen's colour (s0 on t0) with the mask image's green as alpha
; (s1 on t1); the alpha test then passes where that alpha is 0.
; c0 = (0, 0.5, 1, 2).
dcl t0.xy
dcl t1.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s1
mov r0.w, r1.y
mov oC0, r0
