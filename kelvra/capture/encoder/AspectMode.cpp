#include "capture/encoder/AspectMode.h"

namespace trovan::encoder {

namespace {

constexpr std::size_t kSequenceBytes = 12000;
constexpr std::size_t kBlockBytes = 80;
constexpr std::size_t kFirstVauxBlock = 3;
constexpr int kVauxBlocks = 3;
constexpr int kPacksPerBlock = 15;
constexpr std::uint8_t kSourceControlPack = 0x61;

}  // namespace

std::int32_t SetAspectMode(std::uint8_t* frame, std::size_t bytes, std::int32_t mode) {
  if (frame == nullptr || bytes < kSequenceBytes) return -1;
  const bool lines625 = (frame[3] & 0x80) != 0;
  std::uint8_t display;
  std::uint8_t system;
  switch (mode) {
    case 0:
      display = 0;
      system = lines625 ? 1 : 0;
      break;
    case 1:
      display = 1;
      system = 0;
      break;
    case 2:
      display = lines625 ? 7 : 2;
      system = lines625 ? 1 : 0;
      break;
    case 3:
      display = 1;
      system = 1;
      break;
    case 4:
      display = 6;
      system = 1;
      break;
    default:
      return -1;
  }
  // Every sequence of every channel carries its own packs; a frame whose
  // channels disagreed would show a different shape depending on which a
  // reader looks at, so all of them are rewritten, wherever the encoder put
  // its source control packs.
  const std::size_t sequences = bytes / kSequenceBytes;
  for (std::size_t sequence = 0; sequence < sequences; ++sequence) {
    std::uint8_t* base = frame + sequence * kSequenceBytes;
    for (int block = 0; block < kVauxBlocks; ++block) {
      std::uint8_t* vaux = base + (kFirstVauxBlock + block) * kBlockBytes;
      if ((vaux[0] >> 5) != 2) continue;  // not a VAUX block
      for (int p = 0; p < kPacksPerBlock; ++p) {
        std::uint8_t* pack = vaux + 3 + 5 * p;
        if (pack[0] != kSourceControlPack) continue;
        pack[2] = static_cast<std::uint8_t>((pack[2] & ~0x07) | display);
        pack[3] = static_cast<std::uint8_t>((pack[3] & ~0x03) | system);
      }
    }
  }
  return 0;
}

}  // namespace trovan::encoder
