// Assembles shader-model-2 assembly sources into their token streams with the system's
// D3DAssemble (run under Wine on the build host): assemble.exe source.asm... writes source.pso
// (source.vso for a vertex shader) beside each source. The token streams are kept in the tree;
// a test assembles the sources again and compares.
#include <windows.h>
// After windows.h.
#include <d3dcompiler.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Blob = ID3DBlob;
using Assemble = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*, UINT,
                                  ID3DBlob**, ID3DBlob**);

std::vector<char> ReadAll(const char* path) {
    std::vector<char> out;
    if (FILE* f = std::fopen(path, "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;) out.insert(out.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    const auto assemble =
        compiler ? reinterpret_cast<Assemble>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DAssemble")))
                 : nullptr;
    if (!assemble) {
        std::fprintf(stderr, "no D3DAssemble\n");
        return 1;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const std::vector<char> source = ReadAll(argv[i]);
        Blob* code = nullptr;
        Blob* errors = nullptr;
        if (source.empty() ||
            FAILED(assemble(source.data(), source.size(), argv[i], nullptr, nullptr, 0, &code, &errors))) {
            std::fprintf(stderr, "%s: %s\n", argv[i],
                         errors ? static_cast<const char*>(errors->GetBufferPointer()) : "not assembled");
            ++failures;
        } else {
            // Vertex shaders are kept as ".vso", pixel shaders as ".pso".
            const bool vertex = source.size() >= 3 && std::string(source.data(), 3) == "vs_";
            std::string out = argv[i];
            out = out.substr(0, out.size() - 4) + (vertex ? ".vso" : ".pso");
            if (FILE* f = std::fopen(out.c_str(), "wb")) {
                std::fwrite(code->GetBufferPointer(), 1, code->GetBufferSize(), f);
                std::fclose(f);
            }
        }
        if (code) code->Release();
        if (errors) errors->Release();
    }
    return failures ? 1 : 0;
}
