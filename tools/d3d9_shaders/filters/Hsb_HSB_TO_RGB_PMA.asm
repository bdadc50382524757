ps_3_0
def c216, 255, 0.5, 0.001, 0.00392156862745098
def c217, 0, 1, 256, 128
def c218, 512, 1024, 1536, 0.00390625
def c219, 1, 2, 3, 4
def c220, 5, 0, 0, 0
def c221, 6.023529411764706, 1.003921568627451, 0.5, 0
dcl_texcoord0 v0.xy
dcl_2d s0
texld r0, v0, s0
; Hue, saturation kept, lightness and alpha (fractions) back to a colour.
mad r0, r0, c216.x, c216.y
frc r31, r0
add r0, r0, -r31
mul r5.x, r0.x, c221.x
mul r5.y, r0.y, c221.y
mov r5.zw, r0
add r5.xy, r5, c221.z
frc r6.xy, r5
add r5.xy, r5, -r6
add r6.x, r5.x, -c218.z
cmp r5.x, r6.x, r6.x, r5.x
mul r6.x, r5.x, c218.w
frc r7.x, r6
add r6.x, r6, -r7
mad r6.y, r6.x, -c217.z, r5.x
add r6.z, c216.x, -r6.y
mov r8.x, c216.x
mov r8.y, r6.y
mov r8.z, c217.x
mov r9.x, r6.z
mov r9.y, c216.x
mov r9.z, c217.x
add r7.x, r6.x, -c219.x
add r7.x, r7.x, c216.y
cmp r8.xyz, r7.x, r9, r8
mov r9.x, c217.x
mov r9.y, c216.x
mov r9.z, r6.y
add r7.x, r6.x, -c219.y
add r7.x, r7.x, c216.y
cmp r8.xyz, r7.x, r9, r8
mov r9.x, c217.x
mov r9.y, r6.z
mov r9.z, c216.x
add r7.x, r6.x, -c219.z
add r7.x, r7.x, c216.y
cmp r8.xyz, r7.x, r9, r8
mov r9.x, r6.y
mov r9.y, c217.x
mov r9.z, c216.x
add r7.x, r6.x, -c219.w
add r7.x, r7.x, c216.y
cmp r8.xyz, r7.x, r9, r8
mov r9.x, c216.x
mov r9.y, c217.x
mov r9.z, r6.z
add r7.x, r6.x, -c220.x
add r7.x, r7.x, c216.y
cmp r8.xyz, r7.x, r9, r8
add r7.y, c217.z, -r5.y
add r9.xyz, c217.w, -r8
mul r9.xyz, r9, r7.y
mul r9.xyz, r9, c218.w
frc r10.xyz, r9
add r9.xyz, r9, -r10
add r8.xyz, r8, r9
add r7.z, r5.z, r5.z
mul r9.xyz, r8, r7.z
mul r9.xyz, r9, c218.w
frc r10.xyz, r9
add r9.xyz, r9, -r10
add r7.w, r5.z, -c217.w
add r7.w, r7.w, r7.w
add r10.xyz, c216.x, -r8
mul r10.xyz, r10, r7.w
mul r10.xyz, r10, c218.w
frc r11.xyz, r10
add r10.xyz, r10, -r11
add r10.xyz, r10, r8
add r7.x, c217.w, -r5.z
cmp r8.xyz, r7.x, r9, r10
mul r8.xyz, r8, r5.w
mad r8.xyz, r8, c216.w, c216.z
frc r9.xyz, r8
add r8.xyz, r8, -r9
mov r8.w, r5.w
mul oC0, r8, c216.w
