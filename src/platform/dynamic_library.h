#pragma once
// Libraries loaded at run time.
#include <string_view>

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
};

}  // namespace Platform
