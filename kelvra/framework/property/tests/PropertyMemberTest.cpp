/*
 * Checks that typed members bound to a property set stay in step with it: which side wins at
 * binding, where an assignment goes, and what is left after a detach. The first test runs a table
 * of independent checks; the later ones cover foreign UTF-16 strings and the element cursor of a
 * property vector. Members and direct calls on the set work on the same entries, so a change made
 * on one side is verified from the other. Members are declared after their set and are therefore
 * destroyed before it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PropertySetTestSupport.h"
#include "framework/property/Property.h"

namespace {

using namespace qd::property;
using namespace qd::property::testing;

using IntMember = Property<std::int32_t, kTypeInt32>;

// The name goes into the failure trace. Each check builds its own set, so no row sees another
// row's properties.
struct EdgeCase {
  const char* name;
  std::function<void()> check;
};

// The behaviours owners rely on when they bind, assign, detach and rebind
// their members, one row each.
TEST(PropertyMember, EdgeCases) {
  const std::vector<EdgeCase> cases = {
      {"a set that lacks the atom gets the default and the member attaches",
       [] {
         SetRef s;
         {
           // The inner scope destroys the member while the set lives on, so that the check after
           // it can see whether the entry was unlocked.
           IntMember m(QDGetAtom("Gain"), 5, s.get());
           EXPECT_TRUE(m.Attached());
           std::int32_t v = 0;
           EXPECT_EQ(GetInt(s.get(), "Gain", &v), kOk);
           EXPECT_EQ(v, 5);
           m = 6;  // straight into the set's storage
           EXPECT_EQ(GetInt(s.get(), "Gain", &v), kOk);
           EXPECT_EQ(v, 6);
         }
         EXPECT_EQ(s->CheckUnlocked(-1, QDGetAtom("Gain")), kOk) << "the pin is let go";
       }},
      {"a set that has the atom wins over the default",
       [] {
         SetRef s;
         SetInt(s.get(), "Gain", 6);
         IntMember loaded(QDGetAtom("Gain"), 99, s.get());
         EXPECT_EQ(loaded.Get(), 6);
       }},
      {"a read-only set leaves the member local, and refuses its assignment",
       [] {
         SetRef s;
         SetInt(s.get(), "Fixed", 3);
         // Atom 0 addresses the set as a whole. The value has to be stored first, because a
         // read-only set refuses new ones.
         s->SetReadOnly(0, true);
         IntMember m(QDGetAtom("Fixed"), 0, s.get());
         EXPECT_FALSE(m.Attached());
         EXPECT_EQ(m.Get(), 3);
         m = 4;
         // The member and the set now differ: the member keeps 4 for itself while the set still
         // holds 3.
         EXPECT_EQ(m.Get(), 4);
         std::int32_t v = 0;
         GetInt(s.get(), "Fixed", &v);
         EXPECT_EQ(v, 3);
       }},
      {"an assignment refreshes local members of the same entry only",
       [] {
         SetRef s;
         SetInt(s.get(), "Shared", 1, 0);
         SetInt(s.get(), "Shared", 1, 1);
         // An open enumeration refuses write pins, so these members stay local.
         s->BeginEnum();
         IntMember first(QDGetAtom("Shared"), 0, s.get(), 0);
         IntMember second(QDGetAtom("Shared"), 0, s.get(), 0);
         IntMember otherIndex(QDGetAtom("Shared"), 0, s.get(), 1);
         // Closing the enumeration lets the assignment below reach the set. The members do not
         // attach afterwards, so what they read has to come from a refresh.
         s->EndEnum();
         ASSERT_FALSE(first.Attached());
         first = 7;
         EXPECT_EQ(first.Get(), 7);
         EXPECT_EQ(second.Get(), 7);
         EXPECT_EQ(otherIndex.Get(), 1);
         // A write made directly on the set must reach both local members too, not just one made
         // through a member.
         SetInt(s.get(), "Shared", 8, 0);
         EXPECT_EQ(first.Get(), 8);
         EXPECT_EQ(second.Get(), 8);
       }},
      {"detach keeps the set's latest value only when asked",
       [] {
         SetRef s;
         IntMember keep(QDGetAtom("DetachK"), 1, s.get());
         IntMember drop(QDGetAtom("DetachD"), 1, s.get());
         SetInt(s.get(), "DetachK", 2);
         SetInt(s.get(), "DetachD", 2);
         keep.Detach(true);
         drop.Detach(false);
         EXPECT_EQ(keep.Get(), 2);
         // The dropped member falls back to the 1 it was built with, although the set holds 2.
         EXPECT_EQ(drop.Get(), 1);
         EXPECT_EQ(keep.BoundSet(), nullptr);
       }},
      {"an empty string is a zero-length entry and reads back empty",
       [] {
         SetRef s;
         StringMember name(QDGetAtom("Name"), "", s.get());
         char buf[4];
         QDAtom t = 0;
         // The size works both ways: it passes in the buffer's 4 bytes and comes back as the
         // stored length, here 0.
         std::int32_t n = 4;
         EXPECT_EQ(s->GetProp(&t, 0, QDGetAtom("Name"), buf, &n), kOk);
         EXPECT_EQ(n, 0);
         StringMember again(QDGetAtom("Name"), "default", s.get());
         EXPECT_EQ(again.Get(), "");
         s->SetProp(kTypeString, 0, QDGetAtom("Name"), "Take 2", 6);
         EXPECT_EQ(name.Get(), "Take 2");
         WideStringMember wide(QDGetAtom("Name"), u"", s.get());
         EXPECT_EQ(wide.Get(), u"") << "a STRING entry is not read as UTF-16";
       }},
      {"push_back: unbound does nothing, an absent property starts at 0",
       [] {
         SetRef s;
         PropertyVector panels(QDGetAtom("Panels"));
         IPropertySet* child = CreatePropertySet();
         panels.push_back(child);
         EXPECT_EQ(panels.Count(), 0);
         panels.Bind(s.get());
         panels.push_back(child);
         // The same child may be stored twice; each call adds an entry, so the count is 2.
         panels.push_back(child);
         EXPECT_EQ(panels.Count(), 2);
         EXPECT_EQ(s->GetChildSet(QDGetAtom("Panels"), 0), child);
         EXPECT_EQ(panels[1]->Get(), child);
         child->Release();  // for GetChildSet
         // This gives back the reference from CreatePropertySet; the set keeps its own for the two
         // entries.
         child->Release();
       }},
  };
  for (const auto& c : cases) {
    // Without the row's name a failure would show just a line inside a lambda.
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// A string type of another library, which only converts to and from a view.
class ForeignString {
 public:
  ForeignString() = default;
  ForeignString(const char16_t* data, std::size_t size) : text_(data, size) {}
  operator std::u16string_view() const { return text_; }  // NOLINT(google-explicit-constructor)

 private:
  std::u16string text_;
};

TEST(PropertyMember, ForeignUtf16StringsBehaveAsWideStrings) {
  SetRef s;
  ForeignWideStringMember<ForeignString> foreign(QDGetAtom("Title"), ForeignString(u"Scene", 5), s.get());
  // The entry already exists with the foreign member's default, so this empty default is ignored
  // and "Scene" is read.
  WideStringMember native(QDGetAtom("Title"), u"", s.get());
  EXPECT_EQ(native.Get(), u"Scene");
  native = u"Scène 2";
  EXPECT_EQ(std::u16string_view(foreign.Get()), u"Scène 2");
  foreign = ForeignString(u"", 0);
  EXPECT_EQ(native.Get(), u"");
}

// Panels that can be opened several times get the settings of the previous
// session first, then fresh sets.
TEST(PropertyMember, NextVectorElementReusesStoredChildrenThenAppends) {
  SetRef s;
  PropertyVector monitors(QDGetAtom("FieldMonitors"));
  std::int32_t count = 0;
  EXPECT_EQ(monitors.NextElement(count), nullptr) << "unbound";
  EXPECT_EQ(count, 0);
  monitors.Bind(s.get());

  IPropertySet* stored = CreatePropertySet();
  SetInt(stored, "Zoom", 3);
  monitors.push_back(stored);
  // The set's reference keeps the child alive from here on, which makes the pointer comparison
  // below valid.
  stored->Release();

  IPropertySet* first = monitors.NextElement(count);
  EXPECT_EQ(first, stored);
  std::int32_t zoom = 0;
  GetInt(first, "Zoom", &zoom);
  EXPECT_EQ(zoom, 3);
  // The cursor is 1 and so is the number of stored elements, so a new child is appended and the
  // cursor moves to 2.
  IPropertySet* second = monitors.NextElement(count);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(monitors.Count(), 2);
  IPropertySet* held = s->GetChildSet(QDGetAtom("FieldMonitors"), 1);
  EXPECT_EQ(held, second) << "the vector's set holds the new child";
  // GetChildSet hands out a reference that must be released, whereas the pointers from NextElement
  // are used without a release.
  held->Release();
}

}  // namespace
