/*
 * Declares the Windows ComService, whose void pointers carry a CLSID, an IID and the outer
 * IUnknown.
 */
#pragma once
#include "platform/com.h"

namespace Platform::Native {

class Win32Com final : public ComService {
public:
    int32_t CreateInstance(const void* classId, void* outer, uint32_t context, const void* interfaceId,
                           void** object) override;
    int32_t ApartmentEnter() override;
    void ApartmentLeave() override;
};

}  // namespace Platform::Native
