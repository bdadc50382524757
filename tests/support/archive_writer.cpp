/*
 * Builds a whole archive image from an ArchiveRecipe for tests that read or damage it.
 * BuildArchive turns the paths into a tree of Node values and lays out a name table with
 * directories taken breadth first. It then fixes every entry's offset, and codes and keys each
 * file's data in that same table order. Next it writes file and directory tables that point back
 * at names, data and each other. These tables form one header block, LZ and Huffman coded unless
 * the recipe asks for it plain, placed after the data behind a 64-byte header. ArchiveKeyOf gives
 * the 7-byte XOR key of a key string, and ArchiveLayoutOf reads back the header fields that locate
 * the block.
 */
#include "support/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace TestSupport {

namespace {

// Marks an absent size or offset: all 64 bits set.
constexpr uint64_t kNone = ~uint64_t(0);
const std::string kDefaultKey = "QTMVPLNK";

void Put16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put64(Bytes& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// A plain bitwise CRC-32, kept apart from the reader's table-driven one.
uint32_t Crc32(const std::string& s) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        // 0u - (c & 1) is all ones only when the low bit is set, so the polynomial is applied only
        // then; with the register inverted before and after, this is the usual reflected CRC-32.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

uint64_t Get64(const Bytes& b, size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(b[at + i]) << (8 * i);
    return v;
}

// In code page 932 the byte after a lead byte belongs to its character: it is neither
// upper-cased nor a separator, as the reader takes names character by character.
bool LeadByte(uint32_t codePage, char c) {
    const auto b = uint8_t(c);
    return codePage == 932 && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC));
}

// Names in the two- and four-byte pages are read unit by unit; the letters and separators are
// the units whose value is ASCII.
size_t UnitWidth(uint32_t codePage) {
    return codePage == 1200 || codePage == 1201 ? 2 : codePage == 32766 || codePage == 32767 ? 4 : 1;
}

// The byte of a unit that holds its ASCII value, or npos when the unit is not ASCII.
size_t AsciiByteOf(const std::string& s, size_t at, uint32_t codePage) {
    const size_t w = UnitWidth(codePage);
    // In pages 1201 and 32767 the value sits in the unit's last byte, elsewhere in its first, and
    // every other byte of the unit must be zero: in page 1200 the unit 'A' then a zero byte is
    // ASCII, while 'A' then 1 is not.
    const size_t low = codePage == 1201 || codePage == 32767 ? at + w - 1 : at;
    for (size_t k = at; k < at + w; ++k)
        if (k != low && s[k] != 0) return std::string::npos;
    return uint8_t(s[low]) < 0x80 ? low : std::string::npos;
}

// Only units of ASCII value are upper-cased; other units, and in page 932 each trail byte after a
// lead byte, stay as they are.
std::string Upper(const std::string& s, uint32_t codePage) {
    std::string u = s;
    if (const size_t w = UnitWidth(codePage); w > 1) {
        for (size_t i = 0; i + w <= u.size(); i += w)
            if (const size_t b = AsciiByteOf(u, i, codePage); b != std::string::npos && u[b] >= 'a' && u[b] <= 'z')
                u[b] = char(u[b] - 32);
        return u;
    }
    for (size_t i = 0; i < u.size(); ++i) {
        if (LeadByte(codePage, u[i]))
            ++i;
        else if (u[i] >= 'a' && u[i] <= 'z')
            u[i] = char(u[i] - 32);
    }
    return u;
}

// nameOffset indexes the name table, entryOffset the file table at 72 bytes per entry, and
// dirOffset the directory table at 32 bytes per directory. file points into the recipe, so the
// recipe must outlive its use.
struct Node {
    std::string name;
    bool directory = false;
    const ArchiveRecipeFile* file = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;
    uint64_t nameOffset = 0, entryOffset = 0, dirOffset = 0;
};

// Names match exactly, letter case included. An existing child is returned as it is, even when the
// directory flag asked for differs.
Node* Child(Node* dir, const std::string& name, bool directory) {
    for (auto& c : dir->children)
        if (c->name == name) return c.get();
    auto n = std::make_unique<Node>();
    n->name = name;
    n->directory = directory;
    n->parent = dir;
    dir->children.push_back(std::move(n));
    return dir->children.back().get();
}

// Empty parts are dropped, so leading, trailing and doubled separators add no level.
std::vector<std::string> Split(const std::string& path, uint32_t codePage) {
    std::vector<std::string> parts;
    std::string part;
    if (const size_t w = UnitWidth(codePage); w > 1) {
        for (size_t i = 0; i + w <= path.size(); i += w) {
            const size_t b = AsciiByteOf(path, i, codePage);
            if (b != std::string::npos && (path[b] == '/' || path[b] == '\\')) {
                if (!part.empty()) parts.push_back(part);
                part.clear();
            } else {
                part += path.substr(i, w);
            }
        }
        if (!part.empty()) parts.push_back(part);
        return parts;
    }
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        // A trail byte stays with its lead byte even when its value is a backslash; a lead byte
        // that is the last byte is taken alone.
        if (LeadByte(codePage, c) && i + 1 < path.size()) {
            part += path.substr(i++, 2);
        } else if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Key bytes run on from position, so data XORed in pieces matches data XORed at once.
void Xor(Bytes& data, size_t from, size_t count, uint64_t position, const std::array<uint8_t, 7>& key) {
    for (size_t j = 0; j < count; ++j) data[from + j] ^= key[(position + j) % 7];
}

}  // namespace

