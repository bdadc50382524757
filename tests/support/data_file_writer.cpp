#include "support/data_file_writer.h"

#include <cstring>

namespace TestSupport {

DataWriter& DataWriter::U8(int v) {
    bytes_.push_back(uint8_t(v));
    return *this;
}
DataWriter& DataWriter::I16(int v) {
    U8(v & 0xFF);
    return U8((v >> 8) & 0xFF);
}
DataWriter& DataWriter::I32(int64_t v) {
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) U8(int((u >> (8 * i)) & 0xFF));
    return *this;
}
DataWriter& DataWriter::Raw(const std::string& bytes) {
    // Grown then copied into: GCC 12 at -O3 misreads a vector insert from a string as an
    // overflow.
    const size_t at = bytes_.size();
    bytes_.resize(at + bytes.size());
    if (!bytes.empty()) std::memcpy(bytes_.data() + at, bytes.data(), bytes.size());
    return *this;
}
DataWriter& DataWriter::Raw(const DataBytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}
DataWriter& DataWriter::Str(const std::string& text) {
    I32(int64_t(text.size()) + 1);
    Raw(text);
    return U8(0);
}
DataWriter& DataWriter::ShortStr(const std::string& text) {
    U8(int(text.size()));
    return Raw(text);
}

const DataFileLayoutSpec kGameDatLayout{'M', {0, 8, 6}, -1, 9, 10};
const DataFileLayoutSpec kDatabaseLayout{'M', {0, 3, 9}, 2, 6, 10};
const DataFileLayoutSpec kCommonEventLayout{'C', {0, 3, 9}, 2, 6, 10};
const DataFileLayoutSpec kTileSetLayout{'M', {0, 3, 9}, 2, 6, 10};
const DataFileLayoutSpec kMapLayout{'\0', {0, 3, 9}, 2, 16, 20};

int GuardValue(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
}

void ScrambleRange(DataBytes& bytes, size_t start, size_t end, const std::array<uint8_t, 3>& seeds) {
    if (seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0) return;
    const size_t steps[3] = {1, 2, 5};
    for (int pass = 0; pass < 3; ++pass) {
        uint32_t state = seeds[size_t(pass)];
        for (size_t i = start; i < end; i += steps[pass]) bytes[i] ^= uint8_t(GuardValue(state) >> 12);
    }
}

DataBytes WrapDataFile(const DataFileLayoutSpec& layout, const DataWrap& wrap, const DataBytes& body) {
    DataBytes out(size_t(layout.headerSize), 0);
    // Filler that is neither form's letters.
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(0x30 + i);
    // Letters of the form win over seeds placed at the same offset (Game.dat's offset 8).
    for (int i = 0; i < 3; ++i) out[size_t(layout.seedAt[size_t(i)])] = wrap.seeds[size_t(i)];
    out[size_t(layout.utf8At)] = wrap.utf8 ? 'U' : 'x';
    if (layout.headerSize == 20) {
        if (wrap.form == DataForm::Plain) {
            const char* veruv = "VERUV";
            for (int i = 0; i < 5; ++i) out[size_t(10 + i)] = uint8_t(veruv[i]);
        }
    } else if (wrap.form == DataForm::Plain) {
        out[1] = 'T', out[4] = 'A', out[5] = 'R', out[7] = 'Q', out[8] = uint8_t(layout.kind);
    } else if (wrap.form == DataForm::Protected) {
        out[1] = 'P', out[5] = 'T', out[7] = 'K';
    } else {
        out[1] = 'S';
    }
    const size_t start = out.size();
    // Map files have no protected form: any form but plain is scrambled.
    if (wrap.form == DataForm::Protected && layout.headerSize == 10) {
        DataWriter block;
        block.Raw(std::string(5, 'p')).I32(int64_t(wrap.keyBlock.size())).Raw(wrap.keyBlock);
        out.insert(out.end(), block.Bytes().begin(), block.Bytes().end());
    }
    out.insert(out.end(), body.begin(), body.end());
    if (layout.checksumAt >= 0) {
        uint32_t sum = 0;
        for (size_t i = start; i < out.size(); ++i) sum += out[i];
        out[size_t(layout.checksumAt)] = uint8_t(sum);
    }
    out.insert(out.end(), wrap.tail.begin(), wrap.tail.end());
    // The seeds at their offsets may have been overwritten by the letters: the file keeps
    // what its header holds, and the reader takes the seeds from there.
    std::array<uint8_t, 3> seeds;
    for (int i = 0; i < 3; ++i) seeds[size_t(i)] = out[size_t(layout.seedAt[size_t(i)])];
    if (wrap.form != DataForm::Plain) ScrambleRange(out, start, out.size(), seeds);
    return out;
}

}  // namespace TestSupport
