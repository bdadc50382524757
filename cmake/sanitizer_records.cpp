// GCC's AddressSanitizer treats every static record of an UndefinedBehaviorSanitizer check as a
// global of the program: ~750,000 records per test program, each with a red zone and a
// descriptor, nearly all of its 100 MB of writable data. Registering them took a quarter of a
// start and LeakSanitizer's scan of them another quarter at exit. Only the undefined-behaviour
// runtime reads a record, through the pointer its check hands over; none holds a pointer to the
// heap. So, for a program made by tarq_sanitized_program:
// - the records and the descriptors sit in a section of their own (sanitizer_records.ld) in a
//   segment the loader maps read-only, which LeakSanitizer does not scan; the runtime marks a
//   record when it reports it, so the section is made writable before any check can run;
// - -Wl,--wrap routes both calls here, and only the program's own globals (and string
//   literals) are registered, with their red zones.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
// Page-aligned bounds of the section, set by sanitizer_records.ld.
extern char tarq_sanitizer_records_begin[];
extern char tarq_sanitizer_records_end[];
}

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

// Everything in the section is a check record (or a descriptor, which is never registered).
bool IsCheckRecord(const AsanGlobal& global) {
    const auto address = reinterpret_cast<std::uintptr_t>(global.begin);
    return address >= reinterpret_cast<std::uintptr_t>(tarq_sanitizer_records_begin) &&
           address < reinterpret_cast<std::uintptr_t>(tarq_sanitizer_records_end);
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

// The compiler registers each unit's globals from a constructor that runs before all others of
// the program, so the first call comes before any check.
void __wrap___asan_register_globals(AsanGlobal* globals, std::uintptr_t count) {
    static const bool writable =
        mprotect(tarq_sanitizer_records_begin, std::size_t(tarq_sanitizer_records_end - tarq_sanitizer_records_begin),
                 PROT_READ | PROT_WRITE) == 0;
    if (!writable) {
        // A check's report would fault without a word about what it found.
        std::fputs("the sanitizers' check records cannot be made writable\n", stderr);
        std::abort();
    }
    ForEachRun(globals, count, __real___asan_register_globals);
}

void __wrap___asan_unregister_globals(AsanGlobal* globals, std::uintptr_t count) {
    ForEachRun(globals, count, __real___asan_unregister_globals);
}
}