std::array<uint8_t, 7> ArchiveKeyOf(const std::string& keyString) {
    std::string x = keyString;
    // A key string shorter than four characters has the default key appended.
    if (x.size() < 4) x += kDefaultKey;
    std::string even, odd;
    // Characters at even and odd positions are checksummed separately. The key is all four bytes
    // of the even CRC, then the low three bytes of the odd one, each taken little-endian.
    for (size_t i = 0; i < x.size(); ++i) (i % 2 ? odd : even) += x[i];
    const uint32_t c0 = Crc32(even);
    const uint32_t c1 = Crc32(odd);
    std::array<uint8_t, 7> key{};
    for (int i = 0; i < 4; ++i) key[size_t(i)] = uint8_t(c0 >> (8 * i));
    for (int i = 0; i < 3; ++i) key[size_t(4 + i)] = uint8_t(c1 >> (8 * i));
    return key;
}

Bytes BuildArchive(const ArchiveRecipe& recipe) {
    Node root;
    root.directory = true;
    // Empty directories go in first, so they lead their parents' child lists; children keep
    // insertion order throughout.
    for (const std::string& d : recipe.emptyDirectories) {
        Node* at = &root;
        for (const std::string& part : Split(d, recipe.codePage)) at = Child(at, part, true);
    }
    for (const ArchiveRecipeFile& f : recipe.files) {
        auto parts = Split(f.path, recipe.codePage);
        Node* at = &root;
        for (size_t i = 0; i + 1 < parts.size(); ++i) at = Child(at, parts[i], true);
        Node* leaf = Child(at, parts.back(), false);
        // A repeated path points the same leaf at the later file.
        leaf->file = &f;
    }

    // Name table.
    Bytes names;
    std::vector<Node*> order;  // directories breadth first
    auto addName = [&](Node* n) {
        n->nameOffset = names.size();
        const std::string upper = Upper(n->name, recipe.codePage);
        // L counts 4-byte units and always leaves room for a zero byte: a name of 8 bytes takes L
        // = 3, so each copy is 12 bytes. A record is L, the byte sum of the upper-cased name, the
        // upper-cased copy, then the original, 4 + 8L bytes in all.
        const size_t L = n->name.size() / 4 + 1;
        uint16_t parity = 0;
        for (unsigned char c : upper) parity = uint16_t(parity + c);
        Put16(names, uint16_t(L));
        Put16(names, parity);
        Bytes u(L * 4, 0), w(L * 4, 0);
        std::memcpy(u.data(), upper.data(), upper.size());
        std::memcpy(w.data(), n->name.data(), n->name.size());
        names.insert(names.end(), u.begin(), u.end());
        names.insert(names.end(), w.begin(), w.end());
    };
    addName(&root);
    order.push_back(&root);
    // order grows while it is walked, so the names go root first, then each directory's children
    // together, directories in breadth-first order.
    for (size_t i = 0; i < order.size(); ++i)
        for (auto& c : order[i]->children) {
            addName(c.get());
            if (c->directory) order.push_back(c.get());
        }
    // Entry offsets: the root pseudo-entry, then each directory's children together.
    uint64_t entryAt = 72;
    root.entryOffset = 0;
    // Entry 0 is the root, and children follow from 72 in the same order as the names, so each
    // directory's children sit side by side; directory i takes dirOffset i * 32.
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->dirOffset = i * 32;
        for (auto& c : order[i]->children) c->entryOffset = entryAt, entryAt += 72;
    }

    // Key strings are cut to 63 characters; without KeyString the default key is used, and NoKey
    // turns keying off.
    const std::string keyString =
        recipe.keyMode == ArchiveKeyMode::KeyString ? recipe.keyString.substr(0, 63) : kDefaultKey;
    const bool keyed = recipe.keyMode != ArchiveKeyMode::NoKey;
    const uint64_t K = uint64_t(recipe.huffmanKb) * 1024;

    // Stored data, in table order.
    Bytes dataArea;
    std::map<const Node*, std::array<uint64_t, 3>> stored;  // data offset, LZ size, Huffman size
    for (Node* dir : order)
        for (auto& c : dir->children) {
            if (c->directory) continue;
            const Bytes& D = c->file->data;
            const ArchiveCoding coding = c->file->coding;
            const bool lz = coding == ArchiveCoding::Lz || coding == ArchiveCoding::LzHuffman;
            const bool huff = coding == ArchiveCoding::Huffman || coding == ArchiveCoding::LzHuffman;
            Bytes P = lz ? LzEncode(D) : D;
            Bytes out;
            uint64_t H = kNone;
            if (!huff) {
                out = P;
            } else if (recipe.huffmanKb == 255 || P.size() <= 2 * K) {
                out = HuffmanEncode(P);
                H = out.size();
            } else {
                Bytes ends(P.begin(), P.begin() + ptrdiff_t(K));
                ends.insert(ends.end(), P.end() - ptrdiff_t(K), P.end());
                out = HuffmanEncode(ends);
                H = out.size();
                out.insert(out.end(), P.begin() + ptrdiff_t(K), P.end() - ptrdiff_t(K));
            }
            // Empty files are left unkeyed.
            if (keyed && !D.empty()) {
                // The file key is the key string, the upper-cased name, then the upper-cased name
                // of each parent up to but not counting the root, capped at 2040 characters. Its
                // XOR starts at a position equal to the original size.
                std::string fileKey = keyString + Upper(c->name, recipe.codePage);
                for (Node* d = dir; d->parent; d = d->parent) fileKey += Upper(d->name, recipe.codePage);
                if (fileKey.size() > 2040) fileKey.resize(2040);
                Xor(out, 0, out.size(), D.size(), ArchiveKeyOf(fileKey));
            }
            // The offset is counted within the data area; a coding that was not applied records
            // kNone.
            stored[c.get()] = {dataArea.size(), lz ? uint64_t(P.size()) : kNone, H};
            dataArea.insert(dataArea.end(), out.begin(), out.end());
        }

    // File and directory tables.
    Bytes files, dirs;
    // Each entry is nine 64-bit fields, 72 bytes: name offset, 0x10 for a directory or 0x20 for a
    // file, write time, 0, write time again. Then come either the directory's table offset, 0 and
    // two kNone, or the data offset, original size, LZ size and Huffman size.
    auto putEntry = [&](const Node* n) {
        Put64(files, n->nameOffset);
        Put64(files, n->directory ? 0x10 : 0x20);
        Put64(files, n->file ? n->file->writeTime : 0);
        Put64(files, 0);
        Put64(files, n->file ? n->file->writeTime : 0);
        if (n->directory) {
            Put64(files, n->dirOffset);
            Put64(files, 0);
            Put64(files, kNone);
            Put64(files, kNone);
        } else {
            const auto& s = stored.at(n);
            Put64(files, s[0]);
            Put64(files, n->file->data.size());
            Put64(files, s[1]);
            Put64(files, s[2]);
        }
    };
    // The root goes first to match its entryOffset of 0, then children in the order their offsets
    // were given.
    putEntry(&root);
    for (Node* dir : order)
        for (auto& c : dir->children) putEntry(c.get());
    for (Node* dir : order) {
        Put64(dirs, dir->entryOffset);
        // A directory record holds its own entry offset, the parent's table offset or kNone for
        // the root, the child count, and the first child's entry offset or 0 when it has none.
        Put64(dirs, dir->parent ? dir->parent->dirOffset : kNone);
        Put64(dirs, dir->children.size());
        Put64(dirs, dir->children.empty() ? 0 : dir->children.front()->entryOffset);
    }
    Bytes block = names;
    // Table offsets count from the block's start, so the file table begins right after the name
    // table.
    const uint64_t fileTableOffset = block.size();
    block.insert(block.end(), files.begin(), files.end());
    const uint64_t dirTableOffset = block.size();
    block.insert(block.end(), dirs.begin(), dirs.end());

    Bytes storedBlock = recipe.plainHeaderBlock ? block : HuffmanEncode(LzEncode(block));
    // The header block uses the key string's own key from position 0, not a per-file key.
    if (keyed) Xor(storedBlock, 0, storedBlock.size(), 0, ArchiveKeyOf(keyString));

    Bytes archive;
    // The header holds 0x5844, 8, the uncoded block size, the data area at 64, the header block
    // after the data, and both table offsets within the block. Then come the code page, and flags
    // with bit 0 for no key, bit 1 for a plain block and the kind marker in bits 16-31. The
    // Huffman length is at byte 48, then zeros to 64.
    Put16(archive, 0x5844);
    Put16(archive, 8);
    Put32(archive, uint32_t(block.size()));
    Put64(archive, 64);
    Put64(archive, 64 + dataArea.size());
    Put64(archive, fileTableOffset);
    Put64(archive, dirTableOffset);
    Put32(archive, recipe.codePage);
    Put32(archive, (keyed ? 0u : 1u) | (recipe.plainHeaderBlock ? 2u : 0u) | uint32_t(recipe.kindMarker) << 16);
    archive.push_back(recipe.huffmanKb);
    archive.resize(64, 0);
    archive.insert(archive.end(), dataArea.begin(), dataArea.end());
    archive.insert(archive.end(), storedBlock.begin(), storedBlock.end());
    return archive;
}

ArchiveLayout ArchiveLayoutOf(const Bytes& a) {
    return ArchiveLayout{Get64(a, 16),
                         uint64_t(a[4]) | uint64_t(a[5]) << 8 | uint64_t(a[6]) << 16 | uint64_t(a[7]) << 24,
                         Get64(a, 24), Get64(a, 32)};
}

}  // namespace TestSupport
