/*
 * Every object request fails as an unregistered class, with the out pointer cleared.
 */
#include "platform/linux/no_com.h"

namespace Platform::Native {

int32_t NoCom::CreateInstance(const void*, void*, uint32_t, const void*, void** object) {
    if (object) *object = nullptr;
    return kComClassNotRegistered;
}

}  // namespace Platform::Native
