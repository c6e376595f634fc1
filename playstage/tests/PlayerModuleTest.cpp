/*
 * Tests how the host finds, caches, chooses and calls player plug-ins, against a scripted plug-in
 * whose exported LPlaySet functions fix its answers. A test installs a copy with InstalledPlayer,
 * scripts its start-up record or formats, and only then starts the host, because the start is when
 * the plug-in is asked. Results are read back through Factory(), through the plug-in's call
 * counters and through the plug-in cache in the registry. That cache outlives a host stop: some
 * tests rely on this to check a restore, while others delete the key between cases so that one
 * case cannot feed the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Hookwell/PluginGuard.h"
#include "IPlayerFactory.h"
#include "KWBFoundation/ClassFactory.h"
#include "PlayerHost.h"
#include "PlayerSDK.h"
#include "base/FaultGuard.h"
#include "registry/Store.h"
#include "testing/TempFiles.h"

namespace {

using playstage_test::Factory;
using playstage_test::InstalledPlayer;
using playstage_test::PlayerHost;

// Three distinct codes that serve as type and as subtype alike, so a test can swap the two and see
// whether the order matters.
constexpr std::uint32_t T = PM_FOURCC('T', 'y', 'p', 'e');
constexpr std::uint32_t S = PM_FOURCC('S', 'u', 'b', 't');
constexpr std::uint32_t X = PM_FOURCC('O', 't', 'h', 'r');
// The class id the plug-in reports when no start-up record was scripted. It is in the braced form
// AsString() gives, while the scripted records carry the same digits without braces.
constexpr const char* kDefaultID = "{6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70}";

// Builds one format record. The defaults give a record the host accepts: selectable, and at
// version 700, the lowest these tests see accepted, as 699 is dropped.
PlayFormatRecord Format(std::uint32_t type, std::uint32_t subtype, std::uint32_t flags = PM_FORMAT_SELECTABLE,
                        std::uint32_t version = 700, std::uint32_t capabilities = 0) {
  PlayFormatRecord record;
  // Clears whatever the assignments below don't set, because whole records are later compared byte
  // for byte with what the cache stored.
  std::memset(&record, 0, sizeof record);
  record.formatType = type;
  record.formatSubtype = subtype;
  record.formatVariant = PM_CODE_MANY;
  record.formatFlags = flags;
  record.formatAnswer = 1;
  record.capabilityBits = capabilities;
  record.formatVersion = version;
  // The pattern steps by 7 and wraps at 256. As 7 is odd, the 128 values all differ, and the type
  // shifts the start, so a cut, shifted or swapped record can't pass for the right one.
  for (int i = 0; i < 128; ++i) record.reserved[i] = static_cast<std::uint8_t>(i * 7 + type);
  return record;
}

// Scripts the format list. The answered count may differ from the number of records: four records
// with 3 answered hide the last one, one record with 4999 answered makes a very long list. A
// negative count means exactly as many as there are records.
void SetFormats(InstalledPlayer& player, const std::vector<PlayFormatRecord>& records, int answered = -1) {
  player.Get<LPlaySetFormatsFunc>("LPlaySetFormats")(
      records.data(), static_cast<std::int32_t>(records.size()),
      answered < 0 ? static_cast<int>(records.size()) : answered);
}

// A start-up record: the class id field's bytes (up to 37) and a name.
std::vector<std::uint8_t> Startup(const std::string& idField, const std::u16string& name) {
  // The zero fill is what terminates both texts when they are shorter than their fields; a text
  // that fills its field stays unterminated, which some cases need.
  std::vector<std::uint8_t> record(PM_STARTUP_RECORD_SIZE, 0);
  // A 36-character id leaves the last of the 37 bytes zero. A longer one is cut at the field's end
  // and can't run into the name.
  std::memcpy(record.data(), idField.data(), std::min<std::size_t>(idField.size(), PM_STARTUP_CLASSID_SIZE));
  for (std::size_t i = 0; i < name.size() && i < PM_STARTUP_NAME_UNITS; ++i) {
    // Each unit goes low byte first, so u'S' (0x0053) becomes 53 00. It is written bytewise
    // because the name follows a 37-byte field and so starts at an odd offset.
    record[PM_STARTUP_CLASSID_SIZE + 2 * i] = static_cast<std::uint8_t>(name[i] & 0xFF);
    record[PM_STARTUP_CLASSID_SIZE + 2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
  }
  return record;
}

// Fixture that adds short ways to the factory's lookups and to the cache entry. Its EntryKey and
// CachedCount work only while a single plug-in is cached.
class PlayerModules : public PlayerHost {
 protected:
  static std::vector<KWB::InterfaceRef<QV::IPlayerModule>> Modules() {
    std::vector<KWB::InterfaceRef<QV::IPlayerModule>> modules;
    Factory()->GetPlayerModules(modules);
    return modules;
  }
  // Drops the factory's result code; a failed search shows as an empty reference, which is what
  // the tests check.
  static KWB::InterfaceRef<QV::IPlayerModule> Find(std::uint32_t type, std::uint32_t subtype) {
    KWB::InterfaceRef<QV::IPlayerModule> module;
    Factory()->FindPlayerModule(&module, type, subtype);
    return module;
  }
  // The plug-in cache entry of the one plug-in of the folder.
  static std::u16string EntryKey() {
    const auto entries =
        registry::Store::SubKeys(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
    // EXPECT rather than ASSERT, as ASSERT can't be used in a function that returns a value. With
    // no entry the test is marked failed and an empty key returned, so entries[0] isn't touched.
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? std::u16string()
                           : std::u16string(QV::Hookwell::kPluginCacheKey) + u"\\" + entries[0];
  }
  // Gives 0xFFFFFFFF when the value is missing or is no dword, a number no accepted format list
  // can reach, so it fails any comparison with a real count.
  static std::uint32_t CachedCount() {
    auto value = registry::Store::Query(registry::Hive::kCurrentUser, EntryKey(), u"PlayNumFormats");
    return value ? value->AsDword().value_or(0xFFFFFFFFu) : 0xFFFFFFFFu;
  }
  // The second start meets the cache that the first one wrote, which is how a test gets at the
  // restore path.
  void Restart() {
    StopHost();
    StartHost();
  }
};

// Three answers to start-up: pmIsCacheable loads the plug-in and lets the next start restore it, 0
// loads it but has it scanned again each time, and 1 is an error that keeps it out.
TEST_F(PlayerModules, StartupAnswerDecidesLoadAndCache) {
  struct Case {
    std::int32_t answer;
    bool loads;
    bool restoredNextTime;
  };
  for (const Case c : {Case{pmIsCacheable, true, true}, Case{0, true, false}, Case{1, false, false}}) {
    SCOPED_TRACE(c.answer);
    // Without this, an entry left by the case before could change what this start does.
    registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
    InstalledPlayer player(PluginPath("player-" + std::to_string(c.answer) + ".cvm"));
    const auto record = Startup("6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70", u"Scripted");
    player.Get<LPlaySetStartupFunc>("LPlaySetStartup")(record.data(), PM_STARTUP_RECORD_SIZE, c.answer);
    StartHost();
    ASSERT_EQ(Modules().size(), c.loads ? 1u : 0u);
    if (c.loads) {
      EXPECT_EQ(Modules()[0]->GetName(), u"Scripted");
      EXPECT_EQ(yulcore::ToUTF8(Modules()[0]->GetClassID().AsString()), kDefaultID);
    }
    Restart();
    // Counts for the latest start only: 1 if the entry was taken from the cache, 0 if the plug-in
    // had to be looked at again or never loaded.
    EXPECT_EQ(QV::Hookwell::LastLoadCounts().restored, c.restoredNextTime ? 1 : 0);
    StopHost();
    // The next start scans the same folder and must find only its own copy there.
    std::filesystem::remove(player.Path());
  }
}

// Checks both text fields at their limits. A name may fill its field without a terminator, whereas
// a class id that does so, or can't be parsed, keeps the plug-in from loading.
TEST_F(PlayerModules, StartupTextsAreReadWithinTheirFields) {
  struct Case {
    const char* what;
    std::string idField;
    std::u16string name;
    bool loads;
    std::u16string expectedName;
  };
  // Exactly as many units as the field holds, so no zero follows the last one and a reader that
  // looks for a terminator would run past the record.
  const std::u16string longName(PM_STARTUP_NAME_UNITS, u'N');
  // The unterminated id is the valid 36-character one plus an F, which lands in the 37th byte
  // where the terminator belongs.
  const Case cases[] = {
      {"empty name takes the plug-in's title", "6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70", u"", true,
       u"Logging Player"},
      {"unterminated name keeps 256 units", "6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70", longName, true, longName},
      {"unterminated class id", "6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70F", u"n", false, u""},
      {"empty class id", "", u"n", false, u""},
      {"class id that is no id", "not-a-class-id", u"n", false, u""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstalledPlayer player(PluginPath("texts-" + std::to_string(n++) + ".cvm"));
    const auto record = Startup(c.idField, c.name);
    player.Get<LPlaySetStartupFunc>("LPlaySetStartup")(record.data(), PM_STARTUP_RECORD_SIZE, pmIsCacheable);
    StartHost();
    const auto modules = Modules();
    ASSERT_EQ(modules.size(), c.loads ? 1u : 0u);
    if (c.loads) {
      EXPECT_EQ(modules[0]->GetName(), c.expectedName);
    }
    StopHost();
    std::filesystem::remove(player.Path());
  }
}

TEST_F(PlayerModules, DeclaredFormatsEndAtTheFirstNonzeroAnswerAndOldVersionsAreDropped) {
  InstalledPlayer player(PluginPath("formats.cvm"));
  SetFormats(player,
             {Format(T, S, PM_FORMAT_SELECTABLE, 699), Format(X, S, PM_FORMAT_SELECTABLE, 700), Format(T, X),
              Format(X, X)},
             3);
  StartHost();
  EXPECT_EQ(player.CallsOf(playmod_GetIndFormat), 4);  // indices 0, 1, 2 and the end at 3
  // Three records were answered and the one at version 699 was dropped before the cache was
  // written, leaving two.
  EXPECT_EQ(CachedCount(), 2u);
  EXPECT_FALSE(Find(T, S));  // version 699
  EXPECT_TRUE(Find(X, S));
  EXPECT_TRUE(Find(T, X));
  EXPECT_FALSE(Find(X, X));  // past the end
  ASSERT_EQ(Modules().size(), 1u);
  // SupportsFormat takes the subtype first, the reverse of Find. So (S, X) means type X with
  // subtype S, the second record, while (T, X) means type X with subtype T, which no record
  // declares, although Find(T, X) above succeeds.
  EXPECT_TRUE(Modules()[0]->SupportsFormat(S, X));
  EXPECT_FALSE(Modules()[0]->SupportsFormat(T, X));
}

// Three plug-ins of falling precision compete: B names type and subtype, A fixes the type only,
// and C declares zeros and takes anything.
TEST_F(PlayerModules, ModuleChoiceTakesExactMatchesBeforeWildcards) {
  InstalledPlayer a(PluginPath("a.cvm"));
  InstalledPlayer b(PluginPath("b.cvm"));
  InstalledPlayer c(PluginPath("c.cvm"));
  // Gives each copy its own id and name. All three would otherwise report the same default id, and
  // the name is what shows which one was chosen.
  auto setId = [](InstalledPlayer& player, const char* id, const char16_t* name) {
    const auto record = Startup(id, name);
    player.Get<LPlaySetStartupFunc>("LPlaySetStartup")(record.data(), PM_STARTUP_RECORD_SIZE, pmIsCacheable);
  };
  setId(a, "0000000A-0000-0000-0000-000000000000", u"A");
  setId(b, "0000000B-0000-0000-0000-000000000000", u"B");
  setId(c, "0000000C-0000-0000-0000-000000000000", u"C");
  SetFormats(a, {Format(T, PM_CODE_WILDCARD)});
  // The second record has no flags, so it fits {X, X} exactly and still must lose to C's wildcard.
  SetFormats(b, {Format(T, S), Format(X, X, 0)});
  SetFormats(c, {Format(0, 0)});
  StartHost();
  struct Case {
    std::uint32_t type, subtype;
    const char16_t* chosen;  // null: none
  };
  const Case cases[] = {
      {T, S, u"B"},                                // exact before the type's wildcard subtype
      {T, X, u"A"},                                // the type with a wildcard subtype
      {X, X, u"C"},                                // B's record is not selectable; C takes anything
      {PM_CODE_WILDCARD, PM_CODE_WILDCARD, u"C"},  // only full wildcards
      {PM_CODE_MANY, S, u"B"},                     // "many" matches any type
      {PM_CODE_NBAS, PM_CODE_NBAS, u"B"},          // anything but wildcards and 0
  };
  for (const Case& k : cases) {
    auto module = Find(k.type, k.subtype);
    ASSERT_TRUE(module) << k.type << " " << k.subtype;
    EXPECT_EQ(module->GetName(), k.chosen) << k.type << " " << k.subtype;
  }
  // Zero is success here because C takes any type; the next test shows the error when no
  // selectable record does.
  EXPECT_EQ(QV::playstage::PlayerAvailable(), 0);
  KWB::InterfaceRef<QV::IPlayerModule> byID;
  Factory()->FindPlayerModuleByID(
      &byID, yulcore::utility::Guid(*com::GUID::FromString("0000000B-0000-0000-0000-000000000000")));
  ASSERT_TRUE(byID);
  EXPECT_EQ(byID->GetName(), u"B");
}

// T with a wildcard subtype is still tied to one type, and the full wildcard has flags 0 and
// doesn't count as selectable. Nothing is left that could take any file.
TEST_F(PlayerModules, PlayersOfSpecificTypesOnlyAreNotAvailableForAnyFile) {
  InstalledPlayer player(PluginPath("specific.cvm"));
  SetFormats(player, {Format(T, S), Format(T, PM_CODE_WILDCARD), Format(0, 0, 0)});
  StartHost();
  // Compared unsigned because the code has its top bit set and would be negative as a signed
  // 32-bit number.
  EXPECT_EQ(static_cast<std::uint32_t>(QV::playstage::PlayerAvailable()), 0xA0070190u);
}

// Tests both sides of the limit: a list that ends after 4999 entries is accepted, one that still
// answers for 5000 is taken as endless and the plug-in refused.
TEST_F(PlayerModules, FormatListMustEndWithinFiveThousandEntries) {
  for (int answered : {4999, 5000}) {
    SCOPED_TRACE(answered);
    registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
    InstalledPlayer player(PluginPath("endless-" + std::to_string(answered) + ".cvm"));
    SetFormats(player, {Format(T, S)}, answered);
    StartHost();
    ASSERT_EQ(Modules().size(), answered < 5000 ? 1u : 0u);
    if (answered < 5000) {
      EXPECT_EQ(CachedCount(), 4999u);
    }
    // A list without end leaves nothing of it behind.
    EXPECT_EQ(static_cast<bool>(Find(T, S)), answered < 5000);
    StopHost();
    std::filesystem::remove(player.Path());
  }
}

// Follows one plug-in through a scan, a restore from the cache and its late load. The plug-in's
// call counters show at which point its code is really entered.
TEST_F(PlayerModules, CacheRestoreLoadsNoPlugInAndKeepsTheRecordsByteForByte) {
  InstalledPlayer player(PluginPath("cached.cvm"));
  // The second record differs in version and capability bits as well, so a cache that kept only
  // type and subtype would be noticed.
  const std::vector<PlayFormatRecord> records{Format(T, S),
                                              Format(X, S, PM_FORMAT_SELECTABLE, 800, 1u << 21)};
  SetFormats(player, records);
  StartHost();
  Restart();
  ASSERT_EQ(QV::Hookwell::LastLoadCounts().restored, 1);
  // Taken after the restart, so the comparison below covers the lookups made on the restored
  // module.
  const int callsAfterFirstStart = player.CallCount();
  // Read the hive as another program would: python3 parses the values.
  const std::string hive = registry::Store::HiveFilePath(registry::Hive::kCurrentUser);
  const std::string expected = kelvra::testkit::TempPath("cached-records.bin");
  // The expected file is the raw records one after the other; exit status 0 from the script is the
  // match.
  ASSERT_TRUE(kelvra::testkit::WriteFile(expected, std::string(reinterpret_cast<const char*>(records.data()),
                                                               records.size() * sizeof records[0])));
  const std::string script =
      std::string(KELVRA_SOURCE_DIR_FOR_TESTS) + "/playstage/tests/read_play_formats.py";
  const std::string command = "python3 " + script + " '" + hive + "' '" + expected + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;

  auto module = Find(X, S);
  ASSERT_TRUE(module);
  EXPECT_EQ(module->GetClassID(), yulcore::utility::Guid());  // not loaded yet
  KWB::InterfaceRef<QV::IPlayerModule> byID;
  // A restored module has no class id until it is loaded, so a search by id can't find it, though
  // a search by format does.
  Factory()->FindPlayerModuleByID(
      &byID, yulcore::utility::Guid(*com::GUID::FromString("6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70")));
  EXPECT_FALSE(byID);
  EXPECT_EQ(player.CallCount(), callsAfterFirstStart);

  // The first call loads the plug-in and starts it, without declaring its
  // formats again.
  std::int32_t a = 0, b = 0;
  std::u16string text;
  EXPECT_EQ(module->GetFilePrefsSummary({5, 6}, &a, &b, &text), 0);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(text, u"OK");
  // One start-up from the first scan and one from this late load. The three format calls are
  // indices 0, 1 and the end at 2, all made by the first scan.
  EXPECT_EQ(player.CallsOf(playmod_Startup), 2);
  EXPECT_EQ(player.CallsOf(playmod_GetIndFormat), 3);
  EXPECT_EQ(yulcore::ToUTF8(module->GetClassID().AsString()), kDefaultID);
}

// Each case spoils a good two-record entry in one way. The host must then reject the entry as a
// whole, scan the plug-in and write the entry anew.
TEST_F(PlayerModules, DamagedCacheEntryIsScannedAgainAndRegistersOnce) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*damage)(const std::u16string& key);
  };
  const Case cases[] = {
      {"a record missing",
       [](const std::u16string& key) {
         registry::Store::Set(registry::Hive::kCurrentUser, key, u"PlayNumFormats",
                              registry::Value::Dword(3));
       }},
      {"more records than any plug-in may declare",
       [](const std::u16string& key) {
         registry::Store::Set(registry::Hive::kCurrentUser, key, u"PlayNumFormats",
                              registry::Value::Dword(5001));
       }},
      {"a short record",
       [](const std::u16string& key) {
         // Records are numbered from 0, so this is the second. Its 155 bytes and the 157 of the
         // next case lie one byte either side of the right length.
         registry::Store::Set(registry::Hive::kCurrentUser, key, u"PlayFormats1",
                              registry::Value::Binary(std::string(155, '\0')));
       }},
      {"a long record",
       [](const std::u16string& key) {
         registry::Store::Set(registry::Hive::kCurrentUser, key, u"PlayFormats0",
                              registry::Value::Binary(std::string(157, '\x04')));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
    InstalledPlayer player(PluginPath("damaged-" + std::to_string(n++) + ".cvm"));
    SetFormats(player, {Format(T, S), Format(X, S)});
    StartHost();
    // The entry is damaged only once the host is stopped, so the next start is the first to read
    // it.
    StopHost();
    c.damage(EntryKey());
    StartHost();
    EXPECT_EQ(QV::Hookwell::LastLoadCounts().restored, 0);
    EXPECT_EQ(QV::Hookwell::LastLoadCounts().taken, 1);
    // The module that answers is the scanned one, not a half-restored one.
    auto module = Find(T, S);
    ASSERT_TRUE(module);
    // A module restored from the cache would still have an empty class id here, so a real one
    // proves the scan.
    EXPECT_EQ(yulcore::ToUTF8(module->GetClassID().AsString()), kDefaultID);
    // Back to 2 even in the cases that had set the count to 3 or 5001: the scan replaced the
    // damaged value.
    EXPECT_EQ(CachedCount(), 2u);
    StopHost();
    std::filesystem::remove(player.Path());
  }
}

// EditFilePrefs reports a change if the answer is 0 and the bytes differ, or if it is 17. The
// other errors, 13 and 5, discard what the plug-in wrote into the block.
TEST_F(PlayerModules, FilePreferencesGoThroughThePlugIn) {
  InstalledPlayer player(PluginPath("prefs.cvm"));
  StartHost();
  auto module = Modules().at(0);
  struct Case {
    std::int32_t answer;
    std::vector<std::uint8_t> written;  // what the plug-in writes into the block
    bool changed;
  };
  const Case cases[] = {
      {0, {1, 2, 3}, false},                          // unchanged
      {0, {1, 9, 3}, true},   {17, {7, 7, 7}, true},  // broadcast
      {13, {1, 2, 3}, false}, {5, {4, 4, 4}, false},  // refused: the caller's bytes stay
  };
  for (const Case& c : cases) {
    // Made anew for each case because an accepted edit overwrites it.
    std::vector<std::uint8_t> prefs{1, 2, 3};
    player.Get<LPlaySetPrefsEditFunc>("LPlaySetPrefsEdit")(c.written.data(), 3);
    player.Get<LPlaySetAnswerFunc>("LPlaySetAnswer")(playmod_EditFilePrefs, c.answer);
    EXPECT_EQ(module->EditFilePrefs(1, 2, static_cast<std::int32_t>(PM_CODE_MANY), true, 25, 1, prefs),
              c.changed)
        << c.answer;
    EXPECT_EQ(prefs, c.changed ? c.written : std::vector<std::uint8_t>({1, 2, 3})) << c.answer;
  }
}

// A stress tester answering for one selector.
std::int32_t StressSelector34(std::int32_t selector, std::int32_t, std::int32_t, void*) {
  return selector == playmod_GetFilePrefsText ? 77 : 0;
}

// While a hook is set, its nonzero answer goes to the caller in place of the plug-in's: the result
// is 77, the text stays as it was and the plug-in's counter stays at 0.
TEST_F(PlayerModules, StressTesterAnswersInsteadOfThePlugIn) {
  InstalledPlayer player(PluginPath("stress.cvm"));
  StartHost();
  QV::ModuleStressTester::SetHook(StressSelector34, nullptr);
  std::u16string text = u"kept";
  EXPECT_EQ(Modules().at(0)->GetFilePrefsText({1}, 3, false, &text), 77);
  // The hook is static and would also answer in later tests, so it is cleared before the remaining
  // checks.
  QV::ModuleStressTester::SetHook(nullptr, nullptr);
  EXPECT_EQ(text, u"kept");
  EXPECT_EQ(player.CallsOf(playmod_GetFilePrefsText), 0);
}

// The plug-in writes through a null pointer during one selector. The host turns that fault into an
// exception the caller can catch, and the same module answers normally once the fault is switched
// off.
TEST_F(PlayerModules, FaultInsideThePlugInBecomesAPluginFailure) {
  if (!base::FaultGuard::Enabled()) GTEST_SKIP() << "faults are the sanitizer's in this build";
  InstalledPlayer player(PluginPath("fault.cvm"));
  StartHost();
  player.Get<LPlaySetFaultFunc>("LPlaySetFault")(playmod_GetFilePrefsText, kLPlayFault_NullWrite);
  std::u16string text;
  EXPECT_THROW(Modules().at(0)->GetFilePrefsText({1}, 3, false, &text), QV::PlaymodPluginFailure);
  player.Get<LPlaySetFaultFunc>("LPlaySetFault")(playmod_GetFilePrefsText, kLPlayFault_None);
  EXPECT_EQ(Modules().at(0)->GetFilePrefsText({1}, 3, false, &text), 0);
}

// Factory() still works after the host has stopped, but it then gives a factory without modules,
// so even a search for full wildcards finds nothing.
TEST_F(PlayerModules, LastFactoryReleaseEmptiesItAndTheNextUseBuildsAFreshOne) {
  InstalledPlayer player(PluginPath("fresh.cvm"));
  StartHost();
  EXPECT_EQ(Modules().size(), 1u);
  StopHost();  // the plug-in support library lets its hold go
  EXPECT_TRUE(Modules().empty());
  EXPECT_FALSE(Find(PM_CODE_WILDCARD, PM_CODE_WILDCARD));
}

}  // namespace
