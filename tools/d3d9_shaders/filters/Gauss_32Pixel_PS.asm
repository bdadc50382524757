ps_3_0
; The blur with 16 weights.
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
add r1.xy, v0, c9
texld r2, r1, s0
add r1.xy, v0, -c9
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c2.x, r0
add r1.xy, v0, c10
texld r2, r1, s0
add r1.xy, v0, -c10
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c2.y, r0
add r1.xy, v0, c11
texld r2, r1, s0
add r1.xy, v0, -c11
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c2.z, r0
add r1.xy, v0, c12
texld r2, r1, s0
add r1.xy, v0, -c12
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c2.w, r0
add r1.xy, v0, c13
texld r2, r1, s0
add r1.xy, v0, -c13
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c3.x, r0
add r1.xy, v0, c14
texld r2, r1, s0
add r1.xy, v0, -c14
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c3.y, r0
add r1.xy, v0, c15
texld r2, r1, s0
add r1.xy, v0, -c15
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c3.z, r0
add r1.xy, v0, c16
texld r2, r1, s0
add r1.xy, v0, -c16
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c3.w, r0
add r1.xy, v0, c17
texld r2, r1, s0
add r1.xy, v0, -c17
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c4.x, r0
add r1.xy, v0, c18
texld r2, r1, s0
add r1.xy, v0, -c18
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c4.y, r0
add r1.xy, v0, c19
texld r2, r1, s0
add r1.xy, v0, -c19
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c4.z, r0
add r1.xy, v0, c20
texld r2, r1, s0
add r1.xy, v0, -c20
texld r3, r1, s0
add r2, r2, r3
mad r0, r2, c4.w, r0
mov oC0, r0
