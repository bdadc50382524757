ps_2_0
; Colour x alpha / 256, rounded down.
def c28, 255, 0.5, 0.001, 0.00392156862745098
def c29, 1, 0, 0.00390625, 0
def c30, 1224, 2404, 466, 0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mad r0, r0, c28.x, c28.y
frc r1, r0
add r0, r0, -r1
mul r1.xyz, r0, r0.w
mul r1.xyz, r1, c29.z
frc r2.xyz, r1
add r1.xyz, r1, -r2
mov r1.w, r0.w
mul r0, r1, c28.w
mov oC0, r0
