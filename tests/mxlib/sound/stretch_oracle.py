#!/usr/bin/python3
"""Reference results of the pitch shift and the time stretch, written straight from their
integer rules in plain Python (arbitrary-precision integers, no shortcuts).

Writes a C++ include with the input signals, the time-stretch results (exact) and the
resampler's results (its weights are integers; its float sums are kept in double here).
"""
import math
import struct
import sys

import oracle_table


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def sine_table():
    pi = f32(3.1415927)
    table = []
    for i in range(65536):
        a = f32(f32(f32(float(i) * pi) * 2.0) * f32(1.0 / 65536.0))
        s = f32(math.sin(a))
        table.append(int(f32(16384.0 * s)))
    return table


def tdiv(a, b):
    """Division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def signal(frames, channels, seed, rate):
    """A voiced-like test signal: two harmonics whose pitch drifts, plus a little noise."""
    out = []
    state = seed
    for n in range(frames):
        for c in range(channels):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            f0 = 180.0 + 40.0 * c + 30.0 * n / frames
            v = 9000 * math.sin(2 * math.pi * f0 * n / rate) + 4000 * math.sin(4 * math.pi * f0 * n / rate + 0.3)
            v += (state % 801) - 400
            out.append(int(v))
    return out


def stretch(x, ls, ld, channels, rate, kind):
    """kind: 16 (signed) or 8 (unsigned, silence 128)."""
    window = int(rate * 0.01)
    tmin = int(rate * 0.005)
    tmax = int(rate * 0.02)
    ratio = int(512.0 * ls / ld)
    silence = 128 if kind == 8 else 0
    y = [silence] * (ld * channels)

    def term(p, q):
        if kind == 16:
            return tdiv(p * q, 32768)
        return tdiv((p - 128) * (q - 128), 128)

    for ch in range(channels):
        def at(f):
            return x[f * channels + ch] if f < ls else silence

        def put(f, v):
            if f < ld:
                y[f * channels + ch] = v

        def period(i):
            best, t_best = 0, tmin
            for t in range(tmin, tmax + 1):
                s = 0
                for j in range(window):
                    if i + t + j < ls:
                        s += term(at(i + j), at(i + t + j))
                s = ((s + 2**31) % 2**32) - 2**31
                if s > best:
                    best, t_best = s, t
            return t_best

        def blend(p, q, k, t):
            return tdiv((t - k) * p + k * q, t)

        i = o = L = 0

        def segment():
            nonlocal i, o, L
            t = period(i)
            if ls > ld:
                for k in range(t):
                    put(o + k, blend(at(i + k), at(i + t + k), k, t))
                if o + t < ld and i + 2 * t < ls:
                    L = tdiv(tdiv(t * 262144, ratio - 512) + 256, 512)
                    c = L - t
                    if i + t + L > ls:
                        c = ls - i - 2 * t
                        L = c + t
                    if o + t + c > ld:
                        c = ld - o - t
                        L = c + t
                    for j in range(c):
                        put(o + t + j, at(i + 2 * t + j))
                i += t + L
                o += L
            else:
                for k in range(t):
                    put(o + k, at(i + k))
                    put(o + t + k, blend(at(i + t + k), at(i + k), k, t))
                if o + 2 * t < ld and i + t < ls:
                    L = tdiv(tdiv(ratio * t * 512, 512 - ratio) + 256, 512)
                    c = L - t
                    if i + L > ls:
                        c = ls - i - t
                        L = c + t
                    if o + 2 * t + c > ld:
                        c = ld - o - 2 * t
                        L = c + t
                    for j in range(c):
                        put(o + 2 * t + j, at(i + t + j))
                i += L
                o += t + L

        if ls > 2 * tmax:
            while o + 2 * tmax < ld:
                segment()
                if not (i + 2 * tmax < ls):
                    break
        while o < ld and i < ls:
            segment()
    return y


def pitch_shift(x, ls, ld, channels, table):
    """Float input samples; result in double (the C++ sums in float)."""
    y = [0.0] * (ld * channels)
    if channels > 2:
        return y

    def weight(d):
        s = 16384 if d == 0 else tdiv(table[(256 * d) % 65536] * 16384, 402 * d)
        c = table[(tdiv(65536 * d, 32896) + 16384) % 65536]
        return tdiv((tdiv(c * 8192, 16384) + 8192) * s, 16384)

    for k in range(ld):
        i, v = divmod(k * ls, ld)
        lo = max(0, min(ls - 1, (i + 1 if v > 0 else i) - 64))
        hi = max(0, min(ls - 1, i + 64))
        i2, v2 = divmod((k + 1) * ls, ld)
        frac = v2 * 128 // ld
        for u in range(lo, hi + 1):
            w = weight((i2 - u) * 128 + frac)
            for c in range(channels):
                y[k * channels + c] += w * x[u * channels + c] / 16384.0
    return y


def main(out_path):
    table = sine_table()
    out = ["// Generated by stretch_oracle.py; do not edit.\n"]
    # Time stretch: name, frames in, frames out, channels, rate, bits
    stretch_cases = [
        ("half_8000_mono16", 2400, 1200, 1, 8000, 16),
        ("double_8000_mono16", 1600, 3200, 1, 8000, 16),
        ("shorter_11025_stereo16", 3000, 2100, 2, 11025, 16),
        ("longer_11025_stereo16", 2000, 2900, 2, 11025, 16),
        ("tail_only_8000_mono16", 300, 410, 1, 8000, 16),
        ("shorter_8000_mono8", 2000, 1500, 1, 8000, 8),
        ("much_shorter_8000_mono16", 3000, 500, 1, 8000, 16),
        ("much_longer_8000_mono16", 400, 3000, 1, 8000, 16),
    ]
    rows = []
    for name, ls, ld, ch, rate, bits in stretch_cases:
        x = signal(ls, ch, 7 + ls, rate)
        if bits == 8:
            x = [max(0, min(255, 128 + v // 256)) for v in x]
        y = stretch(x, ls, ld, ch, rate, bits)
        ctype = "int16_t" if bits == 16 else "uint8_t"
        out.append(oracle_table.table(f"kStretchIn_{name}", x, ctype, 16))
        out.append(oracle_table.table(f"kStretchOut_{name}", y, ctype, 16))
        in16 = f"kStretchIn_{name}" if bits == 16 else "nullptr"
        out16 = f"kStretchOut_{name}" if bits == 16 else "nullptr"
        in8 = f"kStretchIn_{name}" if bits == 8 else "nullptr"
        out8 = f"kStretchOut_{name}" if bits == 8 else "nullptr"
        rows.append(f'    {{"{name}", {ls}, {ld}, {ch}, {rate}, {bits}, {in16}, {out16}, {in8}, {out8}}},\n')
    out.append("const StretchOracleCase kStretchOracleCases[] = {\n" + "".join(rows) + "};\n")

    # Pitch shift of 16-bit sounds: the float path's results in 1/16 of a sample, and its input.
    pitch_cases = [
        ("up_mono", 700, 500, 1),
        ("down_stereo", 400, 650, 2),
        ("tiny_mono", 3, 40, 1),
    ]
    rows = []
    for name, ls, ld, ch in pitch_cases:
        x = signal(ls, ch, 99 + ls, 8000)
        xf = [f32(v * f32(1.0 / 32768.0)) for v in x]
        y = pitch_shift(xf, ls, ld, ch, table)
        out.append(oracle_table.table(f"kPitchIn_{name}", x, "int16_t", 16))
        out.append(oracle_table.table(f"kPitchOut_{name}", [int(round(v * 32768.0 * 16)) for v in y], "int32_t", 16))
        rows.append(f'    {{"{name}", {ls}, {ld}, {ch}, kPitchIn_{name}, kPitchOut_{name}}},\n')
    out.append("const PitchOracleCase kPitchOracleCases[] = {\n" + "".join(rows) + "};\n")
    spots = [v for i in (0, 1, 100, 16384, 20000, 32768, 40000, 49152, 65535) for v in (i, table[i])]
    out.append(oracle_table.table("kSineTableSpots", spots, "int32_t", 16))
    oracle_table.write(out_path, "".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
