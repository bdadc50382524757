ps_3_0
; Blend kind 9.
def c216, 255, 0.5, 0.001, 0.00392156862745098
def c217, 0, 1, 256, 128
def c218, 65536, 0.0000152587890625, 0, 0.00390625
dcl_texcoord0 v0.xy
dcl_texcoord1 v1.xy
dcl_2d s0
dcl_2d s1
texld r0, v0, s0
texld r1, v1, s1
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
mad r1, r1, c216.x, c216.y
frc r31, r1
add r1, r1, -r31
mov r3.xyz, r0
mov r4.xyz, r1
min r5.xyz, r3, r4
mul r2.y, r1.w, c2.x
add r5.xyz, r5, -r3
mul r5.xyz, r5, r2.y
mul r5.xyz, r5, c218.y
frc r31.xyz, r5
add r5.xyz, r5, -r31
add r5.xyz, r5, r3
mov r5.w, r0.w
mul oC0, r5, c216.w
