// The media browser's listings against a peer doing the same work in the
// same run: a folder of 10,000 entries against GNU find printing the same
// facts, and a project of 10,000 clips against the sqlite3 shell selecting
// the same columns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "KelProjectDB.h"
#include "browsefeed/ProviderKVProject.h"
#include "browsefeed/ProviderP2.h"
#include "browsefeed/WinProviderDirectory.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

// Sizes both the folder and the project, and is the count the two provider runs check their
// listings against.
constexpr int kEntries = 10000;

// One temporary directory for the whole run, made at the first call; every fixture lives below it,
// so main can remove them all in one step.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = kelvra::testkit::NewTempDir("browse-bench");
  return folder;
}

// Shortest time seen under each name, in seconds. A name looked up for the first time is added as
// 0, which Keep and main both read as "not measured".
std::map<std::string, double>& Best() {
  static std::map<std::string, double> best;
  return best;
}

// Keeps the minimum, the figure least disturbed by other work on the machine: 12, 9 and 10 ms
// leave 9 ms.
void Keep(const std::string& what, double seconds) {
  double& best = Best()[what];
  if (best == 0 || seconds < best) best = seconds;
}

// The steady clock does not jump when the system time is set, so a difference cannot come out
// negative.
double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds the folder once and then returns its path. Every tenth entry is a directory without an
// extension and the others are empty files, so clip0 is a directory and clip1.mov a file: 1,000
// directories and 9,000 files. A file that could not be made goes unreported here and shows up as
// a wrong entry count in BM_Folder_Provider.
const std::string& Entries() {
  static const std::string folder = [] {
    const std::string path = (Folder() / "entries").string();
    std::filesystem::create_directories(path);
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = path + "/clip" + std::to_string(i) + (i % 10 == 0 ? "" : ".mov");
      if (i % 10 == 0) {
        std::filesystem::create_directory(name);
      } else {
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
    return path;
  }();
  return folder;
}

// Times the listing with every field the provider offers. The clock is read before the count check
// and before the content is freed, so neither is part of the time.
void BM_Folder_Provider(benchmark::State& state) {
  const QBF::WinProviderDirectory provider;
  const std::set<std::string> fields = provider.GetFieldList();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const QBF::ProviderContent content = provider.GetContent(Entries(), fields, nullptr);
    const double seconds = Seconds(start);
    if (content.size() != kEntries) state.SkipWithError("wrong entry count");
    state.SetIterationTime(seconds);
    Keep("folder provider", seconds);
  }
}
// Manual time makes the library report the seconds handed to SetIterationTime. Both sides of a
// pair run ten iterations, so their minimums are drawn from the same number of tries.
BENCHMARK(BM_Folder_Provider)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same facts: name, path, type, mode, size, the three times and the
// link target.
void BM_Folder_Find(benchmark::State& state) {
  // The depth limits list the direct children and leave out the folder itself, which gives the
  // same 10,000 entries. The path stands in single quotes for the shell, so it must not contain
  // one. Output goes to /dev/null, which keeps terminal speed out of the time.
  const std::string command =
      "find '" + Entries() +
      "' -mindepth 1 -maxdepth 1 -printf '%f\\t%p\\t%y\\t%m\\t%s\\t%A+\\t%T+\\t%B+\\t%l\\n' "
      "> /dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The time covers starting a shell and the process as well as the work; the provider has no
    // such cost.
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    Keep("find", seconds);
  }
}
BENCHMARK(BM_Folder_Find)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Writes the project database once: a project, one bin in it, and 10,000 clips in that bin. The
// clips name files that are never created, so the benchmark measures a listing of clips whose
// media is absent.
const std::string& Project() {
  static const std::string path = [] {
    const std::string file = (Folder() / "Bench.kvproj").string();
    tagvault::KelProjectDB db;
    db.Initialize(yulcore::ToUTF16(file));
    tagvault::ProjectTblStruct project;
    project.proj_guid = u"{P}";
    db.InsertProject(project);
    tagvault::BinsTblStruct bin{u"{B}", u"{P}", u"Bin", u""};
    db.InsertBin(bin);
    // One transaction around all the inserts. SQLite would otherwise commit each clip by itself,
    // and building the fixture would take far longer.
    db.BeginTransaction();
    for (int i = 0; i < kEntries; ++i) {
      tagvault::ClipsTblStruct clip;
      clip.clip_guid = yulcore::ToUTF16("{C" + std::to_string(i) + "}");
      clip.bin_guid = u"{B}";
      clip.status = 3;
      clip.filename = yulcore::ToUTF16("clip" + std::to_string(i) + ".avi");
      clip.filepath = yulcore::ToUTF16(Folder().string());
      // Gives the clips a definite order, which the shell query sorts by.
      clip.sequence = i;
      db.InsertClip(clip);
    }
    db.CommitTransaction();
    // Closes the database before its path is handed out, since the provider and the sqlite3 shell
    // each open the file on their own.
    db.Terminate();
    return file;
  }();
  return path;
}

