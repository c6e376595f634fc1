// Fuzz harness: a parsed-screenplay database, written by another program and
// brought along with a project. The store only reads: the file stays byte
// for byte as it was, a list it refuses leaves its reason, and of a file
// SQLite finds sound the list holds every scene SQLite reads, in its order,
// with the same texts.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ParsedMovieScriptDB.h"
#include "StoreFileSupport.h"

namespace {

std::vector<tagvault::SceneStruct> ScenesSQLiteReads(const std::string& path, bool& complete) {
  std::vector<tagvault::SceneStruct> scenes;
  complete = false;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT scn_guid, ietype, name FROM m_scenes;", -1, &statement, nullptr) ==
        SQLITE_OK) {
      auto text = [&](int column) {
        // By its length: a text may hold zero bytes.
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int bytes = sqlite3_column_bytes(statement, column);
        return yulcore::ToUTF16(value != nullptr ? std::string(value, static_cast<std::size_t>(bytes)) : "");
      };
      int step = SQLITE_ROW;
      while ((step = sqlite3_step(statement)) == SQLITE_ROW) scenes.push_back({text(0), text(1), text(2)});
      complete = step == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return scenes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = tagvault::fuzz::WriteStore("script.db", data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // SQLite reads a copy of its own. What it reads of a damaged file can
  // differ from one read to the next (a cell that runs off its page is read
  // from whatever follows the page in memory), so the store's list is held
  // to SQLite's only for a file SQLite finds sound.
  const std::string judged = tagvault::fuzz::WriteStore("judged.db", data, size);
  const bool sound = tagvault::fuzz::Sound(judged);
  bool complete = false;
  const std::vector<tagvault::SceneStruct> expected = ScenesSQLiteReads(judged, complete);
  {
    tagvault::ParsedMovieScriptDB db;
    if (db.Initialize(yulcore::ToUTF16(path))) {
      std::vector<tagvault::SceneStruct> scenes;
      if (!db.GetAllScenes(scenes)) {
        long code = 0;
        db.GetDBErrorCode(code);
        KELVRA_FUZZ_CHECK(code != 0);
      } else if (sound) {
        if (!complete)
          std::fprintf(stderr, "the store listed %zu scenes where SQLite read %zu and then failed\n",
                       scenes.size(), expected.size());
        // What SQLite could not read whole, the store must not call complete.
        KELVRA_FUZZ_CHECK(complete);
        KELVRA_FUZZ_CHECK(scenes.size() == expected.size());
        for (std::size_t i = 0; i < scenes.size(); ++i) {
          KELVRA_FUZZ_CHECK(scenes[i].scn_guid == expected[i].scn_guid);
          KELVRA_FUZZ_CHECK(scenes[i].ietype == expected[i].ietype);
          KELVRA_FUZZ_CHECK(scenes[i].name == expected[i].name);
        }
      }
      std::u16string text = u"unchanged";
      KELVRA_FUZZ_CHECK(!db.GetScriptForScene(u"s1", text) && text == u"unchanged");
    }
  }
  KELVRA_FUZZ_CHECK(kelvra::testkit::ReadFile(path) == bytes);
  return 0;
}
