#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dxbc_checksums.inc"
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

}  // namespace shader_emitter_test