// Lists the project with a fixed set of five fields. One row per clip is expected, so a count
// other than 10,000 marks the run as failed.
void BM_Project_Provider(benchmark::State& state) {
  const QBF::ProviderKVProject provider;
  const std::set<std::string> fields{"Name", "Path", "ExtraPath", "DisplayPath", "ShootingSeq"};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const QBF::ProviderContent content = provider.GetContent(Project(), fields, nullptr);
    const double seconds = Seconds(start);
    if (content.size() != kEntries) state.SkipWithError("wrong clip count");
    state.SetIterationTime(seconds);
    Keep("project provider", seconds);
  }
}
BENCHMARK(BM_Project_Provider)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Project_Shell(benchmark::State& state) {
  // The left join keeps clips that have no XMP blob. None of the fixture's clips is given one, so
  // an inner join would select no rows and compare nothing.
  const std::string command =
      "sqlite3 -readonly '" + Project() +
      "' \"SELECT c.clip_guid, c.status, c.filename, c.filepath, c.sequence, x.xmp_blob "
      "FROM m_bins b JOIN m_clips c ON c.bin_guid = b.bin_guid LEFT JOIN m_xmpBlobs x ON "
      "x.clip_guid = c.clip_guid ORDER BY c.sequence;\" > /dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("sqlite3 failed");
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    Keep("sqlite3", seconds);
  }
}
BENCHMARK(BM_Project_Shell)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A P2 card of 300 clips: 100 recordings of three clips each.
constexpr int kP2Clips = 300;

// Builds the card once: for each clip an XML document under CLIP and an empty MXF file of the same
// name under VIDEO.
const std::string& P2Card() {
  static const std::string card = [] {
    const std::string root = (Folder() / "P2CARD").string();
    for (const char* folder : {"AUDIO", "CLIP", "ICON", "PROXY", "VIDEO"})
      std::filesystem::create_directories(root + "/CONTENTS/" + folder);
    for (int i = 0; i < kP2Clips; ++i) {
      char title[8];
      // Four digits, "AB" and the terminator take 7 of the 8 characters; clip 4 is "0004AB".
      std::snprintf(title, sizeof title, "%04dAB", i);
      // Clips are linked in threes. Clip 4 belongs to shot 1, whose first clip is 3, so its Top is
      // ID3, its Previous ID3 and its Next ID5. Clip 3 gets no Previous and clip 5 no Next, which
      // ends the chain at both sides.
      const int shot = i / 3, first = shot * 3;
      const std::string id = "ID" + std::to_string(i);
      std::string relation = "<Relation><GlobalShotID>S" + std::to_string(shot) +
                             "</GlobalShotID><Connection><Top><GlobalClipID>ID" + std::to_string(first) +
                             "</GlobalClipID></Top>";
      if (i > first)
        relation += "<Previous><GlobalClipID>ID" + std::to_string(i - 1) + "</GlobalClipID></Previous>";
      if (i < first + 2)
        relation += "<Next><GlobalClipID>ID" + std::to_string(i + 1) + "</GlobalClipID></Next>";
      relation += "</Connection></Relation>";
      const std::string xml =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<P2Main><ClipContent><ClipName>" + std::string(title) +
          "</ClipName><GlobalClipID>" + id +
          "</GlobalClipID><Duration>250</Duration><EditUnit>1/25</EditUnit>" +
          "<EssenceList><Video><StartTimecode>10:00:00:00</StartTimecode></Video></EssenceList>" + relation +
          "<ClipMetadata><UserClipName>Shot " + std::to_string(shot) +
          "</UserClipName><Device><Manufacturer>Panasonic</Manufacturer><SerialNo.>C0FA1234</SerialNo.>"
          "<ModelName>AG-HPX171</ModelName></Device><Shoot><StartDate>2009-03-07T14:07:09+01:00</StartDate>"
          "</Shoot><Scenario><SceneNo.>4</SceneNo.><TakeNo.>2</TakeNo.></Scenario></ClipMetadata>"
          "</ClipContent></P2Main>\n";
      FILE* f = std::fopen((root + "/CONTENTS/CLIP/" + title + ".XML").c_str(), "wb");
      if (f) {
        std::fwrite(xml.data(), 1, xml.size(), f);
        std::fclose(f);
      }
      const int fd = ::open((root + "/CONTENTS/VIDEO/" + title + ".MXF").c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd >= 0) ::close(fd);
    }
    return root;
  }();
  return card;
}

