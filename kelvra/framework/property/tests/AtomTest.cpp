/*
 * Checks that interning gives a name one number whatever its case, and that the number leads back
 * to the first spelling. The table is shared by the whole process, so names that one test adds
 * stay there for those after it. Long names, many threads and a full table are tried as well, the
 * last in a child process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/property/Atom.h"

namespace {

using qd::property::QDAtom;

TEST(AtomTest, PredefinedNamesAreFoundInAnyCase) {
  const std::pair<const char*, QDAtom> cases[] = {
      {"UNKNOWN", 0}, {"STRING", 4},    {"string", 4},       {"INT32", 16},
      {"int32", 16},  {"WCSTRING", 43}, {"PropertySet", 44}, {"PROPERTYSET_NULL", 48},
  };
  for (auto [name, atom] : cases) {
    EXPECT_EQ(QDFindAtom(name), atom) << name;
    EXPECT_EQ(QDGetAtom(name), atom) << name;
  }
  EXPECT_STREQ(QDAtomName(16), "INT32");
}

TEST(AtomTest, NewNamesFollowFrom256AndReservedSlotsHaveNoName) {
  EXPECT_EQ(QDFindAtom("AtomTestNeverInterned"), -1);
  QDAtom first = QDGetAtom("AtomTestFirst");
  QDAtom second = QDGetAtom("AtomTestSecond");
  EXPECT_GE(first, 256);
  // Holds only while no other thread interns a new name between the two calls.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(QDGetAtom("ATOMTESTFIRST"), first);
  EXPECT_STREQ(QDAtomName(first), "AtomTestFirst");  // the first spelling is kept
  // Asked again to show that the first lookup did not add the name.
  EXPECT_EQ(QDFindAtom("AtomTestNeverInterned"), -1);

  // Covers a negative number, slots below 256 without a name, the number just past the newest name
  // and one far beyond the table.
  for (QDAtom reserved : {-1, 49, 100, 255, second + 1, 1 << 30})
    EXPECT_EQ(QDAtomName(reserved), nullptr) << reserved;
}

TEST(AtomTest, StaticTextIsKeptByPointer) {
  static const char kName[] = "AtomTestStaticName";
  QDAtom atom = QDGetAtom(kName, true);
  EXPECT_EQ(QDAtomName(atom), kName);
}

TEST(AtomTest, LongNamesAndFullPoolsStayReadable) {
  // Names that fill a pool exactly, that cannot fit any pool, and many small
  // ones that cross pool boundaries.
  std::vector<std::string> names;
  for (std::size_t length : {4000u, 95u, 4094u, 4095u, 4096u, 20000u}) {
    names.push_back(std::string(length, 'x') + std::to_string(length));
  }
  for (int i = 0; i < 600; ++i)
    names.push_back("AtomTestPoolFill" + std::to_string(i) + std::string(i % 50, 'p'));
  std::vector<QDAtom> atoms;
  // All names go in before any is checked, so a later one that moved or overwrote an earlier one
  // would show.
  for (const auto& n : names) atoms.push_back(QDGetAtom(n.c_str()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_GE(atoms[i], 256);
    EXPECT_STREQ(QDAtomName(atoms[i]), names[i].c_str());
    EXPECT_EQ(QDFindAtom(names[i].c_str()), atoms[i]);
  }
}

TEST(AtomTest, SixteenThreadsInterningAtOnceGetOneIndexPerName) {
  constexpr int kThreads = 16;
  constexpr int kNames = 300;
  std::vector<std::vector<QDAtom>> seen(kThreads, std::vector<QDAtom>(kNames));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The threads wait here until all have started, so that their first calls overlap as much as
      // possible.
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      // Each thread walks the names from a different start and in mixed case.
      for (int k = 0; k < kNames; ++k) {
        // Thread 2 starts at name 34 and wraps after 299, so each thread still visits all 300
        // names. It writes only its own row of seen, which therefore needs no lock.
        int i = (k + t * 17) % kNames;
        std::string name = (t % 2 ? "CONCURRENTATOM" : "ConcurrentAtom") + std::to_string(i);
        seen[t][i] = QDGetAtom(name.c_str());
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<QDAtom> distinct;
  for (int i = 0; i < kNames; ++i) {
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(seen[t][i], seen[0][i]) << "name " << i;
    distinct.insert(seen[0][i]);
    EXPECT_EQ(QDFindAtom(("concurrentatom" + std::to_string(i)).c_str()), seen[0][i]);
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kNames));
}

TEST(AtomTest, TableGrowsPastItsFirstSegmentAndRefusesWhenFull) {
  // Runs in a child process: filling the process-wide table would starve the
  // other tests.
  EXPECT_EXIT(
      {
        std::vector<QDAtom> atoms;
        for (;;) {
          // The number in the name is the count so far, so atoms[3000] belongs to
          // "AtomTestFill3000". The loop ends at the first negative result, when the table is
          // full.
          QDAtom a = QDGetAtom(("AtomTestFill" + std::to_string(atoms.size())).c_str());
          if (a < 0) break;
          atoms.push_back(a);
        }
        bool ok = atoms.size() > 4096 && atoms.back() == 65535 && QDGetAtom("AtomTestOneMore") == -1 &&
                  std::strcmp(QDAtomName(atoms[3000]), "AtomTestFill3000") == 0 &&
                  QDGetAtom("atomtestfill5") == atoms[5] && QDGetAtom("int32") == 16;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
