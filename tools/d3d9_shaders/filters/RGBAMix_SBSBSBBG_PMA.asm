ps_2_0
; Channels picked: B of the source, B of the source, B of the source, G of the blend graph.
dcl t0.xy
dcl t1.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s1
mov r2.x, r0.z
mov r2.y, r0.z
mov r2.z, r0.z
mov r2.w, r1.y
mov oC0, r2
