ps_2_0
; The level table per channel.
def c28, 255, 0.5, 0.001, 0.00392156862745098
def c29, 1, 0, 0, 0
dcl t0.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
mad r0, r0, c28.x, c28.y
frc r1, r0
add r0, r0, -r1
mov r1.xyz, r0
add r1.xyz, r1, c28.y
mul r1.xyz, r1, c1.x
mov r3.xy, c1.y
mov r3.x, r1.x
texld r4, r3, s1
mov r3.x, r1.y
texld r5, r3, s1
mov r3.x, r1.z
texld r6, r3, s1
mov r4.y, r5.x
mov r4.z, r6.x
mad r4.xyz, r4, c28.x, c28.y
frc r2.xyz, r4
add r4.xyz, r4, -r2
mov r4.w, r0.w
mul r0, r4, c28.w
mov oC0, r0
