#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace AVCHDUtils {

// Only this much of a playlist is read; PlayItems beyond it are not seen.
inline constexpr std::size_t kMaxPlayListBytes = 8192;

// Called for each PlayItem of a playlist in file order. `item` points at the
// item's length field; at least the item's first 13 bytes (length, clip
// number, flags) lie inside the bytes read. False stops the walk.
class PlayItemVisitor {
 public:
  virtual bool VisitPlayItem(const std::uint8_t* item) = 0;
  virtual ~PlayItemVisitor() = default;
};

// Collects the clip numbers of the items that start a shot: every item but
// one that continues the clip before it seamlessly (connection condition 6).
// A clip number that is not five ASCII digits names no clip file and is
// skipped.
class ShotHeadClipFinder : public PlayItemVisitor {
 public:
  explicit ShotHeadClipFinder(std::vector<std::string>* clips) : clips_(clips) {}
  bool VisitPlayItem(const std::uint8_t* item) override;

 private:
  std::vector<std::string>* clips_;
};

// Finds the shot that holds one clip: the clip numbers from the item that
// starts the shot (any item but one that continues the clip before it
// seamlessly) to its last item. `*found` tells whether the clip was seen;
// `*clips` then holds the shot's numbers in play order.
class PlayItemClipFinder : public PlayItemVisitor {
 public:
  PlayItemClipFinder(std::string target, bool* found, std::vector<std::string>* clips)
      : target_(std::move(target)), found_(found), clips_(clips) {}
  bool VisitPlayItem(const std::uint8_t* item) override;
  bool Visit(const std::uint8_t* item) { return VisitPlayItem(item); }

 private:
  std::string target_;
  bool* found_;
  std::vector<std::string>* clips_;
};

// Walks the PlayItems of a playlist held in `bytes` (at most the first
// kMaxPlayListBytes of the file). Nothing is reported: a buffer that is not
// a playlist, or whose PlayList block does not fit, visits nothing; the walk
// ends at the first item that does not lie wholly inside the bytes.
void WalkPlayList(const std::uint8_t* bytes, std::size_t size, PlayItemVisitor& visitor);

// Reads the playlist file at `path` (UTF-8) and walks it.
void ReadPlayList(const std::string& path, PlayItemVisitor& visitor);

// The stream files of the clips that start a shot in the playlist at
// `path`, found in the STREAM folder beside the playlist's folder, appended
// to `files`.
void FindShotHeadClipFiles(const std::string& path, std::vector<std::string>& files);

// The stream file of each clip number, "<number>.MTS" or else
// "<number>.m2ts" in `streamFolder`, appended in the order given; a number
// with neither adds nothing.
void FindClipFiles(const std::vector<std::string>& clips, const std::string& streamFolder,
                   std::vector<std::string>& files);

}  // namespace AVCHDUtils
