ps_3_0
; The blur with 4 weights.
def c216, 0, 0, 0, 0
dcl_texcoord0 v0.xy
dcl_2d s0
mov r1, c216
texld r0, v0, s0
mul r0, r0, c1.x
add r1.xy, v0, c6
texld r2, r1, s0
add r1.xy, v0, -c6
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c1.y, r0
add r1.xy, v0, c7
texld r2, r1, s0
add r1.xy, v0, -c7
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c1.z, r0
add r1.xy, v0, c8
texld r2, r1, s0
add r1.xy, v0, -c8
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c1.w, r0
mov oC0, r0
