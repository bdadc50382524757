#include "platform/windows/win32_com.h"

#include "platform/windows/native.h"
// After windows.h: the COM declarations need its types.
#include <objbase.h>

namespace Platform::Native {

int32_t Win32Com::CreateInstance(const void* classId, void* outer, uint32_t context, const void* interfaceId,
                                 void** object) {
    return CoCreateInstance(*static_cast<const CLSID*>(classId), static_cast<IUnknown*>(outer), DWORD(context),
                            *static_cast<const IID*>(interfaceId), object);
}

int32_t Win32Com::ApartmentEnter() {
    return int32_t(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void Win32Com::ApartmentLeave() {
    CoUninitialize();
}

}  // namespace Platform::Native
