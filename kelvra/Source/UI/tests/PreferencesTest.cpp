#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "framework/property/Atom.h"
#include "framework/property/PropertySetFile.h"
#include "framework/property/Registrars.h"
#include "testing/Tools.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/Theme.h"

// Last: its flock names would clash with the stream header's constants.
#include <fcntl.h>

namespace kelvra::ui {
namespace {

using appProps::kDefaults;
using appProps::Store;
using testkit::Quote;
using testkit::RunTool;
using testsupport::AppHome;
using testsupport::RecordingServices;

struct Preferences : ::testing::Test {
  yului::harness::UiPump pump;
  AppHome home;

  std::unique_ptr<App> Start() {
    auto app = std::make_unique<App>(std::make_unique<RecordingServices>(home.package));
    EXPECT_TRUE(app->Initialize({}));
    return app;
  }

  // One line "name|TYPE|value" for each key of a set of the file; `path` is
  // the XPath of the set's PROPERTY elements.
  std::map<std::string, std::pair<std::string, std::string>> Keys(const std::string& path) {
    const std::string out = RunTool("xmlstarlet sel -t -m " + Quote(path) +
                                    " -v \"concat(@NAME,'|',name(ENTRY/*[1]),'|',ENTRY/*[1])\" -n " +
                                    Quote(home.PreferencesFile()));
    std::map<std::string, std::pair<std::string, std::string>> keys;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const auto a = line.find('|'), b = line.find('|', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      keys[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    }
    return keys;
  }
  std::string Count(const std::string& xpath) {
    return RunTool("xmlstarlet sel -t -v " + Quote("count(" + xpath + ")") + " " +
                   Quote(home.PreferencesFile()));
  }
};

const char* TypeName(std::int32_t code) {
  switch (code) {
    case qd::property::kTypeString:
      return "STRING";
    case qd::property::kTypeUInt8:
      return "UINT8";
    case qd::property::kTypeInt32:
      return "INT32";
    case qd::property::kTypeUInt32:
      return "UINT32";
    case qd::property::kTypeInt64:
      return "INT64";
    case qd::property::kTypeFloat32:
      return "FLOAT32";
    case qd::property::kTypeFloat64:
      return "FLOAT64";
    case qd::property::kTypeVector4:
      return "VECTOR4";
    case qd::property::kTypeData:
      return "DATA";
    case qd::property::kTypeWcString:
      return "WCSTRING";
    default:
      return "?";
  }
}

// Whether the file's text of a value is the row's default.
void ExpectDefault(const appProps::PropDefault& row, const std::string& text) {
  SCOPED_TRACE(std::string(row.name) + " = " + text);
  switch (row.type) {
    case qd::property::kTypeString:
      EXPECT_EQ(text, row.narrow);
      break;
    case qd::property::kTypeWcString:
      EXPECT_EQ(yulcore::ToUTF16(text), row.wide);
      break;
    case qd::property::kTypeFloat32:
      EXPECT_EQ(static_cast<float>(std::strtod(text.c_str(), nullptr)), static_cast<float>(row.real));
      break;
    case qd::property::kTypeFloat64:
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), row.real);
      break;
    case qd::property::kTypeVector4: {
      qd::math::Rect r;
      ASSERT_EQ(std::sscanf(text.c_str(), "(%f, %f, %f, %f)", &r.x1, &r.y1, &r.x2, &r.y2), 4);
      EXPECT_EQ(r, row.rect);
      break;
    }
    case qd::property::kTypeData: {
      qd::math::Rect r;
      unsigned bytes[16];
      std::istringstream in(text);
      for (unsigned& b : bytes) in >> std::hex >> b;
      unsigned char raw[16];
      for (int i = 0; i < 16; ++i) raw[i] = static_cast<unsigned char>(bytes[i]);
      std::memcpy(&r, raw, 16);
      EXPECT_EQ(r, row.rect);
      break;
    }
    case qd::property::kTypeUInt32:
      // All bits set is written as -1.
      EXPECT_EQ(static_cast<std::uint32_t>(std::stoll(text)), static_cast<std::uint32_t>(row.integer));
      break;
    default:
      EXPECT_EQ(text, std::to_string(row.integer));
  }
}

TEST_F(Preferences, AFirstRunWritesEveryKeyWithItsDefaultAtTheOrderlyEnd) {
  ASSERT_TRUE(testkit::HaveTool("xmlstarlet") && testkit::HaveTool("xmllint"));
  auto app = Start();
  EXPECT_FALSE(std::filesystem::exists(home.PreferencesFile())) << "written only at the end";
  app->Terminate();
  app.reset();
  ASSERT_TRUE(testkit::RunCommand("xmllint --noout " + Quote(home.PreferencesFile())));

  const std::string root = "/PROPERTYSET/PROPERTY";
  const auto application = Keys(root + "[@NAME='Application']/ENTRY/PROPERTYSET/PROPERTY");
  const auto analyzer = Keys(root + "[@NAME='Analyzer']/ENTRY/PROPERTYSET/PROPERTY");
  const auto clipList = Keys(root + "[@NAME='ClipList']/ENTRY/PROPERTYSET/PROPERTY");
  EXPECT_EQ(application.size(), 118u + 2u);
  // The table's 22 analysis keys, and those the crossbar's analyzers bind in
  // the same set when they start.
  EXPECT_GE(analyzer.size(), 22u);
  // The table's one key, and what the Project panel binds in the same set
  // when it is made: its thumbnail size and its search band's sorting key.
  EXPECT_EQ(clipList.size(), 3u);
  // The values that the start-up sets differ from the table's.
  const std::map<std::string, std::string> started = {
      {"BaseFolder", home.docs + "/Vostrel/Kelvra/5.0"},
      {"FrameDuration2", "8475667200"},
      {"BatteryState", "-1"},
  };
  for (const appProps::PropDefault& row : kDefaults) {
    const auto& set = row.store == Store::kAnalyzer   ? analyzer
                      : row.store == Store::kClipList ? clipList
                                                      : application;
    if (row.store == Store::kRoot || row.store == Store::kNotBound) {
      EXPECT_EQ(Count("//PROPERTY[@NAME='" + std::string(row.name) + "']"),
                row.store == Store::kRoot ? "1" : "0")
          << row.name;
      continue;
    }
    auto it = set.find(std::string(row.name));
    ASSERT_NE(it, set.end()) << row.name;
    EXPECT_EQ(it->second.first, TypeName(row.type)) << row.name;
    if (auto s = started.find(std::string(row.name)); s != started.end())
      EXPECT_EQ(it->second.second, s->second) << row.name;
    else if (row.computed)
      EXPECT_EQ(static_cast<float>(std::strtod(it->second.second.c_str(), nullptr)),
                yului::ui::GetDefaultBrightness());
    else
      ExpectDefault(row, it->second.second);
  }
  EXPECT_EQ(application.at("TestOneInt"), std::make_pair(std::string("INT32"), std::string("52")));
  EXPECT_EQ(application.at("TestOneString"),
            std::make_pair(std::string("WCSTRING"), std::string("\\Hello\\Dolly")));

  // The root: the fifteen child sets, the two of the application, empty, and
  // the Waveform Monitor list, whose first set the Production workspace's
  // panel took.
  const std::string sets = RunTool("xmlstarlet sel -t -m " + Quote(root + "[ENTRY/PROPERTYSET]") +
                                   " -v @NAME -o ' ' " + Quote(home.PreferencesFile()));
  std::set<std::string> names;
  std::istringstream words(sets);
  for (std::string w; words >> w;) names.insert(w);
  EXPECT_EQ(names, (std::set<std::string>{"Application", "AudioPanel", "VideoPanel", "MetadataPanel",
                                          "ClipList", "CameraSetup", "ClockSetup", "ColorInfoPanel",
                                          "DVGrabberSetup", "ProcAmpPanel", "QualityPanel", "TCCalcPanel",
                                          "TTTPanel", "VectorScopePanel", "Analyzer", "GrabFileName",
                                          "RecordFileName", "WaveformMonitorPanelList"}));
  EXPECT_EQ(Count(root + "[@NAME='GrabFileName']/ENTRY/PROPERTYSET/*"), "0");
  EXPECT_EQ(Count(root + "[@NAME='RecordFileName']/ENTRY/PROPERTYSET/*"), "0");
  // And the recorder's pre-roll length, handed on from the Application group.
  EXPECT_EQ(Count(root + "[@NAME='PreRollBufferSeconds']/ENTRY/UINT32[text()='5']"), "1");
  EXPECT_EQ(Count(root), "19") << "no panel vector before a panel took an element";
  EXPECT_EQ(Count(root + "[@NAME='WaveformMonitorPanelList']/ENTRY"), "1");
}

TEST_F(Preferences, StoredValuesWinExceptTheRunningStateOfTheLastRun) {
  {
    auto app = Start();
    app->SlaveRecord = 5u;
    app->BatteryState = 7u;
    app->recording = 1u;
    app->BaseFolder = u"/stored/projects";
    app->FrameDuration2 = std::int64_t{9009000};
    app->Duration = std::int64_t{123};
    app->BaseTimeCode = std::int64_t{456};
    app->ProjectGuid = u"never-saved";
    app->Zebra1Bright = 80.0f;
    app->Terminate();
  }
  EXPECT_EQ(Count("//PROPERTY[@NAME='SlaveRecord']/ENTRY/UINT32[.='5']"), "1");
  for (const char* unbound : {"Duration", "BaseTimeCode", "ProjectGuid"})
    EXPECT_EQ(Count(std::string("//PROPERTY[@NAME='") + unbound + "']"), "0") << unbound;

  auto app = Start();
  struct Row {
    const char* what;
    std::uint64_t value;
    std::uint64_t expected;
  };
  const Row rows[] = {
      {"SlaveRecord above 1 reads 1", app->SlaveRecord, 1},
      {"BatteryState is reset", app->BatteryState, 0xFFFFFFFFu},
      {"recording is reset", app->recording, 0},
      {"a stored FrameDuration2 wins", static_cast<std::uint64_t>(app->FrameDuration2.Get()), 9009000},
      {"the unbound Duration keeps its default", static_cast<std::uint64_t>(app->Duration.Get()), 0},
  };
  for (const Row& row : rows) EXPECT_EQ(row.value, row.expected) << row.what;
  EXPECT_EQ(app->BaseFolder.Get(), u"/stored/projects");
  EXPECT_EQ(app->GetProjectFolder(), u"/stored/projects");
  EXPECT_EQ(app->Zebra1Bright.Get(), 80.0f);
  EXPECT_EQ(app->ProjectGuid.Get(), u"");
  app->Terminate();
}

TEST_F(Preferences, AFileWithoutAnAnalyzerSetKeepsItsOwnValuesAndTakesTheOtherDefaults) {
  std::ofstream(home.PreferencesFile()) << R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTYSET>
  <PROPERTY NAME="Application"><ENTRY><PROPERTYSET NAME="Application">
      <PROPERTY NAME="TestOneInt"><ENTRY><INT32>7</INT32></ENTRY></PROPERTY>
      <PROPERTY NAME="MaxRecentFiles"><ENTRY><INT32>4</INT32></ENTRY></PROPERTY>
      <PROPERTY NAME="Pellnote3"><ENTRY><WCSTRING>Boom in shot</WCSTRING></ENTRY></PROPERTY>
    </PROPERTYSET></ENTRY></PROPERTY>
</PROPERTYSET>
)";
  auto app = Start();
  EXPECT_EQ(app->MaxRecentFiles.Get(), 4);
  EXPECT_EQ(app->GetMaximumRecentFiles(), 4u);
  EXPECT_EQ(app->Pellnote3.Get(), u"Boom in shot");
  EXPECT_EQ(app->highLumaPercent.Get(), 0.05f);
  EXPECT_EQ(app->WhiteCenter.Get(), (qd::math::Rect{0.25f, 0.25f, 0.75f, 0.75f}));
  app->Terminate();
  EXPECT_EQ(Count("//PROPERTY[@NAME='TestOneInt']/ENTRY/INT32[.='7']"), "1");
  EXPECT_GE(std::stoi(Count("/PROPERTYSET/PROPERTY[@NAME='Analyzer']/ENTRY/PROPERTYSET/PROPERTY")), 22);
  EXPECT_EQ(
      Count("/PROPERTYSET/PROPERTY[@NAME='Analyzer']//PROPERTY[@NAME='highLumaThreshold']/ENTRY/*[.='224']"),
      "1");
  EXPECT_FALSE(std::filesystem::exists(home.PreferencesFile() + ".bad"));
}

