#pragma once
// Creating COM objects. Only Windows has COM; elsewhere every class is unregistered.
#include <cstdint>

namespace Platform {

inline constexpr int32_t kComClassNotRegistered = int32_t(0x80040154);  // REGDB_E_CLASSNOTREG

class ComService {
public:
    virtual ~ComService() = default;
    // CoCreateInstance: class and interface ids are 16-byte GUIDs; the result is an HRESULT.
    virtual int32_t CreateInstance(const void* classId, void* outer, uint32_t context, const void* interfaceId,
                                   void** object) = 0;
    // CoInitializeEx with apartment threading for the calling thread, and its undoing; an
    // HRESULT. Systems without COM have nothing to enter.
    virtual int32_t ApartmentEnter() { return 0; }
    virtual void ApartmentLeave() {}
};

}  // namespace Platform
