#pragma once
// The Live2D framework's text: UTF-8 with a cached hash and cached conversions to the
// default narrow and wide code pages. Short texts and copies live inline; longer ones in
// blocks of the layer's allocator that the string owns.
#include <cstdint>

#include "mxlib/live2d/cubism_object.h"

namespace MxLib {

class D_csmString : public D_CubismObject {
public:
    static constexpr int32_t kInlineBytes = 64;   // texts below 63 bytes stay inline
    static constexpr int32_t kInlineUnits = 128;  // wide copies below 127 units stay inline

    D_csmString();
    explicit D_csmString(const char* text);
    // Copies are deep: each string frees only blocks of its own.
    D_csmString(const D_csmString& other);
    D_csmString& operator=(const D_csmString& other) { return CsmStringCopy(other); }
    ~D_csmString() override;

    D_csmString& CsmStringCopy(const D_csmString& other);
    D_csmString& CsmStringAssignText(const char* text);
    bool CsmStringEqualsText(const char* text) const;
    void CsmStringClear();
    // Replaces the text by `length` bytes (0 changes nothing) without computing the hash;
    // -1 when a long text's block cannot be had, the string then left empty.
    int CsmStringSetBytes(const char* bytes, int32_t length);
    // Empty without freeing anything: for storage that holds no blocks.
    void CsmStringSetEmpty();
    // Null when the copy's block cannot be had (until the text changes).
    const char* CsmStringNarrowGet();
    const char16_t* CsmStringWideGet();

    // The UTF-8 bytes, NUL-terminated.
    const char* RawGet() const { return length < kInlineBytes - 1 ? inlineText : heapText; }
    static int32_t HashOf(const char* bytes, int32_t length);

    char* heapText;
    int32_t length;
    int32_t hash;
    char inlineText[kInlineBytes];
    uint8_t narrowMade;
    char* narrowHeap;
    int32_t narrowLength;
    char narrowInline[kInlineBytes];
    uint8_t wideMade;
    char16_t* wideHeap;
    int32_t wideLength;
    char16_t wideInline[kInlineUnits];

private:
    void CopiesDrop();
};

}  // namespace MxLib
