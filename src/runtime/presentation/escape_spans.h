#pragma once
// Escape spans: runs of control and digit bytes inside UTF-8 text that mark display
// codes (01, a length byte L, the code and L - 2 argument bytes).
#include <string>

// Rewrites the old two-byte spans of saves older than version 125 (01 and an old code,
// without a length byte) into the current form. Texts without a byte 01 are unchanged.
std::string UpgradeEscapeCodes(const std::string& text);
