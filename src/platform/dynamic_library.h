#pragma once
// Libraries loaded at run time.
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

class DynamicLibraryService {
public:
    using Library = void*;
    virtual ~DynamicLibraryService() = default;
    // Null when the library cannot be loaded.
    virtual Library Load(std::string_view path) = 0;
    // Null when the symbol is missing.
    virtual void* Symbol(Library library, const char* name) = 0;
    virtual void Unload(Library library) = 0;
    // The folders the system itself loads its libraries from, which only its administrator
    // writes, in the order the system's own search takes them; never the current folder or a
    // folder named by the environment. Empty where the system has none.
    virtual std::vector<std::string> SystemFolders() { return {}; }
};

}  // namespace Platform
