#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>
#include <thread>
#include <vector>

#include "yulcore/RefCountedObject.h"

namespace {

struct Counted : yulcore::utility::RefCountedObject {
  explicit Counted(int* deaths) : deaths(deaths) {}
  ~Counted() override { ++*deaths; }
  int* deaths;
};

TEST(RefCountedObjectTest, LastReleaseDeletesOnce) {
  int deaths = 0;
  {
    boost::intrusive_ptr<Counted> a(new Counted(&deaths));
    EXPECT_EQ(a->RefCount(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([a] {
        for (int i = 0; i < 10000; ++i) boost::intrusive_ptr<Counted> copy(a);
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(a->RefCount(), 1);
    // A copy of the object is a new object with its own count.
    Counted copy(*a);
    EXPECT_EQ(copy.RefCount(), 0);
  }
  EXPECT_EQ(deaths, 2);  // the heap object once, the local copy once
}

TEST(RefCountedObjectTest, StaticObjectsAreNotDeleted) {
  int deaths = 0;
  Counted local(&deaths);
  local.SetStatic(true);
  { boost::intrusive_ptr<Counted> p(&local); }
  EXPECT_EQ(deaths, 0);
}

}  // namespace
