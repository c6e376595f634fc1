// Fuzz harness: the program's smaller stores (the metadata search index, the
// quick-find index, the face-tracking results and the render-request queue)
// opened on a file as a damaged card or disk hands it over; each store opens
// a copy of its own. A store that opens on a file SQLite finds sound takes a
// row and gives it back: a write that succeeds is read back as written, a
// call that fails leaves its reason.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ContentAnalysisDB.h"
#include "MetadataDB.h"
#include "QMERequestDB.h"
#include "RapidFindDB.h"
#include "StoreFileSupport.h"

namespace {

using tagvault::fuzz::Sound;
using tagvault::fuzz::WriteStore;

const std::u16string kUid = u"fuzz-item-\u00e9";

template <typename Store>
void Failed(const Store& db) {
  long code = 0;
  db.GetDBErrorCode(code);
  KELVRA_FUZZ_CHECK(code != 0);
}

bool Holds(const std::set<std::u16string>& uids) { return uids.count(kUid) == 1; }

// Texts for every column the index has (two new ones when it has none).
template <typename Store>
bool Columns(Store& db, long count, std::vector<std::u16string>& texts) {
  if (count <= 0) {
    if (!db.CreateTable({u"Name", u"Scene"})) return false;
    count = 2;
  }
  if (count > 64) return false;
  texts.assign(static_cast<std::size_t>(count), u"harbour");
  texts[0] = u"Take 'seven'; --";
  return true;
}

void Metadata(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteStore("metadata.db", data, size);
  const bool sound = Sound(path);
  tagvault::MetadataDB db;
  if (!db.Initialize(yulcore::ToUTF16(path))) return Failed(db);
  std::set<std::u16string> uids;
  if (!db.GetAllRows(uids)) Failed(db);
  if (!sound) return;
  std::vector<std::u16string> texts;
  if (!Columns(db, db.GetNumberOfColumns(), texts)) return;
  if (!db.InsertRow(kUid, texts)) return Failed(db);
  uids.clear();
  if (db.GetAllRows(uids)) KELVRA_FUZZ_CHECK(Holds(uids));
  // A search answers true and reports a failed query through the error
  // state only; one that did not fail finds the row once.
  std::vector<std::u16string> found;
  long failed = 0;
  if (db.MatchString(u"harbour", found) && (db.GetDBErrorCode(failed), failed == 0) && texts.size() > 1)
    KELVRA_FUZZ_CHECK(std::count(found.begin(), found.end(), kUid) == 1);
  if (db.DeleteRow(kUid)) {
    uids.clear();
    if (db.GetAllRows(uids)) KELVRA_FUZZ_CHECK(!Holds(uids));
  }
}

void RapidFind(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteStore("rapidfind.db", data, size);
  const bool sound = Sound(path);
  tagvault::RapidFindDB db;
  if (!db.Initialize(yulcore::ToUTF16(path))) return Failed(db);
  std::set<std::u16string> uids;
  if (!db.GetAllRows(uids)) Failed(db);
  if (!sound) return;
  std::vector<std::u16string> texts;
  if (!Columns(db, db.GetNumberOfColumns(), texts)) return;
  if (!db.InsertRow(kUid, texts)) return Failed(db);
  uids.clear();
  if (db.GetAllRows(uids)) KELVRA_FUZZ_CHECK(Holds(uids));
  for (bool present : {true, false}) {
    bool back = !present;
    if (db.SetFacesPresent(kUid, present) && db.GetFacesPresent(kUid, back))
      KELVRA_FUZZ_CHECK(back == present);
  }
  std::vector<std::u16string> found;
  db.MatchString(u"harb", {}, found);
  std::vector<tagvault::DBMenuItem> items;
  db.GetSimilarList(u"harb", 8, {}, items);
  db.GetMRUList(u"", 8, {}, items);
}

void Faces(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteStore("faces.db", data, size);
  const bool sound = Sound(path);
  tagvault::ContentAnalysisDB db;
  if (!db.Initialize(yulcore::ToUTF16(path))) return Failed(db);
  std::set<std::u16string> uids;
  if (!db.GetAllRows(uids)) Failed(db);
  if (!sound) return;
  tagvault::ContentAnalysisDB::Face face;
  face.time = 1.5;
  face.rectWidth = 40;
  face.rectHeight = 50;
  face.confidence = 0.75;
  if (!db.AddFacePath(kUid, 3, {face, face})) return Failed(db);
  uids.clear();
  if (db.GetAllRows(uids)) KELVRA_FUZZ_CHECK(Holds(uids));
}

void Requests(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteStore("requests.db", data, size);
  const bool sound = Sound(path);
  tagvault::QMERequestDB db;
  if (!db.Initialize(yulcore::ToUTF16(path))) return Failed(db);
  std::vector<tagvault::RequestStruct> all;
  if (!db.GetAll(all)) Failed(db);
  if (!sound) return;
  // An id no row of the file can have: LIKE matching with "%" and "_" escaped.
  const std::u16string id = u"fuzz%_enc\u00e9-" + std::u16string(1, u'\x1f');
  if (!db.Insert(id, u"job-1", u"/presets/a", u"/p/x.kvproj", u"/out/t.mov", u"kelvra", u"crew", 7, u"root"))
    return Failed(db);
  tagvault::RequestStruct request;
  if (db.Find(id, request)) {
    KELVRA_FUZZ_CHECK(request.encoderID == id && request.jobID == u"job-1" &&
                      request.presetPath == u"/presets/a" && request.targetPath == u"/out/t.mov" &&
                      request.priority == 7 && request.projectRootID == u"root");
  } else {
    Failed(db);
  }
  long status = -1;
  if (db.SetStatus(id, 4) && db.GetStatus(id, status)) KELVRA_FUZZ_CHECK(status == 4);
  if (db.Remove(id)) KELVRA_FUZZ_CHECK(!db.Find(id, request));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Metadata(data, size);
  RapidFind(data, size);
  Faces(data, size);
  Requests(data, size);
  return 0;
}
