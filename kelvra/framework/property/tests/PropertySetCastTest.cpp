/*
 * Checks the typed access layer that sits on a property set: number conversion, ranges, strings,
 * pointers, text assignments and reads by position. The fixture attaches one cast object to one
 * set for each test, and the tests switch between the two to confirm what was really stored.
 * Output variables often start with a marker value, so a refused read can be told from one that
 * delivered something.
 */
#include <gtest/gtest.h>

#include "PropertySetTestSupport.h"
#include "framework/property/IPropertySetCast.h"
#include "framework/property/ResultCodes.h"

namespace {

using namespace qd::property;
using namespace qd::property::testing;

// GoogleTest builds a new fixture for each test, so properties set in one test do not show up in
// another.
class CastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cast_ = CreatePropertySetCast();
    ASSERT_NE(cast_, nullptr);
    cast_->Attach(set_.get());
  }
  // This runs before the fixture's members are destroyed, so the cast object is released while the
  // set still exists.
  void TearDown() override { cast_->Release(); }
  SetRef set_;
  IPropertySetCast* cast_ = nullptr;
};

TEST_F(CastTest, NumbersConvertOrWarnWithoutDelivering) {
  ASSERT_EQ(cast_->Set(0, QDGetAtom("N"), static_cast<std::int16_t>(-2)), kOk);
  std::int32_t wide = 0;
  EXPECT_EQ(cast_->Get(0, QDGetAtom("N"), &wide), kOk);
  EXPECT_EQ(wide, -2);
  std::uint8_t narrow = 77;
  // The stored -2 has no unsigned 8-bit form, so the read warns instead of wrapping to 254.
  EXPECT_EQ(cast_->Get(0, QDGetAtom("N"), &narrow), kWarnNotExact);
  EXPECT_EQ(narrow, 77) << "nothing is delivered with the warning";
  double d = 0;
  EXPECT_EQ(cast_->Get("N", &d), kOk);
  EXPECT_EQ(d, -2.0);
}

TEST_F(CastTest, RangesByElementType) {
  ASSERT_EQ(cast_->SetRange(0, QDGetAtom("R"), std::int32_t{-5}, std::int32_t{7}), kOk);
  std::int64_t lo = 0, hi = 0;
  EXPECT_EQ(cast_->GetRange(0, QDGetAtom("R"), &lo, &hi), kOk);
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, 7);
  std::uint8_t a = 1, b = 1;
  // The upper bound 7 would fit, but -5 does not, and one bound that does not fit is enough for
  // the warning.
  EXPECT_EQ(cast_->GetRange(0, QDGetAtom("R"), &a, &b), kWarnNotExact);
  ASSERT_EQ(cast_->SetRange(3, QDGetAtom("F"), 0.5f, 1.5f), kOk);
  QDAtom type = 0;
  std::int32_t size = 0;
  // A null buffer asks for type and size alone. The float arguments must have picked the float
  // range type.
  EXPECT_EQ(set_->GetProp(&type, 3, QDGetAtom("F"), nullptr, &size), kOk);
  EXPECT_EQ(type, kTypeRangeFloat32);
  double x = 0, y = 0;
  EXPECT_EQ(cast_->GetRange(3, QDGetAtom("F"), &x, &y), kOk);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(y, 1.5);
  cast_->Set(0, QDGetAtom("NotARange"), std::int32_t{1});
  EXPECT_EQ(cast_->GetRange(0, QDGetAtom("NotARange"), &x, &y), kErrWrongType);
}

TEST_F(CastTest, StringsAndPointers) {
  ASSERT_EQ(cast_->SetWideString(0, QDGetAtom("W"), u"abc"), kOk);
  QDAtom type = 0;
  std::int32_t size = 0;
  set_->GetProp(&type, 0, QDGetAtom("W"), nullptr, &size);
  // Sizes count bytes: three UTF-16 units make 6, with no terminator stored.
  EXPECT_EQ(size, 6);
  char16_t* wide = nullptr;
  ASSERT_EQ(cast_->GetWideString(0, QDGetAtom("W"), &wide), kOk);
  EXPECT_EQ(std::u16string(wide), u"abc");
  // The caller owns the returned text and frees it with delete[], here and for GetString.
  delete[] wide;
  char* narrow = nullptr;
  EXPECT_EQ(cast_->GetString(0, QDGetAtom("W"), &narrow), kErrWrongType);
  int target = 0;
  ASSERT_EQ(cast_->SetPointer(0, QDGetAtom("P"), &target), kOk);
  void* back = nullptr;
  EXPECT_EQ(cast_->GetPointer(0, QDGetAtom("P"), &back), kOk);
  EXPECT_EQ(back, &target);
}

TEST_F(CastTest, ChildSetsAreRefusedWithoutLeakingAReference) {
  IPropertySet* child = CreatePropertySet();
  set_->SetProp(kTypePropertySet, 0, QDGetAtom("Kid"), &child, kPointerValueSize);
  // AddRef returns the raised count, so subtracting 1 gives the count before the call; the Release
  // below restores it.
  const std::uint32_t before = child->AddRef() - 1;
  child->Release();
  std::int32_t v = 0;
  EXPECT_EQ(cast_->Get(0, QDGetAtom("Kid"), &v), kErrWrongType);
  EXPECT_EQ(child->AddRef() - 1, before);
  child->Release();
  // The first Release undoes the AddRef in the comparison, this one gives up the reference from
  // CreatePropertySet.
  child->Release();
}

