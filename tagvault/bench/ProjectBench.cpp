// Ten thousand clips through the project database and the search index, with
// the same work done by the sqlite3 shell as the peer in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "KelProjectDB.h"
#include "MetadataDB.h"
#include "testing/TempFiles.h"

namespace {

using tagvault::KelProjectDB;
using tagvault::MetadataDB;

// Also the clip count written to the project row and the number of rows the load benchmark insists
// on getting back.
constexpr int kClips = 10000;

// Beside plain words the list holds the FTS3 operators OR, NOT, AND and NEAR, two words with
// letters outside ASCII and one with an apostrophe, so the generated texts exercise phrase
// quoting, U16 and SqlText as well as the plain path.
const char* const kVocabulary[] = {
    "beach",   "interview",   "sunset",
    "harbour", "drone",       "crowd",
    "market",  "street",      "rain",
    "window",  "kitchen",     "office",
    "forest",  "river",       "bridge",
    "tower",   "garden",      "night",
    "dawn",    "close",       "wide",
    "medium",  "pan",         "tilt",
    "dolly",   "crane",       "handheld",
    "static",  "reverse",     "insert",
    "cutaway", "archive",     "graphics",
    "bride",   "groom",       "speech",
    "dance",   "car",         "train",
    "plane",   "boat",        "horse",
    "dog",     "child",       "teacher",
    "doctor",  "nurse",       "farmer",
    "chef",    "singer",      "guitar",
    "piano",   "drums",       "choir",
    "crowd",   "stadium",     "goal",
    "referee", "coach",       "fans",
    "flag",    "anthem",      "trophy",
    "OR",      "NOT",         "AND",
    "NEAR",    "caf\xc3\xa9", "\xc3\xa9t\xc3\xa9",
    "O'Brien", "retake",
};

// The benchmarks share files by their fixed names in this folder, so each call has to yield the
// same path; creating it again when it exists does nothing.
std::filesystem::path Folder() {
  // Removed when the benchmark ends, however it ends.
  const std::filesystem::path folder = kelvra::testkit::TempPath("tagvault");
  std::filesystem::create_directories(folder);
  return folder;
}

// Joins a lead byte and its follower into one UTF-16 unit: C3 A9 gives (03 << 6) | 29 = E9, the
// letter é. Longer sequences are not decoded, so the XMP packet, which opens with a three-byte
// mark, is passed on as bytes and never comes through here.
std::u16string U16(const std::string& utf8) {
  // The benchmark's texts are ASCII apart from a few two-byte letters.
  std::u16string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // The bounds test comes before the ++i below, so a lead byte at the very end of the text is
    // copied as it is instead of reading past the end.
    if (c >= 0xC0 && i + 1 < utf8.size()) {
      out.push_back(
          static_cast<char16_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Quotes a text as an SQL literal by doubling each apostrophe: O'Brien becomes 'O''Brien'. Without
// it the vocabulary's own apostrophe would end the literal early.
std::string SqlText(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// One clip's data in UTF-8, the common source for the library's rows and the shell's script, so
// both sides store the same texts.
struct Clip {
  std::string guid, name, description, scene, take, location, xmp;
  std::vector<std::pair<int64_t, int64_t>> alerts, notes;
  // Runs parallel to notes: the text at index n belongs to the time range at index n, so the two
  // must grow together.
  std::vector<std::string> noteTexts;
};

// Builds the clips once, on the first call, and hands out the same vector from then on; whoever
// calls first pays for it.
const std::vector<Clip>& Clips() {
  static const std::vector<Clip> clips = [] {
    // A fixed seed makes mt19937 give the same sequence on every run, so times from different runs
    // are for the same data. Adding or moving a draw changes every text after it.
    std::mt19937 random(20261217);
    const size_t vocabulary = std::size(kVocabulary);
    auto words = [&](int count) {
      std::string out;
      for (int i = 0; i < count; ++i) out += std::string(i ? " " : "") + kVocabulary[random() % vocabulary];
      return out;
    };
    std::vector<Clip> out(kClips);
    for (int i = 0; i < kClips; ++i) {
      Clip& c = out[i];
      char guid[64];
      // The index in the last group keeps the keys unique even if two random prefixes meet, while
      // the random prefix scatters them, so inserts do not reach the primary key's index in sorted
      // order. The text is 38 characters, well within the buffer.
      std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-%012d}", static_cast<unsigned>(random()), i);
      c.guid = guid;
      // Forty takes to a scene, both counted from 1: clip 39 is scene 1 take 40, clip 40 is scene
      // 2 take 1, and the last, 9999, is scene 250 take 40.
      c.scene = std::to_string(1 + i / 40);
      c.take = std::to_string(1 + i % 40);
      c.name = "Scene " + c.scene + " Take " + c.take;
      c.description = words(10);
      c.location = words(2);
      c.xmp =
          "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
          "xmlns:x=\"adobe:ns:meta/\">"
          "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
          c.name + "</dc:title><dc:description>" + c.description + " " + words(120) +
          "</dc:description></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
      // Gives the ranges 0-500, 1000-1500 and 2000-2500; the notes below get 0-100 and 2000-2100.
      for (int a = 0; a < 3; ++a) c.alerts.push_back({a * 1000LL, a * 1000LL + 500});
      for (int n = 0; n < 2; ++n) {
        c.notes.push_back({n * 2000LL, n * 2000LL + 100});
        c.noteTexts.push_back("note " + words(4));
      }
    }
    return out;
  }();
  return clips;
}

// Best times keyed by "<work> library" and "<work> shell". main builds the same keys for its
// table, so a name changed in a benchmark must change there too.
std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// Keeps the smallest time. A new entry starts at 0, which stands for no time yet, and the -1 of a
// failed RunShell stays once stored, since no real time is below it; main then leaves that row
// out.
void Keep(const std::string& name, double seconds) {
  auto& best = Seconds()[name];
  if (best == 0 || seconds < best) best = seconds;
}

// Times a whole shell process: its start, the opening of the database, the script and the exit.
// Both paths stand in single quotes on the command line, so neither may contain one. Returns -1
// when the command ends with a nonzero status.
double RunShell(const std::filesystem::path& db, const std::filesystem::path& script) {
  const std::string command =
      "sqlite3 -batch '" + db.string() + "' < '" + script.string() + "' > /dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes a fresh project through the library, replacing the file at the path. The rows are added
// outside BeginTransaction, as the shell's script also has no transaction around its inserts;
// wrapping one side only would make the comparison meaningless. The database object ends with the
// function, so a caller's timing includes its destruction.
void WriteProject(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  KelProjectDB db;
  db.Initialize(path.u16string());
  db.SetSynchronousMode(false);
  tagvault::ProjectTblStruct project{u"proj", u"1", u"Bench", u"", u"", u"", u"", kClips};
  db.InsertProject(project);
  tagvault::BinsTblStruct bin{u"bin", u"proj", u"Shots", u""};
  db.InsertBin(bin);
  double sequence = 0;
  for (const Clip& c : Clips()) {
    tagvault::ClipsTblStruct row;
    row.clip_guid = U16(c.guid);
    row.bin_guid = u"bin";
    row.clipname = U16(c.name);
    row.filename = row.clipname + u".avi";
    // Counts from 1 in the order of Clips(), as the script does, so ordering by sequence returns
    // the clips as they were generated.
    row.sequence = ++sequence;
    db.InsertClip(row);
    tagvault::xmpBlobsTblStruct xmp{row.clip_guid, "1766000000", c.xmp};
    db.InsertXMP(xmp);
    std::vector<tagvault::DefectsTblStruct> alerts;
    for (auto [start, end] : c.alerts) alerts.push_back({0, row.clip_guid, 3, start, end, 0.5});
    db.InsertDefects(alerts);
    std::vector<tagvault::UserDefectsTblStruct> notes;
    for (size_t n = 0; n < c.notes.size(); ++n) {
      notes.push_back({0, row.clip_guid, c.notes[n].first, c.notes[n].second, U16(c.noteTexts[n])});
    }
    db.InsertUserDefects(notes);
  }
}

// The same rows as SQL text for the shell: one statement per row, each its own
// commit, as the library writes them.
std::filesystem::path WriteScript() {
  const auto script = Folder() / "write.sql";
  // A script already in the folder is taken as complete and reused. The stream below is closed as
  // the function returns, so the shell finds the whole text on disk.
  if (std::filesystem::exists(script)) return script;
  std::ofstream out(script);
  out << "PRAGMA encoding = 'UTF-16le';\nPRAGMA synchronous = OFF;\n"
      << "CREATE TABLE m_project (proj_guid TEXT PRIMARY KEY, version TEXT, name TEXT, director TEXT, "
         "direct_photo TEXT, client TEXT, copyright TEXT, clip_count INTEGER);\n"
      << "CREATE TABLE m_bins (bin_guid TEXT PRIMARY KEY, proj_guid TEXT, name TEXT, desc TEXT);\n"
      << "CREATE TABLE m_clips (clip_guid TEXT PRIMARY KEY, bin_guid TEXT, shot_guid TEXT, status INTEGER, "
         "save_state INTEGER, rel_path INTEGER, srch_status INTEGER, locate INTEGER, discont INTEGER, "
         "del_scene "
         "INTEGER, script_based INTEGER, file_count INTEGER, format INTEGER, duration INTEGER, position "
         "INTEGER, "
         "frame_dur INTEGER, filesize INTEGER, analysis_pos INTEGER, base_TC INTEGER, inPt_TC INTEGER, "
         "outPt_TC "
         "INTEGER, start_TC INTEGER, end_TC INTEGER, clipname TEXT, filename TEXT, rootname TEXT, fileext "
         "TEXT, "
         "filepath TEXT, sequence REAL, aspect_rat REAL);\n"
      << "CREATE TABLE m_xmpBlobs (clip_guid TEXT PRIMARY KEY, modified TEXT, xmp_blob BLOB);\n"
      << "CREATE TABLE m_defects (defect_id INTEGER PRIMARY KEY, clip_guid TEXT, type INTEGER, start_TC "
         "INTEGER, "
         "end_TC INTEGER, intensity REAL);\n"
      << "CREATE TABLE m_userDefects (user_def_id INTEGER PRIMARY KEY, clip_guid TEXT, start_TC INTEGER, "
         "end_TC "
         "INTEGER, note TEXT);\n"
      << "CREATE INDEX m_clips_bin_guid ON m_clips(bin_guid, sequence);\n"
      << "CREATE INDEX m_defects_clip_guid ON m_defects(clip_guid);\n"
      << "CREATE INDEX m_userDefects_clip_guid ON m_userDefects(clip_guid);\n"
      << "INSERT INTO m_project VALUES ('proj', '1', 'Bench', '', '', '', '', " << kClips << ");\n"
      << "INSERT INTO m_bins VALUES ('bin', 'proj', 'Shots', '');\n";
  int sequence = 0;
  for (const Clip& c : Clips()) {
    const std::string guid = SqlText(c.guid);
    // The values go by position, so they must follow the column order of CREATE TABLE m_clips
    // above: a column added there needs a value here.
    out << "INSERT INTO m_clips VALUES (" << guid
        << ", 'bin', '', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
        << "0, 0, 0, 0, 0, " << SqlText(c.name) << ", " << SqlText(c.name + ".avi") << ", '', '', '', "
        << ++sequence << ", 0);\n";
    out << "INSERT INTO m_xmpBlobs VALUES (" << guid << ", '1766000000', CAST(" << SqlText(c.xmp)
        << " AS BLOB) || x'00');\n";
    for (auto [start, end] : c.alerts) {
      // The id column is left out, so SQLite assigns the INTEGER PRIMARY KEY itself; the notes
      // below do the same.
      out << "INSERT INTO m_defects (clip_guid, type, start_TC, end_TC, intensity) VALUES (" << guid
          << ", 3, " << start << ", " << end << ", 0.5);\n";
    }
    for (size_t n = 0; n < c.notes.size(); ++n) {
      out << "INSERT INTO m_userDefects (clip_guid, start_TC, end_TC, note) VALUES (" << guid << ", "
          << c.notes[n].first << ", " << c.notes[n].second << ", " << SqlText(c.noteTexts[n]) << ");\n";
    }
  }
  return script;
}

void BM_WriteProject_Library(benchmark::State& state) {
  const auto path = Folder() / "library.kvproj";
  for (auto _ : state) {
    // Timed by hand as well as by the framework, because the closing table compares best times.
    const auto start = std::chrono::steady_clock::now();
    WriteProject(path);
    Keep("write library", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["clips"] = kClips;
}
// Two passes, of which the best counts: the first may also include building Clips(), which the
// second finds ready.
BENCHMARK(BM_WriteProject_Library)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WriteProject_Shell(benchmark::State& state) {
  const auto script = WriteScript();
  const auto path = Folder() / "shell.kvproj";
  for (auto _ : state) {
    // The script creates its tables without IF NOT EXISTS, so it needs an empty path on each pass.
    // The removal is outside the time RunShell measures.
    std::filesystem::remove(path);
    Keep("write shell", RunShell(path, script));
  }
}
BENCHMARK(BM_WriteProject_Shell)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LoadProject_Library(benchmark::State& state) {
  const auto path = Folder() / "library.kvproj";
  // Covers a run in which a filter left the write benchmark out; the file is made before the loop
  // and so is not timed.
  if (!std::filesystem::exists(path)) WriteProject(path);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The project cache's load: the bin's clips, then each clip's rows.
    KelProjectDB db;
    // The open is part of the measured load, checks included, just as the shell's time includes
    // opening the file.
    db.Initialize(path.u16string());
    std::vector<tagvault::ClipsTblStruct> clips;
    db.RetrieveClips(u"bin", clips);
    size_t bytes = 0;
    for (const auto& clip : clips) {
      tagvault::xmpBlobsTblStruct xmp;
      db.RetrieveXMP(clip.clip_guid, xmp);
      // WriteProject stores no audio histories or thumbnails, so these two lookups per clip
      // measure the cost of finding nothing; the shell's script makes the same queries.
      tagvault::AudioHistoriesTblStruct audio;
      db.RetrieveAudioHistory(clip.clip_guid, audio);
      std::vector<tagvault::DefectsTblStruct> alerts;
      db.RetrieveDefects(clip.clip_guid, alerts);
      std::vector<tagvault::UserDefectsTblStruct> notes;
      db.RetrieveUserDefects(clip.clip_guid, notes);
      tagvault::ThumbnailsTblStruct thumbnail;
      db.RetrieveThumbnail(clip.clip_guid, thumbnail);
      bytes += xmp.xmp_blob.size() + alerts.size() + notes.size();
    }
    // Uses the total so that the compiler cannot drop the sizes as unused results.
    benchmark::DoNotOptimize(bytes);
    if (clips.size() != kClips) state.SkipWithError("not every clip came back");
    Keep("load library", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_LoadProject_Library)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadProject_Shell(benchmark::State& state) {
  // Reads the library's file, not the one the shell wrote: both sides then load the same bytes,
  // and the write script creates no m_audioHistories or m_thumbnails table for the queries below.
  const auto path = Folder() / "library.kvproj";
  if (!std::filesystem::exists(path)) WriteProject(path);
  const auto script = Folder() / "load.sql";
  {
    // The enclosing block closes the stream, and so flushes it, before the shell reads the script.
    std::ofstream out(script);
    out << "SELECT * FROM m_clips WHERE bin_guid = 'bin' ORDER BY sequence;\n";
    for (const Clip& c : Clips()) {
      const std::string guid = SqlText(c.guid);
      out << "SELECT clip_guid, modified, xmp_blob FROM m_xmpBlobs WHERE clip_guid = " << guid << ";\n"
          << "SELECT clip_guid, audio_hist FROM m_audioHistories WHERE clip_guid = " << guid << ";\n"
          << "SELECT * FROM m_defects WHERE clip_guid = " << guid << ";\n"
          << "SELECT * FROM m_userDefects WHERE clip_guid = " << guid << ";\n"
          << "SELECT clip_guid, thumbnail FROM m_thumbnails WHERE clip_guid = " << guid << ";\n";
    }
  }
  for (auto _ : state) Keep("load shell", RunShell(path, script));
}
BENCHMARK(BM_LoadProject_Shell)->Unit(benchmark::kMillisecond)->Iterations(5);

// The project as a crew's file holds it after analysis: besides the rows of
// the write benchmark, every clip's audio history and an 80x60 thumbnail,
// which the open's whole-file check reads too.
std::filesystem::path AnalysedProjectPath() {
  const auto path = Folder() / "analysed.kvproj";
  if (std::filesystem::exists(path)) return path;
  WriteProject(path);
  KelProjectDB db;
  db.Initialize(path.u16string());
  db.SetSynchronousMode(false);
  std::string audio(tagvault::kAudioHistoryBlobSize, '\x11');
  const int32_t width = 80, height = 60, stride = width * 4;
  // A header followed by the pixels: four bytes a pixel make a stride of 320, and 60 rows make
  // 19200 bytes after the header.
  std::string thumbnail(tagvault::kThumbnailRecordSize + stride * height, '\x22');
  for (int word = 0; word < 3; ++word) {
    const int32_t value = word == 0 ? width : word == 1 ? height : stride;
    // Stores width, height and stride as the first three 32-bit words, lowest byte first whatever
    // the host's order: 320 becomes 40 01 00 00 in hexadecimal at bytes 8 to 11.
    for (int k = 0; k < 4; ++k) thumbnail[word * 4 + k] = static_cast<char>(value >> (8 * k));
  }
  // One transaction around all the inserts spares a commit for each of the 20000 rows; this is
  // preparation, and no benchmark times it.
  db.BeginTransaction();
  for (const Clip& c : Clips()) {
    tagvault::AudioHistoriesTblStruct history{U16(c.guid), reinterpret_cast<unsigned char*>(audio.data()),
                                              static_cast<int32_t>(audio.size())};
    db.InsertAudioHistory(history);
    tagvault::ThumbnailsTblStruct picture{U16(c.guid), reinterpret_cast<unsigned char*>(thumbnail.data()),
                                          static_cast<int32_t>(thumbnail.size())};
    db.InsertThumbnail(picture);
  }
  db.CommitTransaction();
  return path;
}

// Opening checks the whole file (every page, and every index against its
// table) before the project is used; the shell's integrity_check is the peer.
void BM_OpenProject_Library(benchmark::State& state) {
  const auto path = AnalysedProjectPath();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    KelProjectDB db;
    // Rebuilt indexes count as a failure too: such an open did repair work, and its time would not
    // be that of a check alone.
    if (!db.Initialize(path.u16string()) || db.IndexesRebuilt()) state.SkipWithError("the open failed");
    // Called before the clock is read, so the measured time covers closing as well as opening.
    db.Terminate();
    Keep("open library", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_OpenProject_Library)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenProject_Shell(benchmark::State& state) {
  const auto path = AnalysedProjectPath();
  const auto script = Folder() / "check.sql";
  // The temporary stream is destroyed at the end of this statement, so the script is complete
  // before the first shell starts.
  std::ofstream(script) << "PRAGMA integrity_check;\n";
  for (auto _ : state) Keep("open shell", RunShell(path, script));
}
BENCHMARK(BM_OpenProject_Shell)->Unit(benchmark::kMillisecond)->Iterations(5);

std::filesystem::path SearchIndexPath() {
  const auto path = Folder() / "metadata.db";
  if (std::filesystem::exists(path)) return path;
  MetadataDB db;
  db.Initialize(path.u16string());
  db.SetSynchronousMode(false);
  // Sets the column order that the value lists of InsertRow below follow; only the first of a
  // clip's two notes is indexed.
  db.CreateTable(
      std::vector<std::u16string>{u"Clip Name", u"Description", u"Scene", u"Take", u"Location", u"Note"});
  db.PauseIndexing(false);
  for (const Clip& c : Clips()) {
    db.InsertRow(U16(c.guid), {U16(c.name), U16(c.description), U16(c.scene), U16(c.take), U16(c.location),
                               U16(c.noteTexts[0])});
  }
  db.ResumeIndexing(false);
  return path;
}

// The shell's script spells out the same two words, so a change here has to be made there too.
const std::u16string kSearch = u"beach interview";

void BM_Search_Library(benchmark::State& state) {
  const auto path = SearchIndexPath();
  MetadataDB db;
  // Opened once, outside the timing: the library's figure is for the search alone, while the
  // shell's also holds process start and opening the file.
  db.Initialize(path.u16string());
  size_t found = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::u16string> uids;
    db.MatchString(kSearch, uids);
    found = uids.size();
    Keep("search library", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_Search_Library)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Search_Shell(benchmark::State& state) {
  const auto path = SearchIndexPath();
  // The same search in one statement: each term's indexed words as quoted
  // phrases joined by OR, the two terms' items intersected.
  const auto script = Folder() / "search.sql";
  {
    std::ofstream out(script);
    // Looks up the indexed words having a suffix that begins with the term, then matches them as
    // quoted phrases: "beach" finds its own full-word row and searches for "beach" in double
    // quotes. The term enters the LIKE pattern as it is, so it must hold no apostrophe, % or _.
    auto term = [](const char* t) {
      return std::string(
                 "SELECT UID FROM UIDTable WHERE rowid IN (SELECT docid FROM StringTable WHERE "
                 "StringTable MATCH (SELECT group_concat('\"' || word || '\"', ' OR ') FROM (SELECT "
                 "DISTINCT word FROM WordSuffixTable WHERE suffix LIKE '") +
             t + "%')))";
    };
    out << term("beach") << " INTERSECT " << term("interview") << " ORDER BY 1;\n";
  }
  for (auto _ : state) Keep("search shell", RunShell(path, script));
}
BENCHMARK(BM_Search_Shell)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// Written out instead of BENCHMARK_MAIN because the table can be printed only after the benchmarks
// have run, and the folder removed only after that.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& s = Seconds();
  std::printf("\nbest times, library against the sqlite3 shell (%d clips):\n", kClips);
  for (const char* work : {"write", "load", "open", "search"}) {
    const double lib = s[std::string(work) + " library"], shell = s[std::string(work) + " shell"];
    // A benchmark that a filter left out reads as 0 here and a failed shell run as -1; either way
    // the row is dropped, which also keeps the ratio from dividing by zero. A ratio below 1 means
    // the library was faster: 400 ms against 800 ms prints 0.50.
    if (lib > 0 && shell > 0) {
      std::printf("  %-7s library %9.2f ms   shell %9.2f ms   ratio %.2f\n", work, lib * 1e3, shell * 1e3,
                  lib / shell);
    }
  }
  // The targets are printed for the reader to compare; no result changes the exit status.
  std::printf(
      "targets: load under 1000 ms, open (whole-file check) well under 3000 ms, two-word search under 50 "
      "ms\n");
  std::error_code ignored;
  // The overload with an error code does not throw on a file system error, so a file that cannot
  // be removed does not spoil a finished run.
  std::filesystem::remove_all(Folder(), ignored);
  return 0;
}
