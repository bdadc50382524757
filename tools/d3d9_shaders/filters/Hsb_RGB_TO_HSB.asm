ps_3_0
def c216, 255, 0.5, 0.001, 0.00392156862745098
def c217, 0, 1, 256, 128
def c218, 512, 1024, 1536, 0.00390625
def c219, 1, 2, 3, 4
def c220, 5, 0, 0, 0
def c221, 0.166015625, 0.99609375, 0.5, 0
dcl_texcoord0 v0.xy
dcl_2d s0
texld r0, v0, s0
; The colour to hue, saturation kept, lightness and alpha, as fractions.
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
mov r1.xyz, r0
add r2.xyz, c216.x, -r1
mul r2.xyz, r2, c3.z
mul r2.xyz, r2, c218.w
frc r3.xyz, r2
add r2.xyz, r2, -r3
add r2.xyz, r2, r1
add r3.w, c3.z, c217.z
mul r3.xyz, r1, r3.w
mul r3.xyz, r3, c218.w
frc r4.xyz, r3
add r3.xyz, r3, -r4
cmp r1.xyz, -c3.z, r3, r2
max r4.x, r1.y, r1.z
max r4.x, r4.x, r1.x
min r4.y, r1.y, r1.z
min r4.y, r4.y, r1.x
add r4.w, r4.x, r4.y
mul r4.z, r4.w, c216.y
frc r6.z, r4
add r4.z, r4, -r6
add r6.x, c218.x, -r4.w
add r6.y, c217.w, -r4.z
cmp r6.x, r6.y, r4.w, r6.x
max r6.x, r6.x, c217.y
rcp r6.x, r6.x
add r6.z, r4.x, -r4.y
mul r6.w, r6.z, c217.z
mad r6.w, r6.w, r6.x, c216.z
frc r7.w, r6
add r6.w, r6, -r7
add r7.x, c3.y, c217.z
mul r7.x, r7.x, r6.w
mul r7.x, r7.x, c218.w
frc r8.x, r7
add r7.x, r7, -r8
min r5.y, r7.x, c217.z
mov r5.z, r4.z
mov r5.w, r0.w
max r6.z, r6.z, c217.y
rcp r6.z, r6.z
add r7.xyz, r4.x, -r1
mul r7.xyz, r7, c217.z
mad r7.xyz, r7, r6.z, c216.z
frc r8.xyz, r7
add r7.xyz, r7, -r8
add r8.x, r7.z, -r7.y
add r8.y, r7.x, -r7.z
add r8.y, r8.y, c218.x
add r8.z, r7.y, -r7.x
add r8.z, r8.z, c218.y
add r9.xy, r4.x, -r1.xy
add r9.xy, r9, -c216.y
cmp r8.w, r9.y, r8.z, r8.y
cmp r8.w, r9.x, r8.w, r8.x
add r9.z, r8.w, c218.z
cmp r8.w, r8.w, r8.w, r9.z
add r8.w, r8.w, c3.x
add r9.z, r8.w, c218.z
cmp r8.w, r8.w, r8.w, r9.z
add r9.z, r8.w, -c218.z
cmp r5.x, r9.z, r9.z, r8.w
mul r5.x, r5.x, c221.x
mul r5.y, r5.y, c221.y
add r5, r5, c221.z
frc r6.xyzw, r5
add r5.xyzw, r5, -r6
mul oC0, r5, c216.w
