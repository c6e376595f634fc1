#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tapewell/FileManager.h"

namespace {

using YW::FileManager;

// An owner of one open file that answers the manager as told and closes by
// unregistering from inside the request, as the importer's instances do.
struct Owner final : YW::IOpenFileOwner {
  Owner(std::string n, std::vector<std::string>* log) : name(std::move(n)), asked(log) {}
  std::int32_t AddRef() override { return 1; }
  std::int32_t Release() override { return 1; }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::int32_t RequestCloseFile(std::int32_t) override {
    asked->push_back(name);
    if (answer < 0) return answer;
    // Inside the request the manager's lock is not held: its calls work.
    FileManager::UnregisterOpenFile(this);
    open = false;
    return 0;
  }
  void Open() {
    FileManager::RegisterOpenFile(this, u"/media/" + std::u16string(name.begin(), name.end()), 0, 1);
    open = true;
  }

  std::string name;
  std::vector<std::string>* asked;
  std::int32_t answer = 0;
  bool open = false;
};

struct FileManagerTest : ::testing::Test {
  void SetUp() override {
    saved = FileManager::GetMaxOpenFiles();
    FileManager::SetMaxOpenFiles(3);
  }
  void TearDown() override {
    for (Owner* o : {&a, &b, &c, &d, &e}) FileManager::UnregisterOpenFile(o);
    FileManager::SetMaxOpenFiles(saved);
  }
  std::int32_t saved = 0;
  std::vector<std::string> asked;
  Owner a{"a", &asked}, b{"b", &asked}, c{"c", &asked}, d{"d", &asked}, e{"e", &asked};
};

TEST_F(FileManagerTest, TheOwnerUsedLongestAgoClosesAndOneThatSaysNotNowIsAskedLater) {
  a.Open();
  b.Open();
  c.Open();
  FileManager::TouchOpenFile(&a);  // a was used last: b is now the oldest
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(FileManager::GetOpenFileCount(), 3);

  b.answer = -1;
  d.Open();  // one too many: b is asked first, says not now; c is next and closes
  EXPECT_EQ(asked, (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(b.open);
  EXPECT_FALSE(c.open);
  EXPECT_EQ(FileManager::GetOpenFileCount(), 3);

  asked.clear();
  b.answer = 0;
  e.Open();  // b, still the oldest, is asked again and closes now
  EXPECT_EQ(asked, (std::vector<std::string>{"b"}));
  EXPECT_FALSE(b.open);
  EXPECT_TRUE(a.open && d.open && e.open);
  EXPECT_EQ(FileManager::GetOpenFileCount(), 3);
}

TEST_F(FileManagerTest, EveryoneBusyLeavesTheFilesOpenAndClosingByPathAsksOnlyItsOwners) {
  for (Owner* o : {&a, &b, &c}) {
    o->answer = -1;
    o->Open();
  }
  d.Open();
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c"}));  // each once, the newcomer never
  EXPECT_EQ(FileManager::GetOpenFileCount(), 4);

  asked.clear();
  EXPECT_EQ(FileManager::TryToCloseFileWithoutBlocking(u"/media/b"), -1);
  b.answer = 0;
  EXPECT_EQ(FileManager::TryToCloseFileWithoutBlocking(u"/media/b"), 0);
  EXPECT_EQ(asked, (std::vector<std::string>{"b", "b"}));
  EXPECT_EQ(FileManager::TryToCloseFileWithoutBlocking(u"/media/nobody"), 0);
  EXPECT_EQ(FileManager::GetOpenFileCount(), 3);
}

}  // namespace
