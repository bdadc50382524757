ps_3_0
; YUV to RGB.
def c216, 255, 0.5, 0.001, 0.00392156862745098
def c217, 0, 1, 128, 0.000030517578125
def c218, 58064, -11272, -23396, 45940
def c219, 32768, 0, 0, 0
dcl_texcoord0 v0.xy
dcl_2d s0
dcl_2d s1
mul r2.xy, v0, c4.xy
frc r31.xy, r2
add r2.xy, r2, -r31
add r6.xy, r2, c216.y
rcp r6.z, c4.x
rcp r6.w, c4.y
mul r6.xy, r6, r6.zwzw
texld r1, r6, s0
mad r1, r1, c216.x, c216.y
frc r31, r1
add r1, r1, -r31
add r3.xy, r2, -c2.xy
mul r3.xy, r3, c5.xy
frc r31.xy, r3
add r3.xy, r3, -r31
min r3.xy, r3, c1.zwzw
add r3.xy, r3, c2.zwzw
add r3.xy, r3, c216.y
rcp r6.z, c4.z
rcp r6.w, c4.w
mul r3.xy, r3, r6.zwzw
texld r4, r3, s1
mad r4, r4, c216.x, c216.y
frc r31, r4
add r4, r4, -r31
add r4.yz, r4, -c217.z
mul r7.x, r1.z, c219.x
mul r5.z, r4.z, c218.x
mul r5.y, r4.z, c218.y
mad r5.y, r4.y, c218.z, r5.y
mul r5.x, r4.y, c218.w
add r5.xyz, r5, r7.x
mul r5.xyz, r5, c217.w
frc r31.xyz, r5
add r5.xyz, r5, -r31
max r5.xyz, r5, c217.x
min r5.xyz, r5, c216.x
mov r5.w, c216.x
mul oC0, r5, c216.w
