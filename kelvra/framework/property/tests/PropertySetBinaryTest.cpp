#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/Clock.h"
#include "framework/property/PropertySet.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/TypeIds.h"
#include "framework/property/tests/MemoryStreamTestSupport.h"
#include "framework/property/tests/PropertySetTestSupport.h"

namespace qd::property {
namespace {

using testing::FromHex;
using testing::Hex;
using testing::MemoryStream;
using testing::SetRef;

// The save time field: the low 32 bits of the manual clock's wall time in
// 100 ns units since 1970.
std::string SaveTimeBytes(const base::ManualClock& clock) {
  const std::uint64_t ticks = const_cast<base::ManualClock&>(clock).FileTime() - 116444736000000000ull;
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((ticks >> (8 * i)) & 0xFF));
  return out;
}

std::string Signature() { return "QDPROPST        "; }

// A set with one stored property of every kind the image distinguishes:
// a predefined atom without a stored name (NAME), a read-only user
// property with an atom value (GClass), a value of a user type (GGain), and
// a child set next to an empty child slot (GKids).
std::string GoldenImage(const base::ManualClock& clock) {
  const std::string time = SaveTimeBytes(clock);
  std::string root = Signature() + FromHex("00 00 01 00") + time +
                     FromHex(
                         "B2 00 00 00"    // image size 178
                         "04 00 00 00"    // 4 groups, not read-only
                         "06 00 00 00");  // 6 entries
  root += FromHex(
      // groups: first entry, entry count, atom or name offset (bit 31 read-only)
      "00 00 02 00 0A 00 00 40"  // NAME: atom 10 itself
      "02 00 01 00 92 00 00 80"  // GClass: name at 146, read-only
      "03 00 01 00 9D 00 00 00"  // GGain: name at 157
      "04 00 02 00 AC 00 00 00"  // GKids: name at 172
      // entries: type, 0, index, offset, size
      "10 00 00 00 8C 00 00 00 04 00 00 00"  // INT32 at 140
      "04 00 02 00 90 00 00 00 02 00 00 00"  // STRING "hi" at index 2
      "01 00 00 00 99 00 00 00 04 00 00 00"  // ATOM: the name TRUE
      "00 00 00 00 A3 00 00 00 03 00 00 00"  // user type: its name at 163, then 3 bytes
      "2C 00 00 00 B2 00 00 00 00 00 00 00"  // child set
      "30 00 01 00 B2 00 00 00 00 00 00 00"  // empty child slot at index 1
      // data
      "04 03 02 01"
      "68 69");
  root += std::string("\x06GClass") + "TRUE" + "\x05GGain" + "\x05GType" + FromHex("AA BB CC") + "\x05GKids";
  std::string child = Signature() + FromHex("00 00 01 00") + time +
                      FromHex(
                          "39 00 00 00 01 00 00 00 01 00 00 00"
                          "00 00 01 00 0A 00 00 40"
                          "0C 00 00 00 38 00 00 00 01 00 00 00"
                          "7F");
  return root + child;
}

class PropertySetBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixed atom order for the user names of the golden image.
    for (const char* name : {"GClass", "GGain", "GKids", "GType"}) QDGetAtom(name);
  }
  base::ManualClock clock_;
  base::ScopedClock scoped_{clock_};
};

TEST_F(PropertySetBinaryTest, GoldenImageLoadsAndSavesBackToTheSameBytes) {
  const std::string golden = GoldenImage(clock_);
  ASSERT_EQ(golden.size(), 235u);

  // Built by hand, the set writes exactly the golden bytes.
  SetRef built;
  std::int32_t value = 0x01020304;
  ASSERT_EQ(built->SetProp(kTypeInt32, 0, kTypeName, &value, 4), kOk);
  ASSERT_EQ(built->SetProp(kTypeString, 2, kTypeName, "hi", 2), kOk);
  const QDAtom yes = kAtomTrue;
  ASSERT_EQ(built->SetProp(kTypeAtom, 0, QDGetAtom("GClass"), &yes, 4), kOk);
  ASSERT_EQ(built->SetReadOnly(QDGetAtom("GClass"), true), kOk);
  ASSERT_EQ(built->SetProp(QDGetAtom("GType"), 0, QDGetAtom("GGain"), "\xAA\xBB\xCC", 3), kOk);
  SetRef kid;
  const std::int8_t small = 0x7F;
  ASSERT_EQ(kid->SetProp(kTypeInt8, 0, kTypeName, &small, 1), kOk);
  IPropertySet* child = kid.get();
  IPropertySet* none = nullptr;
  ASSERT_EQ(built->SetProp(kTypePropertySet, 0, QDGetAtom("GKids"), &child, kPointerValueSize), kOk);
  ASSERT_EQ(built->SetProp(kTypePropertySet, 1, QDGetAtom("GKids"), &none, kPointerValueSize), kOk);
  MemoryStream out;
  ASSERT_EQ(built->SaveBinary(out.get()), kOk);
  EXPECT_EQ(Hex(out.Bytes()), Hex(golden));

  // The golden bytes load into the same tree and save back unchanged.
  MemoryStream in(golden);
  SetRef loaded;
  ASSERT_EQ(loaded->LoadBinary(in.get(), kLoadClearFirst | kLoadChildSets), kOk);
  std::int32_t order = -2;
  EXPECT_EQ(loaded->Compare(built.get(), &order), kOk);
  EXPECT_EQ(order, 0);
  MemoryStream again;
  ASSERT_EQ(loaded->SaveBinary(again.get()), kOk);
  EXPECT_EQ(Hex(again.Bytes()), Hex(golden));
  EXPECT_EQ(loaded->SetProp(kTypeInt32, 0, QDGetAtom("GClass"), &value, 4), kErrReadOnly);
}

