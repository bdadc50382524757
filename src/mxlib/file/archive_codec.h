#pragma once
// The layer's own codings: the LZ and Huffman streams of archives, the Base64 text of
// embedded resources, and the CRC-32 of the archive keys. Pure functions over memory.
//
// Every decoder takes the size of its input. A call with a null destination returns the
// decoded size, by which the caller sizes its buffer; a call with a destination writes at
// most that many bytes. Damaged input gives -1 and never reads or writes outside the buffers.
#include <cstddef>
#include <cstdint>

namespace MxLib {

int64_t LzDecode(const void* stream, size_t streamSize, void* destination);
// The most bytes that LZ codes produce per coded byte (a four-byte match gives 8,195): a
// decoded size beyond that for the bytes present is filled by no code, only left as it was.
constexpr uint64_t kLzMostBytesPerCodedByte = 2049;
// The decoded size is the low 32 bits of the stream's 64-bit size field. Memory that cannot
// be had for the decoder's tables only slows it: the bytes are the same.
int64_t HuffmanDecode(const void* stream, size_t streamSize, void* destination) noexcept;
// The same decoding with the tree walked a bit at a time: the judge of the table-driven form.
int64_t HuffmanDecodeBitByBit(const void* stream, size_t streamSize, void* destination) noexcept;
// Characters outside the Base64 alphabet count as 0.
int64_t Base64Decode(const char* text, size_t length, void* destination);
uint32_t ArchiveCrc32(const void* bytes, size_t length);

}  // namespace MxLib
