"""The layer's embedded-block form: its LZ stream (the form its LzDecode reads) as its Base64
text (six characters of the byte count, then the bytes in the standard alphabet, unpadded).

A block's LZ stream: the decoded size and the stream size (both 32-bit little-endian, the
stream size counting these nine header bytes), the escape byte, then tokens. A token is a
literal byte (the escape byte itself written twice) or the escape byte followed by a code byte:
(length - 4) & 31 in bits 3-7, bit 2 set when a second byte holds (length - 4) >> 5, the count
of distance bytes less one in bits 0-1; a code at or above the escape byte is one higher. Then
the distance less one, little-endian."""
import base64
import struct


def lz_encode(data):
    counts = [0] * 256
    for b in data:
        counts[b] += 1
    escape = counts.index(min(counts))
    tokens = bytearray()
    seen = {}
    i, n = 0, len(data)
    while i < n:
        best_length = best_distance = 0
        if i + 4 <= n:
            for start in reversed(seen.get(data[i:i + 4], [])[-32:]):
                distance = i - start
                if distance > 1 << 24:
                    break
                length = 0
                while i + length < n and length < 8195 and data[start + length] == data[i + length]:
                    length += 1
                if length > best_length:
                    best_length, best_distance = length, distance
        if best_length >= 4:
            value, d = best_length - 4, best_distance - 1
            distance_bytes = 1 if d < 0x100 else 2 if d < 0x10000 else 3
            code = (value & 31) << 3 | (4 if value > 31 else 0) | (distance_bytes - 1)
            if code >= escape:
                code += 1
            tokens += bytes([escape, code])
            if value > 31:
                tokens.append(value >> 5)
            tokens += d.to_bytes(distance_bytes, "little")
            for _ in range(best_length):
                if i + 4 <= n:
                    seen.setdefault(data[i:i + 4], []).append(i)
                i += 1
        else:
            if data[i] == escape:
                tokens.append(escape)
            tokens.append(data[i])
            if i + 4 <= n:
                seen.setdefault(data[i:i + 4], []).append(i)
            i += 1
    return struct.pack("<II", n, len(tokens) + 9) + bytes([escape]) + bytes(tokens)


def layer_base64(data):
    size = struct.pack("<I", len(data))
    head = base64.b64encode(size[:3]).decode("ascii") + base64.b64encode(size[3:]).decode("ascii")[:2]
    return head + base64.b64encode(data).decode("ascii").rstrip("=")


def embedded_text(data):
    """The layer's Base64 text of the LZ stream of `data`."""
    return layer_base64(lz_encode(bytes(data)))
