#!/usr/bin/python3
"""Writes movie_oracle.inc: small Ogg Theora movies made by ffmpeg (odd and even sizes,
several key-frame spacings, Vorbis sound tracks longer and shorter than the pictures) and
ffmpeg's own decode of each to raw 4:2:0 planes, one picture per coded packet, with the
picture each video packet shows (an empty packet repeats the one before); an Ogg file with
Vorbis only; and a copy of the first movie whose second video page claims an absurd granule
position; an uncompressed I420 AVI (which every system reader opens) and ffmpeg's decode of
it; an uncompressed YUY2 AVI of the same pictures and ffmpeg's decode of it, packed; a
motion-JPEG Matroska file of them and ffmpeg's decode of it to 4:2:0 planes; for the third
movie, NumPy's full-range conversion of each picture (JPEG's YCbCr in Q15, the chroma of each
2 x 2 block), the colours a shader back end shows; and, for every Theora movie and a long one
at 29.97 frames a second (2997/100, each packet on a page of its own), the data frame each
time frame shows, worked out from the granule positions in the file with libtheora's time of a
granule position and a frame duration of 1 / (numerator / denominator); and ffmpeg's decode of
each sound track and of the Vorbis-only file to 16-bit samples.
Usage: movie_oracle.py <output.inc>"""
import os
import struct
import sys
import tempfile
from fractions import Fraction

import numpy as np

import oracle_table as ot

# name, width, height, rate (as ffmpeg reads it), frames, key-frame spacing, sound seconds (0: none),
# more muxer options
MOVIES = [("A", 37, 29, "30", 24, 5, 1.5, []),
          ("B", 64, 48, "25", 30, 12, 0.4, []),
          ("C", 20, 18, "10", 9, 1, 0, []),
          # Past the 63rd frame, where a duration of den / num first moves a picture off its frame.
          ("N", 20, 18, "29.97", 70, 12, 0, ["-page_duration", "1"])]
# The long 29.97 movie: width, height, frames.
LONG = (32, 24, 1800)
# width, height, rate, frames
AVI = (64, 48, 30, 8)
BITEXACT = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact"]


def make_movie(tmp, name, w, h, rate, frames, gop, sound, timing=(), muxer=()):
    path = os.path.join(tmp, name + ".ogv")
    args = ["ffmpeg", "-y", "-f", "lavfi", "-i", f"testsrc=size={w}x{h}:rate={rate}", *timing]
    if sound:
        args += ["-f", "lavfi", "-i", f"sine=frequency=440:duration={sound}:sample_rate=22050", "-c:a", "libvorbis",
                 "-ac", "1"]
    args += ["-frames:v", str(frames), "-c:v", "libtheora", "-q:v", "6", "-g", str(gop), "-pix_fmt", "yuv420p"] + BITEXACT
    args += [*muxer, path]
    # Without -shortest the file lasts as long as its longer stream.
    ot.run(*args)
    raw = os.path.join(tmp, name + ".yuv")
    ot.run("ffmpeg", "-y", "-i", path, "-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
           "yuv420p", raw)
    return ot.read(path), ot.read(raw)


def decoded_sound(tmp, name, data):
    """ffmpeg's decode of the file's sound to 16-bit little-endian samples. It does not cut the
    last packet at the stream's final granule position, so it may run longer than the sound."""
    path, raw = os.path.join(tmp, name + ".sound.ogg"), os.path.join(tmp, name + ".s16")
    with open(path, "wb") as f:
        f.write(data)
    ot.run("ffmpeg", "-y", "-i", path, "-map", "0:a", "-f", "s16le", "-acodec", "pcm_s16le", raw)
    return ot.read(raw)


def video_packet_sizes(data):
    """Sizes of the packets of the first logical stream (the video), headers left out."""
    sizes, partial, i = [], 0, 0
    serial = struct.unpack_from("<I", data, 14)[0]
    while i < len(data):
        segments = data[i + 26]
        lacing = data[i + 27:i + 27 + segments]
        if struct.unpack_from("<I", data, i + 14)[0] == serial:
            for value in lacing:
                partial += value
                if value < 255:
                    sizes.append(partial)
                    partial = 0
        i += 27 + segments + sum(lacing)
    return sizes[3:]


