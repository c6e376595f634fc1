/*
 * Runs a small importer class through CvImportModule's Dispatch and checks the result codes, the
 * lifetime of instances and the alert texts. Selectors 37 and 39 put a new instance into the
 * caller's record, later calls find it through that record, and 9 takes the instance itself and
 * deletes it. File-level variables steer what the importer answers or throws and count its live
 * instances. The fixture resets them, together with the module's own alert flags, before each test
 * and collects alerts through a handler.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "ImporterFrame/CvImportModule.h"
#include "KWBFoundation/UnhandledExceptionAlert.h"

namespace ImporterFrame {
namespace {

// A record whose pointer-sized word 0 names the instance, as most instance
// selectors' records do.
struct WordZeroRecord {
  void* instance;
};
// Records with an instance slot further in.
struct SlotRecord {
  // 24 bytes put the slot at the offset that SlotInParam2<24> names in the selector table; the two
  // must change together.
  unsigned char head[24];
  void* slot;
};

class TestImporter;
// Counts finished constructions less destructions. A constructor that throws is not counted, and
// C++ runs no destructor for it, so the balance holds.
int liveInstances = 0;
bool failConstruction = false;
bool failConstructionOddly = false;
int openAnswer = 0;
int infoAnswer = 0;

class TestImporter : public CvImportModule<TestImporter> {
 public:
  TestImporter() {
    if (failConstruction) throw std::runtime_error("no memory for the reader");
    // An int is no std::exception, so this failure ends in 3 where the runtime_error above ends in
    // 99.
    if (failConstructionOddly) throw 7;
    ++liveInstances;
  }
  ~TestImporter() override { --liveInstances; }

  std::int32_t Open(std::intptr_t, std::intptr_t) { return openAnswer; }
  std::int32_t Info(std::intptr_t, std::intptr_t) { return infoAnswer; }
  std::int32_t Close(std::intptr_t, std::intptr_t) { return 0; }
  std::int32_t Metadata(std::intptr_t, std::intptr_t) { throw std::runtime_error("metadata block damaged"); }
  // Carries no what() text, which leads to the second wording of the alert.
  std::int32_t Odd(std::intptr_t, std::intptr_t) { throw 42; }
  // The one test that sends selector 27 passes a null instance and expects 5, so an answer of 0
  // would show that this ran.
  std::int32_t Pixels(std::intptr_t, std::intptr_t) { return 0; }

  static std::int32_t Init(ImporterStdParms*, std::intptr_t, std::intptr_t) {
    throw std::logic_error("init failed");
  }

  static const ImportSelectorTable<TestImporter>& SelectorTable() {
    // Built once, on the first call. The braces of t{} value-initialise the entries, so selectors
    // not set below have no handler; the tests expect 3 for them.
    static const ImportSelectorTable<TestImporter> table = [] {
      ImportSelectorTable<TestImporter> t{};
      t[0] = {ImportRoute::Static, 0, &TestImporter::Init};
      // No pointer getter is given here: the tests pass the instance itself as param2, not a
      // record that holds it.
      t[9] = {ImportRoute::Close, 0, nullptr, &TestImporter::Close};
      t[23] = {ImportRoute::Instance, 0, nullptr, &TestImporter::Metadata, &PointerInParam2<0>};
      t[24] = {ImportRoute::Instance, 0, nullptr, &TestImporter::Odd, &PointerInParam2<0>};
      t[27] = {ImportRoute::InstanceOrNone, 0, nullptr, &TestImporter::Pixels, &PointerInParam2<0>};
      t[28] = {ImportRoute::Answer, 100};
      // These two routes get a slot function instead of a pointer getter, because the module has
      // to write the new instance into the record as well as read it.
      t[37] = {ImportRoute::InfoOnDemand, 0, nullptr, &TestImporter::Info, nullptr, &SlotInParam2<24>};
      t[39] = {ImportRoute::OpenOnDemand, 0, nullptr, &TestImporter::Open, nullptr, &SlotInParam2<24>};
      return t;
    }();
    return table;
  }
};

std::int32_t Entry(std::int32_t selector, const void* param1, const void* param2) {
  return TestImporter::Dispatch(selector, nullptr, reinterpret_cast<std::intptr_t>(param1),
                                reinterpret_cast<std::intptr_t>(param2));
}

// Must print a pointer just as the module's alert does, since whole texts are compared: lowercase,
// unpadded, with 0x in front.
std::string Hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return text;
}

class CvImportModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flags are static and outlive a test. Left set by an earlier one, they would silence the
    // alert a later test waits for.
    ImportModuleAlerts::creationShown = false;
    ImportModuleAlerts::stdExceptionShown = false;
    ImportModuleAlerts::otherExceptionShown = false;
    liveInstances = 0;
    failConstruction = failConstructionOddly = false;
    openAnswer = infoAnswer = 0;
    KWB::SetUnhandledExceptionAlertHandler([this](const std::string& text) {
      alerts.push_back(text);
      return answerPropagate;
    });
  }
  // The handler captures this fixture, so it has to go before the fixture is destroyed.
  void TearDown() override { KWB::SetUnhandledExceptionAlertHandler({}); }

  std::vector<std::string> alerts;
  bool answerPropagate = false;
};

TEST_F(CvImportModuleTest, SelectorsOutsideTheTableOrNotAnsweredGiveThree) {
  // 58, -1 and 1000 lie outside the selector range, which ends at 57; 2, 57 and 1 lie within it
  // but have no entry in the table.
  for (std::int32_t selector : {58, -1, 1000, 2, 57, 1})
    EXPECT_EQ(Entry(selector, nullptr, nullptr), 3) << selector;
  EXPECT_EQ(Entry(28, nullptr, nullptr), 100);
  EXPECT_TRUE(alerts.empty());
}

TEST_F(CvImportModuleTest, OpenOnDemandMakesKeepsOrDeletesTheInstance) {
  SlotRecord record{};
  // A nonzero answer from a first open passes through to the caller, and the new instance is
  // deleted with the slot left null.
  openAnswer = 7;
  EXPECT_EQ(Entry(39, nullptr, &record), 7);
  EXPECT_EQ(record.slot, nullptr);
  EXPECT_EQ(liveInstances, 0);

  openAnswer = 0;
  EXPECT_EQ(Entry(39, nullptr, &record), 0);
  ASSERT_NE(record.slot, nullptr);
  void* first = record.slot;
  EXPECT_EQ(Entry(39, nullptr, &record), 0);  // a second open reuses it
  EXPECT_EQ(record.slot, first);
  EXPECT_EQ(liveInstances, 1);

  EXPECT_EQ(Entry(9, nullptr, nullptr), 3);  // close without an instance deletes nothing
  EXPECT_EQ(liveInstances, 1);
  EXPECT_EQ(Entry(9, nullptr, record.slot), 0);
  EXPECT_EQ(liveInstances, 0);
}

TEST_F(CvImportModuleTest, InfoOnDemandKeepsTheNewInstanceWhateverItAnswers) {
  SlotRecord record{};
  infoAnswer = 18;
  EXPECT_EQ(Entry(37, nullptr, &record), 18);
  ASSERT_NE(record.slot, nullptr);
  EXPECT_EQ(liveInstances, 1);
  EXPECT_EQ(Entry(9, nullptr, record.slot), 0);
}

TEST_F(CvImportModuleTest, AnInstanceThatCannotBeMadeGivesNinetyNineAndOneCreationAlert) {
  // Two failed creations, by 39 and then 37, give a single alert because the creation alert is
  // shown once.
  failConstruction = true;
  SlotRecord record{};
  EXPECT_EQ(Entry(39, nullptr, &record), 99);
  EXPECT_EQ(Entry(37, nullptr, &record), 99);
  EXPECT_EQ(record.slot, nullptr);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0],
            "<plugin.CvImportModule> An exception occured creating ImportModule "
            "ImporterFrame::(anonymous namespace)::TestImporter what() returned no memory for the reader\n");

  // Any other exception from the constructor reaches the barrier: 3.
  failConstruction = false;
  // The creation alert is already used up, so the second entry in alerts must come from the
  // separate alert for other exceptions.
  failConstructionOddly = true;
  EXPECT_EQ(Entry(39, nullptr, &record), 3);
  EXPECT_EQ(alerts.size(), 2u);
}

TEST_F(CvImportModuleTest, ExceptionsGiveThreeAndOneAlertPerKindWithTheTextsByteForByte) {
  SlotRecord open{};
  ASSERT_EQ(Entry(39, nullptr, &open), 0);
  // Selectors 23 and 24 look for the instance in word 0, not at byte 24, so the opened instance
  // moves to a record of that shape.
  WordZeroRecord words{open.slot};

  EXPECT_EQ(Entry(23, nullptr, &words), 3);
  EXPECT_EQ(Entry(23, nullptr, &words), 3);  // silent the second time
  EXPECT_EQ(Entry(0, nullptr, nullptr), 3);  // same kind: no second alert
  EXPECT_EQ(Entry(24, nullptr, &words), 3);  // another kind gets its own
  EXPECT_EQ(Entry(24, nullptr, &words), 3);
  // Five failing calls leave two alerts: 23, 23 and 0 throw standard exceptions, the two calls of
  // 24 throw an int.
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0],
            "plugin.CvImportModule  importmod:" + Hex(open.slot) +
                " Threw an EXCEPTION during  selector:23. what() returned metadata block damaged\n");
  EXPECT_EQ(alerts[1], "plugin.CvImportModule  importmod:" + Hex(open.slot) +
                           " Threw an unknown EXCEPTION during  selector:24\n");
  EXPECT_EQ(Entry(9, nullptr, open.slot), 0);
}

TEST_F(CvImportModuleTest, AStaticSelectorNamesNoObjectAndNothingLeavesTheEntry) {
  answerPropagate = true;  // even when the alert asks for it
  EXPECT_NO_THROW(EXPECT_EQ(Entry(0, nullptr, nullptr), 3));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0],
            "plugin.CvImportModule  importmod:0x0 Threw an EXCEPTION during  selector:0. what() returned "
            "init failed\n");
}

TEST_F(CvImportModuleTest, PixelFormatsWithoutAnInstanceGiveFive) {
  WordZeroRecord words{nullptr};
  EXPECT_EQ(Entry(27, nullptr, &words), 5);
}

}  // namespace
}  // namespace ImporterFrame
