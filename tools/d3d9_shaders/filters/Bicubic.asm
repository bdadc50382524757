ps_3_0
; Bicubic scaling.
def c216, 1, 0.5, 0, 0.00000001
def c217, 3.141592653589793, 1.0471975511965976, 3, -3
def c218, 0, 2, 0, 0
def c219, -1, 0, 1, 0
def c220, 2, -5, 4, -1
def c221, -1, 3, -3, 1
def c222, 2, 1, 0, -1
def c223, -2, -3, 0, 0
def c215, -0.5, 0.5, 1.5, 2.5
def c214, 3.5, 4.5, 0, 0
dcl_texcoord0 v0.xy
dcl_2d s0
mad r0.xy, v0, c0, c216.xx
frc r1.xy, r0
add r2.xy, r0, -r1
add r3.xy, c0, -c216.y
mul r8.x, r1.x, r1.x
mul r8.y, r8.x, r1.x
mov r4, c218
mad r4, r1.x, c219, r4
mad r4, r8.x, c220, r4
mad r4, r8.y, c221, r4
mul r4, r4, c216.y
mul r8.x, r1.y, r1.y
mul r8.y, r8.x, r1.y
mov r6, c218
mad r6, r1.y, c219, r6
mad r6, r8.x, c220, r6
mad r6, r8.y, c221, r6
mul r6, r6, c216.y
rcp r8.x, c0.x
rcp r8.y, c0.y
add r13, r2.x, c215
max r13, r13, c216.y
min r13, r13, r3.x
mul r13, r13, r8.x
add r15, r2.y, c215
max r15, r15, c216.y
min r15, r15, r3.y
mul r15, r15, r8.y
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
mov_sat oC0, r17
