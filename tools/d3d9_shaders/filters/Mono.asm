ps_2_0
; Luminance in 1/4096 plus the tint's whole offsets (c2), shifted down 12 bits and limited.
def c28, 255, 0.5, 0.000244140625, 0.00392156862745098
def c29, 1224, 2404, 466, 0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mad r1, r0, c28.x, c28.y
frc r2, r1
add r1, r1, -r2
dp3 r3.x, r1, c29
add r4.xyz, r3.x, c2
mul r4.xyz, r4, c28.z
frc r5.xyz, r4
add r4.xyz, r4, -r5
max r4.xyz, r4, c29.w
min r4.xyz, r4, c28.x
mul r0.xyz, r4, c28.w
mov oC0, r0
