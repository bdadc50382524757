#pragma once
// Escape spans: runs of control and digit bytes inside UTF-8 text that mark display
// codes (01, a length byte L, the code and L - 2 argument bytes).
#include <string>

// Rewrites the old two-byte spans of saves older than version 125 (01 and an old code,
// without a length byte) into the current form. Texts without a byte 01 are unchanged.
std::string UpgradeEscapeCodes(const std::string& text);

// The position of the first occurrence of `needle` at or after `start`, or -1. Needles of
// one to three bytes step over spans (unless they begin with a span mark); longer ones are
// searched plainly. An empty needle gives -1.
int FindSkippingEscapes(const std::string& text, const std::string& needle, int start);

// The text with its spans removed or made readable: the backslash span gives "\", a ruby
// span keeps its base text, image spans drop their file names, other spans vanish.
std::string EscapedToPlainText(const std::string& text);
