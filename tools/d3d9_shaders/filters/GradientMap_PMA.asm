ps_2_0
; The gradient entry of the luminance.
def c28, 255, 0.5, 0.001, 0.00392156862745098
def c29, 1, 0, 0.00390625, 0
def c30, 1224, 2404, 466, 0
def c31, 0.000244140625, 0, 0, 0
dcl t0.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
mad r0, r0, c28.x, c28.y
frc r1, r0
add r0, r0, -r1
max r2.w, r0.w, c29.x
rcp r2.w, r2.w
mul r1.xyz, r0, c28.x
mad r1.xyz, r1, r2.w, c28.z
frc r2.xyz, r1
add r1.xyz, r1, -r2
min r1.xyz, r1, c28.x
dp3 r2.x, r1, c30
mul r2.x, r2.x, c31.x
frc r3.x, r2.x
add r2.x, r2.x, -r3.x
add r2.x, r2.x, c28.y
mul r2.x, r2.x, c1.x
mov r2.y, c1.y
texld r0, r2, s1
mov oC0, r0
