"""DXBC containers of shader model 4.0 bytecode: the checksum, the input and output
signatures, and the tokens of the instructions that the layer's shaders use."""
import struct

# ---- the container's checksum: MD5 rounds over the bytes after the hash, with the
# container's own final block (the bit count first, the dword count at the end).

_S = [7, 12, 17, 22] * 4 + [5, 9, 14, 20] * 4 + [4, 11, 16, 23] * 4 + [6, 10, 15, 21] * 4
_K = [int(abs(__import__("math").sin(i + 1)) * 2**32) & 0xFFFFFFFF for i in range(64)]


def _rotl(x, c):
    return ((x << c) | (x >> (32 - c))) & 0xFFFFFFFF


def _md5_block(state, block):
    m = struct.unpack("<16I", block)
    a, b, c, d = state
    for i in range(64):
        if i < 16:
            f, g = (b & c) | (~b & d), i
        elif i < 32:
            f, g = (d & b) | (~d & c), (5 * i + 1) % 16
        elif i < 48:
            f, g = b ^ c ^ d, (3 * i + 5) % 16
        else:
            f, g = c ^ (b | (~d & 0xFFFFFFFF)), (7 * i) % 16
        f = (f + a + _K[i] + m[g]) & 0xFFFFFFFF
        a, d, c = d, c, b
        b = (b + _rotl(f, _S[i])) & 0xFFFFFFFF
    return [(x + y) & 0xFFFFFFFF for x, y in zip(state, (a, b, c, d))]


def checksum(container):
    """The four words of the hash over container[20:]."""
    data = bytes(container[20:])
    state = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    full = len(data) - len(data) % 64
    for i in range(0, full, 64):
        state = _md5_block(state, data[i:i + 64])
    rest = data[full:]
    bits = struct.pack("<I", (len(data) * 8) & 0xFFFFFFFF)
    tail = struct.pack("<I", ((len(data) * 2) | 1) & 0xFFFFFFFF)
    if len(rest) < 56:
        block = bits + rest + b"\x80"
        state = _md5_block(state, block + b"\0" * (60 - len(block)) + tail)
    else:
        block = rest + b"\x80"
        state = _md5_block(state, block + b"\0" * (64 - len(block)))
        state = _md5_block(state, bits + b"\0" * 56 + tail)
    return state


def container(chunks):
    """A DXBC container of (four-character code, bytes) chunks, hash filled in."""
    header = 32 + 4 * len(chunks)
    offsets, body = [], b""
    for code, data in chunks:
        offsets.append(header + len(body))
        body += code + struct.pack("<I", len(data)) + data
    out = bytearray(b"DXBC" + b"\0" * 16 + struct.pack("<III", 1, header + len(body), len(chunks)))
    out += struct.pack("<%dI" % len(chunks), *offsets) + body
    out[4:20] = struct.pack("<4I", *checksum(out))
    return bytes(out)


# ---- signatures

SV_NONE, SV_POSITION = 0, 1  # a pixel shader's SV_Target carries no system value
UINT32, FLOAT32 = 1, 3


def signature(elements, output=False):
    """elements: (semantic name, index, system value, register, mask[, component type]), the
    type FLOAT32 unless given. An input's second mask names the components read, an output's
    those never written."""
    names, table = b"", b""
    name_base = 8 + 24 * len(elements)
    offsets = {}
    for name, *_ in elements:
        if name not in offsets:
            offsets[name] = name_base + len(names)
            names += name.encode() + b"\0"
    for name, index, sv, register, mask, *kind in elements:
        second = (~mask & 0xF) if output else mask
        table += struct.pack("<IIIIIBBH", offsets[name], index, sv, kind[0] if kind else FLOAT32, register, mask,
                             second, 0)
    names += b"\xab" * (-len(names) % 4)
    return struct.pack("<II", len(elements), 8) + table + names


# ---- operands: type codes and a swizzle or mask each

TEMP, INPUT, OUTPUT, IMMEDIATE32, SAMPLER, RESOURCE, CONSTANT_BUFFER = 0, 1, 2, 4, 6, 7, 8
_COMPONENTS = "xyzw"


