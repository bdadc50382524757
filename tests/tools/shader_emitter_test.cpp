#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

    // Only the filters with no software counterpart (and luma without a chroma graph, which the
    // software conversion refuses too) ship empty.
    const std::string empty[] = {"Y2uv2ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Bicubic.pso",  "Lanczos3.pso",
                                 "SSAO.pso",       "SSAO_Blur.pso",      "SSAO_MIX.pso", "FloatColorScale.pso"};
    int blends = 0;
    for (const FilterTableRow& row : kFilterTableRows) {
        blends += std::strncmp(row.name, "BasBF_", 6) == 0;
        const bool shipsEmpty = std::find(std::begin(empty), std::end(empty), row.name) != std::end(empty);
        EXPECT_EQ(row.size == 0, shipsEmpty) << row.name;
    }
    EXPECT_EQ(blends, 32);
}

}  // namespace shader_emitter_test
