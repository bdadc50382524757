ps_2_0
; Channels picked from the source and the blend graph.
dcl t0.xy
dcl t1.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s1
dp4 r2.x, r0, c2
dp4 r3.x, r1, c3
dp4 r2.y, r0, c4
dp4 r3.y, r1, c5
dp4 r2.z, r0, c6
dp4 r3.z, r1, c7
dp4 r2.w, r0, c8
dp4 r3.w, r1, c9
add r2, r2, r3
mov oC0, r2
