ps_3_0
; The 8 x 8 box average.
def c216, 255, 0.5, 0.015625, 0.00392156862745098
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
add r1.xy, v0, c4
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c5
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c6
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c7
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c8
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c9
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c10
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c11
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c12
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c13
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c14
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c15
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c16
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c17
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c18
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c19
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c20
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c21
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c22
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c23
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c24
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c25
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c26
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c27
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c28
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c29
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c30
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c31
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c32
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c33
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c34
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c35
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c36
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c37
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c38
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c39
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c40
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c41
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c42
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c43
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c44
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c45
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c46
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c47
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c48
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c49
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c50
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c51
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c52
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c53
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c54
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c55
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c56
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c57
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c58
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c59
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c60
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c61
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c62
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
add r1.xy, v0, c63
texld r0, r1, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
add r2, r2, r0
mul r2, r2, c216.z
frc r31.xyzw, r2
add r2.xyzw, r2, -r31
mul oC0, r2, c216.w
