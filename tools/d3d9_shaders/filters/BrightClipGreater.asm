ps_2_0
; Clipped above the threshold c5.x: left as it was.
def c28, 255, 0.5, 0.001, 0.00392156862745098
def c29, 1, 0, 0.00390625, 0
def c30, 1224, 2404, 466, 0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mad r0, r0, c28.x, c28.y
frc r1, r0
add r0, r0, -r1
mov r1.xyz, r0
dp3 r2.x, r1, c30
add r2, c5.x, -r2.x
texkill r2
mul r0, r0, c28.w
mov oC0, r0