def _swizzle(text):
    text = (text + text[-1] * 4)[:4]
    value = 0
    for i, ch in enumerate(text):
        value |= _COMPONENTS.index(ch) << (2 * i)
    return value


def _mask(text):
    return sum(1 << _COMPONENTS.index(ch) for ch in text)


class Operand:
    """A register operand: `kind` and indices, selected by a write mask (dest) or swizzle (source)."""

    def __init__(self, kind, indices, mask=None, swizzle=None, negate=False):
        self.kind, self.indices, self.mask, self.swz, self.negate = kind, indices, mask, swizzle, negate

    def tokens(self):
        if self.kind in (SAMPLER, RESOURCE) and self.mask is None and self.swz is None:
            head = 0
        elif self.mask is not None:
            head = 2 | (0 << 2) | (_mask(self.mask) << 4)
        else:
            head = 2 | (1 << 2) | (_swizzle(self.swz or "xyzw") << 4)
        head |= self.kind << 12 | len(self.indices) << 20
        out = [head | (0x80000000 if self.negate else 0)]
        if self.negate:
            out.append(1 | (1 << 6))  # extended operand: the modifier negates
        return out + list(self.indices)

    def __neg__(self):
        return Operand(self.kind, self.indices, self.mask, self.swz, not self.negate)


def r(index, sel="xyzw"):
    return Operand(TEMP, [index], swizzle=sel)


def rw(index, mask="xyzw"):
    return Operand(TEMP, [index], mask=mask)


def v(index, sel="xyzw"):
    return Operand(INPUT, [index], swizzle=sel)


def vv(vertex, index, sel="xyzw"):
    """Input `index` of a geometry shader's vertex `vertex`."""
    return Operand(INPUT, [vertex, index], swizzle=sel)


def o(index, mask="xyzw"):
    return Operand(OUTPUT, [index], mask=mask)


def cb(slot, vector, sel="xyzw"):
    return Operand(CONSTANT_BUFFER, [slot, vector], swizzle=sel)


class RelativeConstant(Operand):
    """cb[slot][offset + register.component]: a vector picked by an integer in a register."""

    def __init__(self, slot, offset, register, sel="xyzw"):
        super().__init__(CONSTANT_BUFFER, [slot, offset], swizzle=sel)
        self.register = register

    def tokens(self):
        head, *indices = super().tokens()
        component = _COMPONENTS.index(self.register.swz[0])
        index = 2 | 2 << 2 | component << 4 | self.register.kind << 12 | 1 << 20
        return [head | 3 << 25] + indices + [index] + self.register.indices  # immediate plus relative


def cb_at(slot, offset, register, sel="xyzw"):
    return RelativeConstant(slot, offset, register, sel)


def t(slot):
    return Operand(RESOURCE, [slot], swizzle="xyzw")


def s(slot):
    return Operand(SAMPLER, [slot])


class Immediate:
    def __init__(self, values):
        self.values = values

    def tokens(self):
        words = [struct.unpack("<I", struct.pack("<f", x))[0] if isinstance(x, float) else x & 0xFFFFFFFF
                 for x in self.values]
        if len(words) == 1:
            return [1 | IMMEDIATE32 << 12] + words
        return [2 | IMMEDIATE32 << 12] + words


def imm(*values):
    return Immediate(list(values))


# ---- instructions

OPCODES = {
    "add": 0, "and": 1, "discard": 13, "div": 14, "dp2": 15, "dp3": 16, "dp4": 17, "else": 18, "endif": 21,
    "eq": 24, "exp": 25, "ge": 29, "if": 31, "ieq": 32, "log": 47, "lt": 49, "mad": 50, "min": 51, "max": 52,
    "mov": 54, "movc": 55, "mul": 56, "ne": 57, "not": 59, "or": 60, "ret": 62, "rsq": 68, "sample": 69,
    "cut": 9, "emit": 19,
}
TEST_NONZERO = 1 << 18
SATURATE = 1 << 13


