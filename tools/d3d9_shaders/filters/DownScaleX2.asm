ps_3_0
; The 2 x 2 box average.
def c216, 255, 0.5, 0.25, 0.00392156862745098
def c217, 0, 0, 0, 0
dcl_texcoord0 v0.xy
dcl_2d s0
mov r2, c217.x
mov r1.zw, c217.x
add r1.xy, v0, c0
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c1
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c2
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c3
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
mul r2, r2, c216.z
frc r31.xyzw, r2
add r2.xyzw, r2, -r31
mul oC0, r2, c216.w
