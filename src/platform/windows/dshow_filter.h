/*
 * Supplies the DirectShow plumbing that the layer's filters build on: helpers that deep-copy and
 * free AM_MEDIA_TYPE values, a reference counter that also tallies live objects, pin and
 * media-type enumerators, a filter base that answers the IBaseFilter calls, and a pin base that
 * holds one connection. A concrete filter derives from DsFilterBase, supplies Pin(), and owns a
 * DsPinBase-derived pin whose AddRef and Release go to the filter, so the pin lives exactly as
 * long as its filter. The pin's connection is set through ConnectionSet and cleared through
 * Disconnect, both under the pin's mutex.
 */
#pragma once
// The pieces of DirectShow filters that MinGW's headers lack (it has no base classes): media
// type copies, reference counting, pin and type enumerators, and a filter and a pin with one
// connection. Shared by the layer's own filters.
#include "platform/windows/native.h"
// After windows.h.
#include <dshow.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace Platform::Native {

// Raised by every DsCounted constructor and lowered by its destructor, so it holds how many such
// objects are alive.
extern std::atomic<long> g_mediaComObjects;

// Releases what a media type owns, the format block and the pUnk reference, and zeroes those
// fields so a second call does nothing; the AM_MEDIA_TYPE struct itself stays with the caller.
inline void DsMediaTypeFree(AM_MEDIA_TYPE& type) {
    if (type.pbFormat) CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk) type.pUnk->Release();
    type.pUnk = nullptr;
}

// Copies every field, then deep-copies the format block into CoTaskMemAlloc memory; pUnk is left
// null rather than shared, so the copy owns only its format block. On allocation failure it
// returns false with pbFormat null and cbFormat 0, so DsMediaTypeFree on the result still works.
// `to` is overwritten without being freed first.
inline bool DsMediaTypeCopy(AM_MEDIA_TYPE& to, const AM_MEDIA_TYPE& from) {
    to = from;
    to.pUnk = nullptr;
    to.pbFormat = nullptr;
    to.cbFormat = 0;
    if (from.cbFormat && from.pbFormat) {
        to.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(from.cbFormat));
        if (!to.pbFormat) return false;
        std::memcpy(to.pbFormat, from.pbFormat, from.cbFormat);
        to.cbFormat = from.cbFormat;
    }
    return true;
}

// Reference counting shared by the objects below.
class DsCounted {
public:
    DsCounted() { ++g_mediaComObjects; }
    virtual ~DsCounted() { --g_mediaComObjects; }
    ULONG Add() { return ULONG(++references_); }
    // Deletes the object when the count reaches zero; the count is read into a local first so
    // nothing of the object is touched after deletion.
    ULONG Drop() {
        const long left = --references_;
        if (left == 0) delete this;
        return ULONG(left);
    }

private:
    // Starts at one: the creator holds the first reference, so new objects are handed to callers
    // without an extra AddRef.
    std::atomic<long> references_{1};
};

// Enumerates a filter's pins: one, or an input and an output.
class DsPinEnum final : public IEnumPins, DsCounted {
public:
    // Holds a reference on each pin for the enumerator's life; `at` lets Clone start the copy at
    // the same position.
    explicit DsPinEnum(IPin* pin, IPin* second = nullptr, ULONG at = 0) : pins_{pin, second}, at_(at) {
        count_ = second ? 2 : 1;
        for (ULONG i = 0; i < count_; ++i) pins_[i]->AddRef();
    }
    ~DsPinEnum() override {
        for (ULONG i = 0; i < count_; ++i) pins_[i]->Release();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IEnumPins)) {
            *out = static_cast<IEnumPins*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return Drop(); }
    // Hands out up to count pins from at_, each with a reference for the caller; with two pins and
    // count 3 it fills two, sets *fetched to 2 and returns S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
        if (!pins) return E_POINTER;
        ULONG got = 0;
        while (got < count && at_ < count_) {
            pins[got] = pins_[at_++];
            pins[got++]->AddRef();
        }
        if (fetched) *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    // Moves at most to the end: with two pins at position 1, Skip(5) leaves at_ at 2 and returns
    // S_FALSE, while Skip(1) returns S_OK.
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        const ULONG left = count_ - at_;
        at_ = count < left ? at_ + count : count_;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) DsPinEnum(pins_[0], count_ == 2 ? pins_[1] : nullptr, at_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    IPin* pins_[2];
    ULONG count_;
    ULONG at_;
};