void BM_P2_Provider(benchmark::State& state) {
  const QBF::ProviderP2 provider;
  const std::vector<std::string> defaults = provider.GetDefaultFieldList();
  const std::set<std::string> fields(defaults.begin(), defaults.end());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const QBF::ProviderContent content = provider.GetContent(P2Card(), fields, nullptr);
    const double seconds = Seconds(start);
    // The three linked clips of a recording are expected as one row, so 300 clips must give 100.
    if (content.size() != kP2Clips / 3) state.SkipWithError("wrong shot count");
    state.SetIterationTime(seconds);
    Keep("P2 provider", seconds);
  }
}
BENCHMARK(BM_P2_Provider)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_P2_Xmllint(benchmark::State& state) {
  // The closing quote comes before the wildcard so that the shell expands it; a single xmllint
  // process then parses all 300 documents.
  const std::string command = "xmllint --noout '" + P2Card() + "'/CONTENTS/CLIP/*.XML";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("xmllint failed");
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    Keep("xmllint", seconds);
  }
}
BENCHMARK(BM_P2_Xmllint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// A main of its own, because the comparison can be printed only after the benchmarks have run and
// filled Best.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& best = Best();
  std::printf("\nbest times against the peer in this run (%d entries):\n", kEntries);
  // These names have to match the ones passed to Keep letter for letter; a misspelt one would read
  // as 0 and its line would go missing.
  const std::pair<const char*, const char*> pairs[] = {
      {"folder provider", "find"}, {"project provider", "sqlite3"}, {"P2 provider", "xmllint"}};
  for (const auto& [ours, peer] : pairs) {
    // A command-line filter can leave one side of a pair unmeasured. Its time is then 0 and the
    // pair is skipped, which also avoids dividing by zero. Times of 0.012 s and 0.010 s print as
    // 12.00 ms, 10.00 ms and ratio 1.20.
    if (best[ours] > 0 && best[peer] > 0)
      std::printf("  %-17s %8.2f ms   %-8s %8.2f ms   ratio %.2f\n", ours, best[ours] * 1e3, peer,
                  best[peer] * 1e3, best[ours] / best[peer]);
  }
  // The targets are printed for the reader to compare; missing one does not change the exit code.
  std::printf(
      "targets: folder provider <= 1.5 x find, project provider <= 1.5 x sqlite3, P2 provider "
      "(default columns, %d clips) <= 2 x xmllint --noout\n",
      kP2Clips);
  // With an error code, a failed removal does not throw and the results still end in a normal
  // exit.
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
  return 0;
}
