ps_2_0
; The textured 2D pixel shader of stage-program kind 6, the texture colour replaced by the texture factor (c5 holds it blue, green, red, alpha), the texture taken as opaque. Pixels whose alpha comes out 0 are discarded.
; c0 = (0, 0.5, 1, 2).
def c1, 0.001953125, 0, 0, 0
dcl t0.xy
dcl v0
dcl_2d s0
texld r0, t0, s0
mov r0.r, c5.z
mov r0.g, c5.y
mov r0.b, c5.x
mov r0.a, c0.z
mul r0, r0, v0
mul r0.rgb, r0, c0.w
mul_sat r0.rgb, r0, c0.w
mul r0.rgb, r0, v0.a
add r1, r0.a, -c1.x
texkill r1
mov oC0, r0