TEST_F(Preferences, AFileThatCannotBeReadIsKeptAsBadBeforeTheFirstSave) {
  const std::string broken = "<?xml version=\"1.0\"?>\n<PROPERTYSET><PROPERTY NAME=\"Application\"><ENTRY>";
  std::ofstream(home.PreferencesFile()) << broken;
  auto app = Start();
  EXPECT_EQ(app->MaxRecentFiles.Get(), 10) << "the defaults stand in";
  app->Terminate();
  app.reset();
  EXPECT_EQ(testkit::ReadFile(home.PreferencesFile() + ".bad"), broken);
  EXPECT_TRUE(testkit::RunCommand("xmllint --noout " + Quote(home.PreferencesFile())));
  // The next run reads the new file; the kept one stays as it was.
  std::ofstream(home.PreferencesFile() + ".bad") << "kept";
  Start()->Terminate();
  EXPECT_EQ(testkit::ReadFile(home.PreferencesFile() + ".bad"), "kept");
}

TEST_F(Preferences, PanelsOfOneKindTakeTheEntriesOfTheirVectorInTurn) {
  // The Production workspace's Waveform Monitor holds the first entry in
  // both runs.
  std::vector<qd::property::IPropertySet*> first;
  {
    auto app = Start();
    for (int i = 0; i < 3; ++i) first.push_back(app->NextWaveformPanelSettings());
    EXPECT_EQ(std::set<qd::property::IPropertySet*>(first.begin(), first.end()).size(), 3u);
    appProps::CAppProps* preferences = appProps::CAppProps::Get();
    EXPECT_EQ(preferences->waveformMonitorPanelList.Count(), 4);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ((*preferences->waveformMonitorPanelList[i + 1]).Get(), first[i]) << i;
    qd::property::WideStringMember caption(QDGetAtom("Caption"), u"second", first[1]);
    // The settings of the scope panels are the preferences' own.
    qd::property::IPropertySet* analyzer = nullptr;
    app->GetAnalyzerSettings(&analyzer);
    EXPECT_EQ(analyzer, preferences->analyzer.Get());
    EXPECT_EQ(app->highLumaPercent.BoundSet(), analyzer);
    EXPECT_NE(app->GetVectorScopePanelSettings(), nullptr);
    app->Terminate();
  }
  EXPECT_EQ(Count("/PROPERTYSET/PROPERTY[@NAME='WaveformMonitorPanelList']/ENTRY"), "4");
  // The next run hands the stored settings out again, in their order.
  auto app = Start();
  app->NextWaveformPanelSettings();
  qd::property::WideStringMember caption(QDGetAtom("Caption"), u"", app->NextWaveformPanelSettings());
  EXPECT_EQ(caption.Get(), u"second");
  app->NextWaveformPanelSettings();
  app->NextWaveformPanelSettings();
  EXPECT_EQ(appProps::CAppProps::Get()->waveformMonitorPanelList.Count(), 5);
  app->Terminate();
}

