// The framework's JSON values and singletons, its identifier table and its objects' release.
#include "mxlib/live2d/cubism_json.h"

#include <gtest/gtest.h>

#include <string>

#include "mxlib/core/memory.h"
#include "mxlib/live2d/cubism_framework.h"

namespace {

using namespace MxLib;

// Starts the framework and releases everything at the end, as the module does.
class CubismJsonTest : public ::testing::Test {
protected:
    void SetUp() override { CubismFrameworkStart(); }
    void TearDown() override {
        // The JSON statics are released before the framework ends. A second release after a test
        // has already released them is tolerated, as the release test shows.
        CubismJsonStaticRelease();
        CubismFrameworkEnd();
    }
    // S returns a reference to the live singleton record, so a reference taken once sees pointers
    // change across releases and restarts.
    static CUBISM_JSON_SINGLETONS& S() { return CubismJsonSingletons(); }
};

TEST_F(CubismJsonTest, SingletonsAnswerAsTheirKinds) {
    const CUBISM_JSON_SINGLETONS& s = S();
    // This is an ASSERT rather than an EXPECT because every later line dereferences these
    // pointers.
    ASSERT_TRUE(s.trueValue && s.falseValue && s.errorValue && s.nullValue && s.keyList);
    const D_csmString none;
    // The true singleton stores no text (length 0), yet RawStringGet spells "true" and StringGet
    // reports length 4. Its spelling therefore comes from the getters, not from the text field.
    EXPECT_EQ(s.trueValue->text.length, 0);
    EXPECT_STREQ(s.trueValue->RawStringGet(none, none), "true");
    EXPECT_EQ(s.trueValue->StringGet(none, none).length, 4);
    EXPECT_STREQ(s.falseValue->RawStringGet(none, none), "false");
    EXPECT_EQ(std::u16string(s.falseValue->WideStringGet(none, none)), u"false");
    EXPECT_STREQ(s.errorValue->RawStringGet(none, none), "ERROR");
    EXPECT_STREQ(s.nullValue->RawStringGet(none, none), "D_JsonNullValue");
    EXPECT_EQ(s.keyList->Size(), 0);

    D_JsonString fresh("text");
    // Kind tests, in the order of the interface: error, null, bool, string, singleton.
    struct Row {
        D_JsonValue* value;
        bool error, null, boolean, string, singleton;
    };
    // The error singleton answers as both an error and a string kind. The fresh string is the only
    // row that is not a singleton.
    const Row rows[] = {
        {s.trueValue, false, false, true, false, true}, {s.falseValue, false, false, true, false, true},
        {s.errorValue, true, false, false, true, true}, {s.nullValue, false, true, false, false, true},
        {&fresh, false, false, false, true, false},
    };
    for (const Row& r : rows) {
        // Failures are labelled with the value's own spelling, such as "ERROR" or "text".
        SCOPED_TRACE(r.value->RawStringGet(none, none));
        EXPECT_EQ(r.value->ErrorTest(), r.error);
        EXPECT_EQ(r.value->NullTest(), r.null);
        EXPECT_EQ(r.value->BoolTest(), r.boolean);
        EXPECT_EQ(r.value->StringTest(), r.string);
        EXPECT_EQ(r.value->SingletonTest(), r.singleton);
        EXPECT_FALSE(r.value->NumberTest() || r.value->ArrayTest() || r.value->ObjectTest());
        EXPECT_FALSE(r.value->IntEquals(0) || r.value->FloatEquals(0.0f));
        // No kind here is a number, array or object, so each getter returns the caller's default:
        // 7, 2.5, the address of here, or the shared empty key list.
        EXPECT_EQ(r.value->IntGet(7), 7);
        EXPECT_EQ(r.value->FloatGet(2.5f), 2.5f);
        EXPECT_EQ(r.value->CountGet(), 0);
        int here = 0;
        EXPECT_EQ(r.value->ArrayGet(&here), &here);
        EXPECT_EQ(r.value->ObjectGet(&here), &here);
        EXPECT_EQ(r.value->KeysGet(), s.keyList);
    }
    EXPECT_TRUE(s.trueValue->BoolGet(false));
    EXPECT_FALSE(s.falseValue->BoolGet(true));
    // fresh is a string kind, so BoolGet returns the passed default, true.
    EXPECT_TRUE(fresh.BoolGet(true)) << "not a boolean: the default";
    EXPECT_TRUE(s.trueValue->BoolEquals(true));
    EXPECT_FALSE(s.trueValue->BoolEquals(false));
    EXPECT_TRUE(s.falseValue->BoolEquals(false));
    EXPECT_FALSE(fresh.BoolEquals(false));
}

TEST_F(CubismJsonTest, StringsCompareByLengthHashAndBytes) {
    D_JsonString value("model.moc3");
    EXPECT_TRUE(value.TextEquals("model.moc3"));
    EXPECT_FALSE(value.TextEquals("model.moc"));
    EXPECT_TRUE(value.StringEquals(D_csmString("model.moc3")));
    EXPECT_FALSE(value.StringEquals(D_csmString("model.moc4")));
    // Equal length and hash, different bytes: "aA" and "BB" share a hash.
    D_JsonString aa("aA");
    // This guards the premise of the next line; without a real hash collision, only the hash check
    // would be exercised, not the byte comparison.
    ASSERT_EQ(D_csmString("aA").hash, D_csmString("BB").hash);
    EXPECT_FALSE(aa.StringEquals(D_csmString("BB")));
    EXPECT_FALSE(S().nullValue->TextEquals("D_JsonNullValue")) << "not a string kind";
    EXPECT_FALSE(S().trueValue->StringEquals(D_csmString("")));
}

// Only the third look-up form writes the mismatch into the error singleton; the other two go
// through the null value, which leaves it alone.
TEST_F(CubismJsonTest, LookUpsAnswerWithTheErrorSingleton) {
    D_JsonError* error = S().errorValue;
    D_JsonString value("x");
    const D_csmString none;
    EXPECT_EQ(value.ValueLookUp(D_csmString("key")), error);
    EXPECT_EQ(value.ValueLookUp("key"), error);
    EXPECT_STREQ(error->RawStringGet(none, none), "ERROR");
    EXPECT_EQ(value.ValueLookUp(3), error);
    EXPECT_STREQ(error->RawStringGet(none, none), "D_JsonError:type mismatch");
    // ErrorSet on a non-error value returns the shared error singleton and leaves its message
    // alone, so the mismatch text from the integer look-up survives.
    EXPECT_EQ(S().trueValue->ErrorSet("ignored"), error);
    EXPECT_STREQ(error->RawStringGet(none, none), "D_JsonError:type mismatch");
    // An error built with false as the second argument is a separate object: ErrorSet rewrites its
    // text and returns it, and it is not a singleton.
    D_JsonError own(D_csmString("first"), false);
    EXPECT_EQ(own.ErrorSet("second"), &own);
    EXPECT_STREQ(own.RawStringGet(none, none), "second");
    EXPECT_FALSE(own.SingletonTest());
}

// A release twice, or before any start, leaves null pointers and frees nothing twice.
TEST_F(CubismJsonTest, ReleasesTolerateNothingToRelease) {
    CubismJsonStaticRelease();
    CubismJsonStaticRelease();
    const CUBISM_JSON_SINGLETONS& s = S();
    // After two releases every pointer is null. A look-up and KeysGet then return null rather than
    // a singleton.
    EXPECT_TRUE(!s.trueValue && !s.falseValue && !s.errorValue && !s.nullValue && !s.keyList);
    D_JsonString value("x");
    EXPECT_EQ(value.ValueLookUp(1), nullptr);
    EXPECT_EQ(value.KeysGet(), nullptr);
    // Deleting a null table and ending twice must not crash; TearDown will release and end once
    // more afterward.
    CubismIdTableDelete(nullptr);
    CubismFrameworkEnd();
    CubismFrameworkEnd();
    // A second start keeps what the first made.
    CubismFrameworkStart();
    // This keeps the pointer from the first start, so the second start can be checked for reusing
    // it rather than rebuilding it.
    D_JsonBoolean* first = s.trueValue;
    CubismFrameworkStart();
    EXPECT_EQ(s.trueValue, first);
}

// A framework object whose destructor counts.
class CountedFrameworkObject : public D_CubismObject {
public:
    explicit CountedFrameworkObject(int* deaths) : deaths_(deaths) {}
    // Increments the caller's counter, so the test can see exactly one destruction.
    ~CountedFrameworkObject() override { ++*deaths_; }

private:
    int* deaths_;
};

TEST_F(CubismJsonTest, FrameworkEndReleasesItsObjects) {
    int deaths = 0;
    CUBISM_FRAMEWORK_OBJECTS& o = CubismFrameworkObjects();
    // Both objects come from CUBISM_NEW, so the framework's end frees them through its own release
    // path.
    o.framework = CUBISM_NEW(CountedFrameworkObject, &deaths);
    o.renderState = CUBISM_NEW(D_CubismRenderState_MxLib);
    ASSERT_TRUE(o.framework && o.renderState);
    // Each push returns 0 on success; reading element 19 checks that the values survived any
    // reallocation along the way.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(o.renderState->stored.PushBack(D_CubismRenderState_MxLib::Stored{{i}}), 0);
    EXPECT_EQ(o.renderState->stored[19].values[0], 19);
    // Ending the framework must destroy the framework object once and null both pointers.
    CubismFrameworkEnd();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(o.framework, nullptr);
    EXPECT_EQ(o.renderState, nullptr);
}

TEST_F(CubismJsonTest, IdTableFreesItsEntries) {
    CUBISM_ID_TABLE* table = CubismIdTableCreate();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, 0);
    EXPECT_EQ(table->ids[0], nullptr);
    EXPECT_EQ(table->ids[kCubismIdTableSlots - 1], nullptr);
    // At 90 bytes this id is long enough to need its own heap block, so a missed free shows as a
    // leak.
    const std::string long_id(90, 'p');
    table->ids[0] = CUBISM_NEW(D_csmString, "ParamAngleX");
    table->ids[2] = CUBISM_NEW(D_csmString, long_id.c_str());
    table->count = 3;  // a free slot inside the used run is passed over
    // Destroy frees every non-null entry within count, skips the empty slot 1, resets count and
    // nulls the slots, but keeps the table. Its lock is initialised again below before reuse.
    CubismIdTableDestroy(table);
    EXPECT_EQ(table->count, 0);
    EXPECT_EQ(table->ids[0], nullptr);
    EXPECT_EQ(table->ids[2], nullptr);
    // A count past the slots reaches no further than they do.
    LockInit(&table->lock);
    table->ids[kCubismIdTableSlots - 1] = CUBISM_NEW(D_csmString, long_id.c_str());
    // count overshoots the slot array by 1000; Delete must stop at kCubismIdTableSlots, freeing
    // the last slot and then the table itself.
    table->count = kCubismIdTableSlots + 1000;
    CubismIdTableDelete(table);
}

}  // namespace
