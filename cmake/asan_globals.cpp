// GCC's AddressSanitizer gives every static record of an UndefinedBehaviorSanitizer check a
// red zone and registers it as a global of the program: with a check on nearly every member
// access, that is ~750,000 registrations per start. Only the undefined-behaviour runtime reads
// those records, through the pointer its check hands over; no code of ours can reach them, so
// their red zones guard nothing. Linked with -Wl,--wrap for both calls (tarq_sanitized_program),
// this passes every other global on unchanged.
#include <cstddef>
#include <cstdint>

namespace {

// The runtime's descriptor of one global, as GCC emits it.
struct AsanGlobal {
    const void* begin;
    std::uintptr_t size;
    std::uintptr_t sizeWithRedZone;
    const char* name;
    const char* moduleName;
    std::uintptr_t hasDynamicInit;
    const void* location;
    std::uintptr_t odrIndicator;
};

// Compared by hand: the library call would go through the runtime's own checked copy of it.
bool IsCheckRecord(const AsanGlobal& global) {
    static constexpr char prefix[] = "*.Lubsan_";
    if (global.name == nullptr) return false;
    for (std::size_t i = 0; i + 1 < sizeof prefix; ++i) {
        if (global.name[i] != prefix[i]) return false;
    }
    return true;
}

// Calls `pass` for each run of descriptors that are not check records.
template <typename Pass>
void ForEachRun(AsanGlobal* globals, std::uintptr_t count, Pass pass) {
    std::uintptr_t index = 0;
    while (index < count) {
        while (index < count && IsCheckRecord(globals[index])) ++index;
        const std::uintptr_t first = index;
        while (index < count && !IsCheckRecord(globals[index])) ++index;
        if (index > first) pass(globals + first, index - first);
    }
}

}  // namespace

extern "C" {
void __real___asan_register_globals(AsanGlobal* globals, std::uintptr_t count);
void __real___asan_unregister_globals(AsanGlobal* globals, std::uintptr_t count);

void __wrap___asan_register_globals(AsanGlobal* globals, std::uintptr_t count) {
    ForEachRun(globals, count, __real___asan_register_globals);
}

void __wrap___asan_unregister_globals(AsanGlobal* globals, std::uintptr_t count) {
    ForEachRun(globals, count, __real___asan_unregister_globals);
}
}