// Open A and B, close A, open C: C takes A's set (the lowest index no open
// panel holds), never B's; each kind keeps its own list.
TEST_F(Preferences, ANewPanelTakesTheLowestSetNoOpenPanelOfItsKindHolds) {
  auto app = Start();
  appProps::CAppProps* preferences = appProps::CAppProps::Get();
  // The Production workspace's Waveform Monitor holds the first set.
  ASSERT_EQ(preferences->OpenWaveformPanels(), 1);
  qd::property::IPropertySet* a = app->NextWaveformPanelSettings();
  qd::property::IPropertySet* b = app->NextWaveformPanelSettings();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a, b);
  app->ReleaseWaveformPanelSettings(a);
  EXPECT_EQ(preferences->OpenWaveformPanels(), 2);
  EXPECT_EQ(app->NextWaveformPanelSettings(), a) << "C gets A's set";
  EXPECT_NE(app->NextWaveformPanelSettings(), b) << "no two open panels share a set";
  EXPECT_EQ(preferences->waveformMonitorPanelList.Count(), 4);
  // Giving back a set that was never handed out, or twice, changes nothing.
  app->ReleaseWaveformPanelSettings(nullptr);
  app->ReleaseWaveformPanelSettings(app->GetVectorScopePanelSettings());
  EXPECT_EQ(preferences->OpenWaveformPanels(), 4);
  // The histograms count on their own.
  qd::property::IPropertySet* h = app->NextHistogramPanelSettings();
  EXPECT_EQ(h, (*preferences->histogramPanelList[0]).Get());
  app->ReleaseHistogramPanelSettings(h);
  app->ReleaseHistogramPanelSettings(h);
  EXPECT_EQ(preferences->OpenHistogramPanels(), 0);
  EXPECT_EQ(app->NextHistogramPanelSettings(), h);
  app->Terminate();
}