class Program:
    """The tokens of one shader: declarations first, then instructions."""

    VERTEX, PIXEL, GEOMETRY = 1, 0, 2

    def __init__(self, kind):
        self.kind, self.tokens, self.temps = kind, [], 0

    def _emit(self, opcode, operands, extra=0):
        body = [w for op in operands for w in op.tokens()]
        self.tokens += [opcode | extra | (len(body) + 1) << 24] + body

    def op(self, name, *operands, saturate=False, nonzero=True):
        extra = SATURATE if saturate else 0
        if name in ("if", "discard"):
            extra |= TEST_NONZERO if nonzero else 0
        self.temps = max([self.temps] + [op.indices[0] + 1 for op in operands
                                         if isinstance(op, Operand) and op.kind == TEMP])
        self._emit(OPCODES[name], operands, extra)

    def dcl_constant_buffer(self, slot, vectors, dynamic=False):
        """`dynamic`: the shader picks vectors by a register's value."""
        access = 1 << 11 if dynamic else 0
        self.tokens += [89 | access | 4 << 24, 2 | 1 << 2 | _swizzle("xyzw") << 4 | CONSTANT_BUFFER << 12 | 2 << 20,
                        slot, vectors]

    def dcl_sampler(self, slot):
        self.tokens += [90 | 3 << 24] + Operand(SAMPLER, [slot]).tokens()

    def dcl_texture2d(self, slot):
        self._dcl_texture(slot, 3)

    def dcl_texture3d(self, slot):
        self._dcl_texture(slot, 5)

    def _dcl_texture(self, slot, dimension):
        """A float texture of the resource dimension (3 two-, 5 three-dimensional) in `slot`."""
        self.tokens += [88 | dimension << 11 | 4 << 24] + Operand(RESOURCE, [slot]).tokens() + [0x5555]

    def dcl_input(self, register, mask, position=False):
        if self.kind == Program.PIXEL:
            if position:  # noperspective, system value position
                self.tokens += [100 | 4 << 11 | 4 << 24] + Operand(INPUT, [register], mask=mask).tokens() + [1]
            else:  # linear
                self.tokens += [98 | 2 << 11 | 3 << 24] + Operand(INPUT, [register], mask=mask).tokens()
        else:
            self.tokens += [95 | 3 << 24] + Operand(INPUT, [register], mask=mask).tokens()

    def dcl_geometry(self, vertices, input_primitive=3, output_topology=5):
        """A geometry shader's primitive in (3 triangle), its topology out (5 triangle strip) and
        the most vertices it emits per primitive."""
        self.tokens += [93 | input_primitive << 11 | 1 << 24, 92 | output_topology << 11 | 1 << 24,
                        94 | 2 << 24, vertices]

    def dcl_vertex_input(self, vertices, register, mask, position=False):
        """A geometry shader's input `register` of each of the primitive's `vertices`."""
        operand = Operand(INPUT, [vertices, register], mask=mask).tokens()
        if position:  # system value position
            self.tokens += [97 | (len(operand) + 2) << 24] + operand + [1]
        else:
            self.tokens += [95 | (len(operand) + 1) << 24] + operand

    def dcl_output(self, register, mask, position=False):
        if position:
            self.tokens += [103 | 4 << 24] + Operand(OUTPUT, [register], mask=mask).tokens() + [1]
        else:
            self.tokens += [101 | 3 << 24] + Operand(OUTPUT, [register], mask=mask).tokens()

    def shader(self):
        """The program with its temporaries declared after the other declarations."""
        tokens = self.tokens
        if self.temps:
            first = 0
            while first < len(tokens) and 88 <= (tokens[first] & 0x7FF) <= 106:
                first += (tokens[first] >> 24) & 0x7F
            tokens = tokens[:first] + [104 | 2 << 24, self.temps] + tokens[first:]
        version = (self.kind << 16) | (4 << 4) | 0
        return struct.pack("<%dI" % (len(tokens) + 2), version, len(tokens) + 2, *tokens)


def shader_blob(program, inputs, outputs):
    """A container of the program with its input and output signatures."""
    return container([(b"ISGN", signature(inputs)), (b"OSGN", signature(outputs, True)),
                      (b"SHDR", program.shader())])
