/*
 * Exercises the operations that work on a property set as a whole: CopyFrom with its flags, Merge,
 * UpdateFrom and Compare. A test fills small source and destination sets, runs the operation, then
 * reads the outcome back through ValueOf, FindProp or Compare. Two sets that differ only in having
 * a listener check that both ways through CopyFrom agree. The last test runs all four operations
 * from two threads over the same pair of sets.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "PropertySetTestSupport.h"
#include "framework/property/ResultCodes.h"

namespace {

using namespace qd::property;
using namespace qd::property::testing;

// The status from GetInt is dropped: when nothing is read, v keeps -999, a number no test here
// stores, so a gap or missing property can be checked like a value.
std::int32_t ValueOf(IPropertySet* s, const char* name, std::int32_t index = 0) {
  std::int32_t v = -999;
  GetInt(s, name, &v, index);
  return v;
}

TEST(PropertySetOps, CopyFromKeepsOverwritesOrClears) {
  struct Case {
    std::uint32_t flags;
    std::int32_t a;
    bool keepsOwnExtra;
  };
  // A is 1 in the destination and 2 in the source. Plain copy keeps 1, overwriting gives 2, and
  // clearing first gives 2 but also loses OnlyMine. B exists only in the source, so it arrives in
  // all three cases.
  const Case cases[] = {{0, 1, true}, {kCopyOverwrite, 2, true}, {kCopyClearFirst, 2, false}};
  for (const Case& c : cases) {
    SetRef dst, src;
    SetInt(dst.get(), "A", 1);
    SetInt(dst.get(), "OnlyMine", 9);
    SetInt(src.get(), "A", 2);
    SetInt(src.get(), "B", 3);
    EXPECT_EQ(dst->CopyFrom(src.get(), c.flags), kOk);
    EXPECT_EQ(ValueOf(dst.get(), "A"), c.a) << c.flags;
    EXPECT_EQ(ValueOf(dst.get(), "B"), 3) << c.flags;
    // Once OnlyMine is cleared ValueOf gives -999, so the left side is false, matching the third
    // case.
    EXPECT_EQ(ValueOf(dst.get(), "OnlyMine") == 9, c.keepsOwnExtra) << c.flags;
  }
}

// A set that holds nothing and has no listener is filled record by record;
// the result must be the one the general copy gives: the same records and
// slots, gaps and trailing cleared entries dropped alike, default entries not
// copied, values bound to caller storage copied as values.
TEST(PropertySetOps, CopyIntoAnEmptySetEqualsTheGeneralCopy) {
  SetRef src;
  // Slots 0, 1 and 3 are written and 2 is skipped, which makes four slots with one gap.
  SetInt(src.get(), "Many", 1, 0);
  SetInt(src.get(), "Many", 2, 1);
  SetInt(src.get(), "Many", 4, 3);
  SetInt(src.get(), "Cleared", 5, 0);
  SetInt(src.get(), "Cleared", 6, 1);
  // The final false clears slot 1 without erasing it, so an empty entry trails behind the 5.
  src->RemoveProp(QDGetAtom("Cleared"), 1, 1, false);
  // Index -1 addresses the default entry, so this property has a record but no ordinary slots.
  SetInt(src.get(), "OnlyDefault", 7, -1);
  std::int32_t bound = 8;
  src->AssignProp(kTypeInt32, 0, QDGetAtom("Bound"), &bound, 4);
  const std::string text(100, 't');
  src->SetProp(kTypeString, 0, QDGetAtom("Text"), text.data(), 100);

  SetRef fast, general;
  Recorder listener;
  general->Advise(&listener, 0, 0, 2);  // a listener sends it the general way
  ASSERT_EQ(fast->CopyFrom(src.get(), 0), kOk);
  ASSERT_EQ(general->CopyFrom(src.get(), 0), kOk);
  // Locals are destroyed in reverse order, so listener goes before general and must be
  // unregistered by then.
  general->Unadvise(&listener, 0, 2);
  // Changed only after both copies: a copy that had kept the binding to this storage would read 80
  // below instead of 8.
  bound = 80;

  EXPECT_EQ(fast->GetPropCount(), general->GetPropCount());
  // Starts at a value that is not a valid outcome, so the 0 checked next must have been written by
  // Compare.
  std::int32_t order = 9;
  EXPECT_EQ(fast->Compare(general.get(), &order), kOk);
  EXPECT_EQ(order, 0);
  for (const char* name : {"Many", "Cleared", "OnlyDefault", "Bound", "Text"}) {
    std::int32_t fi = 0, fn = 0, gi = 0, gn = 0;
    // FindProp returns 0 for a property that exists and 1 for one that does not; position and slot
    // count must match as well.
    EXPECT_EQ(fast->FindProp(QDGetAtom(name), &fi, &fn), general->FindProp(QDGetAtom(name), &gi, &gn))
        << name;
    EXPECT_EQ(fi, gi) << name;
    EXPECT_EQ(fn, gn) << name;
  }
  std::int32_t n = 0, pi = 0;
  EXPECT_EQ(fast->FindProp(QDGetAtom("Many"), &pi, &n), 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(ValueOf(fast.get(), "Many", 2), -999) << "the gap stays a gap";
  EXPECT_EQ(ValueOf(fast.get(), "Many", 3), 4);
  EXPECT_EQ(ValueOf(fast.get(), "Bound"), 8);
  EXPECT_EQ(fast->FindProp(QDGetAtom("OnlyDefault"), &pi, &n), 1);
  // The copy's values are its own.
  SetInt(fast.get(), "Many", 10, 0);
  EXPECT_EQ(ValueOf(src.get(), "Many"), 1);
  // Its records (built side by side) grow, go and come back as any other.
  EXPECT_EQ(SetInt(fast.get(), "Bound", 11, 6), kOk);
  EXPECT_EQ(ValueOf(fast.get(), "Bound", 6), 11);
  // A count of -1 runs to the last slot. The result 4 includes the gap, and the record goes with
  // its slots.
  EXPECT_EQ(fast->RemoveProp(QDGetAtom("Many"), 0, -1, true), 4);
  EXPECT_EQ(fast->FindProp(QDGetAtom("Many"), &pi, &n), 1);
  EXPECT_EQ(SetInt(fast.get(), "Many", 12, 1), kOk);
  EXPECT_EQ(ValueOf(fast.get(), "Many", 1), 12);
  SetRef again;
  ASSERT_EQ(again->CopyFrom(fast.get(), 0), kOk);
  // Removing Text leaves the set non-empty, so the next copy meets an existing Many and, without
  // the overwrite flag, keeps 12 in slot 1 where the source has 2.
  EXPECT_EQ(again->RemoveProp(QDGetAtom("Text"), 0, -1, true), 1);
  ASSERT_EQ(again->CopyFrom(src.get(), 0), kOk);
  EXPECT_EQ(ValueOf(again.get(), "Many", 1), 12) << "kept: the set was not empty";
}

TEST(PropertySetOps, DeepCopyOwnsItsChildShallowShares) {
  SetRef src;
  IPropertySet* child = CreatePropertySet();
  SetInt(child, "Inner", 1);
  src->SetProp(kTypePropertySet, 0, QDGetAtom("Kid"), &child, kPointerValueSize);
  // src holds its own reference, so child stays valid for the comparisons below.
  child->Release();

  SetRef deep, shallow;
  ASSERT_EQ(deep->CopyFrom(src.get(), kCopyDeep), kOk);
  ASSERT_EQ(shallow->CopyFrom(src.get(), 0), kOk);
  IPropertySet* deepKid = deep->GetChildSet(QDGetAtom("Kid"), 0);
  IPropertySet* shallowKid = shallow->GetChildSet(QDGetAtom("Kid"), 0);
  ASSERT_NE(deepKid, nullptr);
  // The deep copy must be a different object with equal contents; the shallow one is the very same
  // object.
  EXPECT_NE(deepKid, child);
  EXPECT_EQ(shallowKid, child);
  std::int32_t cmp = 9;
  EXPECT_EQ(deepKid->Compare(child, &cmp), kOk);
  EXPECT_EQ(cmp, 0);
  SetInt(deepKid, "Inner", 2);
  EXPECT_EQ(ValueOf(child, "Inner"), 1);
  // GetChildSet hands out a reference that the caller has to give back.
  deepKid->Release();
  shallowKid->Release();
}

TEST(PropertySetOps, MergeInsertsInAtomOrderWithoutNotifying) {
  SetRef dst, src;
  Recorder wide;
  dst->Advise(&wide, 0, 0, 2);
  SetInt(dst.get(), "MergeM", 1);
  SetInt(dst.get(), "MergeM", 7, 2);
  SetInt(src.get(), "MergeZ", 2);
  SetInt(src.get(), "MergeA", 3);
  SetInt(src.get(), "MergeM", 4);
  // Discards what the SetInt calls on dst recorded, so anything found afterwards would come from
  // Merge.
  wide.own.clear();
  EXPECT_EQ(dst->Merge(src.get()), kOk);
  EXPECT_TRUE(wide.own.empty());
  EXPECT_EQ(ValueOf(dst.get(), "MergeA"), 3);
  EXPECT_EQ(ValueOf(dst.get(), "MergeZ"), 2);
  EXPECT_EQ(ValueOf(dst.get(), "MergeM"), 4);
  EXPECT_EQ(ValueOf(dst.get(), "MergeM", 2), 7) << "entries past the source's count are kept";
  QDAtom previous = -1;
  for (std::int32_t p = 0; p < dst->GetPropCount(); ++p) {
    QDAtom atom = 0;
    dst->GetPropAt(p, &atom, nullptr);
    // Strictly greater, so a second record for the same atom would fail too.
    EXPECT_GT(atom, previous);
    previous = atom;
  }
  dst->Unadvise(&wide, 0, 2);
}

TEST(PropertySetOps, UpdateFromRefreshesOnlyWhatFits) {
  SetRef dst, src;
  SetInt(dst.get(), "U1", 1);
  dst->SetProp(kTypeString, 0, QDGetAtom("U2"), "abc", 3);
  std::int64_t big = 5;
  dst->SetProp(kTypeInt64, 0, QDGetAtom("U3"), &big, 8);
  SetInt(src.get(), "U1", 10);
  src->SetProp(kTypeString, 0, QDGetAtom("U2"), "abcdef", 6);  // longer: stays
  SetInt(src.get(), "U3", 10);                                 // other type: stays
  SetInt(src.get(), "U4", 10);                                 // not here: not added
  EXPECT_EQ(dst->UpdateFrom(src.get(), 1), kOk);
  EXPECT_EQ(ValueOf(dst.get(), "U1"), 10);
  char text[8] = {};
  QDAtom t = 0;
  // Goes in as the buffer's capacity and comes back as the value's length, 3 when the old text was
  // kept.
  std::int32_t n = 8;
  dst->GetProp(&t, 0, QDGetAtom("U2"), text, &n);
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(n)), "abc");
  std::int32_t pi = 0, cnt = 0;
  EXPECT_EQ(dst->FindProp(QDGetAtom("U4"), &pi, &cnt), 1);
}

TEST(PropertySetOps, CompareOrdersByAtomTypeAndBytes) {
  SetRef a, b;
  std::int32_t r = 7;
  // A null set compares like an empty one: 0 while a is empty, 1 as soon as it holds C1.
  EXPECT_EQ(a->Compare(nullptr, &r), kOk);
  EXPECT_EQ(r, 0);
  SetInt(a.get(), "C1", 1);
  EXPECT_EQ(a->Compare(nullptr, &r), kOk);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(a->Compare(a.get(), &r), kOk);
  EXPECT_EQ(r, 0);
  SetInt(b.get(), "C1", 1);
  EXPECT_EQ(a->Compare(b.get(), &r), kOk);
  EXPECT_EQ(r, 0);
  SetInt(a.get(), "C9", 1);  // a greater atom
  EXPECT_EQ(a->Compare(b.get(), &r), kOk);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(b->Compare(a.get(), &r), kOk);
  EXPECT_EQ(r, -1);
  // Both sets now have the same atoms and types, so the bytes decide: 1 in a against 2 in b gives
  // -1.
  SetInt(b.get(), "C9", 2);
  EXPECT_EQ(a->Compare(b.get(), &r), kOk);
  EXPECT_EQ(r, -1);
}

// Two threads merging and copying the same two sets in opposite directions
// must both finish.
TEST(PropertySetOps, OppositeOrderMergesDoNotDeadlock) {
  SetRef a, b;
  for (int i = 0; i < 20; ++i) {
    SetInt(a.get(), ("OA" + std::to_string(i)).c_str(), i);
    SetInt(b.get(), ("OB" + std::to_string(i)).c_str(), i);
  }
  auto run = [](IPropertySet* to, IPropertySet* from) {
    for (int i = 0; i < 2000; ++i) {
      to->Merge(from);
      to->CopyFrom(from, kCopyOverwrite);
      std::int32_t r;
      to->Compare(from, &r);
      to->UpdateFrom(from, 2);
    }
  };
  // The explicit policy forces a real thread; a deferred task would not start until waited on, and
  // wait_for would never report ready.
  auto one = std::async(std::launch::async, run, a.get(), b.get());
  auto two = std::async(std::launch::async, run, b.get(), a.get());
  ASSERT_EQ(one.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_EQ(two.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  std::int32_t r = 9;
  // The names are disjoint and their values never change, so whatever the interleaving both sets
  // end with the same 40 properties.
  EXPECT_EQ(a->Compare(b.get(), &r), kOk);
  EXPECT_EQ(r, 0);
}

}  // namespace
