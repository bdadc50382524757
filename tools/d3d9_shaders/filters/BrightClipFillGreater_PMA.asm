ps_2_0
; Clipped above the threshold c5.x: the fill colour c3.
def c28, 255, 0.5, 0.001, 0.00392156862745098
def c29, 1, 0, 0.00390625, 0
def c30, 1224, 2404, 466, 0
dcl t0.xy
dcl_2d s0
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
add r2, c5.x, -r2.x
cmp r0, r2.x, r0, c3
mul r0, r0, c28.w
mov oC0, r0
