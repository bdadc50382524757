ps_3_0
def c216, 255, 0.5, 0.001, 0.00392156862745098
def c217, 0, 1, 256, 128
def c218, 512, 1024, 1536, 0.00390625
def c219, 1, 2, 3, 4
def c220, 5, 0, 0, 0
dcl_texcoord0 v0.xy
dcl_2d s0
texld r0, v0, s0
; The lightness between two levels stretched to the whole range.
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
mov r1.xyz, r0
max r4.x, r1.y, r1.z
max r4.x, r4.x, r1.x
min r4.y, r1.y, r1.z
min r4.y, r4.y, r1.x
add r4.w, r4.x, r4.y
mul r4.z, r4.w, c216.y
frc r31.z, r4
add r4.z, r4, -r31
add r6.x, c218.x, -r4.w
add r6.y, c217.w, -r4.z
cmp r6.x, r6.y, r4.w, r6.x
max r6.x, r6.x, c217.y
rcp r6.x, r6.x
add r6.z, r4.x, -r4.y
mul r6.w, r6.z, c217.z
mad r6.w, r6.w, r6.x, c216.z
frc r31.w, r6
add r6.w, r6, -r31
max r6.z, r6.z, c217.y
rcp r6.z, r6.z
add r7.xyz, r4.x, -r1
mul r7.xyz, r7, c217.z
mad r7.xyz, r7, r6.z, c216.z
frc r31.xyz, r7
add r7.xyz, r7, -r31
add r8.x, r7.z, -r7.y
add r8.y, r7.x, -r7.z
add r8.z, r7.y, -r7.x
mov r10.x, c216.x
max r10.y, r8.x, c217.x
max r10.z, -r8.x, c217.x
max r11.x, -r8.y, c217.x
mov r11.y, c216.x
max r11.z, r8.y, c217.x
max r12.x, r8.z, c217.x
max r12.y, -r8.z, c217.x
mov r12.z, c216.x
add r9.xy, r4.x, -r1.xy
add r9.xy, r9, -c216.y
cmp r12.xyz, r9.y, r12, r11
cmp r8.xyz, r9.x, r12, r10
add r5.z, r4.z, -c3.x
mul r5.z, r5.z, c3.y
frc r31.z, r5
add r5.z, r5, -r31
max r5.z, r5.z, c217.x
min r5.z, r5.z, c216.x
add r7.y, c217.z, -r6.w
add r9.xyz, c217.w, -r8
mul r9.xyz, r9, r7.y
mul r9.xyz, r9, c218.w
frc r31.xyz, r9
add r9.xyz, r9, -r31
add r8.xyz, r8, r9
add r7.z, r5.z, r5.z
mul r9.xyz, r8, r7.z
mul r9.xyz, r9, c218.w
frc r31.xyz, r9
add r9.xyz, r9, -r31
add r7.w, r5.z, -c217.w
add r7.w, r7.w, r7.w
add r10.xyz, c216.x, -r8
mul r10.xyz, r10, r7.w
mul r10.xyz, r10, c218.w
frc r31.xyz, r10
add r10.xyz, r10, -r31
add r10.xyz, r10, r8
add r7.x, c217.w, -r5.z
cmp r8.xyz, r7.x, r9, r10
max r8.xyz, r8, c217.x
min r8.xyz, r8, c216.x
mov r8.w, r0.w
mul oC0, r8, c216.w
