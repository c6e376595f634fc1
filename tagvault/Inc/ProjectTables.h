// Row records of the project database: one field per column, in column order.
#pragma once

#include <cstdint>
#include <string>

namespace tagvault {

struct ProjectTblStruct {
  std::u16string proj_guid;
  std::u16string version;
  std::u16string name;
  std::u16string director;
  std::u16string direct_photo;
  std::u16string client;
  std::u16string copyright;
  int32_t clip_count = 0;
};

struct BinsTblStruct {
  std::u16string bin_guid;
  std::u16string proj_guid;
  std::u16string name;
  std::u16string desc;
};

struct ClipsTblStruct {
  std::u16string clip_guid;
  std::u16string bin_guid;
  std::u16string shot_guid;
  int32_t status = 0;
  int32_t save_state = 0;
  int32_t rel_path = 0;
  int32_t srch_status = 0;
  int32_t locate = 0;
  int32_t discont = 0;
  int32_t del_scene = 0;
  int32_t script_based = 0;
  int32_t file_count = 0;
  int32_t format = 0;
  int64_t duration = 0;
  int64_t position = 0;
  int64_t frame_dur = 0;
  int64_t filesize = 0;
  int64_t analysis_pos = 0;
  int64_t base_TC = 0;
  int64_t inPt_TC = 0;
  int64_t outPt_TC = 0;
  int64_t start_TC = 0;
  int64_t end_TC = 0;
  std::u16string clipname;
  std::u16string filename;
  std::u16string rootname;
  std::u16string fileext;
  std::u16string filepath;
  double sequence = 0.0;
  double aspect_rat = 0.0;
};

// A clip as a listing of its bin reads it: a few columns of m_clips, in
// UTF-8, and the clip's XMP packet (empty when it has none or none was asked
// for).
struct ClipListingRow {
  std::string clip_guid;
  int32_t status = 0;
  std::string filename;
  std::string filepath;
  double sequence = 0.0;
  std::string xmp_blob;
};

struct xmpBlobsTblStruct {
  std::u16string clip_guid;
  std::string modified;  // UTF-8
  std::string xmp_blob;  // the XMP packet, UTF-8
};

// The byte buffers are the caller's when writing. A retrieve allocates them
// with malloc and the caller releases them with free.
struct AudioHistoriesTblStruct {
  std::u16string clip_guid;
  unsigned char* audio_hist = nullptr;
  int32_t audio_hist_size = 0;
};

struct ThumbnailsTblStruct {
  std::u16string clip_guid;
  unsigned char* thumbnail = nullptr;
  int32_t thumbnail_size = 0;
};

struct DefectsTblStruct {
  int64_t defect_id = 0;
  std::u16string clip_guid;
  int32_t type = 0;
  int64_t start_TC = 0;
  int64_t end_TC = 0;
  double intensity = 0.0;
};

struct UserDefectsTblStruct {
  int64_t user_def_id = 0;
  std::u16string clip_guid;
  int64_t start_TC = 0;
  int64_t end_TC = 0;
  std::u16string note;
};

struct SubclipsTblStruct {
  int64_t subclip_id = 0;
  std::u16string clip_guid;
  std::u16string name;
  int64_t inPt_TC = 0;
  int64_t outPt_TC = 0;
  int64_t start_TC = 0;
  int64_t end_TC = 0;
  int64_t startOff_TC = 0;
  int64_t endOff_TC = 0;
};

// Sizes the readers of the two blobs rely on. An audio history is one
// fixed-size record. A thumbnail is an 84-byte bitmap record (little-endian
// 32-bit words; word 1 the height, word 2 the row stride in bytes) followed by
// height x stride pixel bytes. A stored blob of any other size is refused.
inline constexpr int32_t kAudioHistoryBlobSize = 8224;
inline constexpr int32_t kThumbnailRecordSize = 84;

}  // namespace tagvault
