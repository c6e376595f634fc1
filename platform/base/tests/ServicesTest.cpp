/*
 * Tests the UI queue, the executors, the path helpers and the resource table. The UiQueue tests
 * share the process-wide queue, so each drains it first to start from empty. One executor test
 * runs work by hand, the other on pool threads. The folder tests change the process environment
 * through EnvGuard, which puts it back when the test ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "base/ManualExecutor.h"
#include "base/Paths.h"
#include "base/ResourceTable.h"
#include "base/ThreadPoolExecutor.h"
#include "base/UiQueue.h"

namespace {

TEST(UiQueueTest, PostedWorkRunsInOrderOnTheDrainingThread) {
  base::UiQueue& queue = base::UiQueue::Get();
  queue.Drain();
  std::vector<int> order;
  std::thread poster([&] {
    queue.Post([&] { order.push_back(1); });
    queue.Post([&] {
      order.push_back(2);
      queue.Post([&] { order.push_back(3); });  // runs on the next drain
    });
  });
  poster.join();
  EXPECT_EQ(queue.Drain(), 2u);
  EXPECT_TRUE(queue.IsUiThread());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // The third task is queued already, so a time-out of zero is enough.
  EXPECT_EQ(queue.WaitAndDrain(std::chrono::milliseconds(0)), 1u);
  EXPECT_EQ(order.back(), 3);
  bool otherIsUi = true;
  std::thread([&] { otherIsUi = queue.IsUiThread(); }).join();
  EXPECT_FALSE(otherIsUi);
}

TEST(UiQueueTest, WakeHookRunsOnEveryPostAndANestedDrainKeepsTheOrder) {
  base::UiQueue& queue = base::UiQueue::Get();
  queue.Drain();
  std::atomic<int> wakes{0};
  std::vector<int> order;
  queue.Post([&] {
    order.push_back(1);
    queue.Drain();  // a modal loop inside a task drains the tasks queued after it
    order.push_back(10);
  });
  queue.Post([&] { order.push_back(2); });
  queue.SetWakeHook([&] { ++wakes; });  // tasks already queued: woken at once
  EXPECT_EQ(wakes, 1);
  std::thread([&] { queue.Post([&] { order.push_back(3); }); }).join();
  EXPECT_EQ(wakes, 2);
  queue.Drain();
  // The outer drain starts with a limit of 3 and takes the first task; the inner drain runs tasks
  // 2 and 3, then 10 is added, and the outer drain finds the queue empty.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 10}));
  // The hook refers to a local counter, so it must be off the process-wide queue before this test
  // returns.
  queue.SetWakeHook({});
  queue.Post([] {});
  EXPECT_EQ(wakes, 2);
  queue.Drain();
}

TEST(ExecutorTest, ManualModeRunsOnlyWhenTold) {
  base::ScopedManualExecutor manual;
  int ran = 0;
  base::SharedExecutor().Post([&] {
    ++ran;
    base::SharedExecutor().Post([&] { ++ran; });
  });
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(manual.Pending(), 1u);
  // RunAll also runs the task that the first one posts, hence two from one pending.
  EXPECT_EQ(manual.RunAll(), 2u);
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(manual.RunOne());
}

TEST(ExecutorTest, PoolRunsEverythingBeforeItIsDestroyed) {
  std::atomic<int> ran{0};
  {
    base::ThreadPoolExecutor pool(3);
    for (int i = 0; i < 100; ++i) pool.Post([&] { ++ran; });
  }
  // The pool's destructor has joined its workers, so the count is final here.
  EXPECT_EQ(ran, 100);
}

TEST(PathsTest, StoredPathsAcceptBothSeparators) {
  struct Case {
    const char* stored;
    const char* posix;
    const char* file;
    const char* folder;
  };
  // The posix column turns backslashes into slashes and drops the long-path prefix, while the
  // folder column keeps both as stored. A file at the root has the folder "/", a bare name has
  // none.
  const Case cases[] = {
      {"C:\\Shoots\\Day 1\\clip.avi", "C:/Shoots/Day 1/clip.avi", "clip.avi", "C:\\Shoots\\Day 1"},
      {"\\\\?\\D:\\long\\name.mov", "D:/long/name.mov", "name.mov", "\\\\?\\D:\\long"},
      {"/media/card/CONTENTS/CLIP/0001.xml", "/media/card/CONTENTS/CLIP/0001.xml", "0001.xml",
       "/media/card/CONTENTS/CLIP"},
      {"mixed/sep\\file", "mixed/sep/file", "file", "mixed/sep"},
      {"/top", "/top", "top", "/"},
      {"bare", "bare", "bare", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::ToPosixPath(c.stored), c.posix) << c.stored;
    EXPECT_EQ(base::FileNameOf(c.stored), c.file) << c.stored;
    EXPECT_EQ(base::FolderOf(c.stored), c.folder) << c.stored;
  }
  EXPECT_EQ(base::SplitPath("C:\\a//b\\"), (std::vector<std::string>{"C:", "a", "b"}));
  EXPECT_EQ(base::JoinPath("/x/", "y"), "/x/y");
  EXPECT_EQ(base::JoinPath("/x", "y"), "/x/y");
}

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied, as a later setenv may invalidate what getenv returned; nullopt
    // marks a variable that was not set, as opposed to an empty one.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    // Newest first, so a variable set twice ends at its first saved value: KELVRA_PREFS_DIR below
    // goes back to /tmp/prefs, then to what it was before the test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(PathsTest, FoldersHonourOverridesThenXdgThenHome) {
  EnvGuard env;
  env.Set("HOME", "/home/crew");
  env.Set("KELVRA_PREFS_DIR", "/tmp/prefs");
  env.Set("KELVRA_CACHE_DIR", nullptr);
  env.Set("XDG_CACHE_HOME", "/tmp/xdg-cache");
  env.Set("KELVRA_PLUGINS_DIR", nullptr);
  EXPECT_EQ(base::PrefsDir(), "/tmp/prefs");
  EXPECT_EQ(base::CacheDir(), "/tmp/xdg-cache/Kelvra");
  EXPECT_EQ(base::FileNameOf(base::PluginsDir()), "plugins");
  // An empty override counts as none, so the answer falls through to HOME.
  env.Set("KELVRA_PREFS_DIR", "");
  env.Set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(base::PrefsDir(), "/home/crew/.config/Kelvra");
  env.Set("KELVRA_PLUGINS_DIR", "/opt/plugins");
  EXPECT_EQ(base::PluginsDir(), "/opt/plugins");
}

TEST(ResourceTableTest, FindsByTypeAndNameWithoutCase) {
  // Static, as the process-wide table refers to these very bytes and outlives the test.
  static const std::uint8_t kLayout[] = {'<', 'a', '/', '>'};
  auto& table = base::ResourceTable::Get();
  table.Add("XML", "MainPanel", kLayout);
  table.Add("RCDATA", base::ResourceTable::IdName(101), kLayout);
  EXPECT_EQ(table.Find("xml", "MAINPANEL").size(), 4u);
  EXPECT_EQ(table.Find("RCDATA", "#101").data(), kLayout);
  EXPECT_TRUE(table.Find("XML", "Missing").empty());
}

}  // namespace
