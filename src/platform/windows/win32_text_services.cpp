/*
 * Connects the window to the Text Services Framework so that IME candidate lists reach the layer
 * as ImeCandidates events instead of being shown by the system. TextServices::Start creates the
 * thread manager, activates it in UI-element-only mode and registers an MX_UIElementSink on its
 * ITfSource. End undoes these steps and runs both at the top of Start and after any failed step.
 * On each begin, update and end of a candidate-list element, the sink flattens the list with
 * TsfCandidateListBuild into a CANDIDATELIST-shaped byte block and delivers it through the
 * WindowEventRoute. A count of open lists lets the sink send one empty event when the last list
 * closes.
 */
#include "platform/windows/win32_text_services.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/container_growth.h"
#include "platform/windows/win_api_table.h"

namespace Platform::Native {

namespace {

// The class created in Start and asked for ITfThreadMgrEx.
const CLSID kClsidThreadMgr = {0x529A9E6B, 0x6587, 0x4F23, {0xAB, 0x9E, 0x9C, 0x7D, 0x68, 0x3E, 0x3C, 0x50}};
constexpr DWORD kActivateUiElementsOnly = 0x4;  // TF_TMAE_UIELEMENTENABLEDONLY
// dwSize sits at offset 0, dwCount at 8 and dwSelection at 12. The other header fields stay zero,
// and the per-candidate offsets follow the header.
constexpr size_t kHeaderBytes = 24;             // CANDIDATELIST up to its first offset

// Writes through memcpy, so the offset need not be aligned. The caller keeps at + sizeof(T) within
// the block.
template <typename T>
void Put(std::vector<uint8_t>& block, size_t at, T value) {
    std::memcpy(block.data() + at, &value, sizeof value);
}

// Nulls the pointer after releasing it, so running End again never releases the same object twice.
template <typename T>
void ReleaseOf(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

}  // namespace

// The block holds the header, then one 4-byte offset per candidate, then each string as
// null-terminated UTF-16. An empty vector means no list, and *unheldBytes then holds the size that
// could not be held. For the strings "ab" and "c": bytes = 24 + 8 + 6 + 4 = 42, with offsets 32
// and 38.
std::vector<uint8_t> TsfCandidateListBuild(ITfCandidateListUIElement* element, size_t* unheldBytes) {
    if (unheldBytes) *unheldBytes = 0;
    UINT count = 0, selection = 0;
    // A failed query or zero candidates yields a header-only block with dwSize 24 and dwCount 0.
    if (FAILED(element->GetSelection(&selection)) || FAILED(element->GetCount(&count)) || count == 0) {
        // Even the bare header may find no memory: then no list, as for any block.
        std::vector<uint8_t> block;
        if (!TryResize(block, kHeaderBytes)) {
            if (unheldBytes) *unheldBytes = kHeaderBytes;
            return block;
        }
        Put<uint32_t>(block, 0, uint32_t(kHeaderBytes));
        return block;
    }
    // The strings are taken one at a time and counted; a count or strings too large for a
    // block leave no list, as an allocation that fails does.
    std::vector<uint8_t> block;
    std::vector<BSTR> strings;
    // Starts from the header plus the offsets. The extra 2 * count is the single terminator unit
    // each string needs at least.
    uint64_t bytes = kHeaderBytes + 4 * uint64_t(count);
    if (bytes + 2 * uint64_t(count) > kImeCandidateBlockMaxBytes) {
        // Too many to hold even as empty strings: none is asked for.
        if (unheldBytes) *unheldBytes = size_t(std::min<uint64_t>(bytes + 2 * uint64_t(count), SIZE_MAX));
        return block;
    }
    try {
        strings.assign(count, nullptr);
        for (UINT i = 0; i < count; ++i) {
            // A string that cannot be had counts as empty and costs only its terminator.
            if (FAILED(element->GetString(i, &strings[i]))) strings[i] = nullptr;
            bytes += (strings[i] ? uint64_t(std::wcslen(strings[i])) + 1 : 1) * 2;
        }
        // The block is allocated only when the total fits. Otherwise it stays empty and takes the
        // cleanup path below.
        if (bytes <= kImeCandidateBlockMaxBytes) block.assign(size_t(bytes), 0);
    } catch (const std::bad_alloc&) {
        block.clear();
    }
    // The strings are freed here. After a bad_alloc in the loop, the size reported is only what
    // was counted up to that point.
    if (block.empty()) {
        for (BSTR text : strings)
            if (text) WinApi().SysFreeString(text);
        if (unheldBytes) *unheldBytes = size_t(std::min<uint64_t>(bytes, SIZE_MAX));
        return block;
    }
    Put<uint32_t>(block, 0, uint32_t(bytes));
    Put<uint32_t>(block, 8, uint32_t(count));
    Put<uint32_t>(block, 12, uint32_t(selection));
    size_t at = kHeaderBytes + 4 * size_t(count);
    // Each offset is measured from the block's start. Each string is freed as soon as it is
    // copied, so on this path every BSTR is freed once.
    for (UINT i = 0; i < count; ++i) {
        Put<uint32_t>(block, kHeaderBytes + 4 * size_t(i), uint32_t(at));
        const size_t units = strings[i] ? std::wcslen(strings[i]) : 0;
        if (units) std::memcpy(block.data() + at, strings[i], units * 2);
        at += (units + 1) * 2;
        if (strings[i]) WinApi().SysFreeString(strings[i]);
    }
    return block;
}

// The sink keeps its own reference on the element manager and drops it in the destructor.
MX_UIElementSink::MX_UIElementSink(ITfUIElementMgr* elements, WindowEventRoute& events)
    : elements_(elements), events_(events) {
    elements_->AddRef();
}

MX_UIElementSink::~MX_UIElementSink() {
    elements_->Release();
}

HRESULT MX_UIElementSink::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!IsEqualIID(iid, __uuidof(IUnknown)) && !IsEqualIID(iid, __uuidof(ITfUIElementSink))) return E_NOINTERFACE;
    *out = static_cast<ITfUIElementSink*>(this);
    AddRef();
    return S_OK;
}

