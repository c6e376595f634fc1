// Classes created by id, counted start and stop, counted plain objects and
// named lock scopes.
#include <gtest/gtest.h>

#include <thread>

#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/Exception.h"
#include "KWBFoundation/Foundation.h"
#include "KWBFoundation/ObjectPtr.h"

namespace KWB {
namespace {

// A minimal counted object for the factory to create; its tag tells which creator made it. The
// count is a plain integer, enough while one thread uses the object.
class Plain final : public KWBUnknown {
 public:
  explicit Plain(int tag) : tag_(tag) {}
  std::int32_t AddRef() override { return ++count_; }
  std::int32_t Release() override {
    const std::int32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    *object = iid == kIID_KWBUnknown ? this : nullptr;
    if (*object == nullptr) return kResult_NoInterface;
    AddRef();
    return 0;
  }
  int tag() const { return tag_; }

 private:
  // Starts at 0: the InterfaceRef built around a new Plain adds the first reference.
  std::int32_t count_ = 0;
  int tag_;
};

constexpr const char* kClassText = "906e2354-35b8-4988-82dc-5867839c6200";

// Follows one class id from unknown through registered, replaced and failing to removed. The steps
// build on one another, since a registration stays until it is replaced or removed.
TEST(ClassFactory, CreatesRegisteredClassesAndPassesCreatorErrorsOn) {
  const com::GUID id = *com::GUID::FromString(kClassText);
  EXPECT_FALSE(CreateClassInstanceRef(id)) << "nothing registered: an empty reference";

  ASSERT_EQ(ClassFactory::RegisterKWBClass(
                kClassText, "kTestClassID", "Test::Plain",
                [](InterfaceRef<KWBUnknown>& out) { out = InterfaceRef<KWBUnknown>(new Plain(1)); }),
            0);
  EXPECT_TRUE(ClassFactory::IsRegistered(id));
  EXPECT_EQ(ClassFactory::GetClassName(id), "Test::Plain");
  InterfaceRef<KWBUnknown> first = CreateClassInstanceRef(id);
  ASSERT_TRUE(first);
  EXPECT_EQ(static_cast<Plain*>(first.Get())->tag(), 1);

  // A library that starts again registers again; the latest creator serves.
  // Braces and upper case name the same id.
  ASSERT_EQ(ClassFactory::RegisterKWBClass(
                "{906E2354-35B8-4988-82DC-5867839C6200}", "kTestClassID", "Test::Plain",
                [](InterfaceRef<KWBUnknown>& out) { out = InterfaceRef<KWBUnknown>(new Plain(2)); }),
            0);
  EXPECT_EQ(static_cast<Plain*>(CreateClassInstanceRef(id).Get())->tag(), 2);

  // A creator whose object lacks the base interface throws, and the caller
  // hears it with its text.
  ClassFactory::RegisterKWBClass(kClassText, "kTestClassID", "Test::Plain",
                                 [](InterfaceRef<KWBUnknown>& out) {
                                   if (!out) throw InterfaceNotFoundException();
                                 });
  try {
    CreateClassInstanceRef(id);
    // Reached only if the call returned normally; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "The requested interface has not been registered.");
  }

  EXPECT_EQ(ClassFactory::RegisterKWBClass("not a class id", "k", "c", [](InterfaceRef<KWBUnknown>&) {}), -1);
  EXPECT_EQ(ClassFactory::RegisterKWBClass(kClassText, "k", "c", nullptr), -1);
  // True here shows that the refused registration with a null creator did not remove the entry.
  EXPECT_TRUE(ClassFactory::UnregisterKWBClass(id));
  EXPECT_FALSE(CreateClassInstanceRef(id));
}

// Starts and stops are counted: after two starts and one stop the foundation is still up. The test
// needs a process in which no earlier start is outstanding.
TEST(Foundation, StaysUpUntilTheLastUserStops) {
  EXPECT_FALSE(Foundation::IsInitialized());
  Foundation::Terminate();  // unmatched: ignored, and not counted against the next start
  Foundation::Initialize();
  Foundation::Initialize();
  Foundation::Terminate();
  EXPECT_TRUE(Foundation::IsInitialized());
  Foundation::Terminate();
  EXPECT_FALSE(Foundation::IsInitialized());
}

// Adds one to the caller's counter on destruction, so a test sees when and how often it is
// deleted. The counter must outlive the block.
struct Block {
  explicit Block(int* deletions) : deletions(deletions) {}
  ~Block() { ++*deletions; }
  int* deletions;
};

TEST(ObjectPtr, CopiesShareOneObjectThatTheLastDeletes) {
  int deletions = 0;
  {
    ObjectPtr<Block> first(new Block(&deletions));
    ObjectPtr<Block> second = first;
    {
      ObjectPtr<Block> third;
      third = second;
      EXPECT_TRUE(third == first);
    }
    // second still holds the block, so nothing is deleted until the outer scope ends.
    first.Reset();
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(second->deletions, &deletions);
  }
  EXPECT_EQ(deletions, 1);
  ObjectPtr<Block> empty;
  EXPECT_FALSE(empty);
  EXPECT_THROW(empty->deletions, NullInterfaceException);
}

// Nested scopes on one thread enter the same section again, so it has to be recursive. The
// reported name follows the innermost named scope and falls back as scopes close.
TEST(CriticalSection, NamesTheScopeThatHoldsIt) {
  CriticalSection section;
  EXPECT_EQ(section.HeldScope(), nullptr);
  {
    CriticalSection::Lock outer(section, "Pool::AddA");
    EXPECT_STREQ(section.HeldScope(), "Pool::AddA");
    {
      CriticalSection::Lock inner(section, "Pool::AddB");
      EXPECT_STREQ(section.HeldScope(), "Pool::AddB");
      CriticalSection::Lock unnamed(section);
      EXPECT_STREQ(section.HeldScope(), "Pool::AddB");
    }
    EXPECT_STREQ(section.HeldScope(), "Pool::AddA");
    bool taken = true;
    // Tried from a second thread, because the holding thread could enter again and prove nothing.
    // The join completes the write to taken before it is read.
    std::thread([&] { taken = section.TryEnter(); }).join();
    EXPECT_FALSE(taken) << "held by this thread";
  }
  EXPECT_EQ(section.HeldScope(), nullptr);
}

}  // namespace
}  // namespace KWB