// A save killed half-way (the process dies in the shut-down) leaves the file
// that was there whole: the new one replaces it only once it is complete.
TEST(PreferencesFile, AKillDuringTheSaveLeavesTheOldFileWhole) {
  AppHome home;
  const std::string path = home.PreferencesFile();
  const std::u16string wide = yulcore::ToUTF16(path);
  qd::property::RegisterFrameworkClasses();
  {
    appProps::CAppProps* preferences = appProps::CAppProps::Get();
    preferences->Load(wide.c_str());
    qd::property::WideStringMember marker(QDGetAtom("Marker"), u"old", preferences->application.Get());
    ASSERT_EQ(preferences->Save(wide.c_str()), 0);
    appProps::CAppProps::Destroy();
  }
  const std::string old = testkit::ReadFile(path);
  // One large save, as the shut-down makes it, in a child that is killed
  // somewhere in it. `started` hears one byte before the save begins.
  const auto startSaving = [&](int started[2]) {
    const pid_t child = fork();
    if (child == 0) {
      appProps::CAppProps* preferences = appProps::CAppProps::Get();
      preferences->Load(wide.c_str());
      qd::property::WideStringMember marker(QDGetAtom("Marker"), u"new", preferences->application.Get());
      qd::property::WideStringMember bulk(QDGetAtom("Bulk"), std::u16string(2000000, u'x'),
                                          preferences->application.Get());
      const char go = 1;
      if (write(started[1], &go, 1) != 1) _exit(1);
      preferences->Save(wide.c_str());
      pause();
      _exit(0);
    }
    close(started[1]);
    char go = 0;
    EXPECT_EQ(read(started[0], &go, 1), 1);
    close(started[0]);
    return child;
  };
  const auto killChild = [](pid_t child) {
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status);
  };

  // Held inside the save: the new file is a pipe that takes the first bytes
  // of the save and then no more, so the kill surely lands while it writes.
  {
    ASSERT_EQ(mkfifo((path + ".saving~").c_str(), 0600), 0);
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t child = startSaving(started);
    ASSERT_GE(child, 0);
    const int fifo = open((path + ".saving~").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    std::size_t taken = 0;
    char bytes[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (taken < sizeof bytes && std::chrono::steady_clock::now() < until) {
      pollfd p{fifo, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(fifo, bytes, sizeof bytes - taken);
      if (n > 0) taken += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(taken, sizeof bytes) << "the save never began writing";
    EXPECT_TRUE(killChild(child));
    close(fifo);
    EXPECT_EQ(testkit::ReadFile(path), old) << "a kill inside the save";
    std::filesystem::remove(path + ".saving~");
  }

  // Killed at other moments of a save on the disk: whatever the moment, the
  // file is the old one or the new one, whole.
  int killedWhileSaving = 0;
  for (int round = 0; round < 12 && killedWhileSaving < 3; ++round) {
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t child = startSaving(started);
    ASSERT_GE(child, 0);
    if (round % 2 == 0) {
      // Somewhere in the save, or before it began on a busy machine.
      std::this_thread::sleep_for(std::chrono::microseconds(500 + 1500 * round));
    } else {
      // As soon as the new file is begun.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!std::filesystem::exists(path + ".saving~") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ASSERT_TRUE(killChild(child));
    const std::string now = testkit::ReadFile(path);
    if (std::filesystem::exists(path + ".saving~")) {
      ++killedWhileSaving;
      EXPECT_EQ(now, old) << "round " << round;
      std::filesystem::remove(path + ".saving~");
    } else if (now != old) {
      // The save had ended: the new file is there, whole.
      EXPECT_NE(now.find("<WCSTRING>new</WCSTRING>"), std::string::npos) << "round " << round;
      EXPECT_NE(now.find(std::string(2000000, 'x') + "</WCSTRING>"), std::string::npos) << "round " << round;
      std::ofstream(path, std::ios::binary) << old;
    }
    // Otherwise the save had not begun: the old file is untouched.
  }
}

}  // namespace
}  // namespace kelvra::ui