TEST_F(PropertySetBinaryTest, EmptySetIsAHeaderOnly) {
  SetRef set;
  MemoryStream out;
  ASSERT_EQ(set->SaveBinary(out.get()), kOk);
  EXPECT_EQ(out.Bytes(), Signature() + FromHex("00 00 01 00") + SaveTimeBytes(clock_) +
                             FromHex("24 00 00 00 00 00 00 00 00 00 00 00"));
  SetRef loaded;
  ASSERT_EQ(testing::SetInt(loaded.get(), "Old", 1), kOk);
  out.Rewind();
  ASSERT_EQ(loaded->LoadBinary(out.get(), kLoadClearFirst), kOk);
  EXPECT_EQ(loaded->HasValues(), 0);
}

TEST_F(PropertySetBinaryTest, ReadOnlySetAndAtomValuesFollowTheRunsNames) {
  SetRef set;
  const QDAtom colour = QDGetAtom("BinaryColourValue");
  ASSERT_EQ(set->SetProp(kTypeAtom, 0, QDGetAtom("Shade"), &colour, 4), kOk);
  ASSERT_EQ(set->SetReadOnly(0, true), kOk);
  MemoryStream out;
  ASSERT_EQ(set->SaveBinary(out.get()), kOk);
  const std::string bytes = out.Bytes();
  EXPECT_EQ(static_cast<unsigned char>(bytes[31]) & 0x80, 0x80);
  EXPECT_NE(bytes.find("BinaryColourValue"), std::string::npos);
  out.Rewind();
  SetRef loaded;
  ASSERT_EQ(loaded->LoadBinary(out.get(), 0), kOk);
  QDAtom type = 0, read = 0;
  std::int32_t size = 4;
  ASSERT_EQ(loaded->GetProp(&type, 0, QDGetAtom("Shade"), &read, &size), kOk);
  EXPECT_EQ(read, colour);
  EXPECT_EQ(testing::SetInt(loaded.get(), "Other", 1), kErrReadOnly);
}

TEST_F(PropertySetBinaryTest, ChildImagesLoadOnlyWhenAsked) {
  SetRef root, child, grandchild;
  ASSERT_EQ(testing::SetInt(grandchild.get(), "Depth", 2), kOk);
  IPropertySet* p = grandchild.get();
  ASSERT_EQ(child->SetProp(kTypePropertySet, 0, QDGetAtom("Inner"), &p, kPointerValueSize), kOk);
  ASSERT_EQ(testing::SetInt(child.get(), "Depth", 1), kOk);
  p = child.get();
  ASSERT_EQ(root->SetProp(kTypePropertySet, 0, QDGetAtom("Outer"), &p, kPointerValueSize), kOk);
  ASSERT_EQ(testing::SetInt(root.get(), "Zed", 0), kOk);
  MemoryStream out;
  ASSERT_EQ(root->SaveBinary(out.get()), kOk);
  // Parent, child and grandchild images in that order.
  const std::string bytes = out.Bytes();
  const std::size_t first = bytes.find("QDPROPST"), second = bytes.find("QDPROPST", first + 1),
                    third = bytes.find("QDPROPST", second + 1);
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(bytes.find("Outer"), second);
  EXPECT_LT(bytes.find("Inner"), third);

  out.Rewind();
  SetRef full;
  ASSERT_EQ(full->LoadBinary(out.get(), kLoadClearFirst | kLoadChildSets), kOk);
  std::int32_t order = -2;
  ASSERT_EQ(full->Compare(root.get(), &order), kOk);
  EXPECT_EQ(order, 0);

  out.Rewind();
  SetRef flat;
  ASSERT_EQ(flat->LoadBinary(out.get(), kLoadClearFirst), kOk);
  EXPECT_EQ(flat->GetChildSet(QDGetAtom("Outer"), 0), nullptr);
  std::int32_t zed = -1;
  EXPECT_EQ(testing::GetInt(flat.get(), "Zed", &zed), kOk);
}

