ps_2_0
; Each colour channel turned over; alpha kept.
def c28, 1, 0, 0, 0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
add r0.xyz, c28.x, -r0
mov oC0, r0
