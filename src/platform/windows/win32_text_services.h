#pragma once
// The Text Services Framework's candidate lists. On systems whose input methods run through
// the framework, a candidate list is a UI element: the sink keeps the system from showing it
// and hands each list to the window in the layout IMM uses.
#include "platform/windows/native.h"
// After windows.h.
#include <msctf.h>

#include <cstdint>
#include <vector>

namespace Platform::Native {

// A candidate list UI element (MinGW's headers lack it); its methods in table order.
inline constexpr IID kIidCandidateListUIElement = {
    0xEA1EA138, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
struct ITfCandidateListUIElement : public ITfUIElement {
    virtual HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr** manager) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSelection(UINT* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPageIndex(UINT* index, UINT size, UINT* pageCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPageIndex(UINT* index, UINT pageCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT* page) = 0;
};

// The element's candidates as a CANDIDATELIST block (count and selection set, one offset
// per string); a bare header when the element gives no count or selection. A block that
// cannot be had (beyond kImeCandidateBlockMaxBytes or without memory) is empty, its size in
// `unheldBytes`.
std::vector<uint8_t> TsfCandidateListBuild(ITfCandidateListUIElement* element, size_t* unheldBytes = nullptr);

class MX_UIElementSink final : public ITfUIElementSink {
public:
    // Elements are looked up in `elements`; each candidate list goes to `events`.
    MX_UIElementSink(ITfUIElementMgr* elements, WindowEventRoute& events);
    MX_UIElementSink(const MX_UIElementSink&) = delete;
    MX_UIElementSink& operator=(const MX_UIElementSink&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE BeginUIElement(DWORD id, BOOL* show) override;
    HRESULT STDMETHODCALLTYPE UpdateUIElement(DWORD id) override;
    HRESULT STDMETHODCALLTYPE EndUIElement(DWORD id) override;

    int OpenCount() const { return open_; }

private:
    ~MX_UIElementSink();
    // The element of this id (null when there is none) and, when it is a candidate list, that
    // interface (released by the caller).
    ITfUIElement* Element(DWORD id, ITfCandidateListUIElement** list);
    void Deliver(ITfCandidateListUIElement* list);

    LONG references_ = 1;
    ITfUIElementMgr* elements_;
    WindowEventRoute& events_;
    int open_ = 0;
};

// The thread's text services with the sink installed, for the main window's lifetime.
class TextServices {
public:
    TextServices() = default;
    TextServices(const TextServices&) = delete;
    TextServices& operator=(const TextServices&) = delete;
    ~TextServices() { End(); }
    // False, with nothing kept, when any step fails: IMM then carries the candidate lists.
    bool Start(WindowEventRoute& events);
    void End();
    bool Running() const { return manager_ != nullptr; }

private:
    ITfThreadMgrEx* manager_ = nullptr;
    MX_UIElementSink* sink_ = nullptr;
    DWORD cookie_ = TF_INVALID_COOKIE;
    bool activated_ = false;
};

}  // namespace Platform::Native