ULONG MX_UIElementSink::AddRef() {
    return ULONG(InterlockedIncrement(&references_));
}

ULONG MX_UIElementSink::Release() {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return ULONG(left);
}

// Returns the element with a reference the caller must release. *list holds the candidate-list
// interface only when the element is one.
ITfUIElement* MX_UIElementSink::Element(DWORD id, ITfCandidateListUIElement** list) {
    *list = nullptr;
    ITfUIElement* element = nullptr;
    if (FAILED(elements_->GetUIElement(id, &element)) || !element) return nullptr;
    if (FAILED(element->QueryInterface(kIidCandidateListUIElement, reinterpret_cast<void**>(list)))) *list = nullptr;
    return element;
}

// A null list sends an event with no candidates, which marks the lists as closed. On lost memory,
// x carries the unheld byte count, capped at INT_MAX.
void MX_UIElementSink::Deliver(ITfCandidateListUIElement* list) {
    WindowEvent event;
    event.type = WindowEvent::Type::ImeCandidates;
    event.fromTextServices = true;
    if (list) {
        size_t unheld = 0;
        event.candidates = TsfCandidateListBuild(list, &unheld);
        if (unheld) {
            event.candidateLoss = ImeCandidateLoss::NoMemory;
            event.x = int(std::min<size_t>(unheld, INT_MAX));
        }
    }
    events_.Deliver(event);
}

HRESULT MX_UIElementSink::BeginUIElement(DWORD id, BOOL* show) {
    ITfCandidateListUIElement* list = nullptr;
    ITfUIElement* element = Element(id, &list);
    if (!element) return E_INVALIDARG;
    // The layer draws the candidates itself.
    if (show) *show = FALSE;
    // Only candidate-list elements are counted in open_. Other elements are accepted but not
    // reported.
    if (list) {
        ++open_;
        Deliver(list);
        list->Release();
    }
    element->Release();
    return S_OK;
}

HRESULT MX_UIElementSink::UpdateUIElement(DWORD id) {
    ITfCandidateListUIElement* list = nullptr;
    ITfUIElement* element = Element(id, &list);
    if (!element) return E_INVALIDARG;
    if (list) {
        Deliver(list);
        list->Release();
    }
    element->Release();
    return S_OK;
}

HRESULT MX_UIElementSink::EndUIElement(DWORD id) {
    ITfCandidateListUIElement* list = nullptr;
    ITfUIElement* element = Element(id, &list);
    if (!element) return E_INVALIDARG;
    if (list) {
        // open_ > 0 keeps an end without a matching begin from underflowing. Only the close of the
        // last open list sends the empty event.
        if (open_ > 0 && --open_ == 0) Deliver(nullptr);
        list->Release();
    }
    element->Release();
    return S_OK;
}

bool TextServices::Start(WindowEventRoute& events) {
    // Ending first lets Start run again without leaking the previous manager or sink.
    End();
    auto& api = WinApi();
    if (!api.CoCreateInstance ||
        FAILED(api.CoCreateInstance(kClsidThreadMgr, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITfThreadMgrEx),
                                    reinterpret_cast<void**>(&manager_))) ||
        !manager_) {
        manager_ = nullptr;
        return false;
    }
    TfClientId client = 0;
    ITfUIElementMgr* elements = nullptr;
    ITfSource* source = nullptr;
    // activated_ is recorded on its own so End deactivates only a manager that was activated.
    activated_ = SUCCEEDED(manager_->ActivateEx(&client, kActivateUiElementsOnly));
    bool ok = activated_ &&
              SUCCEEDED(manager_->QueryInterface(__uuidof(ITfUIElementMgr), reinterpret_cast<void**>(&elements))) &&
              SUCCEEDED(manager_->QueryInterface(__uuidof(ITfSource), reinterpret_cast<void**>(&source)));
    if (ok) {
        // A sink that cannot be had fails the start as any other step: IMM carries the lists.
        sink_ = new (std::nothrow) MX_UIElementSink(elements, events);
        ok = sink_ &&
             SUCCEEDED(source->AdviseSink(__uuidof(ITfUIElementSink), static_cast<ITfUIElementSink*>(sink_), &cookie_));
        if (!ok) cookie_ = TF_INVALID_COOKIE;
    }
    // The local interfaces are released on both paths, while the sink keeps its own reference to
    // elements.
    ReleaseOf(source);
    ReleaseOf(elements);
    if (!ok) End();
    return ok;
}

// The sink is unadvised before the manager is deactivated, and the manager is released before the
// sink. The fields are then reset, so End may run any number of times.
void TextServices::End() {
    if (manager_) {
        ITfSource* source = nullptr;
        if (cookie_ != TF_INVALID_COOKIE &&
            SUCCEEDED(manager_->QueryInterface(__uuidof(ITfSource), reinterpret_cast<void**>(&source)))) {
            source->UnadviseSink(cookie_);
            source->Release();
        }
        if (activated_) manager_->Deactivate();
    }
    cookie_ = TF_INVALID_COOKIE;
    activated_ = false;
    ReleaseOf(manager_);
    ReleaseOf(sink_);
}

}  // namespace Platform::Native
