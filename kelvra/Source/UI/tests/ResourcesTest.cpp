// The program's XML resources as built into it: the command registry, the
// default key maps and the workspace layouts, judged by xmlstarlet and read
// by the framework as the program reads them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Source/UI/CommandIds.h"
#include "Source/UI/KeyMaps.h"
#include "base/ResourceTable.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/proplist/PropListUtils.h"
#include "zul/uisupport/CommandRegistry.h"
#include "zul/uisupport/KeyCommandManager.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;
using testkit::RunTool;

// Checks the XML built into the program by two routes. On one, ResourceFile copies a resource to a
// temporary file, Sel puts a query to xmlstarlet and Lines cuts the answer into rows. On the
// other, the framework parses the same resource, and its counts, names and reported problems are
// compared with fixed values. The key maps refer to commands by name, so the registry is loaded
// ahead of them. Without xmlstarlet the fixture skips its tests, the framework's reads included.
const char* const kLocales[] = {"de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR"};

// The embedded resource written to a file for the outside tool.
std::string ResourceFile(const std::string& name) {
  // The name is both the table key and the stem of the file. A failed write is recorded but does
  // not stop the caller, which still gets the path.
  std::span<const std::uint8_t> bytes = base::ResourceTable::Get().Find("xml", name);
  std::string path = testkit::TempPath(name + ".xml");
  EXPECT_TRUE(testkit::WriteFile(path, std::string(bytes.begin(), bytes.end()))) << name;
  return path;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Empty lines are dropped, so a command without a name adds nothing to a list of names.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Plain text output (-T) gives a key such as & as itself, not as an XML entity. The args go into
// the command line as they stand, so a caller brings its own quotes around an XPath with brackets
// or spaces.
std::string Sel(const std::string& file, const std::string& args) {
  return RunTool("xmlstarlet sel -T -t " + args + " " + Quote(file));
}

struct ResourcesTest : ::testing::Test {
  void SetUp() override {
    if (!testkit::HaveTool("xmlstarlet")) GTEST_SKIP() << "xmlstarlet is not installed";
  }
};

TEST_F(ResourcesTest, TheRegistryHolds109UniqueCommandsAndTwoRepeatOnHold) {
  std::string registry = ResourceFile("CommandRegistry");
  std::vector<std::string> ids = Lines(Sel(registry, "-m /cmdreg/cmd -v id -n"));
  std::vector<std::string> names = Lines(Sel(registry, "-m /cmdreg/cmd -v name -n"));
  // The size of the list shows a missing row, the size of the set a repeated one: 109 ids with one
  // used twice would make a set of 108.
  EXPECT_EQ(ids.size(), 109u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 109u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 109u);
  EXPECT_EQ(Lines(Sel(registry, "-m '/cmdreg/cmd[repeatable]' -v id -o ' ' -v repeatable -n")),
            (std::vector<std::string>{"39004 true", "39005 true"}));
  // Every row has its children in the registry's order, and the keys that
  // depart from the naming rule are those of the table.
  EXPECT_EQ(Sel(registry,
                "-v \"count(/cmdreg/cmd[name/following-sibling::*[1][self::displayname]"
                "/following-sibling::*[1][self::id]/following-sibling::*[1][self::description]])\""),
            "109");
  EXPECT_EQ(Sel(registry, "-v \"/cmdreg/cmd[id=35817]/displayname\""),
            "($$$/Cmd/Project.StartClipAnalysis=Project.Generate Alerts and Audio Peaks)");
  EXPECT_EQ(Sel(registry, "-v \"/cmdreg/cmd[id=39200]/description\""),
            "($$$/Menus.ProjCmdDesc=Open the Project menu.)");
  EXPECT_EQ(Sel(registry, "-v \"/cmdreg/cmd[id=35001]/name\""), "");  // About has no name

  // The framework reads it whole.
  std::vector<std::string> problems;
  zul::uisupport::CommandRegistry::SetReporter([&](const std::string& p) { problems.push_back(p); });
  ASSERT_TRUE(KeyMaps::LoadCommandRegistry());
  zul::uisupport::CommandRegistry::SetReporter(nullptr);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  auto& r = zul::uisupport::CommandRegistry::Get();
  EXPECT_EQ(r.GetCommandIDs().size(), 109u);
  EXPECT_EQ(r.GetDisplayName(35500), u"Menus.Window");
  // The spelling PlabackMode is part of the key being looked up; changing it here alone would ask
  // for another name.
  EXPECT_EQ(r.LookupCommandID("Record/Playback.PlabackMode"), 35702);
}

// The command names the code uses are written from the same table as the
// registry; the registry built into the program must not have fallen behind.
TEST_F(ResourcesTest, TheBuiltInRegistryListsTheCommandsTheCodeNames) {
  std::string registry = ResourceFile("CommandRegistry");
  // The id comes first in each row, so a command without a name still gives a line and cannot
  // vanish in Lines. The vectors are compared in order: the same commands in another sequence fail
  // too.
  std::vector<std::string> rows = Lines(Sel(registry, "-m /cmdreg/cmd -v id -o ' ' -v name -n"));
  std::vector<std::string> named;
  for (const auto& command : kelvra::command::kRegistered)
    named.push_back(std::to_string(command.id) + " " + command.name);
  EXPECT_EQ(rows, named);
  // The comparison above reads kRegistered, not the single constants, so the two Stop commands are
  // pinned to their separate ids here.
  EXPECT_EQ(kelvra::command::kRecordPlaybackStop, 39002);
  EXPECT_EQ(kelvra::command::kTransportStop, 39114);
}

TEST_F(ResourcesTest, EveryKeyMapHas73MappingsOfRegisteredCommandsAndTheLocalesDifferOnlyWhereTheyShould) {
  ASSERT_TRUE(KeyMaps::LoadCommandRegistry());
  std::string registry = ResourceFile("CommandRegistry");
  std::vector<std::string> names = Lines(Sel(registry, "-m /cmdreg/cmd -v name -n"));
  std::set<std::string> known(names.begin(), names.end());

  // Each mapping as "command|key|modifiers|hold".
  const std::string row =
      "-m /keymap/keycmd -v cmd -o '|' -v uchar -v key -o '|' -m 'mod/*' -v 'name()' -o ' ' "
      "-b -o '|' -v 'count(hold)' -n";
  std::map<std::string, std::vector<std::string>> maps;
  for (const char* locale : kLocales) {
    std::string file = ResourceFile(std::string("kv_") + locale + "_DefaultKeyMap");
    EXPECT_EQ(Sel(file, "-v 'count(/keymap/keycmd)'"), "73") << locale;
    EXPECT_EQ(Sel(file, "-v 'count(/keymap/keycmd/cmd)'"), "73") << locale;
    for (const std::string& cmd : Lines(Sel(file, "-m /keymap/keycmd -v cmd -n")))
      EXPECT_TRUE(known.count(cmd)) << locale << ": " << cmd;
    maps[locale] = Lines(Sel(file, row));
    // Fatal, because the comparison of locales below indexes rows 0 to 72 of every map without a
    // bounds check.
    ASSERT_EQ(maps[locale].size(), 73u) << locale;
    // The framework loads all 73 of them.
    std::vector<std::string> problems;
    zul::uisupport::CommandRegistry::SetReporter([&](const std::string& p) { problems.push_back(p); });
    ASSERT_TRUE(
        zul::uisupport::KeyCommandManager::Get().LoadKeyMappingsFromBuffer(KeyMaps::DefaultKeyMap(locale)));
    zul::uisupport::CommandRegistry::SetReporter(nullptr);
    EXPECT_TRUE(problems.empty()) << locale;
    // Still 73 after the second locale, not 146: loading a map has to replace the mappings of the
    // one before.
    EXPECT_EQ(zul::uisupport::KeyCommandManager::Get().GetAllMappings().size(), 73u) << locale;
  }

  // Where each locale departs from EN_US: "command: en_US -> locale".
  std::map<std::string, std::vector<std::string>> differences;
  for (const char* locale : kLocales) {
    // Rows are paired by position, so the maps must list their commands in the same order as
    // en_US. A row that differs only in modifiers or hold is recorded too, with the same key on
    // both sides of the arrow.
    for (std::size_t i = 0; i < 73; ++i) {
      const std::string &us = maps["en_US"][i], &here = maps[locale][i];
      if (us == here) continue;
      // Cuts out the text between the first and second bar. In "Project.NextThumbnail|]|..." the
      // bars stand at 21 and 23, so one byte is taken from 22: "]". A key of several UTF-8 bytes,
      // such as ö, comes out whole.
      auto key = [](const std::string& r) {
        return r.substr(r.find('|') + 1, r.find('|', r.find('|') + 1) - r.find('|') - 1);
      };
      differences[locale].push_back(us.substr(0, us.find('|')) + ": " + key(us) + " -> " + key(here));
    }
  }
  std::map<std::string, std::vector<std::string>> expected = {
      {"de_DE",
       {"PanelFocus.ToggleMaximizeActiveFrame: ` -> #", "Project.PreviousThumbnail: [ -> ö",
        "Project.NextThumbnail: ] -> ä"}},
      {"es_ES",
       {"PanelFocus.ToggleMaximizeActiveFrame: ` -> ç", "Project.PreviousThumbnail: [ -> '",
        "Project.NextThumbnail: ] -> ¡"}},
      {"fr_FR",
       {"PanelFocus.Project: 1 -> &", "PanelFocus.FieldMonitor: 2 -> é", "PanelFocus.Histogram: 4 -> '",
        "PanelFocus.Vectorscope: 5 -> (", "PanelFocus.WaveformMonitor: 6 -> -", "PanelFocus.Audio: 7 -> è",
        "PanelFocus.MediaBrowser: 8 -> _", "PanelFocus.CameraSetupAssistant: 9 -> ç",
        "PanelFocus.ToggleMaximizeActiveFrame: ` -> )", "Project.PreviousThumbnail: [ -> ù",
        "Project.NextThumbnail: ] -> $"}},
      {"it_IT",
       {"PanelFocus.ToggleMaximizeActiveFrame: ` -> ù", "Project.PreviousThumbnail: [ -> ò",
        "Project.NextThumbnail: ] -> à"}},
  };
  // en_US, ja_JP and ko_KR have no entry in expected; operator[] makes an empty list for them, so
  // they must not depart from en_US at all.
  for (const char* locale : kLocales) EXPECT_EQ(differences[locale], expected[locale]) << locale;
}

TEST_F(ResourcesTest, TheWorkspaceLayoutsHoldTheirPanels) {
  struct {
    const char* name;
    std::vector<std::string> panels;
  } cases[] = {
      {"WorkspaceProd",
       {"Kelvra_FieldMonitor", "Kelvra_LevelMeters", "Kelvra_WaveformMonitor", "Kelvra_ClipList",
        "Kelvra_MetadataEditor"}},
      {"WorkspacePreProd", {"Kelvra_ClipList", "Kelvra_MetadataEditor", "Kelvra_MediaBrowser"}},
      {"WorkspaceCalib",
       {"Kelvra_FieldMonitor", "Kelvra_Aimwell", "Kelvra_WaveformMonitor", "Kelvra_VectorScope",
        "Kelvra_Histogram"}},
      {"WorkspaceFullScreen", {"Kelvra_FieldMonitor"}},
  };
  for (const auto& c : cases) {
    std::string file = ResourceFile(c.name);
    // The query takes pairs keyed "type" at any depth, in document order. A panel that is moved,
    // added or nested elsewhere therefore changes the list.
    EXPECT_EQ(Lines(Sel(file, "-m \"//prop.pair[key='type']\" -v string -n")), c.panels) << c.name;
    // Read from the table again, not from the temporary file, so the framework parses the embedded
    // bytes themselves.
    std::span<const std::uint8_t> bytes = base::ResourceTable::Get().Find("xml", c.name);
    yulcore::proplist::PropList list;
    EXPECT_TRUE(yulcore::proplist::utils::ReadPropList(bytes, list)) << c.name;
  }
}

}  // namespace
}  // namespace kelvra::ui
