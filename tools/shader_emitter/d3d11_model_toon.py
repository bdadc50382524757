"""The toon parts of the Direct3D 11 model code: what the lit vertex shaders hand on for toon
materials, and the toon pixel shaders of lighting per vertex and per pixel.

Every per-vertex lit vertex shader also puts out each of lights 0-2's diffuse intensity
(register 13) and specular intensity (14), so a toon pixel can rebuild the light's sums without
the material's colours, and the sphere-map coordinates of the view-space normal (15).

Toon type 1 takes the diffuse light D to its colour of the greatest brightness (the volume in
slot 6) and scales the texel by it and by the diffuse gradation (slot 3) at D's largest channel,
then adds the specular gradation (slot 4) at the specular light's largest channel. Toon type 2
scales the lit colour by the diffuse gradation at the summed diffuse intensity, blends the sphere
map (slot 5) in by adding or multiplying, and adds the specular as other materials do. Lit
per pixel, the lights' sums and intensities come from the pixel's own normal instead."""
import d3d11_3d_shaders as d3d
import d3d11_model_pixel as pixel
from dxbc import cb, imm, o, r, rw, s, t, v

# (TEXCOORD index, register, mask) after any shadow outputs.
VERTEX_TERMS = [(10, 13, "xyz"), (11, 14, "xyz"), (12, 15, "xy")]
NORMAL_MAP, SPECULAR_MAP, DIFFUSE_GRADATION = pixel.NORMAL_MAP, pixel.SPECULAR_MAP, pixel.DIFFUSE_GRADATION
SPECULAR_GRADATION, SPHERE, MAX_BRIGHTNESS = pixel.SPECULAR_GRADATION, pixel.SPHERE, pixel.MAX_BRIGHTNESS
SPHERE_ADD, SPHERE_MULTIPLY = 2, 1  # the sphere digit of the toon-2 entries


def vertex_terms(p):
    """Clears the intensities; the callback for `d3d.vertex_light` puts light `index`'s in.
    `light_add` leaves N.L in r12.x, the attenuation in r11.w and the specular term in r10.x."""
    p.op("mov", o(13, "xyz"), imm(0.0, 0.0, 0.0, 0.0))
    p.op("mov", o(14, "xyz"), imm(0.0, 0.0, 0.0, 0.0))

    def each(index):
        c = "xyz"[index]
        p.op("mul", o(13, c), r(12, "xxxx"), r(11, "wwww"))
        p.op("mov", o(14, c), r(10, "xxxx"))
    return each


def vertex_sphere(p):
    """The sphere-map coordinates of the view-space unit normal (r4)."""
    p.op("mad", o(15, "xy"), r(4, "xyxx"), imm(0.5, -0.5, 0.0, 0.0), imm(0.5, 0.5, 0.0, 0.0))


def _vertex_lit_extra(shadowed_lights):
    """The per-vertex lit vertex's outputs past the common ones (with shadow maps: of one
    lighting `shadowed_lights` lights)."""
    return (d3d.shadow_per_vertex(shadowed_lights) if shadowed_lights is not None else []) + VERTEX_TERMS


def _largest(p, dest, source):
    p.op("max", rw(dest[0], dest[1]), r(source, "xxxx"), r(source, "yyyy"))
    p.op("max", rw(dest[0], dest[1]), r(dest[0], dest[1] * 4), r(source, "zzzz"))


TOON1_SLOTS = [0, DIFFUSE_GRADATION, SPECULAR_GRADATION]


def _toon1_colour(p):
    """r1: texel x maxbright(D) x G_d(max D) + G_s(max S) from the light sums D (r8) and S (r9);
    its alpha the texel's times the diffuse colour's."""
    p.op("mov", rw(8, "xyz"), r(8, "xyzx"), saturate=True)
    p.op("mov", rw(9, "xyz"), r(9, "xyzx"), saturate=True)
    _largest(p, (12, "x"), 8)
    _largest(p, (12, "y"), 9)
    pixel.gradation(p, DIFFUSE_GRADATION, r(12, "xxxx"), 3)
    pixel.gradation(p, SPECULAR_GRADATION, r(12, "yyyy"), 4)
    # Byte value 2i of D on the centre of the volume's texel i; the volume holds blue first.
    p.op("mad", rw(5, "xyz"), r(8, "xyzx"), imm(255.0 / 256.0, 255.0 / 256.0, 255.0 / 256.0, 0.0),
         imm(1.0 / 256.0, 1.0 / 256.0, 1.0 / 256.0, 0.0))
    p.op("sample", rw(5), r(5, "xyzx"), t(MAX_BRIGHTNESS), s(MAX_BRIGHTNESS))
    p.op("sample", rw(0), v(3, "xyxx"), t(0), s(0))
    p.op("mul", rw(1, "xyz"), r(0, "xyzx"), r(5, "zyxz"))
    p.op("mul", rw(1, "xyz"), r(1, "xyzx"), r(3, "xyzx"))
    p.op("add", rw(1, "xyz"), r(1, "xyzx"), r(4, "xyzx"), saturate=True)
    p.op("mul", rw(1, "w"), r(0, "wwww"), v(1, "wwww"))


