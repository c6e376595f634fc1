/*
 * Checks what an importer module learns from its plug-in, how it saves that to a registry key, and
 * how a second module is restored from the key with no plug-in attached. The plug-in's entry point
 * is ScriptedEntry, which asks the global gAnswer first and falls back to fixed answers, so a test
 * sets gAnswer before it initialises a module. The fixture gives each test its own preferences
 * folder and a made-up IMPT resource. Some tests read the hive through a separate script or write
 * damaged values by hand, and the last one tries the format record reader alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "CVM/CVM.h"
#include "Heapwell/Heapwell.h"
#include "Hookwell/PluginResources.h"
#include "Importer/FormatRecordReader.h"
#include "ImporterTestSupport.h"
#include "registry/Store.h"

namespace {

using ingesthub_test::EntryPlugin;
using ingesthub_test::HarnessCopy;
using QV::FileDesc;
using QV::LocalImporterModule;

constexpr std::int32_t kGetIndFormat = 14, kGetSubTypeNames = 54, kInit = 0;
constexpr std::uint32_t kMooV = 0x4D6F6F56;  // 'MooV' as read from 56 6F 6F 4D

// The plug-in of a test: answers through a function the test sets.
std::function<std::int32_t(std::int32_t, std::intptr_t, std::intptr_t)> gAnswer;

std::int32_t ScriptedEntry(std::int32_t selector, void*, std::intptr_t param1, std::intptr_t param2) {
  if (gAnswer) {
    const std::int32_t answer = gAnswer(selector, param1, param2);
    // -1000 means that the test has no answer for this selector, and the defaults below apply.
    // Those let initialisation succeed and end the format list at its first query, so a test
    // scripts only what it cares about.
    if (answer != -1000) return answer;
  }
  if (selector == kInit) return 400;
  if (selector == 36) return 101;
  return selector == kGetIndFormat ? 301 : 0;
}

ImporterIndFormatRecord Format(std::uint32_t type, const std::string& name,
                               std::vector<std::string> extensions) {
  ImporterIndFormatRecord record;
  std::memset(&record, 0, sizeof record);
  record.filetype = type;
  // The copy stops at the field's size, so a name of 256 characters fills the field and leaves no
  // terminator.
  std::memcpy(record.formatName, name.data(), std::min(name.size(), sizeof record.formatName));
  std::size_t at = 0;
  for (const std::string& extension : extensions) {
    // The record was zeroed, so the byte skipped after each extension is its terminator: "mov" and
    // "qt" land at 0 and 4. The extensions are copied with no limit, so together they must fit the
    // field.
    std::memcpy(record.platformExtension + at, extension.data(), extension.size());
    at += extension.size() + 1;
  }
  return record;
}

// A resource table holding one IMPT resource of `bytes`.
QV::PluginResources ImptTable(const std::string& bytes) {
  // The header is three 32-bit fields: type at 0, id at 4 and size at 8. The resource's bytes
  // follow at 12.
  std::string section(12, '\0');
  const std::uint32_t type = CV_IMPT_TYPE, size = static_cast<std::uint32_t>(bytes.size());
  const std::int32_t id = CV_IMPT_ID;
  std::memcpy(&section[0], &type, 4);
  std::memcpy(&section[4], &id, 4);
  std::memcpy(&section[8], &size, 4);
  section += bytes;
  // The data is padded to a multiple of four while the size field keeps the true length. Six bytes
  // give a section of 12 + 8 = 20.
  section.resize(12 + (bytes.size() + 3) / 4 * 4, '\0');
  return *QV::PluginResources::Parse(section);
}

// Keeps registrations in the order they arrive, so that those of a restored module can be compared
// with those of the module that was saved.
struct RecordingSink : QV::ImporterFormatSink {
  void RegisterExtensionList(std::int32_t, const std::u16string& filter) override {
    filters.push_back(filter);
  }
  void RegisterCrossReference(std::int32_t fileType, std::uint32_t importerID, std::uint32_t flags,
                              QV::IMediaModule*) override {
    crossReferences.push_back({fileType, importerID, flags});
  }
  std::vector<std::u16string> filters;
  std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint32_t>> crossReferences;
};

class CapabilityCache : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder carries the names of the suite and the test, so tests do not see each other's
    // keys. It is emptied first because an earlier run may have left entries there.
    prefs_ = kelvra::testkit::TempPath(std::string("prefs-") + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(prefs_);
    std::filesystem::create_directories(prefs_);
    setenv("KELVRA_PREFS_DIR", prefs_.c_str(), 1);
    // The length is given because the text starts with zero bytes, which would otherwise end it at
    // once.
    impt_ = ImptTable(std::string("\0\0VooM", 6));
    gAnswer = nullptr;
  }
  // A test's lambda may capture its locals by reference, so it must not outlive the test.
  void TearDown() override { gAnswer = nullptr; }

  // A module on the scripted entry, with the IMPT resource of the fixture.
  KWB::InterfaceRef<LocalImporterModule> Module(QV::ImporterFormatSink* sink = nullptr) {
    auto plugin = EntryPlugin::Create(harness_.plugin, &ScriptedEntry);
    // The plug-in is given the address of impt_, not a copy. A test that wants other resource
    // bytes replaces impt_ before it calls Module.
    static_cast<EntryPlugin*>(plugin.Get())->SetResources(&impt_);
    auto module = LocalImporterModule::Create(sink);
    module->AttachPlugin(plugin);
    return module;
  }
  KWB::RegistryKey Key() { return KWB::RegistryKey(registry::Hive::kCurrentUser, kKey); }
  // Initialises a module from its plug-in into the fixture's cache entry.
  void Save() {
    auto module = Module();
    KWB::RegistryKey key = Key();
    std::uint8_t cacheable = 0;
    // A failed assertion here leaves only this helper. The calling test carries on and fails at
    // its own checks.
    ASSERT_EQ(module->SaveToPluginCache(key, &cacheable), 0);
  }
  // The plug-in lists one format.
  static void AnswerOneFormat() {
    gAnswer = [](std::int32_t selector, std::intptr_t param1, std::intptr_t param2) -> std::int32_t {
      // Only index 0 is answered. The next query falls through to the default 301, which ends the
      // list after one format.
      if (selector != kGetIndFormat || param1 != 0) return -1000;
      *reinterpret_cast<ImporterIndFormatRecord*>(param2) = Format(kMooV, "F", {"f"});
      return 0;
    };
  }

  static constexpr char16_t kKey[] = u"Software\\Test\\PluginCache\\Entry";
  std::string prefs_;
  HarnessCopy harness_;
  QV::PluginResources impt_;
};

TEST_F(CapabilityCache, SaveAndRestoreTheCapabilities) {
  gAnswer = [](std::int32_t selector, std::intptr_t param1, std::intptr_t param2) -> std::int32_t {
    if (selector == kInit) {
      auto* info = reinterpret_cast<ImporterInfoRecord*>(param1);
      info->priority = 15;
      info->canTrim = 7;
      return 400;
    }
    if (selector == kGetIndFormat && param1 == 0) {
      *reinterpret_cast<ImporterIndFormatRecord*>(param2) = Format(kMooV, "QuickTime", {"mov", "qt"});
      return 0;
    }
    return -1000;
  };
  RecordingSink sink;
  std::uint8_t cacheable = 0;
  {
    // This module is gone before the restore below, so what the second one knows must come from
    // the key.
    auto module = Module(&sink);
    KWB::RegistryKey key = Key();
    EXPECT_EQ(module->SaveToPluginCache(key, &cacheable), 0);
    EXPECT_EQ(module->GetImporterID(), kMooV);
    EXPECT_EQ(module->InfoRecord().importerID, kMooV);
  }
  EXPECT_EQ(cacheable, 1);

  RecordingSink restoredSink;
  auto restored = LocalImporterModule::Create(&restoredSink);
  KWB::RegistryKey key = Key();
  ASSERT_EQ(restored->LoadFromPluginCache(key), 0);
  EXPECT_EQ(restored->GetImporterID(), kMooV);
  EXPECT_EQ(restored->InfoRecord().importerID, 0x566F6F4Du);  // word 0 comes back reversed
  EXPECT_EQ(restored->InfoRecord().keepLoaded, 1u);  // the host's default, never written by the plug-in
  EXPECT_EQ(restored->GetPriority(), 15);
  // The plug-in answered 7, but the flag comes back from the cache as a plain 1.
  EXPECT_EQ(restored->InfoRecord().canTrim, 1u);
  std::vector<FileDesc> formats;
  restored->GetSupportedFileTypes(&formats);
  ASSERT_EQ(formats.size(), 1u);
  // The display name lists the extensions as the plug-in spelled them, while the filter has them
  // in capitals.
  EXPECT_EQ(formats[0].displayName, u"QuickTime (*.mov,*.qt)");
  EXPECT_EQ(formats[0].filter, u"*.MOV;*.QT");
  EXPECT_EQ(formats[0].fileType, static_cast<std::int32_t>(kMooV));
  // The instance string is the file type in decimal: 0x4D6F6F56 is 1299148630.
  EXPECT_EQ(restored->GetSupportedInstanceStrings(), std::vector<std::u16string>{u"1299148630"});
  // A restore must make the same registrations, in the same order, as the run that asked the
  // plug-in.
  EXPECT_EQ(restoredSink.filters, sink.filters);
  EXPECT_EQ(restoredSink.crossReferences, sink.crossReferences);
  EXPECT_EQ(sink.crossReferences.size(), 1u);
}

TEST_F(CapabilityCache, ImporterIdFromTheImptResource) {
  // A resource of exactly four bytes is read whole as the id, lowest byte first, even when it
  // starts with two zeros: 00 00 56 6F gives 0x6F560000. From six bytes on, the first two are
  // skipped and the next four are the id, with anything after them ignored. The lengths 2 and 5
  // fit neither form, and initialisation throws.
  struct Case {
    std::string bytes;
    bool valid;
    std::uint32_t id;
  };
  const Case cases[] = {
      {std::string("VooM", 4), true, 0x4D6F6F56u},
      {std::string("\0\0VooM", 6), true, 0x4D6F6F56u},
      {std::string("\0\0VooMxy", 8), true, 0x4D6F6F56u},
      {std::string("\0\0Vo", 4), true, 0x6F560000u},
      {std::string("\0\0VoM", 5), false, 0},  // neither form: no id at all
      {std::string("\0\0", 2), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    impt_ = ImptTable(c.bytes);
    auto module = Module();
    if (!c.valid) {
      EXPECT_THROW(module->InitFromPlugin(), QV::ImporterPluginFailure);
      continue;
    }
    EXPECT_EQ(module->InitFromPlugin(), 400);
    EXPECT_EQ(module->GetImporterID(), c.id);
  }
}

TEST_F(CapabilityCache, FailedInitWritesOnlyTheImporterId) {
  gAnswer = [](std::int32_t selector, std::intptr_t, std::intptr_t) { return selector == kInit ? 6 : -1000; };
  auto module = Module();
  KWB::RegistryKey key = Key();
  // Starts at 1, so the 0 expected below must have been written by the failing call.
  std::uint8_t cacheable = 1;
  EXPECT_EQ(module->SaveToPluginCache(key, &cacheable), 0x20070000);
  EXPECT_EQ(cacheable, 0);
  EXPECT_TRUE(module->InitializationFailed());
  std::uint32_t value = 0;
  // The importer id is kept under this name and is there even after the failure. The next value, a
  // capability, must be absent.
  EXPECT_EQ(key.GetUInt32(u"ImpDrawType", &value), 0);
  EXPECT_NE(key.GetUInt32(u"ImpCanAsync", &value), 0);
}

// The hive file as an independent reader sees it.
std::map<std::string, std::string> ReadHive(const std::string& key) {
  // The single quotes keep the shell from touching the backslashes in the key.
  const std::string command = std::string("python3 ") + KELVRA_SOURCE_DIR_FOR_TESTS +
                              "/ingesthub/Src/Importer/tests/read_hive.py '" +
                              registry::Store::HiveFilePath(registry::Hive::kCurrentUser) + "' '" + key + "'";
  std::map<std::string, std::string> values;
  FILE* pipe = popen(command.c_str(), "r");
  // An empty map stands for a script that could not be started, so a caller checks for that before
  // it looks up values.
  if (pipe == nullptr) return values;
  char line[8192];
  // A line longer than the buffer would be split into two entries. A full chunk of 1,024 bytes is
  // 2,048 hex digits and fits easily.
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // The name ends at the first space and the rest, kind and data, is the value. Without a space,
    // find gives npos, and npos + 1 wraps to 0, so the whole line becomes both name and value.
    const std::size_t space = text.find(' ');
    values[text.substr(0, space)] = text.substr(space + 1);
  }
  pclose(pipe);
  return values;
}

TEST_F(CapabilityCache, LongDescriptionGoesInChunksOf1024Bytes) {
  // Five formats of 250 units each: 2,500 bytes of description.
  gAnswer = [](std::int32_t selector, std::intptr_t param1, std::intptr_t param2) -> std::int32_t {
    // The 250 units are 11 for the ten-digit type and its line break, 220 for the name with "
    // (*.x)" added, 4 for the filter "*.X", and 15 for the three lines that follow.
    if (selector == kGetIndFormat && param1 < 5) {
      *reinterpret_cast<ImporterIndFormatRecord*>(param2) =
          Format(kMooV + static_cast<std::uint32_t>(param1), std::string(213, 'n'), {"x"});
      return 0;
    }
    return -1000;
  };
  Save();
  const std::map<std::string, std::string> values =
      ReadHive("HKEY_CURRENT_USER\\Software\\Test\\PluginCache\\Entry");
  ASSERT_FALSE(values.empty());
  // This value is the number of chunks, not a yes or no: 2,500 bytes split into 1,024 + 1,024 +
  // 452.
  EXPECT_EQ(values.at("ImpHasDescription"), "dword 3");
  // The prefix "binary 1024 " is twelve characters long, so the hex digits start at 12. The 44
  // digits compared below cover 11 units of two bytes each.
  EXPECT_EQ(values.at("ImpDesc0").substr(0, 12), "binary 1024 ");
  EXPECT_EQ(values.at("ImpDesc1").substr(0, 12), "binary 1024 ");
  EXPECT_EQ(values.at("ImpDesc2").substr(0, 11), "binary 452 ");
  EXPECT_EQ(values.count("ImpDesc3"), 0u);
  // "1299148630\n" in UTF-16LE opens the text.
  EXPECT_EQ(values.at("ImpDesc0").substr(12, 44), "31003200390039003100340038003600330030000a00");
  EXPECT_EQ(values.at("ImpPriority"), "dword 0");
  EXPECT_EQ(values.at("ImpKeepLoaded"), "dword 1");

  auto restored = LocalImporterModule::Create(nullptr);
  KWB::RegistryKey key = Key();
  ASSERT_EQ(restored->LoadFromPluginCache(key), 0);
  std::vector<FileDesc> formats;
  restored->GetSupportedFileTypes(&formats);
  ASSERT_EQ(formats.size(), 5u);
  // The fifth format takes up bytes 2,000 to 2,499 and so crosses the join at 2,048. It comes back
  // whole only if the chunks are put together before the text is split into lines.
  EXPECT_EQ(formats[4].fileType, static_cast<std::int32_t>(kMooV + 4));
  EXPECT_EQ(formats[4].displayName, std::u16string(213, u'n') + u" (*.x)");
}

TEST_F(CapabilityCache, HeadlessEditorRunWritesNothing) {
  CVM::Initialize(CVM::kApplicationTypeEditor, "editor", "1", true);
  auto module = Module();
  KWB::RegistryKey key = Key();
  std::uint8_t cacheable = 0;
  const std::int32_t result = module->SaveToPluginCache(key, &cacheable);
  // The application type is shared by the whole process, so it is put back before the results are
  // checked and later tests can write again.
  CVM::Initialize(CVM::kApplicationTypeUnknown, "", "", false);
  // The caller is told of success although no key was made.
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(key.Exists());
}

TEST_F(CapabilityCache, FormatListEnds) {
  struct Case {
    const char* what;
    std::function<std::int32_t(std::intptr_t index, ImporterIndFormatRecord* record)> answer;
    std::size_t formats;
    int queries;
  };
  const Case cases[] = {
      {"at the end marker",
       [](std::intptr_t index, ImporterIndFormatRecord* record) {
         // Two formats take three queries, since the end marker is itself an answer.
         if (index >= 2) return 301;
         *record = Format(kMooV + static_cast<std::uint32_t>(index), "F", {"f"});
         return 0;
       },
       2, 3},
      {"at a failure",
       [](std::intptr_t index, ImporterIndFormatRecord* record) {
         // A failure ends the list but keeps the formats read before it, and the save as a whole
         // still succeeds.
         if (index == 1) return 7;
         *record = Format(kMooV + static_cast<std::uint32_t>(index), "F", {"f"});
         return 0;
       },
       1, 2},
      {"after 256 entries, skipping those of file type 0",
       [](std::intptr_t index, ImporterIndFormatRecord* record) {
         // At the other indexes the record is left as it came. The test thus relies on the host
         // clearing it before each query, or the format of index 3 would be counted again at index
         // 4.
         if (index == 3) *record = Format(kMooV, "F", {"f"});
         return 0;
       },
       1, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int queries = 0;
    gAnswer = [&](std::int32_t selector, std::intptr_t param1, std::intptr_t param2) -> std::int32_t {
      if (selector != kGetIndFormat) return -1000;
      ++queries;
      return c.answer(param1, reinterpret_cast<ImporterIndFormatRecord*>(param2));
    };
    auto module = Module();
    KWB::RegistryKey key = Key();
    std::uint8_t cacheable = 0;
    EXPECT_EQ(module->SaveToPluginCache(key, &cacheable), 0);
    std::vector<FileDesc> formats;
    module->GetSupportedFileTypes(&formats);
    EXPECT_EQ(formats.size(), c.formats);
    EXPECT_EQ(queries, c.queries);
  }
}

TEST_F(CapabilityCache, SubTypeBlocksAreReadByWholeEntriesAndAlwaysFreed) {
  // Taken before any block is made. Each case must bring the count back to this number, including
  // those whose block gives no sub-types.
  const std::int64_t live = CvLivePtrCount();
  struct Case {
    std::int32_t size;
    std::size_t subTypes;
  };
  // An entry is 4 + 256 * 2 = 516 bytes. A block of one entry or less gives no sub-types, even
  // when that entry is whole. 1,032 bytes give two, and so do 1,100, whose last 68 bytes are
  // ignored.
  for (const Case c : {Case{0, 0}, Case{515, 0}, Case{516, 0}, Case{1032, 2}, Case{1100, 2}}) {
    SCOPED_TRACE(c.size);
    gAnswer = [&](std::int32_t selector, std::intptr_t param1, std::intptr_t param2) -> std::int32_t {
      if (selector == kGetIndFormat && param1 == 0) {
        *reinterpret_cast<ImporterIndFormatRecord*>(param2) = Format(kMooV, "F", {"f"});
        return 0;
      }
      if (selector == kGetSubTypeNames) {
        // Success without a block: the pointer is left alone, and the host must cope with having
        // nothing to read or free.
        if (c.size == 0) return 0;
        char* block = CvNewPtrClear(c.size);
        // The block comes from the host's allocator and is handed over, so freeing it is the
        // host's task. The loop fills whole entries and leaves the remainder zero.
        for (std::int32_t at = 0; at + 516 <= c.size; at += 516) {
          ImporterSubTypeEntry entry{};
          entry.subcode = 100u + static_cast<std::uint32_t>(at / 516);
          std::fill(std::begin(entry.name), std::end(entry.name), u'z');  // no terminator: 256 units
          std::memcpy(block + at, &entry, sizeof entry);
        }
        *reinterpret_cast<char**>(param2) = block;
        return 0;
      }
      return -1000;
    };
    auto module = Module();
    FileDesc format;
    ASSERT_EQ(module->ReadFormat(0, &format), 0);
    ASSERT_EQ(format.subTypes.size(), c.subTypes);
    if (c.subTypes > 0) {
      EXPECT_EQ(format.subTypes[1].first, 101u);
      EXPECT_EQ(format.subTypes[1].second, std::u16string(256, u'z'));
    }
    EXPECT_EQ(CvLivePtrCount(), live);
  }
}

TEST_F(CapabilityCache, HostileEntriesAreNotRestored) {
  // A valid entry first, then each value made hostile in turn.
  const auto text = [](const std::u16string& units) {
    // The description is stored as UTF-16 with the low byte first, so each unit becomes two bytes
    // here.
    std::string bytes;
    for (char16_t unit : units) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
  };
  // A format takes six lines, the last being its number of sub-types, followed by two lines for
  // each. The first case claims five and supplies one. The chunk limits are passed by one count,
  // 1,025, and by 600 units, which make 1,200 bytes.
  struct Case {
    const char* what;
    std::uint32_t chunks;
    std::string description;
  };
  const Case cases[] = {
      {"more sub-types than lines", 1, text(u"1\nA\n*.A\n1\n0\n5\n7\nname\n")},
      {"a format cut short", 1, text(u"1\nA\n*.A\n")},
      {"a line over 511 units", 1, text(u"1\n" + std::u16string(512, u'a') + u"\n*.A\n1\n0\n0\n")},
      {"more chunks than any entry holds", 1025, text(u"1\nA\n*.A\n1\n0\n0\n")},
      {"a chunk over 1,024 bytes", 1, text(std::u16string(600, u'a'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous case wrote, so a leftover value cannot decide this one.
    registry::Store::DeleteKey(registry::Hive::kCurrentUser, kKey);
    KWB::RegistryKey key = Key();
    // All the other values are present and valid, so a refusal must come from the description and
    // not from a missing number.
    for (const char16_t* name :
         {u"ImpDrawType", u"ImpCanAsync", u"ImpKeepLoaded", u"ImpHasSetup", u"ImpCanCreate", u"ImpCanSave",
          u"ImpCanDelete", u"ImpCanCalcSizes", u"ImpCanResize", u"ImpNoFile", u"ImpCanDoSubsize",
          u"ImpCanDoContinuousTime", u"ImpCanSetupOnDblClick", u"ImpPriority", u"ImpCanTrim",
          u"ImpAvoidAudioConform", u"ImpCanCopy", u"ImpCanValidatePrefs"})
      ASSERT_EQ(key.SetUInt32(name, 1), 0);
    ASSERT_EQ(key.SetUInt32(u"ImpHasDescription", c.chunks), 0);
    ASSERT_EQ(key.SetBinary(u"ImpDesc0", c.description), 0);
    auto module = LocalImporterModule::Create(nullptr);
    EXPECT_LT(module->LoadFromPluginCache(key), 0);
  }
}

TEST_F(CapabilityCache, AcceleratorTextThatDoesNotFitIsIgnored) {
  // 255 units and a terminator just fill 256, while 256 units leave no room for it.
  for (std::size_t units : {std::size_t{255}, std::size_t{256}}) {
    SCOPED_TRACE(units);
    registry::Store::DeleteKey(registry::Hive::kCurrentUser, kKey);
    AnswerOneFormat();
    Save();
    KWB::RegistryKey key = Key();
    // The text is added to an entry that a real save has written, so nothing else in the entry can
    // cause a refusal.
    ASSERT_EQ(key.SetString(u"ImpAcceleratorHandler", std::u16string(units, u'k')), 0);
    auto module = LocalImporterModule::Create(nullptr);
    // The load succeeds in both cases: text that is too long is dropped without losing the rest of
    // the entry.
    EXPECT_EQ(module->LoadFromPluginCache(key), 0);
    EXPECT_EQ(module->GetAcceleratorExtension().size(), units == 255 ? 255u : 0u);
    // Takes the module out of the accelerator database before the pointer goes stale at the end of
    // the loop body.
    QV::MediaAcceleratorDatabase::UnregisterAcceleratorHandler(module.Get());
  }
}

TEST(FormatRecord, NamesAndExtensions) {
  struct Case {
    ImporterIndFormatRecord record;
    std::u16string displayName, filter;
  };
  ImporterIndFormatRecord unterminated = Format(1, std::string(256, 'N'), {});
  // The extension field is filled to its last byte, so neither of this record's texts has a
  // terminator and the reader must stop at the field's end.
  std::memset(unterminated.platformExtension, 'e', sizeof unterminated.platformExtension);
  ImporterIndFormatRecord flagged = Format(1, "F", {"f"});
  flagged.flags = 0x08;
  flagged.canWriteTimecode = 1;
  flagged.canWriteMetaData = 1;
  // Capitals are applied to the filter alone and leave a letter such as ä as it is. A record
  // without extensions takes the title passed in, not its own name, and has an empty filter.
  const Case cases[] = {
      {Format(1, "AVI Movie", {"avi"}), u"AVI Movie (*.avi)", u"*.AVI"},
      {Format(1, "QuickTime", {"mov", "qt"}), u"QuickTime (*.mov,*.qt)", u"*.MOV;*.QT"},
      {Format(1, "Named", {}), u"Title", u""},
      {Format(1, "Mixed", {"M2t", "ä1"}), u"Mixed (*.M2t,*.ä1)", u"*.M2T;*.ä1"},
      // Texts that fill their fields end with them.
      {unterminated, std::u16string(256, u'N') + u" (*." + std::u16string(256, u'e') + u")",
       u"*." + std::u16string(256, u'E')},
  };
  for (const Case& c : cases) {
    const FileDesc format = QV::FormatRecordReader::ReadFormat(c.record, u"Title");
    EXPECT_EQ(format.displayName, c.displayName);
    EXPECT_EQ(format.filter, c.filter);
  }
  // The plug-in's 0x08 is kept, and the two write fields together add 0x600.
  EXPECT_EQ(QV::FormatRecordReader::ReadFormat(flagged, u"T").flags, 0x608u);
}

}  // namespace
