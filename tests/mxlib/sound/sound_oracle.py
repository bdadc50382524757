#!/usr/bin/python3
"""Sound fixtures made by sox, oggenc and opusenc, each with its own decoder's PCM.

Writes a C++ include: one byte table per file and per reference, and kSoundOracleCases.
"""
import os
import sys
import tempfile

from oracle_table import read, run, table, write


def main(out_path):
    cases = []  # (name, file bytes, pcm bytes, tolerance, channels, rate, bits)
    with tempfile.TemporaryDirectory() as tmp:
        def p(name):
            return os.path.join(tmp, name)

        # WAVE in the widths and layouts sox writes; the reference is sox's raw reading.
        waves = [
            ("pcm8_mono", ["-r", "22050", "-c", "1", "-b", "8", "-e", "unsigned-integer"], 0.05, 1, 22050, 8),
            ("pcm16_stereo", ["-r", "44100", "-c", "2", "-b", "16"], 0.1, 2, 44100, 16),
            ("pcm24_stereo", ["-r", "48000", "-c", "2", "-b", "24"], 0.05, 2, 48000, 24),
            ("pcm32_stereo", ["-r", "48000", "-c", "2", "-b", "32"], 0.05, 2, 48000, 32),
            ("pcm16_six", ["-r", "44100", "-c", "6", "-b", "16"], 0.02, 6, 44100, 16),
        ]
        for name, opts, seconds, channels, rate, bits in waves:
            wav = p(name + ".wav")
            run("sox", "-n", *opts, wav, "synth", str(seconds), "sine", "440", "sine", "660", "vol", "0.8")
            raw = p(name + ".raw")
            run("sox", wav, "-t", "raw", raw)
            cases.append((name, read(wav), read(raw), 0, channels, rate, bits))
        # Float WAVE decodes to 16 bits; sox rounds where the decoder truncates.
        wav = p("float_stereo.wav")
        run("sox", "-n", "-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point", wav, "synth", "0.05",
            "sine", "440", "sine", "660", "vol", "0.8")
        raw = p("float_stereo.raw")
        run("sox", wav, "-D", "-e", "signed-integer", "-b", "16", "-t", "raw", raw)
        cases.append(("float_stereo", read(wav), read(raw), 1, 2, 44100, 16))

        # Vorbis: oggdec reads through the same library, so its PCM must match exactly.
        source = p("vorbis_src.wav")
        run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", "0.3", "sine", "440", "sine",
            "550", "vol", "0.7")
        ogg = p("vorbis_stereo.ogg")
        run("oggenc", "-Q", "-q", "2", "-c", "LOOPSTART=1000", "-c", "LOOPLENGTH=500", "-o", ogg, source)
        raw = p("vorbis_stereo.raw")
        run("oggdec", "-Q", "-R", "-o", raw, ogg)
        cases.append(("vorbis_stereo", read(ogg), read(raw), 0, 2, 44100, 16))
        mono = p("vorbis_mono_src.wav")
        run("sox", "-n", "-r", "44100", "-c", "1", "-b", "16", mono, "synth", "0.1", "sine", "300")
        for name, comments in [("vorbis_start_only", ["LOOPSTART=1000"]), ("vorbis_length_only", ["LOOPLENGTH=500"]),
                               ("vorbis_length_zero", ["LOOPLENGTH=0"]), ("vorbis_lower_case", ["loopstart=1000"])]:
            ogg = p(name + ".ogg")
            args = []
            for c in comments:
                args += ["-c", c]
            run("oggenc", "-Q", "-q", "0", *args, "-o", ogg, mono)
            raw = p(name + ".raw")
            run("oggdec", "-Q", "-R", "-o", raw, ogg)
            cases.append((name, read(ogg), read(raw), 0, 1, 44100, 16))
        # Loop starts written with many leading zeros, set by vorbiscomment: the number is read over
        # the whole comment (35 digits give 12345; 256 or more digits give no number at all).
        long_src = p("vorbis_long_src.wav")
        run("sox", "-n", "-r", "44100", "-c", "1", "-b", "16", long_src, "synth", "0.3", "sine", "300")
        for name, digits in [("vorbis_start_35_digits", "0" * 30 + "12345"),
                             ("vorbis_start_256_digits", "0" * 251 + "12345")]:
            ogg = p(name + ".ogg")
            run("oggenc", "-Q", "-q", "0", "-o", ogg, long_src)
            run("vorbiscomment", "-w", "-t", "LOOPSTART=" + digits, ogg)
            raw = p(name + ".raw")
            run("oggdec", "-Q", "-R", "-o", raw, ogg)
            cases.append((name, read(ogg), read(raw), 0, 1, 44100, 16))
        # Other rates, channel counts and qualities, lowest to highest: the encoder builds other
        # codebooks for each, and the decoder sets every one up before it decodes.
        for name, rate, channels, quality in [("vorbis_8k_mono_lowest", 8000, 1, "-1"),
                                              ("vorbis_11k_stereo", 11025, 2, "4"),
                                              ("vorbis_22k_stereo", 22050, 2, "7"),
                                              ("vorbis_48k_mono_highest", 48000, 1, "10")]:
            src = p(name + ".wav")
            run("sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", src, "synth", "0.1", "sine", "440",
                "sine", "700", "vol", "0.7")
            ogg = p(name + ".ogg")
            run("oggenc", "-Q", "-q", quality, "-o", ogg, src)
            raw = p(name + ".raw")
            run("oggdec", "-Q", "-R", "-o", raw, ogg)
            cases.append((name, read(ogg), read(raw), 0, channels, rate, 16))

        # Opus is always decoded at 48 kHz, undithered on both sides; the two round float samples
        # to 16 bits in their own ways.
        for name, channels, rate in [("opus_mono16k", 1, 16000), ("opus_stereo", 2, 48000)]:
            src = p(name + ".wav")
            run("sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", src, "synth", "0.2", "sine", "440",
                "sine", "523", "vol", "0.6")
            opus = p(name + ".opus")
            run("opusenc", "--quiet", src, opus)
            raw = p(name + ".raw")
            run("opusdec", "--quiet", "--rate", "48000", "--no-dither", opus, raw)
            cases.append((name, read(opus), read(raw), 1, channels, 48000, 16))
        # Twelve channels: opusenc writes them in channel mapping family 255.
        src = p("opus_twelve.wav")
        run("sox", "-n", "-r", "48000", "-c", "12", "-b", "16", src, "synth", "0.05", "sine", "440", "vol", "0.6")
        run("opusenc", "--quiet", src, p("opus_twelve.opus"))
        opus_twelve = read(p("opus_twelve.opus"))

    out = ["// Generated by sound_oracle.py from sox, oggenc and opusenc; do not edit.\n"]
    for name, data, pcm, *_ in cases:
        out.append(table(f"kOracle_{name}_file", data))
        out.append(table(f"kOracle_{name}_pcm", pcm))
    out.append(table("kOracle_opus_twelve_file", opus_twelve))
    out.append("const SoundOracleCase kSoundOracleCases[] = {\n")
    for name, data, pcm, tolerance, channels, rate, bits in cases:
        out.append(f'    {{"{name}", kOracle_{name}_file, {len(data)}, kOracle_{name}_pcm, {len(pcm)}, '
                   f'{tolerance}, {channels}, {rate}, {bits}}},\n')
    out.append("};\n")
    write(out_path, "".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