// Enumerates the one media type a pin offers, or none.
class DsTypeEnum final : public IEnumMediaTypes, DsCounted {
public:
    // type_ is borrowed, not copied, so it must outlive the enumerator and its clones; null makes
    // an enumerator that yields nothing.
    DsTypeEnum(const AM_MEDIA_TYPE* type, ULONG at = 0) : type_(type), at_(at) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IEnumMediaTypes)) {
            *out = static_cast<IEnumMediaTypes*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return Drop(); }
    // Only position 0 yields, as there is at most one entry: the caller gets a CoTaskMemAlloc'd
    // copy and must free it and its format block; asking for 2 gives one and S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        if (!types) return E_POINTER;
        ULONG got = 0;
        if (count > 0 && type_ && at_ == 0) {
            auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
            if (!copy) return E_OUTOFMEMORY;
            if (!DsMediaTypeCopy(*copy, *type_)) {
                CoTaskMemFree(copy);
                return E_OUTOFMEMORY;
            }
            types[0] = copy;
            at_ = got = 1;
        }
        if (fetched) *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // Any non-zero count moves past the single entry; S_OK is returned even when the count
        // exceeds what is left.
        at_ = count ? 1 : at_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) DsTypeEnum(type_, at_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    const AM_MEDIA_TYPE* type_;
    ULONG at_;
};

// What both filters share: state, clock, graph membership and their one pin.
class DsFilterBase : public IBaseFilter, public DsCounted {
public:
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
        if (!id) return E_POINTER;
        *id = GUID_NULL;
        return S_OK;
    }
    // The base only records the state; derived filters that must wait on streaming override these.
    HRESULT STDMETHODCALLTYPE Stop() override {
        state_ = State_Stopped;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Pause() override {
        state_ = State_Paused;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override {
        state_ = State_Running;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* state) override {
        if (!state) return E_POINTER;
        *state = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override {
        if (!clock) return E_POINTER;
        *clock = nullptr;
        return S_OK;
    }
    // Lists only the one pin from Pin(); the enumerator adds its own reference to it.
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) DsPinEnum(Pin());
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // Looks up no pin by name: every id gives VFW_E_NOT_FOUND.
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin** pin) override {
        if (!pin) return E_POINTER;
        *pin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    // The returned graph carries a reference for the caller, even though the filter itself holds
    // none.
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override {
        if (!info) return E_POINTER;
        lstrcpynW(info->achName, name_, MAX_FILTER_NAME);
        info->pGraph = graph_;
        if (graph_) graph_->AddRef();
        return S_OK;
    }
    // The graph holds the filter, so the filter keeps no reference to the graph.
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
        graph_ = graph;
        // A null name clears the stored name; lstrcpynW cuts longer names to MAX_FILTER_NAME - 1
        // characters plus the terminator.
        lstrcpynW(name_, name ? name : L"", MAX_FILTER_NAME);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return Drop(); }

    // Each derived filter returns its single pin here without adding a reference.
    virtual IPin* Pin() = 0;
    IFilterGraph* Graph() const { return graph_; }

protected:
    // Tells whether id is one of the filter interfaces a derived QueryInterface answers with its
    // IBaseFilter pointer.
    bool BaseInterface(REFIID id) const {
        return IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IPersist) || IsEqualGUID(id, IID_IMediaFilter) ||
               IsEqualGUID(id, IID_IBaseFilter);
    }