TEST_F(CastTest, AssignTextNamesValuesAndRefusals) {
  EXPECT_EQ(cast_->AssignText(0, "Volume=loud"), kOk);
  char* text = nullptr;
  ASSERT_EQ(cast_->GetString(0, QDGetAtom("Volume"), &text), kOk);
  EXPECT_STREQ(text, "loud");
  delete[] text;
  // With ":=" the colon is not part of the name: the property is "Locked", and it becomes
  // read-only once it has its value.
  EXPECT_EQ(cast_->AssignText(0, u"Locked:=fixed"), kOk);
  EXPECT_EQ(cast_->SetString(0, QDGetAtom("Locked"), "other"), kErrReadOnly);
  EXPECT_EQ(cast_->AssignText(0, "=loud"), kErrEmptyName);
  EXPECT_EQ(cast_->AssignText(0, "noequals"), kErrNoEquals);
  EXPECT_EQ(cast_->AssignText(0, (std::string(128, 'n') + "=v").c_str()), kErrNameTooLong);
}

TEST_F(CastTest, DefinitionsAndPositionalReads) {
  for (int i = 0; i < 3; ++i) cast_->Set(i, QDGetAtom("Three"), std::int32_t{i});
  PropertyDefinition def;
  ASSERT_EQ(cast_->GetDefinition(1, QDGetAtom("Three"), &def), kOk);
  EXPECT_EQ(def.mask, 15u);
  EXPECT_EQ(def.entryCount, 3);
  EXPECT_EQ(def.type, kTypeInt32);
  EXPECT_EQ(def.size, 4);
  EXPECT_EQ(cast_->GetDefinition(0, QDGetAtom("Three"), nullptr), kErrInvalidArgument);

  cast_->Set(0, QDGetAtom("Other"), std::int32_t{40});
  std::int32_t count = 0;
  ASSERT_EQ(cast_->GetPropertyCount(&count), kOk);
  EXPECT_EQ(count, 2);
  std::int32_t sum = 0;
  for (std::int32_t p = 0; p < count; ++p) {
    std::int32_t v = 0;
    EXPECT_EQ(cast_->GetAt(0, p, &v), kOk);
    sum += v;
  }
  // Entry 0 of "Three" holds 0 and entry 0 of "Other" holds 40, whichever position each has.
  EXPECT_EQ(sum, 40);

  // A positional walk reads every range as its named read does, with the
  // same results for the wrong type and a position past the end.
  cast_->SetRange(0, QDGetAtom("Span"), std::int16_t{-7}, std::int16_t{300});
  cast_->SetRange(0, QDGetAtom("Level"), 0.25, 1.5);
  cast_->SetRange(2, QDGetAtom("Level"), -2.0, 4.0);
  ASSERT_EQ(cast_->GetPropertyCount(&count), kOk);
  ASSERT_EQ(count, 4);
  // Entry 0 exists in all four properties, entry 2 just in "Three" and "Level", so the walk meets
  // ranges, wrong types and absent entries.
  const std::int32_t entries[] = {0, 2};
  for (std::int32_t p = 0; p < count; ++p) {
    QDAtom name = 0;
    std::int32_t entryCount = 0;
    ASSERT_EQ(set_->GetPropInfo(p, &entryCount, &name), kOk);
    for (std::int32_t entry : entries) {
      SCOPED_TRACE(::testing::Message() << QDAtomName(name) << " entry " << entry);
      // All four start at the same 9, so a call that delivers nothing still compares equal, and a
      // stray write by one of the pair shows up.
      double namedLo = 9, namedHi = 9, atLo = 9, atHi = 9;
      const std::int32_t named = cast_->GetRange(entry, name, &namedLo, &namedHi);
      EXPECT_EQ(cast_->GetRangeAt(entry, p, &atLo, &atHi), named);
      EXPECT_EQ(atLo, namedLo);
      EXPECT_EQ(atHi, namedHi);
      // Eight bits cannot hold the 300 in "Span", so this pass also compares the inexact results.
      std::int8_t namedSmall = 9, namedBig = 9, atSmall = 9, atBig = 9;
      EXPECT_EQ(cast_->GetRangeAt(entry, p, &atSmall, &atBig),
                cast_->GetRange(entry, name, &namedSmall, &namedBig));
      EXPECT_EQ(atSmall, namedSmall);
      EXPECT_EQ(atBig, namedBig);
    }
  }
  double lo = 0, hi = 0;
  // The position equal to the count is the first one past the end; both positional reads must
  // answer it with the same code.
  EXPECT_EQ(cast_->GetRangeAt(0, count, &lo, &hi), cast_->GetAt(0, count, &lo));
  EXPECT_EQ(cast_->GetRangeAt(0, -1, &lo, &hi), kErrIndexOutOfRange);

  IPropertySet* viaCast = nullptr;
  // The query leads to the attached set itself, with a reference that the test has to release.
  EXPECT_EQ(cast_->QueryInterface(kIID_IPropertySet, reinterpret_cast<void**>(&viaCast)), com::S_OK);
  EXPECT_EQ(viaCast, set_.get());
  viaCast->Release();
}

}  // namespace
