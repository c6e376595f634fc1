/*
 * Checks one property set as its callers see it: slots, gaps and default entries, stored values
 * and child sets, listeners, read-only state, enumeration, pins and property locks. Tests drive
 * the set through its interface and compare exact status codes and values. Listener tests let
 * several Recorders write into one shared log, so the order between listeners can be checked as
 * well as what each heard. A pin is taken with GetPropPointer and returned with
 * ReleasePropPointer, while a property lock is an object that its holder releases; a table of
 * operations shows what each of these refuses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "PropertySetTestSupport.h"
#include "framework/property/IPropertyLock.h"
#include "framework/property/PropertySet.h"
#include "framework/property/ResultCodes.h"

namespace {

using namespace qd::property;
using namespace qd::property::testing;

TEST(PropertySet, GapsAndTheDefaultEntry) {
  SetRef s;
  ASSERT_NE(s.get(), nullptr);
  // Writing slot 5 first creates six slots, 0 to 5, of which 0 to 4 are gaps.
  EXPECT_EQ(SetInt(s.get(), "Gappy", 55, 5), kOk);
  std::int32_t count = 0, size = 4;
  EXPECT_EQ(s->GetProp(nullptr, 0, QDGetAtom("Gappy"), &count, &size), kOk);
  EXPECT_EQ(count, 6);
  std::int32_t v = 0;
  // Without a default entry, a gap inside the slots and an index past their end fail with
  // different codes.
  EXPECT_EQ(GetInt(s.get(), "Gappy", &v, 2), kErrNoValue);
  EXPECT_EQ(GetInt(s.get(), "Gappy", &v, 9), kErrIndexOutOfRange);
  // Index -1 stores the default entry. From here both the gap at 2 and index 9 past the end read
  // 7, while slot 5 still answers with its own 55.
  EXPECT_EQ(SetInt(s.get(), "Gappy", 7, -1), kOk);
  EXPECT_EQ(GetInt(s.get(), "Gappy", &v, 2), kOk);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(GetInt(s.get(), "Gappy", &v, 9), kOk);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(GetInt(s.get(), "Gappy", &v, 5), kOk);
  EXPECT_EQ(v, 55);
}

TEST(PropertySet, EntryIndicesOutsideTheAcceptedRangeAreRefused) {
  SetRef s;
  const std::int32_t kBadArgument = static_cast<std::int32_t>(0x80070057u);
  // -1 is taken by the default entry, so -2 is the first index too low.
  EXPECT_EQ(SetInt(s.get(), "Idx", 1, -2), kBadArgument);
  EXPECT_EQ(SetInt(s.get(), "Idx", 1, std::numeric_limits<std::int32_t>::min()), kBadArgument);
  // A slot count is the highest index plus one, which for this index no longer fits in 32 signed
  // bits.
  EXPECT_EQ(SetInt(s.get(), "Idx", 1, 0x7fffffff), kBadArgument);
  std::int32_t storage = 0;
  // AssignProp has to apply a limit too, and 1 << 30 is already beyond it.
  EXPECT_EQ(s->AssignProp(kTypeInt32, 1 << 30, QDGetAtom("Idx"), &storage, 4), kBadArgument);
  std::int32_t pi = 0, n = 0;
  EXPECT_EQ(s->FindProp(QDGetAtom("Idx"), &pi, &n), 1) << "nothing was created";
}

TEST(PropertySet, ValuesInlineInABlockAndChildSets) {
  SetRef s;
  std::string big(100, 'x');
  QDAtom a = QDGetAtom("Text");
  EXPECT_EQ(s->SetProp(kTypeString, 0, a, big.data(), 100), kOk);
  // Five bytes replace a hundred; the length read back must be the new one, with no tail of the
  // old text.
  EXPECT_EQ(s->SetProp(kTypeString, 0, a, "short", 5), kOk);
  char buf[200] = {};
  QDAtom t = 0;
  std::int32_t n = sizeof buf;
  EXPECT_EQ(s->GetProp(&t, 0, a, buf, &n), kOk);
  EXPECT_EQ(t, kTypeString);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "short");

  IPropertySet* child = CreatePropertySet();
  SetInt(child, "Inner", 3);
  // The value is the pointer itself, so its address is passed together with the size of a pointer.
  EXPECT_EQ(s->SetProp(kTypePropertySet, 0, QDGetAtom("Kid"), &child, kPointerValueSize), kOk);
  child->Release();  // the parent holds its own reference now
  IPropertySet* got = s->GetChildSet(QDGetAtom("Kid"), 0);
  // The same object comes back, not a copy, with a reference for the caller to release.
  ASSERT_EQ(got, child);
  std::int32_t v = 0;
  EXPECT_EQ(GetInt(got, "Inner", &v), kOk);
  EXPECT_EQ(v, 3);
  got->Release();
}

// A property keeps its first entry inside its record: the address a pin hands
// out stays put while the property grows, erasing moves the later values
// down, and an entry let go of (erased, cleared, the default's) is taken
// again by the next value.
TEST(PropertySet, EntriesKeepTheirPlaceThroughGrowthEraseAndReuse) {
  SetRef s;
  const QDAtom a = QDGetAtom("Slots");
  // Lists the slots as GetInt reads them: a slot that cannot be read shows as -99, a gap shows the
  // default if there is one, and a property that is not there gives an empty list.
  auto values = [&] {
    std::vector<std::int32_t> out;
    std::int32_t count = 0, size = 4;
    if (s->GetProp(nullptr, 0, a, &count, &size) != kOk) return out;
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t v = -99;
      GetInt(s.get(), "Slots", &v, i);
      out.push_back(v);
    }
    return out;
  };
  for (std::int32_t i = 0; i < 4; ++i) ASSERT_EQ(SetInt(s.get(), "Slots", 10 + i, i), kOk);
  void* pinned = nullptr;
  QDAtom type = 0;
  std::int32_t size = 0;
  // Pins slot 0 while there are four slots; the loop that follows grows the property to forty, and
  // the address must not move.
  ASSERT_EQ(s->GetPropPointer(kAccessWrite, &type, 0, a, &pinned, &size), kOk);
  for (std::int32_t i = 4; i < 40; ++i) ASSERT_EQ(SetInt(s.get(), "Slots", 10 + i, i), kOk);
  void* again = nullptr;
  ASSERT_EQ(s->GetPropPointer(kAccessWrite, &type, 0, a, &again, &size), kOk);
  EXPECT_EQ(again, pinned);
  std::int32_t first = 0;
  std::memcpy(&first, pinned, 4);
  EXPECT_EQ(first, 10);
  // Two GetPropPointer calls made two pins, so two releases are needed. With one left, the
  // RemoveProp calls below would be refused.
  s->ReleasePropPointer(0, a);
  s->ReleasePropPointer(0, a);

  // Slots hold 10 to 49. Erasing the first two leaves 38 and moves 12 down into slot 0.
  EXPECT_EQ(s->RemoveProp(a, 0, 1, true), 2);
  EXPECT_EQ(values().size(), 38u);
  EXPECT_EQ(values()[0], 12);
  // Slots 1 to 36 now hold 13 to 48, so only 12 and 49 remain.
  EXPECT_EQ(s->RemoveProp(a, 1, 36, true), 36);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{12, 49}));
  // Slot 0 now holds a heap entry; the embedded one is free and is taken by
  // the default entry.
  ASSERT_EQ(SetInt(s.get(), "Slots", 7, -1), kOk);
  // Writing slot 4 after two slots leaves 2 and 3 as gaps, and those read the default 7.
  ASSERT_EQ(SetInt(s.get(), "Slots", 5, 4), kOk);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{12, 49, 7, 7, 5}));
  // The count of 5 includes the two gaps. The default entry is not in the range and stays.
  EXPECT_EQ(s->RemoveProp(a, 0, -1, false), 5);
  // Cleared entries stay as empty values; the gaps read the default.
  EXPECT_EQ(values(), (std::vector<std::int32_t>{-99, -99, 7, 7, -99}));
  ASSERT_EQ(SetInt(s.get(), "Slots", 1, 0), kOk);
  // Clear takes the default entry along: after slot 2 is written, the gaps at 0 and 1 read -99
  // rather than 7.
  EXPECT_EQ(s->Clear(), kOk);
  ASSERT_EQ(SetInt(s.get(), "Slots", 3, 2), kOk);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{-99, -99, 3}));

  // A record made by its default entry first, then erased whole and made
  // again.
  const QDAtom b = QDGetAtom("SlotsDefaultFirst");
  ASSERT_EQ(SetInt(s.get(), "SlotsDefaultFirst", 8, -1), kOk);
  ASSERT_EQ(SetInt(s.get(), "SlotsDefaultFirst", 9, 0), kOk);
  std::int32_t v = 0;
  // Only slot 0 is counted. The default entry is not, yet it does not keep the record alive.
  EXPECT_EQ(s->RemoveProp(b, 0, -1, true), 1);
  std::int32_t pi = 0, n = 0;
  ASSERT_EQ(s->FindProp(b, &pi, &n), 1) << "the record went with its last entry";
  ASSERT_EQ(SetInt(s.get(), "SlotsDefaultFirst", 4, 0), kOk);
  EXPECT_EQ(GetInt(s.get(), "SlotsDefaultFirst", &v, 0), kOk);
  EXPECT_EQ(v, 4);
}

TEST(PropertySet, NotificationOrderAndSelfRemovingListener) {
  SetRef s;
  std::vector<std::string> log;
  Recorder prop("p:"), wide("s:");
  // One log for both listeners is what makes their relative order visible; the prefixes tell them
  // apart.
  prop.sink = wide.sink = &log;
  QDAtom a = QDGetAtom("Volume");
  // Atom 0 with 2 listens to the whole set, while an atom with 4 listens to that one property.
  // Unadvise has to be given the same pair.
  ASSERT_EQ(s->Advise(&wide, 0, 0, 2), kOk);
  ASSERT_EQ(s->Advise(&prop, 0, a, 4), kOk);
  // The first write creates the property and so reports added and then changed; the second reports
  // changed alone. With two listeners that makes six entries.
  SetInt(s.get(), "Volume", 1);
  SetInt(s.get(), "Volume", 2);
  // Added goes to everyone before Changed; property listeners come first.
  EXPECT_EQ(log,
            (std::vector<std::string>{"p:added:Volume:0", "s:added:Volume:0", "p:changed:Volume:0",
                                      "s:changed:Volume:0", "p:changed:Volume:0", "s:changed:Volume:0"}));

  // A listener that removes itself while being notified: later listeners
  // still hear this change, and it hears nothing afterwards.
  struct Quitter : Recorder {
    IPropertySet* set = nullptr;
    void OnPropertyChanged(IPropertySet* s, QDAtom at, std::int32_t i, std::uint32_t c) override {
      Recorder::OnPropertyChanged(s, at, i, c);
      // Calls back into the set from inside its own notification, so the list of listeners changes
      // while a change is still being told.
      set->Unadvise(this, at, 4);
    }
  } quitter;
  quitter.set = s.get();
  quitter.sink = &log;
  // Registered after prop, so it is told after it, but still ahead of the listener on the whole
  // set. Its entries carry no prefix.
  ASSERT_EQ(s->Advise(&quitter, 0, a, 4), kOk);
  log.clear();
  SetInt(s.get(), "Volume", 3);
  SetInt(s.get(), "Volume", 4);
  // Three entries for the value 3 and two for the value 4, since the quitter left during the
  // first.
  EXPECT_EQ(log, (std::vector<std::string>{"p:changed:Volume:0", "changed:Volume:0", "s:changed:Volume:0",
                                           "p:changed:Volume:0", "s:changed:Volume:0"}));
  s->Unadvise(&prop, a, 4);
  s->Unadvise(&wide, 0, 2);
}

// Every listener registered when a change is told hears it, however few or
// many there are, even when the first one removes all the others.
TEST(PropertySet, AChangeReachesEveryListenerRegisteredWhenItIsTold) {
  // The count includes the remover, so there are 2 others in one round and 11 in the next.
  for (const std::size_t count : {std::size_t{3}, std::size_t{12}}) {
    SetRef s;
    const QDAtom a = QDGetAtom("Crowd");
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Recorder>> others;
    struct Remover : Recorder {
      IPropertySet* set = nullptr;
      std::vector<std::unique_ptr<Recorder>>* others = nullptr;
      // Off during the first write, which would otherwise remove the others before the change
      // under test.
      bool armed = false;
      void OnPropertyChanged(IPropertySet* s, QDAtom at, std::int32_t i, std::uint32_t c) override {
        Recorder::OnPropertyChanged(s, at, i, c);
        if (armed)
          for (const auto& other : *others) set->Unadvise(other.get(), at, 4);
      }
    } remover;
    remover.set = s.get();
    remover.others = &others;
    remover.sink = &log;
    // Registered first so that it is told first, while all the others are still waiting for their
    // turn.
    ASSERT_EQ(s->Advise(&remover, 0, a, 4), kOk);
    for (std::size_t i = 1; i < count; ++i) {
      others.push_back(std::make_unique<Recorder>("o:"));
      others.back()->sink = &log;
      ASSERT_EQ(s->Advise(others.back().get(), 0, a, 4), kOk);
    }
    SetInt(s.get(), "Crowd", 1);
    log.clear();
    remover.armed = true;
    SetInt(s.get(), "Crowd", 2);
    // One entry for each listener: the removals made during this change take effect only from the
    // next one.
    EXPECT_EQ(log.size(), count) << count;
    log.clear();
    SetInt(s.get(), "Crowd", 3);
    EXPECT_EQ(log, std::vector<std::string>{"changed:Crowd:0"}) << count;
    s->Unadvise(&remover, a, 4);
  }
}

TEST(PropertySet, RegistrationsHoldReferencesAndUnknownUnadviseChangesNothing) {
  // A bare pointer instead of a SetRef, so that every reference counted below is taken in plain
  // sight.
  IPropertySet* s = CreatePropertySet();
  Recorder r;
  EXPECT_EQ(s->Advise(&r, 0, QDGetAtom("X"), 4), kOk);
  // One reference from creation, one held by the registration and one from this call.
  EXPECT_EQ(s->AddRef(), 3u);
  EXPECT_EQ(s->Release(), 2u);
  Recorder stranger;
  // Succeeds although nothing was registered, and must not drop a reference that belongs to r.
  EXPECT_EQ(s->Unadvise(&stranger, QDGetAtom("X"), 4), kOk);
  EXPECT_EQ(s->AddRef(), 3u);
  s->Release();
  // A refused registration must not take a reference either, or the last Release would not reach
  // 0.
  EXPECT_EQ(s->Advise(&r, 0, -5, 4), kErrInvalidAtom);
  EXPECT_EQ(s->Unadvise(&r, QDGetAtom("X"), 4), kOk);
  EXPECT_EQ(s->Release(), 0u);
}

TEST(PropertySet, ReadOnlySetRefusesWithoutCreating) {
  SetRef s;
  // Atom 0 marks the whole set; a specific atom marks just that property.
  s->SetReadOnly(0, true);
  EXPECT_EQ(SetInt(s.get(), "Never", 1), kErrReadOnly);
  // The refusal has to come before a record is made for the name.
  EXPECT_EQ(s->GetPropCount(), 0);
  s->SetReadOnly(0, false);
  // A property can be made read-only before it has any value, and its first write is then refused.
  s->SetReadOnly(QDGetAtom("Fixed"), true);
  EXPECT_EQ(SetInt(s.get(), "Fixed", 1), kErrReadOnly);
}

TEST(PropertySet, RemovePropDeletesTheRecordWithOneNotification) {
  SetRef s;
  Recorder wide;
  s->Advise(&wide, 0, 0, 2);
  SetInt(s.get(), "Gone", 1, 0);
  SetInt(s.get(), "Gone", 2, 1);
  // Drops what the two writes recorded, leaving only what RemoveProp sends.
  wide.own.clear();
  EXPECT_EQ(s->RemoveProp(QDGetAtom("Gone"), 0, -1, true), 2);
  // Two slots go, but since the whole record is deleted there is a single notice, with index 0.
  EXPECT_EQ(wide.own, std::vector<std::string>{"removed:Gone:0"});
  std::int32_t pi = 0, n = 0;
  EXPECT_EQ(s->FindProp(QDGetAtom("Gone"), &pi, &n), 1);
  // The property is gone by now, so a start of 3 lies outside it. Starting at 0 on a property that
  // never existed is no error and removes 0 slots.
  EXPECT_EQ(s->RemoveProp(QDGetAtom("Gone"), 3, 1, true), kErrInvalidRange);
  EXPECT_EQ(s->RemoveProp(QDGetAtom("NeverThere"), 0, -1, true), 0);
  // Clearing without erasing keeps the slots.
  SetInt(s.get(), "Kept", 1, 0);
  SetInt(s.get(), "Kept", 2, 1);
  EXPECT_EQ(s->RemoveProp(QDGetAtom("Kept"), 0, -1, false), 2);
  EXPECT_EQ(s->FindProp(QDGetAtom("Kept"), &pi, &n), 0);
  EXPECT_EQ(n, 2);
  s->Unadvise(&wide, 0, 2);
}

TEST(PropertySet, EnumerationAndWideStrings) {
  SetRef s;
  EXPECT_EQ(s->EndEnum(), kErrTooManyEndEnum);
  const char16_t text[] = u"abcdefgh";
  // The size is in bytes: eight characters of two bytes each, without the terminator.
  s->SetProp(kTypeWcString, 0, QDGetAtom("Title"), text, 16);
  char16_t out[5] = {};
  // Ten bytes hold five characters and one is needed for the terminator, so the text is cut to
  // four. The result counts characters, not bytes.
  EXPECT_EQ(s->GetWideString(QDGetAtom("Title"), out, 10), 4);
  EXPECT_EQ(std::u16string(out), u"abcd");
  s->SetProp(kTypeString, 0, QDGetAtom("Narrow"), "hi", 2);
  // A narrow string is widened on the way out, so both kinds can be read through this call.
  EXPECT_EQ(s->GetWideString(QDGetAtom("Narrow"), out, 10), 2);
  EXPECT_EQ(std::u16string(out), u"hi");
  EXPECT_EQ(s->GetWideString(QDGetAtom("Missing"), out, 10), 0);

  SetInt(s.get(), "B", 1);
  SetInt(s.get(), "A", 1);
  EXPECT_EQ(s->BeginEnum(), kOk);
  QDAtom previous = -1;
  for (std::int32_t p = 0; p < s->GetPropCount(); ++p) {
    QDAtom atom = 0;
    std::int32_t n = 0;
    EXPECT_EQ(s->GetPropInfo(p, &n, &atom), kOk);
    EXPECT_GT(atom, previous) << "properties are sorted by atom";
    previous = atom;
  }
  PropertySetState st;
  s->GetState(&st);
  // Read between BeginEnum and EndEnum. The mask looks at one bit, so the others may have any
  // value.
  EXPECT_EQ(st.stateBits & 2u, 2u);
  EXPECT_EQ(s->EndEnum(), kOk);
}

// Each operation against a property that is pinned, held by a property lock
// or read-only.
TEST(PropertySet, OperationsAgainstPinnedLockedAndReadOnlyProperties) {
  enum Condition { kPinned, kLockedShared, kReadOnly };
  struct Case {
    const char* op;
    std::int32_t pinned, locked, readOnly;
  };
  // A pin allows a rewrite of the same type and size, since the address handed out stays good, but
  // refuses whatever would replace, remove or rebind the value. A shared lock refuses all changes
  // and still allows reading. Read-only stops writes but not removal: the 1 for RemoveProp is the
  // number of slots removed, not an error.
  const Case cases[] = {
      // op                      pinned        locked (shared)      read-only
      {"SetProp same type", kOk, kErrLocked, kErrReadOnly},
      {"SetProp other size", kErrLocked, kErrLocked, kErrReadOnly},
      {"GetProp", kOk, kOk, kOk},
      {"RemoveProp", kErrLocked, kErrLocked, 1},
      {"Clear", kErrLocked, kErrLocked, kOk},
      {"GetPropPointer write", kOk, kErrLockNotAvailable, kErrReadOnly},
      {"AssignProp existing", kErrLocked, kErrLocked, kErrReadOnly},
      {"CheckUnlocked", kErrLocked, kErrLocked, kOk},
  };
  for (const Case& c : cases) {
    for (Condition cond : {kPinned, kLockedShared, kReadOnly}) {
      // A new set for each pairing, because some operations remove the value and the holds must
      // not carry over.
      SetRef s;
      QDAtom a = QDGetAtom("Subject");
      SetInt(s.get(), "Subject", 10);
      IPropertyLock* hold = nullptr;
      void* p = nullptr;
      if (cond == kPinned) {
        ASSERT_EQ(s->GetPropPointer(0, nullptr, 0, a, &p, nullptr), kOk);
      } else if (cond == kLockedShared) {
        // Index -1 with null outputs takes the lock alone, without asking for a pointer to a
        // value.
        ASSERT_EQ(s->LockProp(0, &hold, nullptr, -1, a, nullptr, nullptr), kOk);
      } else {
        s->SetReadOnly(a, true);
      }

      std::int32_t r = 0;
      std::int32_t v = 11;
      std::int64_t wide = 12;
      const std::string op = c.op;
      if (op == "SetProp same type") r = s->SetProp(kTypeInt32, 0, a, &v, 4);
      if (op == "SetProp other size") r = s->SetProp(kTypeInt64, 0, a, &wide, 8);
      if (op == "GetProp") r = GetInt(s.get(), "Subject", &v);
      if (op == "RemoveProp") r = s->RemoveProp(a, 0, -1, true);
      if (op == "Clear") r = s->Clear();
      if (op == "GetPropPointer write") {
        void* q = nullptr;
        r = s->GetPropPointer(kAccessWrite, nullptr, 0, a, &q, nullptr);
        // Returns only the pin taken here, so the one from the pinned condition is still there to
        // be counted below.
        if (r == kOk) s->ReleasePropPointer(0, a);
      }
      if (op == "AssignProp existing") r = s->AssignProp(kTypeInt32, 0, a, &v, 4);
      if (op == "CheckUnlocked") r = s->CheckUnlocked(0, 0);
      const std::int32_t want = cond == kPinned ? c.pinned : cond == kLockedShared ? c.locked : c.readOnly;
      EXPECT_EQ(r, want) << c.op << " under condition " << cond;

      if (cond == kPinned) {
        // Exactly one pin must be left: the first release succeeds and the second finds none,
        // which shows that the operation neither lost nor added one.
        EXPECT_EQ(s->ReleasePropPointer(0, a), kOk);
        EXPECT_EQ(s->ReleasePropPointer(0, a), kErrNotPinned);
      }
      if (hold != nullptr) hold->Release();
    }
  }
}

TEST(PropertyLock, SharedHoldsBlockExclusiveUntilReleased) {
  SetRef s;
  QDAtom a = QDGetAtom("Locked");
  QDAtom other = QDGetAtom("Free");
  SetInt(s.get(), "Locked", 1);
  SetInt(s.get(), "Free", 1);
  IPropertyLock* h1 = nullptr;
  IPropertyLock* h2 = nullptr;
  ASSERT_EQ(s->LockProp(0, &h1, nullptr, -1, a, nullptr, nullptr), kOk);
  // Shared holds coexist, each with its own object to release.
  ASSERT_EQ(s->LockProp(0, &h2, nullptr, -1, a, nullptr, nullptr), kOk);
  std::uint32_t state = 9;
  h1->GetLockState(&state);
  EXPECT_EQ(state, kLockShared);
  IPropertyLock* h3 = nullptr;
  // Without kAccessNoWait this call would wait for the shared holds, which this same thread has
  // yet to release.
  EXPECT_EQ(s->LockProp(kAccessWrite | kAccessNoWait, &h3, nullptr, -1, a, nullptr, nullptr),
            kErrLockNotAvailable);
  h1->Release();
  // One of the two shared holds is left, and one is enough to keep an exclusive lock out.
  EXPECT_EQ(s->LockProp(kAccessWrite | kAccessNoWait, &h3, nullptr, -1, a, nullptr, nullptr),
            kErrLockNotAvailable);
  h2->Release();
  QDAtom t = 0;
  void* p = nullptr;
  std::int32_t size = 0;
  // With index 0 and output pointers the call gives the lock and also the type, address and size
  // of that slot.
  ASSERT_EQ(s->LockProp(kAccessWrite | kAccessNoWait, &h3, &t, 0, a, &p, &size), kOk);
  EXPECT_EQ(t, kTypeInt32);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(*static_cast<std::int32_t*>(p), 1);
  h3->GetLockState(&state);
  EXPECT_EQ(state, kLockExclusive);
  std::int32_t v = 0;
  // An exclusive lock refuses even reads made through the set, and does so on the holder's own
  // thread; the holder reads through the pointer it was given.
  EXPECT_EQ(GetInt(s.get(), "Locked", &v), kErrLocked);
  EXPECT_EQ(SetInt(s.get(), "Locked", 2), kErrLocked);
  // The lock covers a single property, so its neighbours stay writable.
  EXPECT_EQ(SetInt(s.get(), "Free", 2), kOk);
  IPropertySet* viaLock = nullptr;
  // The lock object answers for the set's interface with the set itself, adding a reference that
  // is released below.
  EXPECT_EQ(h3->QueryInterface(kIID_IPropertySet, reinterpret_cast<void**>(&viaLock)), com::S_OK);
  EXPECT_EQ(viaLock, s.get());
  viaLock->Release();
  h3->Release();
  h3->GetLockState(&state);  // the record still holds the object
  EXPECT_EQ(state, kLockFree);
  EXPECT_EQ(SetInt(s.get(), "Locked", 2), kOk);
  (void)other;
}

// A caller waiting for a property lock does not hold the set's lock, so the
// holder can keep using the set and then give the lock back.
TEST(PropertyLock, WaitingForAPropertyLockDoesNotBlockTheSet) {
  SetRef s;
  QDAtom a = QDGetAtom("Contended");
  SetInt(s.get(), "Contended", 1);
  IPropertyLock* mine = nullptr;
  ASSERT_EQ(s->LockProp(kAccessWrite, &mine, nullptr, -1, a, nullptr, nullptr), kOk);
  std::atomic<bool> acquired{false};
  auto waiter = std::async(std::launch::async, [&] {
    IPropertyLock* theirs = nullptr;
    // No kAccessNoWait here, so the call blocks until the main thread releases its lock.
    const std::int32_t r = s->LockProp(kAccessWrite, &theirs, nullptr, -1, a, nullptr, nullptr);
    acquired = true;
    if (theirs != nullptr) theirs->Release();
    return r;
  });
  // Gives the waiter time to reach its wait. If it is slower the next check still holds, since the
  // lock cannot be had before it is released.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired.load());
  // These need the set's lock while the other thread waits.
  EXPECT_EQ(SetInt(s.get(), "Elsewhere", 5), kOk);
  // Refused at once instead of waiting, even though this thread is the one holding the lock.
  EXPECT_EQ(s->RemoveProp(a, 0, -1, true), kErrLocked);
  // Lets the waiter through; it then takes the lock, releases it and returns kOk.
  mine->Release();
  // The time limit turns a wake-up that never comes into a failed check at this point.
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), kOk);
}

}  // namespace
