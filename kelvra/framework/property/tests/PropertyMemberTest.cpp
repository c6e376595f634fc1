#include <gtest/gtest.h>

#include "PropertySetTestUtil.h"
#include "framework/property/Property.h"

namespace {

using namespace qd::property;
using namespace qd::property::testing;

using IntMember = Property<std::int32_t, kTypeInt32>;

TEST(PropertyMember, AttachesCreatingOrLoadingTheEntry) {
  SetRef s;
  {
    IntMember m(QDGetAtom("Gain"), 5, s.get());
    EXPECT_TRUE(m.Attached());
    std::int32_t v = 0;
    EXPECT_EQ(GetInt(s.get(), "Gain", &v), kOk);
    EXPECT_EQ(v, 5);
    m = 6;  // writes straight into the set's storage
    EXPECT_EQ(GetInt(s.get(), "Gain", &v), kOk);
    EXPECT_EQ(v, 6);
    SetInt(s.get(), "Gain", 6);  // same type and size: allowed while pinned
  }
  // The member let go of its pin.
  EXPECT_EQ(s->CheckUnlocked(-1, QDGetAtom("Gain")), kOk);
  IntMember loaded(QDGetAtom("Gain"), 99, s.get());
  EXPECT_EQ(loaded.Get(), 6) << "the stored value wins over the default";
}

TEST(PropertyMember, ReadOnlySetLeavesTheMemberLocal) {
  SetRef s;
  SetInt(s.get(), "Fixed", 3);
  s->SetReadOnly(0, true);
  IntMember m(QDGetAtom("Fixed"), 0, s.get());
  EXPECT_FALSE(m.Attached());
  EXPECT_EQ(m.Get(), 3);
  m = 4;
  EXPECT_EQ(m.Get(), 4);
  std::int32_t v = 0;
  GetInt(s.get(), "Fixed", &v);
  EXPECT_EQ(v, 3) << "the set refused the write";
}

TEST(PropertyMember, LocalMembersRefreshEachOtherButNotThemselves) {
  SetRef s;
  SetInt(s.get(), "Shared", 1, 0);
  SetInt(s.get(), "Shared", 1, 1);
  // An open enumeration refuses write pins, so these members stay local.
  s->BeginEnum();
  IntMember first(QDGetAtom("Shared"), 0, s.get(), 0);
  IntMember second(QDGetAtom("Shared"), 0, s.get(), 0);
  IntMember otherIndex(QDGetAtom("Shared"), 0, s.get(), 1);
  s->EndEnum();
  ASSERT_FALSE(first.Attached());
  ASSERT_FALSE(second.Attached());
  first = 7;
  EXPECT_EQ(second.Get(), 7);
  EXPECT_EQ(otherIndex.Get(), 1);
  SetInt(s.get(), "Shared", 8, 0);
  EXPECT_EQ(first.Get(), 8);
  EXPECT_EQ(second.Get(), 8);
}

TEST(PropertyMember, DetachKeepsTheLatestValueOnlyWhenAsked) {
  SetRef s;
  IntMember keep(QDGetAtom("DetachK"), 1, s.get());
  IntMember drop(QDGetAtom("DetachD"), 1, s.get());
  SetInt(s.get(), "DetachK", 2);
  SetInt(s.get(), "DetachD", 2);
  keep.Detach(true);
  drop.Detach(false);
  EXPECT_EQ(keep.Get(), 2);
  EXPECT_EQ(drop.Get(), 1);
}

TEST(PropertyMember, StringsAndChildSets) {
  SetRef s;
  StringMember name(QDGetAtom("Name"), "", s.get());
  char buf[4];
  QDAtom t = 0;
  std::int32_t n = 4;
  EXPECT_EQ(s->GetProp(&t, 0, QDGetAtom("Name"), buf, &n), kOk);
  EXPECT_EQ(n, 0) << "an empty string is a zero-length entry";
  s->SetProp(kTypeString, 0, QDGetAtom("Name"), "Take 2", 6);
  EXPECT_EQ(name.Get(), "Take 2");
  name = "Take 3";
  WideStringMember wide(QDGetAtom("Name"), u"", s.get());
  EXPECT_EQ(wide.Get(), u"") << "a STRING entry is not read as UTF-16";

  PropertyVector panels(QDGetAtom("Panels"));
  panels.push_back(nullptr);  // unbound: nothing happens
  panels.Bind(s.get());
  IPropertySet* child = CreatePropertySet();
  panels.push_back(child);
  panels.push_back(child);
  EXPECT_EQ(panels.Count(), 2);
  auto ref = panels[1];
  EXPECT_EQ(ref->Get(), child);
  child->Release();
}

}  // namespace