def pixel_toon1(count, variant, shadowed):
    """Toon type 1 of lighting per vertex: D and S the light colours of the `count` lights by
    their intensities from the vertex (shadowed by the maps in use)."""
    p, inputs = pixel.begin(_vertex_lit_extra(count if shadowed else None), TOON1_SLOTS, volume=True)
    # r10, r11: the diffuse and specular intensities, less what the maps shadow.
    if shadowed:
        d3d.shadow_factors(p, 10)
        p.op("mul", rw(10, "xyz"), v(13, "xyzx"), r(16, "xyzx"))
        p.op("mul", rw(11, "xyz"), v(14, "xyzx"), r(16, "xyzx"))
    else:
        p.op("mov", rw(10, "xyz"), v(13, "xyzx"))
        p.op("mov", rw(11, "xyz"), v(14, "xyzx"))
    p.op("mov", rw(8, "xyz"), imm(0.0, 0.0, 0.0, 0.0))
    p.op("mov", rw(9, "xyz"), imm(0.0, 0.0, 0.0, 0.0))
    for j in range(count):
        c = "xyz"[j] * 4
        p.op("mad", rw(8, "xyz"), cb(d3d.COMMON, 7 * j + 3, "xyzx"), r(10, c), r(8, "xyzx"))
        p.op("mad", rw(9, "xyz"), cb(d3d.COMMON, 7 * j + 4, "xyzx"), r(11, c), r(9, "xyzx"))
    _toon1_colour(p)
    return pixel.end(p, variant, inputs, v(1, "wwww"))


def _toon2_slots(sphere):
    return [0, SPECULAR_MAP, DIFFUSE_GRADATION] + ([SPHERE] if sphere else [])


def _toon2_colour(p, diffuse, specular, intensity, sphere, coordinates):
    """r1: texel x `diffuse` x G_d(`intensity`), the sphere map at `coordinates` added
    (`sphere` 2) or multiplied (1) in, `specular` times the specular map's texel added; its
    alpha the texel's times the diffuse colour's."""
    pixel.gradation(p, DIFFUSE_GRADATION, intensity, 3)
    p.op("sample", rw(0), v(3, "xyxx"), t(0), s(0))
    p.op("mul", rw(1), r(0), diffuse)
    p.op("mul", rw(1, "xyz"), r(1, "xyzx"), r(3, "xyzx"))
    if sphere:
        p.op("sample", rw(2), coordinates, t(SPHERE), s(SPHERE))
        if sphere == SPHERE_ADD:
            p.op("add", rw(1, "xyz"), r(1, "xyzx"), r(2, "xyzx"), saturate=True)
        else:
            p.op("mul", rw(1, "xyz"), r(1, "xyzx"), r(2, "xyzx"))
    p.op("sample", rw(2), v(3, "xyxx"), t(SPECULAR_MAP), s(SPECULAR_MAP))
    p.op("mul", rw(2, "xyz"), r(2, "xyzx"), specular)
    p.op("add", rw(1, "xyz"), r(1, "xyzx"), r(2, "xyzx"), saturate=True)


def pixel_toon2(count, sphere, variant, shadowed):
    """Toon type 2 of lighting per vertex: the colours from the vertex (shadowed by the maps in
    use), the intensity the sum of the lights'."""
    p, inputs = pixel.begin(_vertex_lit_extra(count if shadowed else None), _toon2_slots(sphere))
    if shadowed:
        d3d.lit_per_vertex_shadowed(count)(p)
        p.op("dp3", rw(12, "x"), v(13, "xyzx"), r(16, "xyzx"), saturate=True)
    else:
        p.op("dp3", rw(12, "x"), v(13, "xyzx"), imm(1.0, 1.0, 1.0, 0.0), saturate=True)
    colours = (r(14), r(15, "xyzx"), r(14, "wwww")) if shadowed else (v(1), v(2, "xyzx"), v(1, "wwww"))
    _toon2_colour(p, colours[0], colours[1], r(12, "xxxx"), sphere, v(15, "xyxx"))
    return pixel.end(p, variant, inputs, colours[2])


