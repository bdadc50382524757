ps_2_0
; The colour c2 (straight) replaced by c3.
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
mov r1.w, r0.w
add r2, r1, -c2
abs r2, r2
dp4 r2.x, r2, c29.x
add r2.x, r2.x, -c28.y
cmp r0, r2.x, r0, c3
mul r0, r0, c28.w
mov oC0, r0
