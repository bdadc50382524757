ps_2_0
; The gamma curve per channel.
def c28, 0.99609375, 0.001953125, 0.5, 0
def c29, 1, 0, 0.0000001, -100000000000000000000
dcl t0.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
mov r1.xyz, r0
add r1.xyz, r1, -c0.x
add r7.x, c0.y, c29.w
cmp r7.y, r7.x, c28.w, c0.y
mul_sat r2.xyz, r1, r7.y
cmp r2.xyz, r7.x, c29.x, r2
cmp r1.xyz, r1, r2, c28.w
mad r1.xyz, r1, c28.x, c28.y
mov r3.xy, c28.z
mov r3.x, r1.x
texld r4, r3, s1
mov r3.x, r1.y
texld r5, r3, s1
mov r3.x, r1.z
texld r6, r3, s1
mov r4.y, r5.x
mov r4.z, r6.x
add r2.x, c0.w, -c0.z
mad r4.xyz, r4, r2.x, c0.z
mov r4.w, r0.w
mov oC0, r4
