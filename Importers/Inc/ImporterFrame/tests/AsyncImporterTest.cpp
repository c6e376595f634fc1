/*
 * Checks that AsyncImporterEntry turns a selector, an importer pointer and a record into the
 * matching call on an AsyncImporter and hands back that call's answer. A recording subclass writes
 * its calls into a log owned by the test, so the call made, the pointer passed and the answer can
 * be compared. Selector 4 deletes the importer, so on a live importer it comes last, and the tests
 * create importers with new but never delete them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ImporterFrame/AsyncImporter.h"

namespace Importer {
namespace {

// Writes down each call with the record it was given, answers its own
// codes, and notes its destruction.
class Recorder : public AsyncImporter {
 public:
  explicit Recorder(std::vector<std::string>* log) : log_(log) {}
  ~Recorder() override { log_->push_back("deleted"); }
  std::int32_t RequestFrame(void* request) override { return Note("request", request, 10); }
  std::int32_t CancelFrame(void* request) override { return Note("cancel", request, 11); }
  std::int32_t Flush() override { return Note("flush", nullptr, 12); }
  std::int32_t GetFrame(void* record) override { return Note("get", record, 13); }

  const void* last = nullptr;

 private:
  // The answers 10 to 13 differ from one another and from the entry's 0 and the base class's 1, so
  // a match shows that this override's own answer came through.
  std::int32_t Note(const char* what, void* record, std::int32_t answer) {
    log_->push_back(what);
    last = record;
    return answer;
  }
  // Must outlive the recorder, whose destructor still appends to it.
  std::vector<std::string>* log_;
};

TEST(AsyncImporterTest, EachSelectorReachesItsOperationWithItsRecord) {
  std::vector<std::string> log;
  auto* importer = new Recorder(&log);
  // Word 0 holds the importer and the other words are zero. Request and cancel are expected to get
  // the address 8 bytes in, just past a 64-bit pointer; get receives the start.
  std::intptr_t record[12] = {reinterpret_cast<std::intptr_t>(importer)};
  auto* bytes = reinterpret_cast<unsigned char*>(record);

  struct Case {
    std::int32_t selector;
    void* importerArg;
    const char* call;
    std::int32_t answer;
    const void* given;
  } cases[] = {
      {0, importer, "request", 10, bytes + 8},
      {1, importer, "cancel", 11, bytes + 8},
      {2, importer, "flush", 12, nullptr},
      {3, importer, "get", 13, bytes},
      // With no importer passed, the record's first word names it.
      {0, nullptr, "request", 10, bytes + 8},
      {3, nullptr, "get", 13, bytes},
  };
  for (const Case& c : cases) {
    log.clear();
    importer->last = &log;  // anything but what the call should be given
    EXPECT_EQ(AsyncImporterEntry(c.selector, c.importerArg, record), c.answer) << c.selector;
    ASSERT_EQ(log.size(), 1u) << c.selector;
    EXPECT_EQ(log[0], c.call);
    EXPECT_EQ(importer->last, c.given) << c.selector;
  }

  // Flush with the importer as the record itself, as a host may call it.
  log.clear();
  EXPECT_EQ(AsyncImporterEntry(2, nullptr, importer), 12);
  EXPECT_EQ(log, std::vector<std::string>{"flush"});

  log.clear();
  // Numbers just outside 0 to 4 on either side call nothing and leave the importer alive for the
  // delete below.
  EXPECT_EQ(AsyncImporterEntry(5, importer, record), 0);
  EXPECT_EQ(AsyncImporterEntry(-1, importer, record), 0);
  EXPECT_TRUE(log.empty());

  EXPECT_EQ(AsyncImporterEntry(4, importer, record), 0);
  EXPECT_EQ(log, std::vector<std::string>{"deleted"});
}

TEST(AsyncImporterTest, ANullImporterAnswersZeroAndTheBaseAnswersNotDone) {
  std::intptr_t empty[4] = {};
  for (std::int32_t selector = 0; selector <= 4; ++selector) {
    EXPECT_EQ(AsyncImporterEntry(selector, nullptr, nullptr), 0) << selector;
    // Flush can take the record itself as the importer, as the test above shows, so this zeroed
    // block is not passed to it.
    if (selector != 2 && selector != 4) {
      EXPECT_EQ(AsyncImporterEntry(selector, nullptr, empty), 0) << selector;
    }
  }

  auto* base = new AsyncImporter;
  std::intptr_t record[4] = {reinterpret_cast<std::intptr_t>(base)};
  for (std::int32_t selector = 0; selector <= 3; ++selector)
    EXPECT_EQ(AsyncImporterEntry(selector, base, record), 1) << selector;
  EXPECT_EQ(AsyncImporterEntry(4, base, record), 0);
}

}  // namespace
}  // namespace Importer