TEST_F(PropertySetBinaryTest, LoadKeepsPropertiesThatAlreadyHaveValues) {
  SetRef source;
  ASSERT_EQ(testing::SetInt(source.get(), "A", 1), kOk);
  ASSERT_EQ(testing::SetInt(source.get(), "B", 2), kOk);
  SetRef child;
  ASSERT_EQ(testing::SetInt(child.get(), "C", 3), kOk);
  IPropertySet* p = child.get();
  ASSERT_EQ(source->SetProp(kTypePropertySet, 0, QDGetAtom("Kid"), &p, kPointerValueSize), kOk);
  ASSERT_EQ(testing::SetInt(source.get(), "Last", 4), kOk);
  MemoryStream out;
  ASSERT_EQ(source->SaveBinary(out.get()), kOk);

  SetRef target;
  ASSERT_EQ(testing::SetInt(target.get(), "A", 100), kOk);
  // The kept property holds no child set where the file has one: its image
  // is passed over and the rest still lines up.
  ASSERT_EQ(testing::SetInt(target.get(), "Kid", 5), kOk);
  out.Rewind();
  ASSERT_EQ(target->LoadBinary(out.get(), kLoadChildSets), kOk);
  std::int32_t a = 0, b = 0, kid = 0, last = 0;
  EXPECT_EQ(testing::GetInt(target.get(), "A", &a), kOk);
  EXPECT_EQ(testing::GetInt(target.get(), "B", &b), kOk);
  EXPECT_EQ(testing::GetInt(target.get(), "Kid", &kid), kOk);
  EXPECT_EQ(testing::GetInt(target.get(), "Last", &last), kOk);
  EXPECT_EQ(a, 100);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(kid, 5);
  EXPECT_EQ(last, 4);
}

TEST_F(PropertySetBinaryTest, NamesTheReaderCannotTakeBackAreRefusedBeforeWriting) {
  const std::string longName(128, 'n');
  struct Case {
    const char* what;
    void (*fill)(IPropertySet*, const std::string&);
  } cases[] = {
      {"property name", [](IPropertySet* s, const std::string& n) { testing::SetInt(s, n.c_str(), 1); }},
      {"type name",
       [](IPropertySet* s, const std::string& n) {
         s->SetProp(QDGetAtom(n.c_str()), 0, QDGetAtom("T"), "x", 1);
       }},
      {"atom value",
       [](IPropertySet* s, const std::string& n) {
         const QDAtom a = QDGetAtom(n.c_str());
         s->SetProp(kTypeAtom, 0, QDGetAtom("T"), &a, 4);
       }},
      {"child's property name",
       [](IPropertySet* s, const std::string& n) {
         SetRef child;
         testing::SetInt(child.get(), n.c_str(), 1);
         IPropertySet* p = child.get();
         s->SetProp(kTypePropertySet, 0, QDGetAtom("K"), &p, kPointerValueSize);
       }},
  };
  for (const Case& c : cases) {
    SetRef set;
    testing::SetInt(set.get(), "Fine", 1);
    c.fill(set.get(), longName);
    MemoryStream out;
    EXPECT_EQ(set->SaveBinary(out.get()), kErrNameTooLong) << c.what;
    EXPECT_EQ(out.Bytes(), "") << c.what;
  }
  SetRef atomSize;
  ASSERT_EQ(atomSize->SetProp(kTypeAtom, 0, QDGetAtom("T"), "12345678", 8), kOk);
  MemoryStream out;
  EXPECT_EQ(atomSize->SaveBinary(out.get()), kErrValueTooLarge);
}

