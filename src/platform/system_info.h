#pragma once
// What the system reports about itself: the raw version numbers, the processor count and
// the physical memory.
#include <cstdint>
#include <string>

namespace Platform {

// The answers of the system's version calls, uninterpreted. The second reading and the
// version tests are only filled where the system offers them.
struct OsVersionRaw {
    uint32_t platformId = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    char16_t servicePack[128] = {};

    bool rtlAvailable = false;  // a second, unmanipulated reading
    uint32_t rtlMajor = 0;
    uint32_t rtlMinor = 0;
    uint32_t rtlBuild = 0;
    char16_t rtlServicePack[128] = {};

    bool verifyAvailable = false;  // answers of "is the system at least/above x.y"
    bool verifyAbove10_0 = false;
    bool verifyAtLeast10_0 = false;
    bool verifyAtLeast6_4 = false;
    bool verifyAtLeast6_3 = false;
};

// The machine's physical memory in bytes, total and available now; false where the
// system does not say. Each target defines it once.
bool PhysicalMemoryQuery(uint64_t& total, uint64_t& available);
bool ProcessWorkingSetQuery(uint64_t& bytes);
bool DocumentsFolderQuery(std::string& out);
// The system's number of this process, unique among the processes running now.
uint32_t ProcessIdQuery();

class SystemInfoService {
public:
    virtual ~SystemInfoService() = default;
    // False on systems that are not Windows (nothing is filled then).
    virtual bool OsVersion(OsVersionRaw& out) = 0;
    virtual int LogicalProcessorCount() = 0;
    // Dots per inch of the primary display as the program sees it; 96 is unscaled.
    virtual int DisplayDpi() = 0;
    virtual bool PhysicalMemory(uint64_t& total, uint64_t& available) { return PhysicalMemoryQuery(total, available); }
    // Bytes of this process held in physical memory now (its working set); false where the
    // system does not say.
    virtual bool ProcessWorkingSet(uint64_t& bytes) { return ProcessWorkingSetQuery(bytes); }
    virtual uint32_t ProcessId() { return ProcessIdQuery(); }
    // The user's documents folder (UTF-8, without a trailing separator); false when unknown.
    virtual bool DocumentsFolder(std::string& out) { return DocumentsFolderQuery(out); }
    // Frees the system functions the platform loaded by name (the Win32 function table);
    // the next call that needs one loads them again. The layer's last step at its end.
    virtual void ReleaseSystemFunctions() {}
    // Hands a text (UTF-16) to an attached debugger's output; nothing where the system has
    // no such channel.
    virtual void DebuggerOutput(const char16_t* text) { (void)text; }
};

}  // namespace Platform
