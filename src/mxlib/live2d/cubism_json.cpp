/*
 * Gives every JSON value kind its answers, with the base class returning the caller's default,
 * false or 0 for anything a kind does not override. Booleans, strings, errors and null override
 * only their own tests and getters. Lookups on these values lead to the shared error value, so a
 * chain of lookups never yields a dangling result once the singletons exist. The singletons are
 * made by CubismJsonStaticCreate, which CubismFrameworkStart calls, and are deleted and nulled by
 * CubismJsonStaticRelease.
 */
#include "mxlib/live2d/cubism_json.h"

#include <cstring>

namespace MxLib {

namespace {

CUBISM_JSON_SINGLETONS g_cubismJsonSingletons{};

// Text written into the shared error value by the base index lookup.
constexpr char kJsonTypeMismatch[] = "D_JsonError:type mismatch";

// The pointer is taken by reference so the global slot is nulled, letting a later
// CubismJsonStaticCreate make the value again.
template <typename T>
void JsonSingletonDelete(T*& object) {
    CubismObjectDelete(object);
    object = nullptr;
}

}  // namespace

CUBISM_JSON_SINGLETONS& CubismJsonSingletons() {
    return g_cubismJsonSingletons;
}

// ---- the base answers

const char* D_JsonValue::RawStringGet(const D_csmString& defaultValue, const D_csmString& indent) {
    // The text comes from the subclass's StringGet, and the pointer refers into that value's own
    // string.
    return StringGet(defaultValue, indent).RawGet();
}

const char* D_JsonValue::NarrowStringGet(const D_csmString& defaultValue, const D_csmString& indent) {
    // The narrow and wide forms are converted on first request and cached inside the string (see
    // D_csmString).
    return StringGet(defaultValue, indent).CsmStringNarrowGet();
}

const char16_t* D_JsonValue::WideStringGet(const D_csmString& defaultValue, const D_csmString& indent) {
    return StringGet(defaultValue, indent).CsmStringWideGet();
}

int32_t D_JsonValue::IntGet(int32_t defaultValue) {
    return defaultValue;
}

float D_JsonValue::FloatGet(float defaultValue) {
    return defaultValue;
}

bool D_JsonValue::BoolGet(bool defaultValue) {
    return defaultValue;
}

int32_t D_JsonValue::CountGet() {
    return 0;
}

void* D_JsonValue::ArrayGet(void* defaultValue) {
    return defaultValue;
}

void* D_JsonValue::ObjectGet(void* defaultValue) {
    return defaultValue;
}

// Every value without keys hands out the one shared key list, which is null before the singletons
// are made.
D_csmVector<D_csmString>* D_JsonValue::KeysGet() {
    return g_cubismJsonSingletons.keyList;
}

D_JsonValue* D_JsonValue::ValueLookUp(const D_csmString&) {
    // The null value's ErrorSet leaves the error singleton's text as it is.
    D_JsonValue* null = g_cubismJsonSingletons.nullValue;
    // When the null singleton is missing, the error singleton is returned directly; either way the
    // result is the error singleton, or null if none was made.
    return null ? null->ErrorSet(kJsonTypeMismatch) : g_cubismJsonSingletons.errorValue;
}

D_JsonValue* D_JsonValue::ValueLookUp(const char*) {
    D_JsonValue* null = g_cubismJsonSingletons.nullValue;
    return null ? null->ErrorSet(kJsonTypeMismatch) : g_cubismJsonSingletons.errorValue;
}

// Unlike the key lookups, this one overwrites the shared error's text with the mismatch message;
// it gives null before the singletons exist.
D_JsonValue* D_JsonValue::ValueLookUp(int32_t) {
    D_JsonValue* error = g_cubismJsonSingletons.errorValue;
    return error ? error->ErrorSet(kJsonTypeMismatch) : nullptr;
}

bool D_JsonValue::ErrorTest() {
    return false;
}

bool D_JsonValue::NullTest() {
    return false;
}

bool D_JsonValue::BoolTest() {
    return false;
}

bool D_JsonValue::NumberTest() {
    return false;
}

bool D_JsonValue::StringTest() {
    return false;
}

bool D_JsonValue::ArrayTest() {
    return false;
}

bool D_JsonValue::ObjectTest() {
    return false;
}

bool D_JsonValue::BoolEquals(bool) {
    return false;
}

bool D_JsonValue::IntEquals(int32_t) {
    return false;
}

bool D_JsonValue::FloatEquals(float) {
    return false;
}

bool D_JsonValue::TextEquals(const char*) {
    return false;
}

bool D_JsonValue::StringEquals(const D_csmString&) {
    return false;
}

bool D_JsonValue::SingletonTest() {
    return false;
}

// Kinds other than D_JsonError ignore the message and return the shared error value, which is null
// before the framework starts.
D_JsonValue* D_JsonValue::ErrorSet(const char*) {
    return g_cubismJsonSingletons.errorValue;
}

// ---- booleans

D_csmString& D_JsonBoolean::StringGet(const D_csmString&, const D_csmString&) {
    // The text is rebuilt from the value on each call; the default and indent are not needed
    // because a boolean always has a text form.
    text.CsmStringAssignText(value ? "true" : "false");
    return text;
}

bool D_JsonBoolean::BoolGet(bool) {
    return value;
}

bool D_JsonBoolean::BoolTest() {
    return true;
}

bool D_JsonBoolean::BoolEquals(bool v) {
    return value == v;
}

bool D_JsonBoolean::SingletonTest() {
    return true;
}

// ---- strings and errors

D_csmString& D_JsonString::StringGet(const D_csmString&, const D_csmString&) {
    return text;
}

bool D_JsonString::StringTest() {
    return true;
}

bool D_JsonString::TextEquals(const char* value) {
    return text.CsmStringEqualsText(value);
}

bool D_JsonString::StringEquals(const D_csmString& value) {
    // Length and stored hash are compared before any bytes, so memcmp runs only when both agree; a
    // match needs both hashes to be current for their bytes.
    return value.length == text.length && value.hash == text.hash &&
           std::memcmp(value.RawGet(), text.RawGet(), size_t(text.length)) == 0;
}

bool D_JsonError::ErrorTest() {
    return true;
}

bool D_JsonError::SingletonTest() {
    // True only for the error made by CubismJsonStaticCreate, which passes true; other errors can
    // be built with false.
    return singletonFlag;
}

D_JsonValue* D_JsonError::ErrorSet(const char* message) {
    // Only D_JsonError keeps the message: it overwrites its own text, and for the singleton every
    // holder sees the new text.
    text.CsmStringAssignText(message);
    return this;
}

// ---- null

D_csmString& D_JsonNullValue::StringGet(const D_csmString&, const D_csmString&) {
    // Returns the fixed text set by the constructor, never the caller's default.
    return text;
}

bool D_JsonNullValue::NullTest() {
    return true;
}

bool D_JsonNullValue::SingletonTest() {
    return true;
}

// ---- the singletons

void CubismJsonStaticCreate() {
    // A value already made is kept: a second start leaks nothing.
    CUBISM_JSON_SINGLETONS& s = g_cubismJsonSingletons;
    if (!s.trueValue) s.trueValue = CUBISM_NEW(D_JsonBoolean, true);
    if (!s.falseValue) s.falseValue = CUBISM_NEW(D_JsonBoolean, false);
    if (!s.errorValue) {
        // The shared error starts with the text "ERROR" and its singleton flag set.
        const D_csmString error("ERROR");
        s.errorValue = CUBISM_NEW(D_JsonError, error, true);
    }
    if (!s.nullValue) s.nullValue = CUBISM_NEW(D_JsonNullValue);
    if (!s.keyList) s.keyList = CUBISM_NEW(D_csmVector<D_csmString>);
}

void CubismJsonStaticRelease() {
    CUBISM_JSON_SINGLETONS& s = g_cubismJsonSingletons;
    // Each slot is deleted and nulled, so lookups and KeysGet fall back to null until a new start
    // makes fresh values.
    JsonSingletonDelete(s.trueValue);
    JsonSingletonDelete(s.falseValue);
    JsonSingletonDelete(s.errorValue);
    JsonSingletonDelete(s.nullValue);
    JsonSingletonDelete(s.keyList);
}

}  // namespace MxLib