def video_granule_frames(data):
    """For each video packet that ends a page, its index among the video packets and the frame
    count its granule position gives (key-frame part plus offset)."""
    serial = struct.unpack_from("<I", data, 14)[0]
    shift = ((data[27 + data[26] + 40] & 0x03) << 3) | (data[27 + data[26] + 41] >> 5)
    out, count, i = [], 0, 0
    while i < len(data):
        segments = data[i + 26]
        lacing = data[i + 27:i + 27 + segments]
        granule, page_serial = struct.unpack_from("<qI", data, i + 6)
        if page_serial == serial:
            count += sum(1 for value in lacing if value < 255)
            if granule > 0:
                out.append((count - 4, (granule >> shift) + (granule & ((1 << shift) - 1))))
        i += 27 + segments + sum(lacing)
    return out


def theora_rate(data):
    """The frame rate's numerator and denominator in the first stream's identification header."""
    return struct.unpack_from(">II", data, 27 + data[26] + 22)


def time_frames(data):
    """The data frame each time frame shows. Each video packet that ends a page takes the page's
    granule position: libtheora times it (th_granule_time) as the end of its frame, (frame + 1)
    x (denominator / numerator) seconds, where the frame is the key-frame part plus the offset,
    less one from bitstream 3.2.1 on; its time frame is that time over the frame duration,
    1 / (numerator / denominator), truncated. Any other packet takes the time frame after the
    packet before it (the first, 0). A time frame not reached yet shows the packet that reaches
    it, so a packet whose time frame is already shown is never shown."""
    serial = struct.unpack_from("<I", data, 14)[0]
    header = data[27 + data[26]:]
    numerator, denominator = struct.unpack_from(">II", header, 22)
    less = 1 if tuple(header[7:10]) >= (3, 2, 1) else 0
    shift = ((header[40] & 0x03) << 3) | (header[41] >> 5)
    granules, partial, i = [], False, 0
    while i < len(data):
        segments = data[i + 26]
        lacing = data[i + 27:i + 27 + segments]
        granule, page_serial = struct.unpack_from("<qI", data, i + 6)
        if page_serial == serial:
            ended = 0
            for value in lacing:
                partial = value == 255
                ended += 0 if partial else 1
            granules += [-1] * ended
            if ended and granule >= 0:
                granules[-1] = granule
        i += 27 + segments + sum(lacing)
    duration = 1 / (numerator / denominator)
    shown, previous = [], -1
    for packet, granule in enumerate(granules[3:]):
        frame = previous + 1
        if granule >= 0:
            index = (granule >> shift) + (granule & ((1 << shift) - 1)) - less
            frame = int((index + 1) * (denominator / numerator) / duration)
        while len(shown) <= frame:
            shown.append(packet)
        previous = frame
    return shown


# A movie whose pictures start late and leave a gap: frame n is shown from time frame
# GAP_PTS[n], as ffmpeg is told with setpts, so the file's times run ahead of its packets.
GAP = ("G", 32, 24, 8, 10, 4)
GAP_PTS = [n + 3 + (10 if n >= 5 else 0) for n in range(GAP[4])]


def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


def huge_granule(data, serial_of_video):
    """The second video page with data packets gets granule position 2^62 (CRC made good)."""
    out = bytearray(data)
    i, seen = 0, 0
    while i < len(out):
        segments = out[i + 26]
        size = 27 + segments + sum(out[i + 27:i + 27 + segments])
        granule, serial = struct.unpack_from("<qI", out, i + 6)
        if serial == serial_of_video and granule > 0:
            seen += 1
            if seen == 2:
                struct.pack_into("<q", out, i + 6, 1 << 62)
                struct.pack_into("<I", out, i + 22, 0)
                struct.pack_into("<I", out, i + 22, ogg_crc(out[i:i + size]))
                break
        i += size
    return bytes(out)


