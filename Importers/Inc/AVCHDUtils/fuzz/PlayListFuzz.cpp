// Any bytes as a movie playlist: the walk visits only items that lie inside
// the bytes, and reads nothing past them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AVCHDUtils/PlayList.h"

namespace {

class CheckingVisitor : public AVCHDUtils::PlayItemVisitor {
 public:
  CheckingVisitor(const std::uint8_t* begin, std::size_t size) : begin_(begin), size_(size) {}
  bool VisitPlayItem(const std::uint8_t* item) override {
    if (item < begin_ || item + 13 > begin_ + size_) std::abort();
    return finder_.VisitPlayItem(item);
  }

 private:
  const std::uint8_t* begin_;
  std::size_t size_;
  std::vector<std::string> clips_;
  AVCHDUtils::ShotHeadClipFinder finder_{&clips_};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the bytes, so that ASan sees any read past them.
  std::vector<std::uint8_t> bytes(data, data + size);
  CheckingVisitor visitor(bytes.data(), bytes.size() < AVCHDUtils::kMaxPlayListBytes
                                            ? bytes.size()
                                            : AVCHDUtils::kMaxPlayListBytes);
  AVCHDUtils::WalkPlayList(bytes.data(), bytes.size(), visitor);
  return 0;
}
