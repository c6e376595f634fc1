/*
 * Checks how media-info objects come into being, at two levels. The module tests call a module's
 * own CreateMediaInfo, with creators of fake objects registered for each kind; the factory tests
 * put fake modules behind the factory and ask it for paths. At both levels the fakes share one
 * script: a test sets the answers in it before a call, then reads back the steps, counts and ids
 * the fakes logged. Creators and the active-sequence hook are registered globally, so they are
 * cleared after use, and each factory test or table row takes a file extension of its own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "FakeImporterObject.h"
#include "FakeMediaModule.h"
#include "Importer/Importer.h"
#include "Importer/ImporterFactory.h"
#include "Importer/ImporterModule.h"
#include "Importer/ImporterPool.h"
#include "ScriptedImporterModule.h"
#include "Sprigwell/SprigwellSupport.h"
#include "yulcore/Contract.h"

namespace {

using ingesthub_testing::FakeImporterObject;
using ingesthub_testing::FakeImporterScript;
using ingesthub_testing::FakeMediaModule;
using ingesthub_testing::ScriptedImporterModule;
using MediaInfoRef = KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>;

// Positive as a signed 32-bit number, so a plain "less than zero" test does not see a cancel as a
// failure. kUnsupported has its top bit set and turns negative through the cast.
constexpr std::int32_t kCancelled = 0x20070003;
constexpr std::int32_t kUnsupported = static_cast<std::int32_t>(0xA0070077u);

// The caller's interpretation values, which the objects keep references to.
struct Interpretation {
  yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::FrameRate audio = yulmediatypes::kFrameRate_Zero;
  YW::Rect rect;
  yulmediatypes::PixelAspectRatio aspect{};
  // Hands out the members themselves rather than values of its own, so this struct must outlive
  // the objects made with it. The tests declare it ahead of their MediaInfoRef locals, or keep it
  // in the fixture, so that the caller's references go first.
  QV::ImporterInterpretation Refs() { return {video, audio, rect, aspect}; }
};

// A module whose capability words a test sets.
KWB::InterfaceRef<ScriptedImporterModule> WordModule(bool noFile, bool hasSetup) {
  auto module = ScriptedImporterModule::Make();
  module->SetNoFile(noFile);
  module->SetHasSetup(hasSetup);
  return module;
}

// Registers creators of fake objects for the test's life.
class RecordingCreators {
 public:
  // Each creator logs its step before it makes the object, so "made" comes ahead of whatever that
  // object logs later. The creators hold their own shared reference to the script, taken by the
  // init capture, and do not depend on this object's address.
  RecordingCreators() {
    for (auto [kind, name] : {std::pair{QV::ImporterObjectKind::File, "file"},
                              std::pair{QV::ImporterObjectKind::Synthetic, "synthetic"}}) {
      QV::RegisterImporterObjectCreator(
          kind, [script = script, name = std::string(name)](const QV::ImporterCreationArgs& args) {
            script->steps.push_back(name + ":made type " + std::to_string(args.fileType));
            return FakeImporterObject::Make(script, name);
          });
    }
  }
  // Puts an empty function in place of each creator, so nothing registered here carries over to
  // the next table row or test. The test that expects kUnsupported without a creator depends on
  // this.
  ~RecordingCreators() {
    QV::RegisterImporterObjectCreator(QV::ImporterObjectKind::File, {});
    QV::RegisterImporterObjectCreator(QV::ImporterObjectKind::Synthetic, {});
  }
  std::shared_ptr<FakeImporterScript> script = std::make_shared<FakeImporterScript>();
};

// Each row gives the exact steps expected. noFile selects the synthetic kind unless alwaysReadFile
// overrides it. Setup runs only with hasSetup set, no data given and noSetup clear, and the open
// comes last. For example, hasSetup alone gives made, path, setup, open, while adding dataGiven
// shortens that to made, open.
TEST(ImporterModuleCreateMediaInfo, ChoosesTheKindRunsSetupWhenDueThenOpens) {
  struct Case {
    bool noFile;
    bool hasSetup;
    bool dataGiven;
    bool noSetup;
    bool alwaysReadFile;
    std::int32_t setupResult;
    std::int32_t openResult;
    std::vector<std::string> steps;
    std::int32_t result;
  };
  // The last two rows differ in the sign of the open's answer: -9 is a failure and leaves no
  // object, while 0x20070004 is positive, so it is passed on and the object is kept.
  const Case cases[] = {
      {false, false, false, false, false, 0, 0, {"file:made type 7", "file:open"}, 0},
      {true, false, false, false, false, 0, 0, {"synthetic:made type 7", "synthetic:open"}, 0},
      {true, false, false, false, true, 0, 0, {"file:made type 7", "file:open"}, 0},
      // Setup only for a module with one, no settings given, not skipped;
      // the file importer gets its path first.
      {false,
       true,
       false,
       false,
       false,
       0,
       0,
       {"file:made type 7", "file:path", "file:setup", "file:open"},
       0},
      {true,
       true,
       false,
       false,
       false,
       0,
       0,
       {"synthetic:made type 7", "synthetic:setup", "synthetic:open"},
       0},
      {false, true, true, false, false, 0, 0, {"file:made type 7", "file:open"}, 0},
      {false, true, false, true, false, 0, 0, {"file:made type 7", "file:open"}, 0},
      // A cancelled or failed setup ends it before the open.
      {false,
       true,
       false,
       false,
       false,
       kCancelled,
       0,
       {"file:made type 7", "file:path", "file:setup"},
       kCancelled},
      {false, true, false, false, false, -5, 0, {"file:made type 7", "file:path", "file:setup"}, -5},
      {false, false, false, false, false, 0, -9, {"file:made type 7", "file:open"}, -9},
      {false, false, false, false, false, 0, 0x20070004, {"file:made type 7", "file:open"}, 0x20070004},
  };
  for (const Case& c : cases) {
    // Built anew for each row, so the step log and the count of living objects start from nothing.
    RecordingCreators creators;
    creators.script->setupResult = c.setupResult;
    creators.script->openResult = c.openResult;
    creators.script->openByte = 9;
    const auto module = WordModule(c.noFile, c.hasSetup);
    Interpretation interpretation;
    // A single byte is enough to count as settings given; what it holds plays no part in the
    // choice.
    YW::BinaryData data = c.dataGiven ? YW::BinaryData("s", 1) : YW::BinaryData();
    QV::ImporterOptions options;
    std::uint8_t outByte = 0;
    MediaInfoRef info;
    const std::int32_t result =
        module->CreateMediaInfo(&info, u"/clips/a.mov", 7, data, options, interpretation.Refs(), false,
                                &outByte, c.noSetup, c.alwaysReadFile);
    const std::string label = "noFile " + std::to_string(c.noFile) + " setup " + std::to_string(c.hasSetup) +
                              " data " + std::to_string(c.dataGiven) + " noSetup " +
                              std::to_string(c.noSetup) + " always " + std::to_string(c.alwaysReadFile) +
                              " setup answer " + std::to_string(c.setupResult) + " open answer " +
                              std::to_string(c.openResult);
    EXPECT_EQ(result, c.result) << label;
    EXPECT_EQ(creators.script->steps, c.steps) << label;
    // An object is due only if the open was reached and did not fail. With setup answering
    // kCancelled the last step is "file:setup", so none is expected even though the result is
    // positive.
    const bool opened = c.steps.back().ends_with(":open") && c.openResult >= 0;
    EXPECT_EQ(static_cast<bool>(info), opened) << label;
    if (info) {
      EXPECT_EQ(info->GetMediaPath(), u"/clips/a.mov") << label;
    }
    // The test's own reference has to go before the count. In rows without an object it is already
    // empty, so a count above zero would mean that the module kept hold of what it had made.
    info = {};
    EXPECT_EQ(creators.script->alive, 0) << label << ": a refused object is let go";
  }
}

// The first call runs with no creators registered and must give kUnsupported and an empty
// reference. The second runs the same request with creators in place and a sequence offered by the
// hook, and then looks at what setup was given.
TEST(ImporterModuleCreateMediaInfo, SetupSeesTheActiveSequenceAndWithoutACreatorNothingIsMade) {
  const auto module = WordModule(false, true);
  Interpretation interpretation;
  YW::BinaryData data;
  QV::ImporterOptions options;
  std::uint8_t outByte = 0;
  MediaInfoRef info;
  EXPECT_EQ(module->CreateMediaInfo(&info, u"/a.mov", 1, data, options, interpretation.Refs(), false,
                                    &outByte, false, false),
            kUnsupported);
  EXPECT_FALSE(info);

  // Must stay below the first call, which needs the registry to be empty.
  RecordingCreators creators;
  const auto sequence = FakeImporterObject::Make(creators.script, "sequence");
  // The hook captures the local sequence by reference, so it must be taken out again before this
  // test returns. The checks in between are EXPECTs, which carry on after a failure, so the reset
  // is still reached.
  QV::SetActiveSequenceHook([&](KWB::InterfaceRef<KWB::KWBUnknown>* active, std::int64_t* time) {
    *active = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<QV::IImporterObject*>(sequence.Get()));
    *time = 1234;
  });
  EXPECT_EQ(module->CreateMediaInfo(&info, u"/a.mov", 1, data, options, interpretation.Refs(), false,
                                    &outByte, false, false),
            0);
  QV::SetActiveSequenceHook(nullptr);
  EXPECT_TRUE(creators.script->lastSetupHadSequence);
  EXPECT_EQ(creators.script->lastSetupPath, u"/a.mov");
}

// The factory's side: modules for an extension of the test's own, each a
// fake whose creation makes fake objects.
class FactoryMediaInfo : public ::testing::Test {
 protected:
  // Adds a fake module that answers for paths matching the filter. A negative result is returned
  // before any object is made, so script->made counts only the modules that got as far as an
  // object. The creation function reads the fixture's script when it is called, not when the
  // module is added, and it must not be called after the fixture is gone.
  KWB::InterfaceRef<QV::IMediaModule> AddModule(std::int32_t priority, const std::u16string& filter,
                                                std::int32_t result) {
    auto module = FakeMediaModule::Make(priority, filter);
    auto* fake = static_cast<FakeMediaModule*>(module.Get());
    fake->creation = [this, result](MediaInfoRef* info, const std::u16string& path, std::int32_t,
                                    YW::BinaryData& data, QV::ImporterOptions& options,
                                    std::uint8_t* outByte) {
      if (result < 0) return result;
      auto object = FakeImporterObject::Make(script);
      // Open gets the caller's data, options and byte by reference, which lets the fake importer
      // change them as a real one may.
      const std::int32_t opened = object->Open(path, outByte, data, options, false);
      void* found = nullptr;
      // QueryInterface adds a reference and Adopt takes that one over, so the count stays
      // balanced. This happens whatever Open answered: a cancelled open still hands an object to
      // the factory.
      object->QueryInterface(JQ::Deprecated::kIID_IMediaInfo, &found);
      *info = MediaInfoRef::Adopt(static_cast<JQ::Deprecated::IMediaInfo*>(found));
      return opened;
    };
    factory->AddImporterModule(module);
    return module;
  }
  // Requests all carry the fixture's one interpretation, so two calls within a test differ only in
  // path, settings and the stills flag.
  std::int32_t Create(const std::u16string& path, MediaInfoRef* info, YW::BinaryData& data,
                      QV::ImporterOptions& options, std::uint8_t* outByte, bool stills = false) {
    return factory->CreateMediaInfo(path, interpretation.Refs(), stills, outByte, info, data, options, false);
  }

  KWB::InterfaceRef<QV::ImporterFactory> factory = QV::ImporterFactory::Instance();
  // What the library's start holds while it runs.
  KWB::InterfaceRef<QV::ImporterPool> pool = QV::ImporterPool::Instance();
  // Fresh for each test, as gtest builds a new fixture object every time, so counts such as made
  // start at zero.
  std::shared_ptr<FakeImporterScript> script = std::make_shared<FakeImporterScript>();
  Interpretation interpretation;
};

// The second request for /c/a.pla gets the first object back, and made stays at 1. With pooling
// off, two requests for /c/b.pla make two objects, which brings made to 3.
TEST_F(FactoryMediaInfo, ASecondRequestGetsThePooledObjectUntilPoolingIsOff) {
  AddModule(100, u"*.PLA", 0);
  YW::BinaryData data;
  QV::ImporterOptions options;
  std::uint8_t outByte = 0;
  script->openByte = 4;
  MediaInfoRef first, second;
  EXPECT_EQ(Create(u"/c/a.pla", &first, data, options, &outByte), 0);
  const std::int32_t firstID = script->lastUniqueID;
  EXPECT_GT(firstID, 0);
  // Cleared so that the 4 expected below can only have been written by the second request.
  outByte = 0;
  EXPECT_EQ(Create(u"/c/a.pla", &second, data, options, &outByte), 0);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(outByte, 4) << "the pooled creation's byte";
  EXPECT_EQ(script->made, 1);

  factory->DisablePooling();
  MediaInfoRef third, fourth;
  EXPECT_EQ(Create(u"/c/b.pla", &third, data, options, &outByte), 0);
  EXPECT_EQ(Create(u"/c/b.pla", &fourth, data, options, &outByte), 0);
  EXPECT_NE(third.Get(), fourth.Get());
  EXPECT_EQ(script->made, 3);
  // The pooled request used up no id: the third object has firstID + 1 and the fourth firstID + 2.
  EXPECT_EQ(script->lastUniqueID, firstID + 2);
}

TEST_F(FactoryMediaInfo, APooledObjectReadingTheOtherWayLeavesTheCallersSettingsAsGiven) {
  AddModule(100, u"*.PLB", 0);
  // Asked with R, the importer settles on D.
  script->openByte = 7;
  script->openData = {1, 2, 3};
  YW::BinaryData requested("R", 1);
  QV::ImporterOptions options{{u"made", u"first"}};
  std::uint8_t outByte = 0;
  MediaInfoRef pooled;
  ASSERT_EQ(Create(u"/c/s.plb", &pooled, requested, options, &outByte), 0);

  // The pooled object reads the path as one file; a caller asking with R
  // for a still sequence gets a new object, made from its own settings.
  script->openData.clear();
  // From here the script gives neither the bytes 1, 2, 3 nor the 7, so if either reached the
  // second caller it would have come from the pooled entry. The asked byte starts at 5 to differ
  // from both 7 and the expected 0.
  script->openByte = 0;
  script->numberedStills = true;
  YW::BinaryData asked("R", 1);
  QV::ImporterOptions askedOptions{{u"caller", u"own"}};
  std::uint8_t askedByte = 5;
  MediaInfoRef fresh;
  ASSERT_EQ(Create(u"/c/s.plb", &fresh, asked, askedOptions, &askedByte, true), 0);
  EXPECT_NE(fresh.Get(), pooled.Get());
  EXPECT_EQ(asked.Bytes(), std::vector<std::uint8_t>{'R'})
      << "the pooled object's settings were not handed on";
  EXPECT_EQ(askedOptions, (QV::ImporterOptions{{u"caller", u"own"}}));
  EXPECT_EQ(askedByte, 0) << "set by the new object's open, not the pooled entry";
}

// A module that fails with an ordinary error passes the file on to the next one, but kRecognised
// ends the search. With -20 and then -30 the caller gets -30, the answer of the module tried last.
TEST_F(FactoryMediaInfo, ModulesAreTriedInPriorityOrderUntilOneRecognisesTheFile) {
  const std::int32_t kRecognised = static_cast<std::int32_t>(0xA0070010u);
  struct Case {
    std::u16string filter;
    std::int32_t high;
    std::int32_t low;
    std::int32_t result;
    int made;
  };
  const Case cases[] = {
      {u"*.PLC", -20, 0, 0, 1},                    // the next module reads it
      {u"*.PLD", kRecognised, 0, kRecognised, 0},  // recognised but failed: no further module
      {u"*.PLE", -20, -30, -30, 0},                // the last failure stands
  };
  for (const Case& c : cases) {
    // Replaced for each row so that made counts that row alone.
    script = std::make_shared<FakeImporterScript>();
    // The low-priority module is added first, so if the high one is tried first, that is due to
    // its priority and not to the order of adding.
    auto low = AddModule(100, c.filter, c.low);
    auto high = AddModule(200, c.filter, c.high);
    YW::BinaryData data;
    QV::ImporterOptions options;
    std::uint8_t outByte = 0;
    MediaInfoRef info;
    // Drops the asterisk from the filter: "*.PLC" gives "/c/x.PLC".
    const std::u16string path = u"/c/x" + c.filter.substr(1);
    EXPECT_EQ(Create(path, &info, data, options, &outByte), c.result);
    EXPECT_EQ(script->made, c.made);
    EXPECT_EQ(static_cast<bool>(info), c.result >= 0);
    EXPECT_EQ(static_cast<FakeMediaModule*>(high.Get())->creations, 1);
    EXPECT_EQ(static_cast<FakeMediaModule*>(low.Get())->creations, c.high == kRecognised ? 0 : 1);
  }
  // No module here has a filter for .zzq, so the factory answers with an error code of its own and
  // not with a module's.
  YW::BinaryData data;
  QV::ImporterOptions options;
  std::uint8_t outByte = 0;
  MediaInfoRef info;
  EXPECT_EQ(Create(u"/c/none.zzq", &info, data, options, &outByte), static_cast<std::int32_t>(0xA0070064u));
}

// The pool is looked up again after the open, under the settings the importer left. The request
// with "x" matches nothing at first, so a second object is made; its open turns the settings into
// {8, 8}, the first object is found under those, and the new one is released. Hence made is 2 and
// alive is 1.
TEST_F(FactoryMediaInfo, SettingsChangedByTheImporterFindTheObjectAlreadyMadeWithThem) {
  AddModule(100, u"*.PLF", 0);
  script->openData = {8, 8};
  YW::BinaryData data;
  QV::ImporterOptions options;
  std::uint8_t outByte = 0;
  MediaInfoRef first, second;
  ASSERT_EQ(Create(u"/c/d.plf", &first, data, options, &outByte), 0);
  // A caller with other settings that the importer turns into the same.
  YW::BinaryData other("x", 1);
  ASSERT_EQ(Create(u"/c/d.plf", &second, other, options, &outByte), 0);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(script->made, 2) << "made, then given up for the pooled one";
  EXPECT_EQ(script->alive, 1);
}

TEST_F(FactoryMediaInfo, AnExceptionFromAModuleLetsTheNextCreationOfThePathGoOn) {
  auto module = AddModule(100, u"*.PLG", 0);
  auto* fake = static_cast<FakeMediaModule*>(module.Get());
  // Keeps a copy of the working creation function, to be put back once the throwing one has been
  // used.
  auto creation = fake->creation;
  fake->creation = [](MediaInfoRef*, const std::u16string&, std::int32_t, YW::BinaryData&,
                      QV::ImporterOptions&,
                      std::uint8_t*) -> std::int32_t { throw std::runtime_error("plug-in threw"); };
  YW::BinaryData data;
  QV::ImporterOptions options;
  std::uint8_t outByte = 0;
  MediaInfoRef info;
  EXPECT_THROW(Create(u"/c/e.plg", &info, data, options, &outByte), std::runtime_error);

  fake->creation = creation;
  // Runs on another thread so that the wait can have a limit of ten seconds; a guard still held
  // for the path would block this call. It uses settings and a reference of its own and shares
  // none of the locals above.
  auto next = std::async(std::launch::async, [&] {
    MediaInfoRef made;
    YW::BinaryData ownData;
    QV::ImporterOptions ownOptions;
    std::uint8_t ownByte = 0;
    return Create(u"/c/e.plg", &made, ownData, ownOptions, &ownByte);
  });
  ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the path's guard was kept";
  EXPECT_EQ(next.get(), 0);
}

// Whichever thread comes second must get the object of the first, so made is 1. The array keeps
// both references until the end, so the pooled object cannot disappear between the two requests.
TEST_F(FactoryMediaInfo, TwoThreadsOpeningOnePathGetOneObject) {
  AddModule(100, u"*.PLH", 0);
  MediaInfoRef infos[2];
  // Starting at -1 means that a result nobody wrote would fail the checks. Each thread writes only
  // its own slot and both are joined before the reads, so no lock is needed.
  std::int32_t results[2] = {-1, -1};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&, i] {
      YW::BinaryData data;
      QV::ImporterOptions options;
      std::uint8_t outByte = 0;
      results[i] = Create(u"/c/t.plh", &infos[i], data, options, &outByte);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(infos[0].Get(), infos[1].Get());
  EXPECT_EQ(script->made, 1);
}

// These two entry points do not give back an earlier object: the same path and settings asked for
// twice advance the id by one. A name that matches no module gives the same code as a path that no
// module handles.
TEST_F(FactoryMediaInfo, CreationThroughAModuleNumbersTheObjectAndTurnsACancelIntoAFailure) {
  auto module = AddModule(100, u"*.PLI", 0);
  YW::BinaryData data;
  QV::ImporterOptions options;
  MediaInfoRef info;
  EXPECT_EQ(factory->CreateImporter(module, u"12", u"/c/m.pli", interpretation.Refs(), data, options, &info),
            0);
  EXPECT_TRUE(info);
  const std::int32_t id = script->lastUniqueID;
  EXPECT_EQ(
      factory->CreateImporterByName(u"fak", u"12", u"/c/m.pli", interpretation.Refs(), data, options, &info),
      0);
  EXPECT_EQ(script->lastUniqueID, id + 1);
  EXPECT_EQ(factory->CreateImporterByName(u"nomatch", u"12", u"/c/m.pli", interpretation.Refs(), data,
                                          options, &info),
            static_cast<std::int32_t>(0xA0070064u));

  // The fake hands over an object together with this positive code. The factory has to turn the
  // code into a negative one and empty info, which still held the object of an earlier call.
  script->openResult = kCancelled;
  EXPECT_EQ(factory->CreateImporter(module, u"12", u"/c/m.pli", interpretation.Refs(), data, options, &info),
            static_cast<std::int32_t>(0xA0070068u));
  EXPECT_FALSE(info);
  // An empty module or an empty second argument is a broken contract and throws, where a failed
  // creation returns a code.
  EXPECT_THROW(factory->CreateImporter({}, u"12", u"/c/m.pli", interpretation.Refs(), data, options, &info),
               yulcore::debug::ContractViolation);
  EXPECT_THROW(factory->CreateImporter(module, u"", u"/c/m.pli", interpretation.Refs(), data, options, &info),
               yulcore::debug::ContractViolation);
}

}  // namespace
