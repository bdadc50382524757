#pragma once
// Tools the test command's setup installs (Debian's Python with Pillow and NumPy, ImageMagick,
// the DejaVu fonts, xdotool). Under that command (TARQ_REQUIRE_TOOLS set) a missing one is a
// fault of the machine: the test fails with the tool's name. Run by hand on a machine without
// it, the test is skipped, saying what is missing.
#include <gtest/gtest.h>

#include <cstdlib>

namespace TestSupport {

inline bool ToolsRequired() {
    return std::getenv("TARQ_REQUIRE_TOOLS") != nullptr;
}

}  // namespace TestSupport

// Ends the test (failed or skipped) when `present` is false; `tool` names what is missing.
#define TARQ_REQUIRE_TOOL(present, tool)                                                    \
    do {                                                                                    \
        if (!(present)) {                                                                   \
            if (TestSupport::ToolsRequired()) FAIL() << (tool) << " is missing (required)"; \
            GTEST_SKIP() << (tool) << " is missing";                                        \
        }                                                                                   \
    } while (0)