// Corrupt images: each fails with a code and leaves no stray memory behind
// (this table also runs under the sanitizers).
TEST_F(PropertySetBinaryTest, CorruptImagesFailCleanly) {
  const std::string golden = GoldenImage(clock_);
  auto patched = [&](std::size_t at, const std::string& bytes) {
    std::string s = golden;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::int32_t code;
  } cases[] = {
      {"empty", "", com::E_FAIL},  // the memory stream's own code for reading past the end
      {"signature", patched(0, "QDPROPSX"), kErrBadSignature},
      {"header cut", golden.substr(0, 30), kErrBadSignature},
      {"version", patched(16, FromHex("00 00 02 00")), kErrUnsupportedVersion},
      {"tables cut", golden.substr(0, 100), kErrBadSignature},
      {"data cut", golden.substr(0, 150), kErrBadSignature},
      {"child cut", golden.substr(0, 200), kErrBadSignature},
      {"group count huge", patched(28, FromHex("FF FF FF 7F")), kErrBadSignature},
      {"entry count huge", patched(32, FromHex("FF FF FF FF")), kErrBadSignature},
      {"group past entries", patched(36 + 26, FromHex("09 00")), kErrBadSignature},
      {"name offset past end", patched(36 + 12, FromHex("FF FF FF 3F")), kErrBadSignature},
      {"long name", patched(146, "\x80"), kErrNameTooLong},
      {"value offset past end", patched(68 + 4, FromHex("FF FF FF FF")), kErrBadSignature},
      {"value size huge", patched(68 + 8, FromHex("FF FF FF 7F")), kErrBadSignature},
      {"value size past 2 GiB", patched(68 + 8, FromHex("00 00 00 80")), kErrBadSignature},
      {"child with bytes", patched(68 + 48 + 8, FromHex("08 00 00 00")), kErrBadSignature},
      {"stored atom number", patched(36 + 12, FromHex("00 01 00 40")), kErrBadSignature},
      {"image end before data", patched(24, FromHex("10 00 00 00")), kErrBadSignature},
  };
  for (const Case& c : cases) {
    MemoryStream in(c.bytes);
    SetRef set;
    EXPECT_EQ(set->LoadBinary(in.get(), kLoadClearFirst | kLoadChildSets), c.code) << c.what;
  }
  // A wrong signature changes nothing.
  SetRef kept;
  ASSERT_EQ(testing::SetInt(kept.get(), "Keep", 7), kOk);
  MemoryStream bad(patched(0, "XXXX"));
  EXPECT_EQ(kept->LoadBinary(bad.get(), kLoadClearFirst), kErrBadSignature);
  std::int32_t keep = 0;
  EXPECT_EQ(testing::GetInt(kept.get(), "Keep", &keep), kOk);
  EXPECT_EQ(keep, 7);
}

// Every cut of the golden image fails, and no single changed byte makes the
// reader touch memory it does not own (checked under the sanitizers).
TEST_F(PropertySetBinaryTest, EveryTruncationFailsAndNoByteChangeMisleadsTheReader) {
  const std::string golden = GoldenImage(clock_);
  for (std::size_t n = 0; n < golden.size(); ++n) {
    MemoryStream in(golden.substr(0, n));
    SetRef set;
    EXPECT_LT(set->LoadBinary(in.get(), kLoadClearFirst | kLoadChildSets), 0) << "cut at " << n;
  }
  for (std::size_t at = 0; at < golden.size(); ++at) {
    for (const unsigned char value : {0x00, 0x7F, 0x80, 0xFF}) {
      std::string bytes = golden;
      bytes[at] = static_cast<char>(value);
      MemoryStream in(bytes);
      SetRef set;
      set->LoadBinary(in.get(), kLoadClearFirst | kLoadChildSets);
      MemoryStream out;
      set->SaveBinary(out.get());
    }
  }
}

TEST_F(PropertySetBinaryTest, StructureOnlyCreatesPropertiesAndFlags) {
  MemoryStream in(GoldenImage(clock_));
  SetRef set;
  ASSERT_EQ(set->LoadBinary(in.get(), kLoadClearFirst | kLoadStructureOnly | kLoadChildSets), kOk);
  EXPECT_EQ(set->HasValues(), 0);
  std::int32_t index = -1, entries = -1;
  EXPECT_EQ(set->FindProp(QDGetAtom("GGain"), &index, &entries), 0);
  EXPECT_EQ(entries, 0);
  const std::int32_t value = 1;
  EXPECT_EQ(set->SetProp(kTypeInt32, 0, QDGetAtom("GClass"), &value, 4), kErrReadOnly);
}

TEST_F(PropertySetBinaryTest, DeeplyNestedImagesAreRefused) {
  // 300 nested images, each a set whose only entry is the next child.
  std::string bytes;
  const std::string time = SaveTimeBytes(clock_);
  for (int i = 0; i < 300; ++i) {
    bytes += Signature() + FromHex("00 00 01 00") + time +
             FromHex(
                 "38 00 00 00 01 00 00 00 01 00 00 00"
                 "00 00 01 00 0A 00 00 40"
                 "2C 00 00 00 38 00 00 00 00 00 00 00");
  }
  MemoryStream in(bytes);
  SetRef set;
  EXPECT_EQ(set->LoadBinary(in.get(), kLoadClearFirst | kLoadChildSets), kErrBadSignature);
}

}  // namespace
}  // namespace qd::property
