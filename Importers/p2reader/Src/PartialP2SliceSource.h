#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MxfHelpers.h"
#include "mxfsdk/EssenceWrapping.h"

namespace p2reader {

// The edit units [inPoint, outPoint) of the one essence element of a P2
// clip file (pictures, or a channel's samples), read through a reader of
// its own. The range is cut to the units the element holds.
class PartialP2SliceSource : public MXF::SDK::Slices::SliceSource {
 public:
  // Throws the MXF library's errors: BadData when the file holds no
  // essence element, none in the range, or no unit size.
  PartialP2SliceSource(const std::u16string& path, std::uint64_t inPoint, std::uint64_t outPoint,
                       DictionaryPtr dictionary);

  std::uint64_t unitCount() const override { return count_; }
  std::uint32_t unitBytes() const override { return unit_; }
  std::uint64_t read(std::uint64_t count, std::vector<std::uint8_t>& into) override;
  std::vector<std::uint8_t> primerPack() const override { return primer_; }
  const MetadataPtr& metadata() const { return metadata_; }

 private:
  std::shared_ptr<MXF::SDK::MXFIO::Reader2> reader_;
  MetadataPtr metadata_;
  MXF::SDK::KLVPacket element_;
  std::vector<std::uint8_t> primer_;
  std::uint32_t unit_ = 0;
  std::uint64_t first_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t done_ = 0;
};

}  // namespace p2reader
