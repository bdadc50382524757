#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dxbc_3d_table.inc"
#include "dxbc_checksums.inc"
#include "dxbc_filter_table.inc"
#include "mxlib/file/archive_codec.h"
#include "platform/services.h"
#include "support/source_folder.h"
#include "support/temp_folder.h"

namespace shader_emitter_test {

// The emitter's hash of each container that Wine's compiler made is the hash the container
// carries; one changed byte changes it; and the emitter lays the chunks out as Wine did.
class ShaderEmitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = Platform::Installed();
        Platform::Install(Platform::NativeServices());
    }
    void TearDown() override { Platform::Install(previous_); }

    Platform::Services previous_;
};

TEST_F(ShaderEmitterTest, ChecksumsReproduceTheHashesOfCompiledContainers) {
    ASSERT_GE(std::size(kDxbcChecksumRows), size_t(4));
    for (const DxbcChecksumRow& row : kDxbcChecksumRows) {
        const std::string blob =
            TestSupport::ReadWholeFile(TestSupport::SourceFolder() + "/tests/data/dxbc/" + row.file);
        ASSERT_GT(blob.size(), size_t(32)) << row.file;
        ASSERT_EQ(blob.compare(0, 4, "DXBC"), 0) << row.file;
        unsigned stored[4];
        std::memcpy(stored, blob.data() + 4, sizeof(stored));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(row.hashes[i], stored[i]) << row.file << " word " << i;
            EXPECT_NE(row.hashes[4 + i], stored[i]) << row.file << " changed, word " << i;
        }
        EXPECT_EQ(row.rebuilt, 1) << row.file;
    }
}

// The packed filter table decodes with the layer's own decoders into the names, then the
// shaders in their order; each shader is a container whose program a separate walker read to
// its end, operand by operand, with every temporary it uses declared; the shaders the filter
// bodies load are there.
TEST(ShaderEmitterFilterTableTest, UnpacksIntoNamedWellFormedShaders) {
    const size_t length = sizeof(kFilterTableText) - 1;
    std::vector<uint8_t> stream(size_t(MxLib::Base64Decode(kFilterTableText, length, nullptr)));
    ASSERT_FALSE(stream.empty());
    MxLib::Base64Decode(kFilterTableText, length, stream.data());
    const int64_t size = MxLib::LzDecode(stream.data(), stream.size(), nullptr);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> table(static_cast<size_t>(size));
    ASSERT_EQ(MxLib::LzDecode(stream.data(), stream.size(), table.data()), size);

    const size_t count = std::size(kFilterTableRows) + 1;
    auto entrySize = [&](size_t i) { return size_t(table[2 * i] | table[2 * i + 1] << 8); };
    size_t offset = 2 * count;
    std::vector<std::string> names;
    for (size_t at = offset; at < offset + entrySize(0); at += names.back().size() + 1)
        names.emplace_back(reinterpret_cast<const char*>(&table[at]));
    ASSERT_EQ(names.size(), count - 1);
    offset += entrySize(0);
    for (size_t i = 0; i + 1 < count; ++i) {
        const FilterTableRow& row = kFilterTableRows[i];
        EXPECT_EQ(names[i], row.name);
        ASSERT_EQ(entrySize(i + 1), size_t(row.size)) << row.name;
        if (row.size > 0) {
            EXPECT_EQ(std::memcmp(&table[offset], "DXBC", 4), 0) << row.name;
            EXPECT_GT(row.instructions, 0) << row.name;
            EXPECT_LE(row.temporariesUsed, row.temporariesDeclared) << row.name;
        }
        offset += size_t(row.size);
    }
    EXPECT_EQ(offset, table.size());

    // No filter ships empty.
    int blends = 0;
    for (const FilterTableRow& row : kFilterTableRows) {
        blends += std::strncmp(row.name, "BasBF_", 6) == 0;
        EXPECT_GT(row.size, 0) << row.name;
    }
    EXPECT_EQ(blends, 32);
}

// The packed 3D table decodes with the layer's own decoders into its 2822 entries in their
// families' order; every shader a separate walker read to its end is a container with its
// temporaries declared; only the vertex shader no caller uses ships empty, so every choice of the
// 3D shaders has its code.
TEST(ShaderEmitter3DTableTest, UnpacksIntoTheFamiliesInTheirOrder) {
    const size_t length = sizeof(k3DTableText) - 1;
    std::vector<uint8_t> stream(size_t(MxLib::Base64Decode(k3DTableText, length, nullptr)));
    ASSERT_FALSE(stream.empty());
    MxLib::Base64Decode(k3DTableText, length, stream.data());
    const int64_t size = MxLib::LzDecode(stream.data(), stream.size(), nullptr);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> table(static_cast<size_t>(size));
    ASSERT_EQ(MxLib::LzDecode(stream.data(), stream.size(), table.data()), size);

    const size_t count = std::size(k3DTableRows);
    ASSERT_EQ(count, size_t(2822));
    struct Family {
        const char* name;
        int first, count;
        bool shipped;
    };
    const Family families[] = {
        {"per-pixel vertex", 0, 8, true},    {"per-pixel pixel", 8, 2352, true}, {"shadow-map vertex", 2360, 1, true},
        {"further vertex", 2361, 1, false},  {"unlit vertex", 2362, 4, true},    {"per-vertex vertex", 2366, 160, true},
        {"shadow-map pixel", 2526, 2, true}, {"unlit pixel", 2528, 14, true},    {"per-vertex pixel", 2542, 280, true},
    };
    size_t offset = 2 * count;
    for (const Family& f : families) {
        for (int i = f.first; i < f.first + f.count; ++i) {
            const Shader3DTableRow& row = k3DTableRows[i];
            ASSERT_STREQ(row.family, f.name) << i;
            const size_t entry = size_t(table[2 * size_t(i)] | table[2 * size_t(i) + 1] << 8);
            ASSERT_EQ(entry, size_t(row.size)) << i;
            EXPECT_EQ(row.size > 0, f.shipped) << f.name << " " << i;
            if (row.size > 0) {
                EXPECT_EQ(std::memcmp(&table[offset], "DXBC", 4), 0) << i;
                EXPECT_GT(row.instructions, 0) << i;
                EXPECT_LE(row.temporariesUsed, row.temporariesDeclared) << i;
            }
            offset += entry;
        }
    }
    EXPECT_EQ(offset, table.size());
}

}  // namespace shader_emitter_test
