// The debug window's dialog on the real window system (Windows: on Linux the debug window is
// its text and log file alone): placed beside its owner with its template, showing text, and
// its save button and close box reaching the debug text and its log file.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/debug_dialog.h"
#include "runtime/shell/debug_window.h"
#include "runtime/shell/shell_test_fixture.h"
#include "support/dialog_probe.h"

#ifdef _WIN32
namespace {

constexpr int kTextArea = 1001;
constexpr int kSaveButton = 1005;
const std::u16string kCaption = u"デバッグウィンドウ";

class DebugDialogGuiTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_NE(Platform::NativeDebugDialog(), nullptr);
        owner_ = TestSupport::MakeOwnerWindow(100, 50, 300, 200);
        ASSERT_NE(owner_, 0u);
        savedHost_ = DebugWindowHostInstalled();
    }
    void TearDown() override {
        if (DebugWindowOpen == 1) CloseDebugWindow();
        DebugWindowHostInstalled() = savedHost_;
        DebugWindowOpen = DebugTextChanged = 0;
        TestSupport::DestroyOwnerWindow(owner_);
        ShellTest::TearDown();
    }

    uintptr_t owner_ = 0;
    DebugWindowHost savedHost_;
};

TEST_F(DebugDialogGuiTest, OpensBesideItsOwnerWithItsTemplateAndShowsText) {
    Platform::DebugDialogService* service = Platform::NativeDebugDialog();
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(TestSupport::WindowRectOf(owner_, left, top, right, bottom));
    // No monitor known: no limit. A monitor's right edge limits the left edge, also when it
    // is at 0 or left of it (a monitor left of the primary one).
    struct Case {
        std::optional<int32_t> rightLimit;
        int expectedLeft;
    } cases[] = {{std::nullopt, right + 2}, {right + 100, right - 100}, {0, -200}, {-640, -840}};
    for (const Case& c : cases) {
        const uintptr_t dialog = service->Open(owner_, c.rightLimit, {});
        ASSERT_NE(dialog, 0u);
        TestSupport::PumpThreadMessages();
        EXPECT_TRUE(TestSupport::WindowVisible(dialog));
        int dl = 0, dt = 0, dr = 0, db = 0;
        ASSERT_TRUE(TestSupport::WindowRectOf(dialog, dl, dt, dr, db));
        EXPECT_EQ(dl, c.expectedLeft) << c.rightLimit.value_or(1 << 30);
        EXPECT_EQ(dt, top);
        EXPECT_EQ(TestSupport::WindowCaption(dialog), kCaption);
        EXPECT_TRUE(TestSupport::DialogHasItem(dialog, kTextArea));
        EXPECT_TRUE(TestSupport::DialogHasItem(dialog, kSaveButton));
        service->SetText(dialog, "first line\r\nsecond line\r\n");
        EXPECT_EQ(service->Text(dialog), "first line\r\nsecond line\r\n");
        service->Close(dialog);
        EXPECT_FALSE(TestSupport::WindowAlive(dialog));
    }
}

TEST_F(DebugDialogGuiTest, TheSaveButtonWritesTheLogAndTheCloseBoxClosesTheWindow) {
    InstallNativeDebugWindowHost();
    std::string openedFile;
    // Nothing is started for the log file in a test.
    DebugWindowHostInstalled().openFile = [&](const char* path) { openedFile = path; };
    OpenDebugWindow();
    ASSERT_EQ(DebugWindowOpen, 1);
    const uintptr_t dialog = TestSupport::FindOwnWindow(kCaption);
    ASSERT_NE(dialog, 0u);
    DebugText = "trace one\r\ntrace two\r\n";
    UpdateDebugWindowText();
    EXPECT_EQ(Platform::NativeDebugDialog()->Text(dialog), DebugText);

    TestSupport::ClickDialogButton(dialog, kSaveButton);
    EXPECT_EQ(Read("DebugLog.txt"), "trace one\r\ntrace two\r\n");
    EXPECT_EQ(openedFile, "DebugLog.txt");

    TestSupport::SendCloseRequest(dialog);
    TestSupport::PumpThreadMessages();
    EXPECT_EQ(DebugWindowOpen, 0);
    EXPECT_FALSE(TestSupport::WindowAlive(dialog));
}

}  // namespace
#endif
