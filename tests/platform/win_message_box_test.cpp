#ifdef _WIN32
// The system box's flags for each kind of box the player shows: the loader boxes have no icon,
// some ask OK or Cancel, one stays above every window.
#include <gtest/gtest.h>

#include "platform/windows/native.h"

namespace Platform::Native {
namespace {

TEST(Win32MessageBoxFlags, EachKindHasItsButtonsIconAndModality) {
    const struct {
        MessageBoxKind kind;
        UINT flags;
    } rows[] = {
        {MessageBoxKind::Error, MB_OK | MB_ICONERROR},
        {MessageBoxKind::Warning, MB_OK | MB_ICONWARNING},
        {MessageBoxKind::Information, MB_OK | MB_ICONINFORMATION},
        {MessageBoxKind::Plain, MB_OK},
        {MessageBoxKind::PlainOkCancel, MB_OKCANCEL},
        {MessageBoxKind::PlainSystemModal, MB_OK | MB_SYSTEMMODAL},
    };
    for (const auto& row : rows) EXPECT_EQ(MessageBoxFlagsOf(row.kind), row.flags) << int(row.kind);
}

}  // namespace
}  // namespace Platform::Native
#endif
