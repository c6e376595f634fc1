/*
 * Checks how plugin files are described from their .kvres section. The section is read from a real
 * test plugin and compared with what binutils prints, then parsed into a table, while hand-built
 * byte strings drive the parser through its edge cases. The last test goes through PluginImpl and
 * watches when the plugin's file becomes mapped: reading the description must leave it unmapped,
 * asking for an entry point maps it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "Hookwell/PluginImpl.h"
#include "Hookwell/PluginResources.h"
#include "HookwellTestSupport.h"
#include "testing/Tools.h"

namespace {

using hookwell_test::HarnessPath;
using kelvra::testkit::RunTool;

// The bytes of the section as objdump dumps them: "  addr hex hex hex hex  text".
std::string ObjdumpSection(const std::string& path) {
  const std::string dump = RunTool("objdump -s -j .kvres " + kelvra::testkit::Quote(path));
  std::string bytes;
  std::istringstream lines(dump);
  std::string line;
  bool inSection = false;
  // Lines before the section's heading and lines that don't begin with a space are passed over, so
  // just the dump rows reach the hex decoding.
  while (std::getline(lines, line)) {
    if (line.find("Contents of section .kvres") != std::string::npos) {
      inSection = true;
      continue;
    }
    if (!inSection || line.size() < 2 || line[0] != ' ') continue;
    std::istringstream words(line);
    std::string address;
    words >> address;
    // A row holds up to four groups of eight digits, that is 16 bytes. A shorter group ends the
    // data, and stopping there keeps the text column from being read as hex: "5242" gives two
    // bytes and leaves the loop.
    for (int group = 0; group < 4; ++group) {
      std::string hex;
      if (!(words >> hex) || hex.size() % 2 != 0 || hex.size() > 8) break;
      for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      if (hex.size() < 8) break;
    }
  }
  return bytes;
}

// objdump serves as an independent reader here, so a mistake in ReadSection can't hide behind the
// same mistake in the expectation. The test is skipped where the tools aren't installed.
TEST(PluginResources, HarnessSectionAsReadelfAndObjdumpShowIt) {
  if (!kelvra::testkit::HaveTool("readelf") || !kelvra::testkit::HaveTool("objdump"))
    GTEST_SKIP() << "binutils";
  const std::string path = HarnessPath("LoggingImporterB");
  EXPECT_NE(RunTool("readelf -S -W " + kelvra::testkit::Quote(path)).find(".kvres"), std::string::npos);

  const std::optional<std::string> section = QV::PluginResources::ReadSection(path);
  ASSERT_TRUE(section);
  EXPECT_EQ(*section, ObjdumpSection(path));

  const std::optional<QV::PluginResources> table = QV::PluginResources::Parse(*section);
  ASSERT_TRUE(table);
  const auto* impt = table->Find(CV_IMPT_TYPE, CV_IMPT_ID);
  ASSERT_NE(impt, nullptr);
  // The length is given because the bytes begin with zeros; a plain C string would end before the
  // first of them.
  EXPECT_EQ(impt->bytes, std::string("\0\0HARB", 6));
  const std::optional<CvPiPLRecord> pipl = table->PiPL();
  ASSERT_TRUE(pipl);
  EXPECT_STREQ(pipl->title, "Logging Importer B");
  EXPECT_STREQ(pipl->entryName, "xImportEntry");
  EXPECT_EQ(pipl->kind, CV_IMPT_TYPE);
}

// Entries {type, id, size, bytes padded to four}.
std::string Entry(std::uint32_t type, std::int32_t id, std::uint32_t size, std::string bytes) {
  // The header is 12 bytes in the machine's own byte order. The size is written as given and may
  // disagree with the bytes, which is what the refusal cases use; padding is up to the caller.
  std::string out(12, '\0');
  std::memcpy(out.data(), &type, 4);
  std::memcpy(out.data() + 4, &id, 4);
  std::memcpy(out.data() + 8, &size, 4);
  return out + bytes;
}

TEST(PluginResources, TablesThatDoNotFillTheSectionAreRefused) {
  // Each entry takes 16 bytes: 12 of header and 4 of data. The first declares size 3, so its
  // fourth data byte is padding.
  const std::string good = Entry(1, 10, 3, std::string("abc\0", 4)) + Entry(2, 20, 4, "wxyz");
  struct Case {
    const char* what;
    std::string bytes;
    int entries;  // -1: refused
  } cases[] = {
      {"two entries", good, 2},
      {"empty section", "", 0},
      {"header cut short", good + std::string(8, '\0'), -1},
      {"last entry's bytes cut", good.substr(0, good.size() - 1), -1},
      {"size past the section", Entry(1, 1, 0x7FFFFFF0u, "abcd"), -1},
      {"size near 2^32", Entry(1, 1, 0xFFFFFFFFu, "abcd"), -1},
      {"padding missing", Entry(1, 1, 3, "abc"), -1},
  };
  // The text in `what` goes out with a failure, since all cases share these checks. An empty
  // section is a valid table of no entries, not a refusal. The size 0xFFFFFFFF matters because
  // rounding it up to four in 32 bits wraps to 0, which would seem to fit.
  for (const Case& c : cases) {
    const auto table = QV::PluginResources::Parse(c.bytes);
    if (c.entries < 0) {
      EXPECT_FALSE(table) << c.what;
    } else {
      ASSERT_TRUE(table) << c.what;
      EXPECT_EQ(static_cast<int>(table->All().size()), c.entries) << c.what;
    }
  }
  const auto table = QV::PluginResources::Parse(good);
  EXPECT_EQ(table->Find(1, 10)->bytes, "abc");
}

// The table itself is well formed, so Parse accepts it; the refusal has to come from PiPL, which
// must notice that the title fills its field without a terminating zero.
TEST(PluginResources, DescriptionWhoseTextsRunOutOfTheirFieldsIsRefused) {
  CvPiPLRecord record{};
  std::memset(record.title, 'x', sizeof record.title);  // no terminating zero
  std::string bytes(reinterpret_cast<const char*>(&record), sizeof record);
  auto table = QV::PluginResources::Parse(Entry(CV_PIPL_TYPE, CV_PIPL_ID, sizeof record, bytes));
  ASSERT_TRUE(table);
  EXPECT_FALSE(table->PiPL());
}

TEST(PluginResources, FilesThatAreNoPluginsGiveNoTable) {
  const std::string text = kelvra::testkit::TempPath("not-elf.cvm");
  kelvra::testkit::WriteFile(text, "just text");
  EXPECT_FALSE(QV::PluginResources::ReadFile(text));
  EXPECT_FALSE(QV::PluginResources::ReadFile(kelvra::testkit::TempPath("missing.cvm")));
  // An ELF file without the section: the test program itself.
  EXPECT_FALSE(QV::PluginResources::ReadFile("/proc/self/exe"));
}

TEST(PluginImpl, DescribesThePluginWithoutMappingIt) {
  const std::string path =
      hookwell_test::FreshCopy("LoggingImporterA", hookwell_test::CaseFile("described.cvm"));
  KWB::InterfaceRef<QV::IPlugin> plugin = QV::PluginImpl::Create(path);
  EXPECT_EQ(plugin->GetTitle(), u"Logging Importer A");
  EXPECT_EQ(plugin->GetMatchName(), u"Kelvra Logging Importer");
  EXPECT_EQ(plugin->GetVersion(), 3u);
  EXPECT_EQ(plugin->GetCategory(), u"Test");
  EXPECT_EQ(plugin->GetType(), CV_IMPT_TYPE);
  EXPECT_FALSE(hookwell_test::IsMapped(path));

  // The first request for an entry point brings the code in. An unknown name gives null, not an
  // error.
  EXPECT_NE(plugin->GetEntryPoint(u"xImportEntry"), nullptr);
  EXPECT_EQ(plugin->GetEntryPoint(u"NoSuchExport"), nullptr);
  EXPECT_TRUE(hookwell_test::IsMapped(path));
  // Code stays mapped when every holder let go.
  plugin->Free();
  plugin.Reset();
  EXPECT_TRUE(hookwell_test::IsMapped(path));
}

}  // namespace
