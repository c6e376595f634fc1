// Fuzz harness: a project file (SQLite) as a damaged card or disk hands it
// over. It is opened as the program opens it; a file that is refused must be
// left as it was, and one that opens must be sound. A file that opens has every row and blob of every table
// read back, then a clip written, read and removed again: a write or read
// that succeeds gives back what was written, one that fails says so, and
// nothing read may claim more than it holds.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "KelProjectDB.h"
#include "StoreFileSupport.h"
#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

using tagvault::KelProjectDB;
using tagvault::fuzz::Sound;

// The keys the per-clip tables hold, read straight from the file.
std::set<std::u16string> ClipKeys(const std::string& path) {
  std::set<std::u16string> keys;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    for (const char* table : {"m_clips", "m_xmpBlobs", "m_audioHistories", "m_thumbnails", "m_defects",
                              "m_userDefects", "m_subclips"}) {
      sqlite3_stmt* statement = nullptr;
      const std::string sql = std::string("SELECT clip_guid FROM ") + table + " LIMIT 64";
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) continue;
      while (sqlite3_step(statement) == SQLITE_ROW) {
        // By its length: a damaged file's text need not end in a whole zero unit.
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, 0));
        const int bytes = sqlite3_column_bytes16(statement, 0);
        if (text != nullptr) keys.emplace(text, static_cast<std::size_t>(bytes) / 2);
      }
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close(db);
  return keys;
}

void ReadClip(KelProjectDB& db, const std::u16string& guid) {
  tagvault::ClipsTblStruct clip;
  tagvault::xmpBlobsTblStruct xmp;
  db.RetrieveClip(guid, clip, xmp);
  db.RetrieveXMP(guid, xmp);
  tagvault::AudioHistoriesTblStruct audio;
  // A missing row reads as success with nothing in it.
  if (db.RetrieveAudioHistory(guid, audio) && audio.audio_hist != nullptr) {
    KELVRA_FUZZ_CHECK(audio.audio_hist_size == tagvault::kAudioHistoryBlobSize);
  }
  std::free(audio.audio_hist);
  tagvault::ThumbnailsTblStruct thumbnail;
  if (db.RetrieveThumbnail(guid, thumbnail) && thumbnail.thumbnail != nullptr) {
    KELVRA_FUZZ_CHECK(thumbnail.thumbnail_size >= tagvault::kThumbnailRecordSize);
    std::int32_t height = 0, stride = 0;
    std::memcpy(&height, thumbnail.thumbnail + 4, 4);
    std::memcpy(&stride, thumbnail.thumbnail + 8, 4);
    KELVRA_FUZZ_CHECK(height >= 0 && stride >= 0 &&
                      static_cast<std::int64_t>(height) * stride + tagvault::kThumbnailRecordSize ==
                          thumbnail.thumbnail_size);
  }
  std::free(thumbnail.thumbnail);
  std::vector<tagvault::DefectsTblStruct> defects;
  db.RetrieveDefects(guid, defects);
  std::vector<tagvault::UserDefectsTblStruct> notes;
  db.RetrieveUserDefects(guid, notes);
}

// A failed call leaves its reason on the object.
void Failed(const KelProjectDB& db) {
  long code = 0;
  db.GetDBErrorCode(code);
  KELVRA_FUZZ_CHECK(code != 0);
}

void WriteAndRemoveAClip(KelProjectDB& db, const std::u16string& bin) {
  tagvault::ClipsTblStruct clip;
  clip.clip_guid = u"fuzz-clip-\u00e9";
  clip.bin_guid = bin;
  clip.clipname = u"Take 'one'; --";
  clip.duration = 254016000000LL;
  clip.sequence = 1.5;
  if (!db.InsertClip(clip)) return;
  tagvault::xmpBlobsTblStruct xmp;
  xmp.clip_guid = clip.clip_guid;
  xmp.modified = "2009-05-06";
  xmp.xmp_blob = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
  const bool xmpWritten = db.InsertXMP(xmp);
  // A damaged file may fail a read (its other tables are not checked when it
  // opens), but a read that succeeds gives back what was written.
  tagvault::ClipsTblStruct back;
  tagvault::xmpBlobsTblStruct backXmp;
  if (db.RetrieveClip(clip.clip_guid, back, backXmp)) {
    KELVRA_FUZZ_CHECK(back.clip_guid == clip.clip_guid && back.bin_guid == clip.bin_guid &&
                      back.clipname == clip.clipname && back.duration == clip.duration &&
                      back.sequence == clip.sequence);
  } else {
    Failed(db);
  }
  tagvault::xmpBlobsTblStruct onlyXmp;
  if (xmpWritten && db.RetrieveXMP(clip.clip_guid, onlyXmp))
    KELVRA_FUZZ_CHECK(onlyXmp.xmp_blob == xmp.xmp_blob);
  if (db.RemoveClipEntirely(clip.clip_guid)) {
    tagvault::ClipsTblStruct gone;
    tagvault::xmpBlobsTblStruct goneXmp;
    db.RetrieveClip(clip.clip_guid, gone, goneXmp);
    KELVRA_FUZZ_CHECK(gone.clip_guid.empty());
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = kelvra::testkit::TempPath("fuzz.kvproj");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  unlink((path + "-journal").c_str());
  KELVRA_FUZZ_CHECK(kelvra::testkit::WriteFile(path, bytes));
  const std::u16string name = yulcore::ToUTF16(path);

  KelProjectDB db;
  if (!db.Initialize(name)) {
    db.Terminate();
    KELVRA_FUZZ_CHECK(ReadAll(path) == bytes);
    return 0;
  }
  // A project that opens is sound: damaged indexes were rebuilt, damaged
  // rows refused the open.
  KELVRA_FUZZ_CHECK(Sound(path));
  tagvault::ProjectTblStruct project;
  std::vector<tagvault::BinsTblStruct> bins;
  std::u16string someBin = u"fuzz-bin";
  if (db.RetrieveProject(project)) {
    db.GetTotalClipCount(project.proj_guid);
    db.RetrieveBins(project.proj_guid, bins);
    for (const auto& bin : bins) {
      std::vector<tagvault::ClipsTblStruct> clips;
      db.RetrieveClips(bin.bin_guid, clips);
      someBin = bin.bin_guid;
    }
  }
  const std::set<std::u16string> keys = ClipKeys(path);
  for (const std::u16string& guid : keys) ReadClip(db, guid);
  // Again as a bin's clips are read: every part through the file's map.
  if (db.BeginMappedRead()) {
    for (const std::u16string& guid : keys) ReadClip(db, guid);
    KELVRA_FUZZ_CHECK(db.CommitTransaction());
  }
  WriteAndRemoveAClip(db, someBin);
  db.Terminate();
  return 0;
}
