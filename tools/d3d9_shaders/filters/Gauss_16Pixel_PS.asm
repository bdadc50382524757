ps_3_0
; The blur with 8 weights along the step c22.
def c216, 255, 0.5, 0.0000152587890625, 0.00392156862745098
def c217, 0, 1, 0.5, 0
def c218, 1, 2, 3, 4
def c219, 5, 6, 7, 8
def c220, 9, 10, 11, 12
def c221, 13, 14, 15, 16
def c222, 17, 18, 19, 20
def c223, 21, 22, 23, 24
def c215, 25, 26, 27, 28
def c214, 29, 30, 31, 32
dcl_texcoord0 v0.xy
dcl_2d s0
texld r0, v0, s0
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
mul r10, r0, c23.x
mov r11, c217.x
mov r3.zw, c217.x
mov r2, c217.x
mad r3.xy, -c22, c218.x, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, -c22, c218.y, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c218.x, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c218.y, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r2, r2, c216.x, c216.y
frc r31, r2
add r2, r2, -r31
mad r11, r2, c23.y, r11
mov r2, c217.x
mad r3.xy, -c22, c218.z, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, -c22, c218.w, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c218.z, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c218.w, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r2, r2, c216.x, c216.y
frc r31, r2
add r2, r2, -r31
mad r11, r2, c23.z, r11
mov r2, c217.x
mad r3.xy, -c22, c219.x, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, -c22, c219.y, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c219.x, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c219.y, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r2, r2, c216.x, c216.y
frc r31, r2
add r2, r2, -r31
mad r11, r2, c23.w, r11
mov r2, c217.x
mad r3.xy, -c22, c219.z, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, -c22, c219.w, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c219.z, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c219.w, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r2, r2, c216.x, c216.y
frc r31, r2
add r2, r2, -r31
mad r11, r2, c24.x, r11
mov r2, c217.x
mad r3.xy, -c22, c220.x, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, -c22, c220.y, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c220.x, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c220.y, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r2, r2, c216.x, c216.y
frc r31, r2
add r2, r2, -r31
mad r11, r2, c24.y, r11
mov r2, c217.x
mad r3.xy, -c22, c220.z, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, -c22, c220.w, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c220.z, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c220.w, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r2, r2, c216.x, c216.y
frc r31, r2
add r2, r2, -r31
mad r11, r2, c24.z, r11
mov r2, c217.x
mad r3.xy, -c22, c221.x, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, -c22, c221.y, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c221.x, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r3.xy, c22, c221.y, v0
max r3.xy, r3, c21
min r3.xy, r3, c21.zwzw
texld r4, r3, s0
add r2, r2, r4
mad r2, r2, c216.x, c216.y
frc r31, r2
add r2, r2, -r31
mad r11, r2, c24.w, r11
mul r11, r11, c217.z
frc r12.xyzw, r11
add r11.xyzw, r11, -r12
add r11, r11, r10
mul r11, r11, c216.z
frc r12.xyzw, r11
add r11.xyzw, r11, -r12
mul oC0, r11, c216.w
