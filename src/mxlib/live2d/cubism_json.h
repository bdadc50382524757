#pragma once
// The Live2D framework's JSON values: the interface every value answers, the boolean,
// string, error and null values, and the shared singletons. The number, array and object
// kinds have no class here; their rows of the interface give the base answers.
#include <cstdint>

#include "mxlib/live2d/cubism_object.h"
#include "mxlib/live2d/cubism_string.h"
#include "mxlib/live2d/cubism_vector.h"

namespace MxLib {

class D_JsonValue : public D_CubismObject {
public:
    D_JsonValue() = default;
    ~D_JsonValue() override = default;

    // The two texts are passed on unchanged and not read.
    virtual D_csmString& StringGet(const D_csmString& defaultValue, const D_csmString& indent) = 0;
    virtual const char* RawStringGet(const D_csmString& defaultValue, const D_csmString& indent);
    virtual const char* NarrowStringGet(const D_csmString& defaultValue, const D_csmString& indent);
    virtual const char16_t* WideStringGet(const D_csmString& defaultValue, const D_csmString& indent);
    virtual int32_t IntGet(int32_t defaultValue);
    virtual float FloatGet(float defaultValue);
    virtual bool BoolGet(bool defaultValue);
    virtual int32_t CountGet();
    virtual void* ArrayGet(void* defaultValue);
    virtual void* ObjectGet(void* defaultValue);
    virtual D_csmVector<D_csmString>* KeysGet();
    virtual D_JsonValue* ValueLookUp(const D_csmString& key);
    virtual D_JsonValue* ValueLookUp(const char* key);
    virtual D_JsonValue* ValueLookUp(int32_t index);
    virtual bool ErrorTest();
    virtual bool NullTest();
    virtual bool BoolTest();
    virtual bool NumberTest();
    virtual bool StringTest();
    virtual bool ArrayTest();
    virtual bool ObjectTest();
    virtual bool BoolEquals(bool value);
    virtual bool IntEquals(int32_t value);
    virtual bool FloatEquals(float value);
    virtual bool TextEquals(const char* text);
    virtual bool StringEquals(const D_csmString& text);
    virtual bool SingletonTest();
    virtual D_JsonValue* ErrorSet(const char* message);

    D_csmString text;
};

class D_JsonBoolean : public D_JsonValue {
public:
    explicit D_JsonBoolean(bool v) : value(v) {}
    D_csmString& StringGet(const D_csmString& defaultValue, const D_csmString& indent) override;
    bool BoolGet(bool defaultValue) override;
    bool BoolTest() override;
    bool BoolEquals(bool v) override;
    bool SingletonTest() override;

    bool value;
};

class D_JsonString : public D_JsonValue {
public:
    D_JsonString() = default;
    explicit D_JsonString(const char* value) { text.CsmStringAssignText(value); }
    D_csmString& StringGet(const D_csmString& defaultValue, const D_csmString& indent) override;
    bool StringTest() override;
    bool TextEquals(const char* value) override;
    bool StringEquals(const D_csmString& value) override;
};

class D_JsonError : public D_JsonString {
public:
    D_JsonError(const D_csmString& message, bool singleton) : singletonFlag(singleton) { text = message; }
    bool ErrorTest() override;
    bool SingletonTest() override;
    D_JsonValue* ErrorSet(const char* message) override;

    bool singletonFlag;
};

class D_JsonNullValue : public D_JsonValue {
public:
    D_JsonNullValue() { text.CsmStringAssignText("D_JsonNullValue"); }
    D_csmString& StringGet(const D_csmString& defaultValue, const D_csmString& indent) override;
    bool NullTest() override;
    bool SingletonTest() override;
};

// The shared values: null before CubismFrameworkStart, null again after
// CubismJsonStaticRelease (and each null when its block could not be had).
struct CUBISM_JSON_SINGLETONS {
    D_JsonBoolean* trueValue;
    D_JsonBoolean* falseValue;
    D_JsonError* errorValue;
    D_JsonNullValue* nullValue;
    D_csmVector<D_csmString>* keyList;
};
CUBISM_JSON_SINGLETONS& CubismJsonSingletons();
void CubismJsonStaticCreate();
void CubismJsonStaticRelease();

}  // namespace MxLib
