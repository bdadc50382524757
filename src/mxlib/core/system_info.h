#pragma once
// The system information logged at start-up, and the operating-system version code that
// other parts compare with fixed thresholds (262 memory status, 264 desktop mode restore,
// 268 typed-character filters).
#include "platform/system_info.h"

namespace MxLib {

inline constexpr char16_t kLibraryVersionText[] = u"3.24c";

// Builds the system's name ("Windows 10 ( Build 19045  )" and the like) into `text`
// (`textUnits` units, always terminated) and returns the version code.
int OsVersionDescribe(const Platform::OsVersionRaw& raw, char16_t* text, int textUnits);

// Logs the system information; sets the version code and the processor count of the
// window state.
int SystemInfoLog();

}  // namespace MxLib