private:
    FILTER_STATE state_ = State_Stopped;
    IFilterGraph* graph_ = nullptr;
    WCHAR name_[MAX_FILTER_NAME] = {};
};

// The pin's half shared by both sides: connection, type and identity.
class DsPinBase : public IPin {
public:
    // filter_ is a reference and id_ a stored pointer, so both the filter and the id string must
    // outlive the pin.
    DsPinBase(DsFilterBase& filter, PIN_DIRECTION direction, const wchar_t* id)
        : filter_(filter), direction_(direction), id_(id) {}
    // Drops the peer reference and the type copy if still connected.
    virtual ~DsPinBase() {
        if (connected_) connected_->Release();
        DsMediaTypeFree(type_);
    }
    DsPinBase(const DsPinBase&) = delete;
    DsPinBase& operator=(const DsPinBase&) = delete;

    // The pin lives and dies with its filter.
    ULONG STDMETHODCALLTYPE AddRef() override { return filter_.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return filter_.Release(); }

    // Returns S_FALSE when there is no connection; otherwise drops the peer reference and the
    // stored type.
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        std::lock_guard<std::mutex> hold(lock_);
        if (!connected_) return S_FALSE;
        connected_->Release();
        connected_ = nullptr;
        DsMediaTypeFree(type_);
        return S_OK;
    }
    // *pin is set before the check so an unconnected pin reports null along with
    // VFW_E_NOT_CONNECTED.
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
        if (!pin) return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        *pin = connected_;
        if (!connected_) return VFW_E_NOT_CONNECTED;
        connected_->AddRef();
        return S_OK;
    }
    // The caller gets a deep copy it must free; when unconnected the struct is zeroed so freeing
    // it does nothing.
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        if (!connected_) {
            std::memset(type, 0, sizeof(*type));
            return VFW_E_NOT_CONNECTED;
        }
        return DsMediaTypeCopy(*type, type_) ? S_OK : E_OUTOFMEMORY;
    }
    // The filter reference goes to the caller with the PIN_INFO.
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override {
        if (!info) return E_POINTER;
        info->pFilter = &filter_;
        filter_.AddRef();
        info->dir = direction_;
        lstrcpynW(info->achName, id_, MAX_PIN_NAME);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
        if (!direction) return E_POINTER;
        *direction = direction_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override {
        if (!id) return E_POINTER;
        // Counts the terminator: for L"In" that is 3 characters, 6 bytes; the caller frees the
        // copy with CoTaskMemFree.
        const size_t bytes = (lstrlenW(id_) + 1) * sizeof(WCHAR);
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*id) return E_OUTOFMEMORY;
        std::memcpy(*id, id_, bytes);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    // Segment start, stop and rate are ignored.
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    bool Connected() {
        std::lock_guard<std::mutex> hold(lock_);
        return connected_ != nullptr;
    }
    // A copy of the connection's type; false when not connected.
    bool TypeGet(AM_MEDIA_TYPE& type) { return ConnectionMediaType(&type) == S_OK; }

protected:
    // Takes the connection (the peer gets a reference).
    bool ConnectionSet(IPin* peer, const AM_MEDIA_TYPE& type) {
        std::lock_guard<std::mutex> hold(lock_);
        // The type is copied first, so on allocation failure the pin stays unconnected and no peer
        // reference is taken.
        if (!DsMediaTypeCopy(type_, type)) return false;
        connected_ = peer;
        peer->AddRef();
        return true;
    }

    DsFilterBase& filter_;
    // Guards connected_ and type_; protected so derived pins can take it too.
    std::mutex lock_;

private:
    const PIN_DIRECTION direction_;
    const wchar_t* id_;
    IPin* connected_ = nullptr;
    AM_MEDIA_TYPE type_ = {};
};

// Releases and nulls a COM pointer; calling it again on the same pointer does nothing.
template <typename T>
void DsRelease(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

}  // namespace Platform::Native
