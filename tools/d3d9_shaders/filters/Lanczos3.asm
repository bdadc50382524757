ps_3_0
; Lanczos-3 scaling.
def c216, 1, 0.5, 0, 0.00000001
def c217, 3.141592653589793, 1.0471975511965976, 3, -3
def c218, 0, 2, 0, 0
def c219, -1, 0, 1, 0
def c220, 2, -5, 4, -1
def c221, -1, 3, -3, 1
def c222, 2, 1, 0, -1
def c223, -2, -3, 0, 0
def c215, -1.5, -0.5, 0.5, 1.5
def c214, 2.5, 3.5, 0, 0
dcl_texcoord0 v0.xy
dcl_2d s0
mad r0.xy, v0, c0, c223.zw
mov r3.x, c222.z
mov r3.y, c218.y
add r0.xy, r0, r3
frc r1.xy, r0
add r2.xy, r0, -r1
add r3.xy, c0, -c216.y
mul r8.x, r1.x, c217.x
sincos r9.xy, r8.x
add r10, r1.x, c222
add r11.xy, r1.x, c223
mov r11.zw, c216.z
mul r8.x, r10.x, c217.y
sincos r12.xy, r8.x
mov r4.x, r12.y
mul r8.x, r10.y, c217.y
sincos r12.xy, r8.x
mov r4.y, r12.y
mul r8.x, r10.z, c217.y
sincos r12.xy, r8.x
mov r4.z, r12.y
mul r8.x, r10.w, c217.y
sincos r12.xy, r8.x
mov r4.w, r12.y
mul r8.x, r11.x, c217.y
sincos r12.xy, r8.x
mov r5.x, r12.y
mul r8.x, r11.y, c217.y
sincos r12.xy, r8.x
mov r5.y, r12.y
mul r4, r4, r9.y
mul r5.xy, r5, r9.y
mul r4, r4, c217.zwzw
mul r5.xy, r5, c217.zwzw
mul r10, r10, c217.x
mul r10, r10, r10
mul r11.xy, r11, c217.x
mul r11.xy, r11, r11
rcp r12.x, r10.x
mul r12.x, r4.x, r12.x
add r12.y, r10.x, -c216.w
cmp r4.x, r12.y, r12.x, c216.x
rcp r12.x, r10.y
mul r12.x, r4.y, r12.x
add r12.y, r10.y, -c216.w
cmp r4.y, r12.y, r12.x, c216.x
rcp r12.x, r10.z
mul r12.x, r4.z, r12.x
add r12.y, r10.z, -c216.w
cmp r4.z, r12.y, r12.x, c216.x
rcp r12.x, r10.w
mul r12.x, r4.w, r12.x
add r12.y, r10.w, -c216.w
cmp r4.w, r12.y, r12.x, c216.x
rcp r12.x, r11.x
mul r12.x, r5.x, r12.x
add r12.y, r11.x, -c216.w
cmp r5.x, r12.y, r12.x, c216.x
rcp r12.x, r11.y
mul r12.x, r5.y, r12.x
add r12.y, r11.y, -c216.w
cmp r5.y, r12.y, r12.x, c216.x
dp4 r8.x, r4, c216.xxxx
add r8.x, r8.x, r5.x
add r8.x, r8.x, r5.y
rcp r8.x, r8.x
mul r4, r4, r8.x
mul r5.xy, r5, r8.x
mul r8.x, r1.y, c217.x
sincos r9.xy, r8.x
add r10, r1.y, c222
add r11.xy, r1.y, c223
mov r11.zw, c216.z
mul r8.x, r10.x, c217.y
sincos r12.xy, r8.x
mov r6.x, r12.y
mul r8.x, r10.y, c217.y
sincos r12.xy, r8.x
mov r6.y, r12.y
mul r8.x, r10.z, c217.y
sincos r12.xy, r8.x
mov r6.z, r12.y
mul r8.x, r10.w, c217.y
sincos r12.xy, r8.x
mov r6.w, r12.y
mul r8.x, r11.x, c217.y
sincos r12.xy, r8.x
mov r7.x, r12.y
mul r8.x, r11.y, c217.y
sincos r12.xy, r8.x
mov r7.y, r12.y
mul r6, r6, r9.y
mul r7.xy, r7, r9.y
mul r6, r6, c217.zwzw
mul r7.xy, r7, c217.zwzw
mul r10, r10, c217.x
mul r10, r10, r10
mul r11.xy, r11, c217.x
mul r11.xy, r11, r11
rcp r12.x, r10.x
mul r12.x, r6.x, r12.x
add r12.y, r10.x, -c216.w
cmp r6.x, r12.y, r12.x, c216.x
rcp r12.x, r10.y
mul r12.x, r6.y, r12.x
add r12.y, r10.y, -c216.w
cmp r6.y, r12.y, r12.x, c216.x
rcp r12.x, r10.z
mul r12.x, r6.z, r12.x
add r12.y, r10.z, -c216.w
cmp r6.z, r12.y, r12.x, c216.x
rcp r12.x, r10.w
mul r12.x, r6.w, r12.x
add r12.y, r10.w, -c216.w
cmp r6.w, r12.y, r12.x, c216.x
rcp r12.x, r11.x
mul r12.x, r7.x, r12.x
add r12.y, r11.x, -c216.w
cmp r7.x, r12.y, r12.x, c216.x
rcp r12.x, r11.y
mul r12.x, r7.y, r12.x
add r12.y, r11.y, -c216.w
cmp r7.y, r12.y, r12.x, c216.x
dp4 r8.x, r6, c216.xxxx
add r8.x, r8.x, r7.x
add r8.x, r8.x, r7.y
rcp r8.x, r8.x
mul r6, r6, r8.x
mul r7.xy, r7, r8.x
rcp r8.x, c0.x
rcp r8.y, c0.y
add r13, r2.x, c215
max r13, r13, c216.y
min r13, r13, r3.x
mul r13, r13, r8.x
add r14.xy, r2.x, c214
max r14.xy, r14, c216.y
min r14.xy, r14, r3.x
mul r14.xy, r14, r8.x
add r15, r2.y, c215
max r15, r15, c216.y
min r15, r15, r3.y
mul r15, r15, r8.y
add r16.xy, r2.y, c214
max r16.xy, r16, c216.y
min r16.xy, r16, r3.y
mul r16.xy, r16, r8.y
mov r17, c216.z
mov r18.zw, c216.z
mov r18.y, r15.x
mov r18.x, r13.x
texld r19, r18, s0
mul r20.x, r4.x, r6.x
mad r17, r19, r20.x, r17
mov r18.x, r13.y
texld r19, r18, s0
mul r20.x, r4.y, r6.x
mad r17, r19, r20.x, r17
mov r18.x, r13.z
texld r19, r18, s0
mul r20.x, r4.z, r6.x
mad r17, r19, r20.x, r17
mov r18.x, r13.w
texld r19, r18, s0
mul r20.x, r4.w, r6.x
mad r17, r19, r20.x, r17
mov r18.x, r14.x
texld r19, r18, s0
mul r20.x, r5.x, r6.x
mad r17, r19, r20.x, r17
mov r18.x, r14.y
texld r19, r18, s0
mul r20.x, r5.y, r6.x
mad r17, r19, r20.x, r17
mov r18.y, r15.y
mov r18.x, r13.x
texld r19, r18, s0
mul r20.x, r4.x, r6.y
mad r17, r19, r20.x, r17
mov r18.x, r13.y
texld r19, r18, s0
mul r20.x, r4.y, r6.y
mad r17, r19, r20.x, r17
mov r18.x, r13.z
texld r19, r18, s0
mul r20.x, r4.z, r6.y
mad r17, r19, r20.x, r17
mov r18.x, r13.w
texld r19, r18, s0
mul r20.x, r4.w, r6.y
mad r17, r19, r20.x, r17
mov r18.x, r14.x
texld r19, r18, s0
mul r20.x, r5.x, r6.y
mad r17, r19, r20.x, r17
mov r18.x, r14.y
texld r19, r18, s0
mul r20.x, r5.y, r6.y
mad r17, r19, r20.x, r17
mov r18.y, r15.z
mov r18.x, r13.x
texld r19, r18, s0
mul r20.x, r4.x, r6.z
mad r17, r19, r20.x, r17
mov r18.x, r13.y
texld r19, r18, s0
mul r20.x, r4.y, r6.z
mad r17, r19, r20.x, r17
mov r18.x, r13.z
texld r19, r18, s0
mul r20.x, r4.z, r6.z
mad r17, r19, r20.x, r17
mov r18.x, r13.w
texld r19, r18, s0
mul r20.x, r4.w, r6.z
mad r17, r19, r20.x, r17
mov r18.x, r14.x
texld r19, r18, s0
mul r20.x, r5.x, r6.z
mad r17, r19, r20.x, r17
mov r18.x, r14.y
texld r19, r18, s0
mul r20.x, r5.y, r6.z
mad r17, r19, r20.x, r17
mov r18.y, r15.w
mov r18.x, r13.x
texld r19, r18, s0
mul r20.x, r4.x, r6.w
mad r17, r19, r20.x, r17
mov r18.x, r13.y
texld r19, r18, s0
mul r20.x, r4.y, r6.w
mad r17, r19, r20.x, r17
mov r18.x, r13.z
texld r19, r18, s0
mul r20.x, r4.z, r6.w
mad r17, r19, r20.x, r17
mov r18.x, r13.w
texld r19, r18, s0
mul r20.x, r4.w, r6.w
mad r17, r19, r20.x, r17
mov r18.x, r14.x
texld r19, r18, s0
mul r20.x, r5.x, r6.w
mad r17, r19, r20.x, r17
mov r18.x, r14.y
texld r19, r18, s0
mul r20.x, r5.y, r6.w
mad r17, r19, r20.x, r17
mov r18.y, r16.x
mov r18.x, r13.x
texld r19, r18, s0
mul r20.x, r4.x, r7.x
mad r17, r19, r20.x, r17
mov r18.x, r13.y
texld r19, r18, s0
mul r20.x, r4.y, r7.x
mad r17, r19, r20.x, r17
mov r18.x, r13.z
texld r19, r18, s0
mul r20.x, r4.z, r7.x
mad r17, r19, r20.x, r17
mov r18.x, r13.w
texld r19, r18, s0
mul r20.x, r4.w, r7.x
mad r17, r19, r20.x, r17
mov r18.x, r14.x
texld r19, r18, s0
mul r20.x, r5.x, r7.x
mad r17, r19, r20.x, r17
mov r18.x, r14.y
texld r19, r18, s0
mul r20.x, r5.y, r7.x
mad r17, r19, r20.x, r17
mov r18.y, r16.y
mov r18.x, r13.x
texld r19, r18, s0
mul r20.x, r4.x, r7.y
mad r17, r19, r20.x, r17
mov r18.x, r13.y
texld r19, r18, s0
mul r20.x, r4.y, r7.y
mad r17, r19, r20.x, r17
mov r18.x, r13.z
texld r19, r18, s0
mul r20.x, r4.z, r7.y
mad r17, r19, r20.x, r17
mov r18.x, r13.w
texld r19, r18, s0
mul r20.x, r4.w, r7.y
mad r17, r19, r20.x, r17
mov r18.x, r14.x
texld r19, r18, s0
mul r20.x, r5.x, r7.y
mad r17, r19, r20.x, r17
mov r18.x, r14.y
texld r19, r18, s0
mul r20.x, r5.y, r7.y
mad r17, r19, r20.x, r17
mov_sat oC0, r17