def pixel_toon1_per_pixel(extra, bump, variant, lights):
    """Toon type 1 lit at the pixel: `lights(p)` leaves D and S (r8, r9), shadowed by the maps
    in use; the per-pixel vertex's outputs past the common ones are `extra`."""
    slots = TOON1_SLOTS + ([NORMAL_MAP] if bump else [])
    p, inputs = pixel.begin(extra, slots, volume=True)
    lights(p)
    _toon1_colour(p)
    return pixel.end(p, variant, inputs, v(1, "wwww"))


def pixel_toon2_per_pixel(extra, sphere, variant, lit):
    """Toon type 2 lit at the pixel: `lit(p, each)` leaves the lit colours (r14, r15) and the
    unit normal (r4), running `each(index)` after each light as `light_add` leaves it; the
    intensity is the sum of the lights' (shadowed by the maps in use)."""
    p, inputs = pixel.begin(extra, _toon2_slots(sphere))
    p.op("mov", rw(19, "x"), imm(0.0))

    def each(index):
        p.op("mad", rw(19, "x"), r(12, "xxxx"), r(11, "wwww"), r(19, "xxxx"))
    lit(p, each)
    p.op("mov", rw(19, "x"), r(19, "xxxx"), saturate=True)
    if sphere:
        p.op("mad", rw(19, "yz"), r(4, "xxyx"), imm(0.0, 0.5, -0.5, 0.0), imm(0.0, 0.5, 0.5, 0.0))
    _toon2_colour(p, r(14), r(15, "xyzx"), r(19, "xxxx"), sphere, r(19, "yzyy"))
    return pixel.end(p, variant, inputs, r(14, "wwww"))


def per_pixel_pixels(surface_extra, surface_lights, lit_per_pixel):
    """(toon-1 entries, toon-2 entries) of lighting per pixel, each {index in its run: code}:
    toon 1 a + 2((n-1) + 6(b + 2(q + 2(p + 2s)))), toon 2 a + 2((n-1) + 6(3s + r)). The toon-2
    index names no normal map: its pixel reads none and leaves out the vertex's tangent and
    binormal (the last of its outputs). The functions light the per-pixel vertex's surface."""
    toon1, toon2 = {}, {}
    for shadow in range(2):
        for count in range(1, 7):
            for variant in range(2):
                for bump in range(2):
                    code = pixel_toon1_per_pixel(surface_extra(shadow, bump), bump, variant,
                                                 lambda p: surface_lights(p, count, shadow, bump))
                    for modes in range(4):  # q + 2p
                        toon1[variant + 2 * (count - 1 + 6 * (bump + 2 * (modes + 4 * shadow)))] = code
                for sphere in range(3):
                    toon2[variant + 2 * (count - 1 + 6 * (3 * shadow + sphere))] = pixel_toon2_per_pixel(
                        surface_extra(shadow, 0), sphere, variant,
                        lambda p, each: lit_per_pixel(count, shadow, 0, each)(p))
    return toon1, toon2


def per_vertex_pixels():
    """(toon-1 entries, toon-2 entries), each {index in its run: code}: toon 1
    a + 2(L3 + 10(b + 2(q + 2(p + 2s)))), toon 2 a + 2(L3 + 10(3s + r)); the code depends on
    the shadow maps, the count of lights the code names, the sphere mode and the alpha test."""
    made = {}

    def code(key, make):
        if key not in made:
            made[key] = make()
        return made[key]
    toon1, toon2 = {}, {}
    for shadow in range(2):
        for number, codes in enumerate(d3d.CODES_3):
            count = sum(1 for c in codes if c)
            for variant in range(2):
                one = code((1, shadow, count, variant), lambda: pixel_toon1(count, variant, shadow))
                for rest in range(8):  # b + 2(q + 2p)
                    toon1[variant + 2 * (number + 10 * (rest + 8 * shadow))] = one
                for sphere in range(3):
                    key = (2, shadow, count, sphere, variant)
                    toon2[variant + 2 * (number + 10 * (3 * shadow + sphere))] = code(
                        key, lambda: pixel_toon2(count, sphere, variant, shadow))
    return toon1, toon2
