ps_2_0
; Premultiplied: the straight colour c x 255 / a (at most 255) turned over, then x a / 255, both
; rounded down as the tables of the software filter are.
def c28, 255, 0.5, 0.001, 0.00392156862745098
def c29, 1, 0, 0, 0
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
add r1.xyz, c28.x, -r1
mul r1.xyz, r1, r0.w
mad r1.xyz, r1, c28.w, c28.z
frc r2.xyz, r1
add r1.xyz, r1, -r2
mul r0.xyz, r1, c28.w
mul r0.w, r0.w, c28.w
mov oC0, r0
