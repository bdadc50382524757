/*
 * Forwards COM instance creation and apartment entry and exit to the WinApi() table, reading the
 * opaque class and interface id pointers as CLSID and IID.
 */
#include "platform/windows/win32_com.h"

#include "platform/windows/native.h"
#include "platform/windows/win_api_table.h"

namespace Platform::Native {

int32_t Win32Com::CreateInstance(const void* classId, void* outer, uint32_t context, const void* interfaceId,
                                 void** object) {
    return WinApi().CoCreateInstance(*static_cast<const CLSID*>(classId), static_cast<IUnknown*>(outer), DWORD(context),
                            *static_cast<const IID*>(interfaceId), object);
}

int32_t Win32Com::ApartmentEnter() {
    // The HRESULT is passed on unchanged, so a thread already in a single-threaded apartment gets
    // S_FALSE.
    return int32_t(WinApi().CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void Win32Com::ApartmentLeave() {
    WinApi().CoUninitialize();
}

}  // namespace Platform::Native
