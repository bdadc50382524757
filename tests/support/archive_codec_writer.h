#pragma once
// Encoders for the layer's LZ, Huffman and Base64 forms, for building fixtures. Only
// decoders exist in the product; these write what those decoders read.
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

using Bytes = std::vector<uint8_t>;

// Greedy LZ with the escape byte chosen as the least frequent byte of the input.
Bytes LzEncode(const Bytes& data);
// Huffman coding with weights from the byte counts (scaled into 16 bits).
Bytes HuffmanEncode(const Bytes& data);
// Huffman coding with the given 256 weights.
Bytes HuffmanEncodeWithWeights(const Bytes& data, const std::vector<uint16_t>& weights);
// The size prefix, then RFC 4648 Base64 without padding.
std::string Base64EncodeWithSize(const Bytes& data);

}  // namespace TestSupport
