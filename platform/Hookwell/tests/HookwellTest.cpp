/*
 * Drives the plug-in loader with harness plug-ins copied into a folder of the test's own, and then
 * the parts around it: the guarded call, callback ids, the suite table and the harness itself. A
 * load case installs copies, registers a factory, initialises and loads, then reads the load
 * counts, the plug-in list and the registry entries. The loader's state belongs to the process,
 * while the entries live in the registry hive. Shutdown followed by another start therefore stands
 * for a new run that finds the old cache.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Heapwell/Heapwell.h"
#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/PluginGuard.h"
#include "Hookwell/PluginImpl.h"
#include "HookwellTestSupport.h"
#include "KWBFoundation/RegistryKey.h"
#include "LoggingImporter.h"
#include "RecordingFilter.h"
#include "Sprigwell/SprigwellSupport.h"
#include "TestModuleFactory.h"
#include "base/FaultGuard.h"
#include "testing/Tools.h"

namespace {

using hookwell_test::IsMapped;
using hookwell_test::PluginsFolder;
using hookwell_testing::TestFactory;
using hookwell_testing::TestModule;

// Registers the factory before the load, so that it is there to be offered the plug-ins. The
// returned reference lets a case look at the modules the factory made; cases that need only the
// counts drop it.
KWB::InterfaceRef<TestFactory> StartWithTestFactory() {
  auto factory = KWB::InterfaceRef<TestFactory>::Adopt(new TestFactory());
  QV::RegisterPluginModuleFactory(hookwell_testing::kTestFactoryID,
                                  KWB::InterfaceRef<QV::IPluginModuleFactory>(factory.Get()));
  QV::Hookwell::Initialize();
  // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(QV::Hookwell::LoadAllPlugins(), 0);
  return factory;
}

class HookwellLoad : public PluginsFolder {};

// B is installed first but lies in b/, so its path sorts after a.cvm. The order checked below is
// thus that of the paths, not of installation. The text file must not show up in the scanned
// count.
TEST_F(HookwellLoad, FindsPluginsInSubFoldersInPathOrderAndScansThem) {
  Install("LoggingImporterB", "b/second.cvm");
  Install("LoggingImporterA", "a.cvm");
  kelvra::testkit::WriteFile(folder_ + "/readme.txt", "not a plug-in");
  auto factory = StartWithTestFactory();

  const auto plugins = QV::Hookwell::Plugins();
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_EQ(plugins[0]->GetTitle(), u"Logging Importer A");
  EXPECT_EQ(plugins[1]->GetTitle(), u"Logging Importer B");
  const auto counts = QV::Hookwell::LastLoadCounts();
  EXPECT_EQ(counts.scanned, 2);
  EXPECT_EQ(counts.taken, 2);
  EXPECT_TRUE(counts.cacheWritten);
  ASSERT_EQ(factory->Ready().size(), 2u);
  // The modules come in the same order as the plug-ins, so index 1 is Logging Importer B. The
  // downcast holds because the test's own factory made the module.
  auto* second = static_cast<TestModule*>(factory->Ready()[1].Get());
  EXPECT_EQ(second->importerId, 0x42524148u);
  EXPECT_EQ(second->priority, 5);

  // The entry holds Hookwell's values beside the module's.
  const std::u16string root = QV::Hookwell::kPluginCacheKey;
  const auto keys = registry::Store::SubKeys(registry::Hive::kCurrentUser, root);
  ASSERT_EQ(keys.size(), 2u);
  // Either subkey would do here, since the values read below are expected in the entry of both
  // plug-ins.
  KWB::RegistryKey entry(registry::Hive::kCurrentUser, root + u"\\" + keys[0]);
  std::uint32_t cacheable = 0, drawType = 0;
  EXPECT_EQ(entry.GetUInt32(u"Cacheable", &cacheable), 0);
  EXPECT_EQ(cacheable, 1u);
  EXPECT_EQ(entry.GetUInt32(u"ImpDrawType", &drawType), 0);
  std::u16string factoryId;
  EXPECT_EQ(entry.GetString(u"Factory", &factoryId), 0);
  EXPECT_EQ(factoryId, u"{5E3A1F20-8C1B-4A2E-9E51-0C7D21B4A001}");

  // A second load replaces the lists of the first.
  EXPECT_EQ(QV::Hookwell::LoadAllPlugins(), 0);
  // Still two and not four, although there was no Shutdown in between. Both now come from the
  // entries that the first load wrote.
  EXPECT_EQ(QV::Hookwell::Plugins().size(), 2u);
  EXPECT_EQ(QV::Hookwell::Modules().size(), 2u);
  EXPECT_EQ(QV::Hookwell::LastLoadCounts().restored, 2);
}

// Without Initialize the load must report a negative result and leave the plug-in list empty, even
// though a valid plug-in lies in the folder.
TEST_F(HookwellLoad, NotInitialisedLoadsNothing) {
  Install("LoggingImporterA", "a.cvm");
  EXPECT_LT(QV::Hookwell::LoadAllPlugins(), 0);
  EXPECT_TRUE(QV::Hookwell::Plugins().empty());
}

// No factory is registered here, so the plug-in is found and listed but not taken. An entry names
// the factory that restores it, so without one nothing is written to the cache.
TEST_F(HookwellLoad, PluginThatNoFactoryTakesIsListedWithoutEntry) {
  Install("LoggingImporterA", "a.cvm");
  QV::Hookwell::Initialize();
  EXPECT_EQ(QV::Hookwell::LoadAllPlugins(), 0);
  EXPECT_EQ(QV::Hookwell::Plugins().size(), 1u);
  EXPECT_EQ(QV::Hookwell::LastLoadCounts().taken, 0);
  EXPECT_TRUE(registry::Store::SubKeys(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey).empty());
}

TEST_F(HookwellLoad, PluginObjectOutlivesShutdownWhileAModuleHoldsIt) {
  const std::string path = Install("LoggingImporterA", "a.cvm");
  auto factory = StartWithTestFactory();
  KWB::InterfaceRef<QV::IPluginModule> module = factory->Ready().at(0);
  QV::Hookwell::Shutdown();
  // With the loader shut down and the factory released, the module's reference is what keeps the
  // plug-in object alive.
  factory.Reset();
  EXPECT_TRUE(QV::Hookwell::Plugins().empty());
  // The module's plug-in is still whole, and its code still mapped.
  const auto& plugin = static_cast<TestModule*>(module.Get())->Plugin();
  EXPECT_EQ(plugin->GetTitle(), u"Logging Importer A");
  auto entry = reinterpret_cast<xImportEntryFunc>(plugin->GetEntryPoint(u"xImportEntry"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(1, &hookwell_testing::StdParms(), 0, 0), 0);
  module.Reset();
  // Releasing the last module does not unmap the code; the file stays in the process's map.
  EXPECT_TRUE(IsMapped(path));
}

// A start in a child process of its own, with the loader's file log on: what
// it restored and scanned, and whether it opened the plug-in file.
struct ChildStart {
  // Both counts stay at -1 when the child leaves no counts file, so a child that failed cannot
  // pass for a start that found nothing.
  int restored = -1;
  int scanned = -1;
  bool opened = false;
};

// Runs this same test program again with a filter that picks HookwellChild.Start, and learns the
// result from two places: the counts file the child writes and the dynamic loader's log. A fresh
// process is needed because plug-in code stays mapped in this one, which would hide whether a
// start opened the file. The child inherits the fixture's preferences directory and so shares its
// cache.
ChildStart StartInChild(const std::string& folder, const std::string& plugin) {
  const std::string log = kelvra::testkit::TempPath("ld-debug");
  const std::string counts = kelvra::testkit::TempPath("child-counts");
  // Counts left by an earlier child would otherwise be read as this one's. The same goes for the
  // logs removed below: one that names the plug-in would make a warm start look as if it had
  // opened it.
  std::filesystem::remove(counts);
  for (const auto& entry : std::filesystem::directory_iterator(kelvra::testkit::TempDir()))
    if (entry.path().filename().string().starts_with("ld-debug")) std::filesystem::remove(entry.path());
  // The path uses this process's number because /proc/self/exe would be resolved by the shell's
  // children, not by this program. The loader adds the process number to the name in
  // LD_DEBUG_OUTPUT, which is why logs are found by prefix and not by exact name.
  const std::string command = "HOOKWELL_CHILD_COUNTS=" + kelvra::testkit::Quote(counts) +
                              " KELVRA_PLUGINS_DIR=" + kelvra::testkit::Quote(folder) +
                              " LD_DEBUG=files LD_DEBUG_OUTPUT=" + kelvra::testkit::Quote(log) + " /proc/" +
                              std::to_string(getpid()) +
                              "/exe --gtest_filter=HookwellChild.Start >/dev/null 2>&1";
  EXPECT_TRUE(kelvra::testkit::RunCommand(command));
  ChildStart start;
  std::FILE* file = std::fopen(counts.c_str(), "r");
  if (file != nullptr) {
    EXPECT_EQ(std::fscanf(file, "%d %d", &start.restored, &start.scanned), 2);
    std::fclose(file);
  }
  // The log names the files the loader handles by path, so the plug-in's path in one of them means
  // that it was opened.
  for (const auto& entry : std::filesystem::directory_iterator(kelvra::testkit::TempDir()))
    if (entry.path().filename().string().starts_with("ld-debug") &&
        kelvra::testkit::ReadFile(entry.path().string()).find(plugin) != std::string::npos)
      start.opened = true;
  return start;
}

// The child's side of StartInChild; skipped when run on its own.
TEST(HookwellChild, Start) {
  // A plain TEST, not one on the HookwellLoad fixture: that SetUp would empty the folder and
  // delete the cache which the parent wants to see used.
  const char* counts = std::getenv("HOOKWELL_CHILD_COUNTS");
  if (counts == nullptr) GTEST_SKIP() << "runs as the child of HookwellWarmStart";
  auto factory = StartWithTestFactory();
  const auto loaded = QV::Hookwell::LastLoadCounts();
  std::FILE* file = std::fopen(counts, "w");
  ASSERT_NE(file, nullptr);
  // Restored first, then scanned: StartInChild reads them back in this order.
  std::fprintf(file, "%d %d\n", loaded.restored, loaded.scanned);
  std::fclose(file);
}

TEST_F(HookwellLoad, SecondStartRestoresWithoutOpeningThePlugin) {
  if (getenv("LD_PRELOAD") != nullptr) GTEST_SKIP() << "preloaded libraries";
  const std::string path = Install("LoggingImporterA", "a.cvm");
  ChildStart first = StartInChild(folder_, path);
  EXPECT_EQ(first.scanned, 1);
  EXPECT_TRUE(first.opened);

  // Nothing changed between the two starts, so the entry alone must serve. The loader's log proves
  // that the file was not even opened.
  ChildStart second = StartInChild(folder_, path);
  EXPECT_EQ(second.restored, 1);
  EXPECT_EQ(second.scanned, 0);
  EXPECT_FALSE(second.opened);

  // A touched file is scanned again.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
  // The first element is the access time, left alone by UTIME_OMIT; the second sets the
  // modification time to 1234567 seconds. Size and content stay the same, so the time alone must
  // make the entry stale.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  ChildStart touched = StartInChild(folder_, path);
  EXPECT_EQ(touched.scanned, 1);
  EXPECT_TRUE(touched.opened);
}

// Each round spoils one value of a good entry and expects a scan in place of a restore. The scan
// must then write the entry whole again, which also gives the next round a good entry to start
// from.
TEST_F(HookwellLoad, EntriesThatNoLongerDescribeTheFileAreNotUsed) {
  const std::string path = Install("LoggingImporterA", "a.cvm");
  StartWithTestFactory();
  QV::Hookwell::Shutdown();
  const std::u16string root = QV::Hookwell::kPluginCacheKey;
  // Worked out once and used in every round, so the rewritten entry must keep its name. Under
  // another name the damage would miss it, and the start would restore.
  const std::u16string key =
      root + u"\\" + registry::Store::SubKeys(registry::Hive::kCurrentUser, root).at(0);

  struct Damage {
    const char* what;
    std::function<void()> apply;
  } damages[] = {
      {"size value cut",
       [&] { KWB::RegistryKey(registry::Hive::kCurrentUser, key).SetBinary(u"Size", "abc"); }},
      {"time changed",
       [&] {
         // Eight bytes, unlike the three of the cut size above, so it is the value that must be
         // found wrong and not its length.
         KWB::RegistryKey(registry::Hive::kCurrentUser, key).SetBinary(u"ModTime", std::string(8, '\1'));
       }},
      {"size of another file",
       [&] { KWB::RegistryKey(registry::Hive::kCurrentUser, key).SetBinary(u"Size", std::string(8, '\0')); }},
      {"factory no GUID",
       [&] { KWB::RegistryKey(registry::Hive::kCurrentUser, key).SetString(u"Factory", u"{nonsense}"); }},
      {"unknown factory",
       [&] {
         // Well formed, unlike {nonsense}, but no factory is registered under this id.
         KWB::RegistryKey(registry::Hive::kCurrentUser, key)
             .SetString(u"Factory", u"{00000000-0000-0000-0000-000000000001}");
       }},
      {"not cacheable",
       [&] { KWB::RegistryKey(registry::Hive::kCurrentUser, key).SetUInt32(u"Cacheable", 0); }},
      {"cacheable of wrong type",
       [&] { KWB::RegistryKey(registry::Hive::kCurrentUser, key).SetString(u"Cacheable", u"1"); }},
      {"module's value gone",
       [&] { registry::Store::DeleteValue(registry::Hive::kCurrentUser, key, u"ImpDrawType"); }},
      {"other path",
       [&] { KWB::RegistryKey(registry::Hive::kCurrentUser, key).SetString(u"Path", u"/elsewhere/a.cvm"); }},
  };
  for (const Damage& damage : damages) {
    // Applied after Shutdown, so that the next start reads the damage from the registry and not
    // from lists already in memory.
    damage.apply();
    StartWithTestFactory();
    const auto counts = QV::Hookwell::LastLoadCounts();
    EXPECT_EQ(counts.scanned, 1) << damage.what;
    EXPECT_EQ(counts.restored, 0) << damage.what;
    QV::Hookwell::Shutdown();
    // The scan wrote a whole entry again: the next start restores.
    StartWithTestFactory();
    EXPECT_EQ(QV::Hookwell::LastLoadCounts().restored, 1) << damage.what;
    QV::Hookwell::Shutdown();
  }
}

// The description kept in the entry spares reading the file; when it is
// damaged the file is read, and the entry still serves.
TEST_F(HookwellLoad, DamagedDescriptionInTheEntryIsReadFromTheFile) {
  Install("LoggingImporterB", "b.cvm");
  StartWithTestFactory();
  QV::Hookwell::Shutdown();
  const std::u16string root = QV::Hookwell::kPluginCacheKey;
  const std::u16string key =
      root + u"\\" + registry::Store::SubKeys(registry::Hive::kCurrentUser, root).at(0);
  // One value has the wrong length; the other has the right length but meaningless content. A
  // check of the length alone would let the second one through.
  for (const std::string& damaged : {std::string("short"), std::string(sizeof(CvPiPLRecord), 'x')}) {
    KWB::RegistryKey(registry::Hive::kCurrentUser, key).SetBinary(u"PiPL", damaged);
    StartWithTestFactory();
    // Still a restore: unlike the damage in the case above, a bad description does not discard the
    // entry. The correct title below can then come only from the file.
    EXPECT_EQ(QV::Hookwell::LastLoadCounts().restored, 1);
    ASSERT_EQ(QV::Hookwell::Plugins().size(), 1u);
    EXPECT_EQ(QV::Hookwell::Plugins()[0]->GetTitle(), u"Logging Importer B");
    QV::Hookwell::Shutdown();
  }
}

TEST_F(HookwellLoad, EntriesOfRemovedPluginsGoAndAWarmStartWritesNothing) {
  const std::string a = Install("LoggingImporterA", "a.cvm");
  Install("LoggingImporterB", "b.cvm");
  StartWithTestFactory();
  QV::Hookwell::Shutdown();
  StartWithTestFactory();
  // The folder matches the entries, so there is nothing to write.
  EXPECT_FALSE(QV::Hookwell::LastLoadCounts().cacheWritten);
  QV::Hookwell::Shutdown();
  std::filesystem::remove(a);
  StartWithTestFactory();
  // A plug-in that has gone is a change too: the cache is written again, and the entry for a.cvm
  // goes while the one for b.cvm stays.
  EXPECT_TRUE(QV::Hookwell::LastLoadCounts().cacheWritten);
  EXPECT_EQ(registry::Store::SubKeys(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey).size(), 1u);
}

// The second start has a new plug-in to record, but every write fails as if the disk were full.
// The load itself must still work, and the hive file must stay as it was, byte for byte.
TEST_F(HookwellLoad, FailedCacheWriteKeepsTheOldEntries) {
  Install("LoggingImporterA", "a.cvm");
  StartWithTestFactory();
  QV::Hookwell::Shutdown();
  const std::string before =
      kelvra::testkit::ReadFile(registry::Store::HiveFilePath(registry::Hive::kCurrentUser));
  Install("LoggingImporterB", "b.cvm");
  registry::Store::SetWriteFunction([](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  });
  StartWithTestFactory();
  // The write function is shared by the whole process, so it is put back at once, before TearDown
  // or a later case can write.
  registry::Store::SetWriteFunction(nullptr);
  const auto counts = QV::Hookwell::LastLoadCounts();
  // Tells that a write was tried, not that it worked; cacheWriteResult holds the failure.
  EXPECT_TRUE(counts.cacheWritten);
  EXPECT_NE(counts.cacheWriteResult, 0);
  // Plug-in A is restored from its old entry, so only the new one, B, counts as taken.
  EXPECT_EQ(counts.taken, 1);
  EXPECT_EQ(kelvra::testkit::ReadFile(registry::Store::HiveFilePath(registry::Hive::kCurrentUser)), before);
}

// Two copies of one plug-in, loaded from two files, keep their own state.
TEST_F(HookwellLoad, CopiesWithTheSameSymbolsKeepSeparateCounts) {
  Install("LoggingImporterA", "one.cvm");
  Install("LoggingImporterA", "two.cvm");
  StartWithTestFactory();
  const auto plugins = QV::Hookwell::Plugins();
  ASSERT_EQ(plugins.size(), 2u);
  auto entryOne = reinterpret_cast<xImportEntryFunc>(plugins[0]->GetEntryPoint(u"xImportEntry"));
  auto countOne = reinterpret_cast<HarnessCallCountFunc>(plugins[0]->GetEntryPoint(u"HarnessCallCount"));
  auto countTwo = reinterpret_cast<HarnessCallCountFunc>(plugins[1]->GetEntryPoint(u"HarnessCallCount"));
  ASSERT_TRUE(entryOne && countOne && countTwo);
  // The load has already called into both copies, so the counts are compared with these starting
  // values and not with zero.
  const int one = countOne(), two = countTwo();
  for (int i = 0; i < 3; ++i) entryOne(52, &hookwell_testing::StdParms(), 0, 0);
  EXPECT_EQ(countOne(), one + 3);
  // If the symbols of one copy were bound to the other, this count would have moved by three as
  // well.
  EXPECT_EQ(countTwo(), two);
}

// The guard round a plug-in call, through a harness that faults on demand.
class HookwellGuard : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, so the cases can use the
  // function pointers without checking them.
  void SetUp() override {
    if (!base::FaultGuard::Enabled()) GTEST_SKIP() << "the fault guard is off under sanitizers";
    path_ = hookwell_test::FreshCopy("LoggingImporterA", hookwell_test::CaseFile("guarded.cvm"));
    plugin_ = QV::PluginImpl::Create(path_);
    entry_ = reinterpret_cast<xImportEntryFunc>(plugin_->GetEntryPoint(u"xImportEntry"));
    setFault_ = reinterpret_cast<HarnessSetFaultFunc>(plugin_->GetEntryPoint(u"HarnessSetFault"));
    ASSERT_TRUE(entry_ && setFault_);
  }
  // The hook is shared by the process, and the pointer given with it may refer to a local of the
  // case, so neither may outlast the case.
  void TearDown() override { QV::SetPluginExceptionFilterHook(nullptr, nullptr); }

  // The final 5 is the value to return when the call faults. It differs from the harness's normal
  // 0, so a caller can tell the two apart.
  std::int32_t Call(std::int32_t selector) {
    return QV::CallImportEntryGuarded(entry_, selector, &hookwell_testing::StdParms(), 0, 0, u"Importer",
                                      plugin_->GetTitle(), 5);
  }

  std::string path_;
  // The two pointers below lead into this plug-in's code, so the reference is held as long as they
  // are.
  KWB::InterfaceRef<QV::IPlugin> plugin_;
  xImportEntryFunc entry_ = nullptr;
  HarnessSetFaultFunc setFault_ = nullptr;
};

using hookwell_testing::FilterSeen;
using hookwell_testing::RecordingFilter;

TEST_F(HookwellGuard, FaultsGiveTheFaultValueAndTheNextCallWorks) {
  struct Case {
    std::int32_t selector;
    std::int32_t fault;
    std::uint32_t code;
  } cases[] = {
      {25, kHarnessFault_NullWrite, 0xC0000005u},
      {5, kHarnessFault_DivideByZero, 0xC0000094u},
  };
  // A death-test child reports through its exit status alone, so its findings are folded into two
  // flags and it exits with 0 only if both hold. For selector 25 the armed call must return 5 and
  // show the filter code 0xC0000005 with the right kind and title. Disarmed, two calls in a row
  // must return 0, so the guard has recovered fully.
  for (const Case& c : cases) {
    // In a child, as a crew's program would meet it: the fault costs one call.
    EXPECT_EXIT(
        {
          FilterSeen seen;
          QV::SetPluginExceptionFilterHook(RecordingFilter, &seen);
          setFault_(c.selector, c.fault);
          const bool faulted = Call(c.selector) == 5 && seen.code == c.code && seen.kind == u"Importer" &&
                               seen.title == u"Logging Importer A";
          setFault_(c.selector, kHarnessFault_None);
          const bool next = Call(c.selector) == 0 && Call(c.selector) == 0;
          std::_Exit(faulted && next ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "selector " << c.selector;
  }
}

// A filter that answers 0 declines the fault, and the guard must then let the signal take its
// course. The exit with 0 is reached only if the fault was swallowed, and that fails the case.
TEST_F(HookwellGuard, FilterThatPassesLetsTheProcessDie) {
  EXPECT_EXIT(
      {
        QV::SetPluginExceptionFilterHook(
            [](std::uint32_t, const std::u16string&, const std::u16string&, void*) { return 0; }, nullptr);
        setFault_(25, kHarnessFault_NullWrite);
        Call(25);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(HookwellStressTester, AnswersZeroUnlessAHookSaysOtherwise) {
  EXPECT_EQ(QV::ModuleStressTester::DoStressTest(39, 0, 0), 0);
  QV::ModuleStressTester::SetHook(
      [](std::int32_t selector, std::int32_t, std::int32_t, void*) { return selector == 39 ? 7 : 0; },
      nullptr);
  // The hook's answer is passed on unchanged: 7 for selector 39 and 0 for selector 25.
  EXPECT_EQ(QV::ModuleStressTester::DoStressTest(39, 0, 0), 7);
  EXPECT_EQ(QV::ModuleStressTester::DoStressTest(25, 0, 0), 0);
  QV::ModuleStressTester::SetHook(nullptr, nullptr);
  EXPECT_EQ(QV::ModuleStressTester::DoStressTest(39, 0, 0), 0);
  // With no hook set the filter answers 1, the opposite of the 0 that lets the process die in the
  // case above.
  EXPECT_EQ(QV::FilterWin32ExceptionThrownWhileCallingPlugin(0xC0000005u, u"Importer", u"x"), 1);
}

// Sets a flag of the caller's when it is destroyed, which shows the moment the last reference
// goes. The flag must outlive the object.
class Tracked final : public hookwell_testing::Counted<KWB::KWBUnknown> {
 public:
  explicit Tracked(bool* gone) : gone_(gone) {}
  ~Tracked() override { *gone_ = true; }

 private:
  bool* gone_;
};

TEST(CallbackInstanceID, HoldsItsObjectUntilRemovedAndNamesNothingAfter) {
  bool gone = false;
  auto object = KWB::InterfaceRef<KWB::KWBUnknown>::Adopt(new Tracked(&gone));
  const std::int32_t id = QV::CreateUniqueCallbackInstanceID(object);
  ASSERT_NE(id, 0);
  // From here on the id map holds the only lasting reference, so the object must survive until its
  // id is removed.
  object.Reset();
  EXPECT_FALSE(gone);
  EXPECT_TRUE(QV::GetRefFromCallbackInstanceID(id));
  EXPECT_TRUE(QV::RemoveIDFromInstanceIDMap(id));
  EXPECT_TRUE(gone);
  EXPECT_FALSE(QV::GetRefFromCallbackInstanceID(id));
  EXPECT_FALSE(QV::RemoveIDFromInstanceIDMap(id));

  // Never reused; made-up ids name nothing.
  bool otherGone = false;
  const std::int32_t next =
      QV::CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>::Adopt(new Tracked(&otherGone)));
  EXPECT_NE(next, id);
  // next + 1 is the likeliest number to be handed out later, yet it must name nothing until then.
  for (std::int32_t forged : {0, -1, next + 1, 0x7FFFFFFF})
    EXPECT_FALSE(QV::GetRefFromCallbackInstanceID(forged));
  // An empty reference gets no id; 0 marks that failure and, as checked above, never finds an
  // object.
  EXPECT_EQ(QV::CreateUniqueCallbackInstanceID({}), 0);
  // Removed before otherGone leaves scope, because the object's destructor writes to it.
  QV::RemoveIDFromInstanceIDMap(next);
}

}  // namespace

namespace {

// Only the address is compared, never the contents. The table is static because a registered suite
// is handed out by this very address.
const std::int64_t kTestSuiteTable[2] = {11, 22};

// A C plug-in reaches the suites through the suite table of its
// standard-parameter record: the utility functions' basic suite, and the
// memory functions' plug-in memory.
TEST(HookwellSuiteTable, PluginReachesTheBasicSuiteAndPluginMemory) {
  QV::SprigwellSupport::Initialize();
  ASSERT_EQ(QV::SprigwellSupport::RegisterSuite("Kelvra Test Suite", 2, kTestSuiteTable), 0);
  const std::string path =
      hookwell_test::FreshCopy("LoggingImporterA", hookwell_test::CaseFile("suites.cvm"));
  auto plugin = QV::PluginImpl::Create(path);
  auto entry = reinterpret_cast<xImportEntryFunc>(plugin->GetEntryPoint(u"xImportEntry"));
  auto acquire = reinterpret_cast<HarnessAcquireSuiteFunc>(plugin->GetEntryPoint(u"HarnessAcquireSuite"));
  auto release = reinterpret_cast<HarnessReleaseSuiteFunc>(plugin->GetEntryPoint(u"HarnessReleaseSuite"));
  auto newPtr = reinterpret_cast<HarnessNewPtrFunc>(plugin->GetEntryPoint(u"HarnessNewPtr"));
  ASSERT_TRUE(entry && acquire && release && newPtr);
  // Selector 1 has to come before the harness functions below, which reach the suites through the
  // record passed here.
  ASSERT_EQ(entry(1, &hookwell_testing::StdParms(), 0, 0), 0);  // the plug-in keeps the record

  const void* suite = nullptr;
  EXPECT_EQ(acquire("Kelvra Test Suite", 2, &suite), 0);
  EXPECT_EQ(suite, kTestSuiteTable);
  // The name is known, but only version 2 is registered. A failed request must also clear the
  // pointer, which still holds the address from the call before.
  EXPECT_NE(acquire("Kelvra Test Suite", 3, &suite), 0);
  EXPECT_EQ(suite, nullptr);
  EXPECT_NE(acquire("No Such Suite", 2, &suite), 0);
  // Pairs with the one request that succeeded; the two refused ones hold nothing to release.
  EXPECT_EQ(release("Kelvra Test Suite", 2), 0);

  char* block = newPtr(516 * 3);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(CvGetPtrSize(block), 516 * 3);  // a block the host can measure and free
  // Allocated through the plug-in and released by the host, so both sides must be using the same
  // memory functions.
  CvDisposePtr(block);
  QV::SprigwellSupport::Shutdown();
}

}  // namespace

namespace {

// The harness's own script and log, which later tests of importer hosts
// stand on: answers and record bytes per selector, each call with its
// thread and standard-parameter record.
TEST(LoggingImporter, ScriptedAnswersAndRecordsAndTheCallLog) {
  const std::string path =
      hookwell_test::FreshCopy("LoggingImporterA", hookwell_test::CaseFile("scripted.cvm"));
  auto plugin = QV::PluginImpl::Create(path);
  auto entry = reinterpret_cast<xImportEntryFunc>(plugin->GetEntryPoint(u"xImportEntry"));
  auto setAnswer = reinterpret_cast<HarnessSetAnswerFunc>(plugin->GetEntryPoint(u"HarnessSetAnswer"));
  auto setRecord = reinterpret_cast<HarnessSetRecordFunc>(plugin->GetEntryPoint(u"HarnessSetRecord"));
  auto logEntry = reinterpret_cast<HarnessLogEntryFunc>(plugin->GetEntryPoint(u"HarnessLogEntry"));
  ASSERT_TRUE(entry && setAnswer && setRecord && logEntry);
  ImporterStdParms& parms = hookwell_testing::StdParms();

  // Defaults pass the load sequence.
  unsigned char info[168] = {};
  // The first of five logged calls: selectors 0, 36, 14, 14 and 39 fill log places 0 to 4. Setting
  // answers and records does not count as a call.
  EXPECT_EQ(entry(0, &parms, reinterpret_cast<intptr_t>(info), 0), kImportResult_InitCacheable);
  EXPECT_EQ(info[52], 1) << "the copy's priority";
  EXPECT_EQ(entry(36, &parms, 0, 0), kImportResult_SupportsVersion8);
  EXPECT_EQ(entry(14, &parms, 0, 0), 0);

  setAnswer(14, kImportResult_NoMoreFormats);
  const unsigned char bytes[] = {1, 2, 3, 4, 5};
  // The five bytes are meant for the record passed as the second parameter of selector 39. The
  // record has eight, so the sixth must still be zero afterwards.
  setRecord(39, 2, bytes, sizeof bytes);
  unsigned char record[8] = {};
  EXPECT_EQ(entry(14, &parms, 0, 0), kImportResult_NoMoreFormats);
  std::thread other([&] { EXPECT_EQ(entry(39, &parms, 7, reinterpret_cast<intptr_t>(record)), 0); });
  // Joined before the record and the log are read, so the other thread has finished writing both.
  other.join();
  EXPECT_EQ(std::memcmp(record, bytes, sizeof bytes), 0);
  EXPECT_EQ(record[5], 0);

  HarnessCall first{}, last{};
  ASSERT_EQ(logEntry(0, &first), 1);
  EXPECT_EQ(logEntry(5, &last), 0);  // five calls so far
  ASSERT_EQ(logEntry(4, &last), 1);
  EXPECT_EQ(first.selector, 0);
  EXPECT_EQ(first.interfaceVer, CV_IMPORTER_INTERFACE_VERSION);
  EXPECT_EQ(first.suites, QV::GetPluginSuitePtr());
  EXPECT_EQ(last.selector, 39);
  EXPECT_EQ(last.param1, 7);
  // The last call was made on the second thread, and the log must keep the caller's thread for
  // each call.
  EXPECT_NE(last.thread, first.thread);
}

}  // namespace