def full_range_pictures(raw, w, h):
    """0xAARRGGBB of every picture: blue Y + 1.772 (U - 128), green Y - 0.344 (U - 128) - 0.714 (V - 128),
    red Y + 1.402 (V - 128) in Q15, below 0 giving 0 and above 255 x 32768 giving 255."""
    cw, ch = (w + 1) // 2, (h + 1) // 2
    size = w * h + 2 * cw * ch
    out = []
    for i in range(len(raw) // size):
        p = np.frombuffer(raw, np.uint8, size, i * size).astype(np.int64)
        y = p[:w * h].reshape(h, w)
        u = p[w * h:w * h + cw * ch].reshape(ch, cw).repeat(2, 0).repeat(2, 1)[:h, :w] - 128
        v = p[w * h + cw * ch:].reshape(ch, cw).repeat(2, 0).repeat(2, 1)[:h, :w] - 128

        def clamp(q):
            return np.where(q < 0, 0, np.where(q > 255 * 32768, 255, q >> 15))

        b = clamp(y * 32768 + 58064 * u)
        g = clamp(y * 32768 - 11272 * u - 23396 * v)
        r = clamp(y * 32768 + 45940 * v)
        out += [int(x) for x in (0xFF000000 | r << 16 | g << 8 | b).flatten()]
    return out


def main(out):
    text = "#pragma once\n"
    with tempfile.TemporaryDirectory() as tmp:
        for name, w, h, rate, frames, gop, sound, muxer in MOVIES:
            movie, raw = make_movie(tmp, name, w, h, rate, frames, gop, sound, muxer=muxer)
            numerator, denominator = theora_rate(movie)
            assert Fraction(numerator, denominator) == Fraction(rate), (rate, numerator, denominator)
            text += ot.table(f"kMovieOracle{name}File", list(movie))
            text += ot.table(f"kMovieOracle{name}Planes", list(raw))
            shown, picture_of = -1, []
            for size in video_packet_sizes(movie):
                shown += 1 if size > 0 else 0
                picture_of.append(max(shown, 0))
            text += ot.table(f"kMovieOracle{name}PictureOf", picture_of, "int")
            picture = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
            shown = time_frames(movie)
            text += ot.table(f"kMovieOracle{name}TimeFrames", shown, "int")
            text += (f"constexpr int kMovieOracle{name}Width = {w}, kMovieOracle{name}Height = {h}, "
                     f"kMovieOracle{name}RateNumerator = {numerator}, "
                     f"kMovieOracle{name}RateDenominator = {denominator}, kMovieOracle{name}Packets = "
                     f"{len(picture_of)}, kMovieOracle{name}TotalFrames = {len(shown)}, "
                     f"kMovieOracle{name}SoundMs = {int(sound * 1000)};\n")
            if sound:
                text += ot.table(f"kMovieOracle{name}Sound", list(decoded_sound(tmp, name, movie)))
            if name == "C":
                text += ot.table("kMovieOracleCFullRange", full_range_pictures(raw, w, h), "unsigned int")
            if name == "A":
                video_serial = struct.unpack_from("<I", movie, 14)[0]
                text += ot.table("kMovieOracleHugeGranuleFile", list(huge_granule(movie, video_serial)))
        name, w, h, rate, frames, gop = GAP
        movie, raw = make_movie(tmp, name, w, h, rate, frames, gop, 0,
                                ["-vf", "setpts='N+3+10*gte(N,5)'", "-fps_mode", "passthrough"])
        # The muxer writes each shown frame's end as the frame count of its granule position.
        granules = video_granule_frames(movie)
        assert granules and all(GAP_PTS[index] + 1 == frame for index, frame in granules), granules
        sizes = video_packet_sizes(movie)
        assert len(sizes) == frames and all(sizes), sizes
        text += ot.table(f"kMovieOracle{name}File", list(movie))
        text += ot.table(f"kMovieOracle{name}Planes", list(raw))
        text += ot.table(f"kMovieOracle{name}PictureOf", list(range(frames)), "int")
        text += ot.table(f"kMovieOracle{name}Pts", GAP_PTS, "int")
        shown = time_frames(movie)
        text += ot.table(f"kMovieOracle{name}TimeFrames", shown, "int")
        text += (f"constexpr int kMovieOracle{name}Width = {w}, kMovieOracle{name}Height = {h}, "
                 f"kMovieOracle{name}RateNumerator = {rate}, kMovieOracle{name}RateDenominator = 1, "
                 f"kMovieOracle{name}Packets = {frames}, kMovieOracle{name}TotalFrames = {len(shown)}, "
                 f"kMovieOracle{name}SoundMs = 0;\n")
        # The long 29.97 movie: its file and the time frames alone.
        w, h, frames = LONG
        movie, _ = make_movie(tmp, "long", w, h, "29.97", frames, 64, 0, muxer=["-page_duration", "1"])
        assert theora_rate(movie) == (2997, 100), theora_rate(movie)
        assert len(video_packet_sizes(movie)) == frames
        text += ot.table("kMovieOracleLongNtscFile", list(movie))
        text += ot.table("kMovieOracleLongNtscTimeFrames", time_frames(movie), "int")
        text += f"constexpr int kMovieOracleLongNtscPackets = {frames};\n"
        wav, ogg = os.path.join(tmp, "s.wav"), os.path.join(tmp, "s.ogg")
        ot.run("sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "0.2", "sine", "300")
        ot.run("oggenc", "-Q", "-o", ogg, wav)
        text += ot.table("kMovieOracleVorbisOnlyFile", list(ot.read(ogg)))
        text += ot.table("kMovieOracleVorbisOnlySound", list(decoded_sound(tmp, "vorbis_only", ot.read(ogg))))
        avi, avi_raw = os.path.join(tmp, "i420.avi"), os.path.join(tmp, "i420.yuv")
        ot.run("ffmpeg", "-y", "-f", "lavfi", "-i", f"testsrc=size={AVI[0]}x{AVI[1]}:rate={AVI[2]}", "-frames:v",
               str(AVI[3]), "-c:v", "rawvideo", "-pix_fmt", "yuv420p", *BITEXACT[:4], avi)
        ot.run("ffmpeg", "-y", "-i", avi, "-f", "rawvideo", "-pix_fmt", "yuv420p", avi_raw)
        text += ot.table("kMovieOracleAviFile", list(ot.read(avi)))
        text += ot.table("kMovieOracleAviPlanes", list(ot.read(avi_raw)))
        yuy2, yuy2_raw = os.path.join(tmp, "yuy2.avi"), os.path.join(tmp, "yuy2.yuv")
        ot.run("ffmpeg", "-y", "-f", "lavfi", "-i", f"testsrc=size={AVI[0]}x{AVI[1]}:rate={AVI[2]}", "-frames:v",
               str(AVI[3]), "-c:v", "rawvideo", "-pix_fmt", "yuyv422", *BITEXACT[:4], yuy2)
        ot.run("ffmpeg", "-y", "-i", yuy2, "-f", "rawvideo", "-pix_fmt", "yuyv422", yuy2_raw)
        text += ot.table("kMovieOracleYuy2AviFile", list(ot.read(yuy2)))
        text += ot.table("kMovieOracleYuy2AviFrames", list(ot.read(yuy2_raw)))
        mjpeg, mjpeg_raw = os.path.join(tmp, "mjpeg.mkv"), os.path.join(tmp, "mjpeg.yuv")
        ot.run("ffmpeg", "-y", "-f", "lavfi", "-i", f"testsrc=size={AVI[0]}x{AVI[1]}:rate={AVI[2]}", "-frames:v",
               str(AVI[3]), "-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p", *BITEXACT[:4], mjpeg)
        ot.run("ffmpeg", "-y", "-i", mjpeg, "-f", "rawvideo", "-pix_fmt", "yuvj420p", mjpeg_raw)
        text += ot.table("kMovieOracleMjpegMkvFile", list(ot.read(mjpeg)))
        text += ot.table("kMovieOracleMjpegMkvPlanes", list(ot.read(mjpeg_raw)))
        text += (f"constexpr int kMovieOracleAviWidth = {AVI[0]}, kMovieOracleAviHeight = {AVI[1]}, "
                 f"kMovieOracleAviRate = {AVI[2]}, kMovieOracleAviFrames = {AVI[3]};\n")
    ot.write(out, text)


if __name__ == "__main__":
    main(sys.argv[1])
