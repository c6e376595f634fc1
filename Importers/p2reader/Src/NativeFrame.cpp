/*
 * Reads raw picture and sound bytes from a segment's MXF essence elements and looks for the frame
 * rate stored inside a DV frame. Both readers go through FindEssence, which walks from the
 * metadata to a track and its element and leaves the result in the segment's cache. Each call then
 * builds a new element reader and positions it by byte offset. Errors of the MXF library end here
 * as return codes.
 */
#include "NativeFrame.h"

#include <algorithm>

#include "mxfsdk/Exceptions.h"

namespace p2reader {

namespace MXFIO = MXF::SDK::MXFIO;

namespace {

// The essence element of the package's first track of a kind, through the
// segment's reader, found on first use and kept with the reader.
const EssenceCache& FindEssence(MXFIO::Reader2& reader, const MetadataPtr& metadata, bool picture,
                                std::shared_ptr<EssenceCache>* cache) {
  // An unsuccessful search is kept too, with `found` false, so the metadata is not walked again.
  // If the library throws, the cache stays empty and the next call searches afresh.
  if (*cache) return **cache;
  auto essence = std::make_shared<EssenceCache>();
  if (metadata) {
    const auto container = FirstEssenceContainer(metadata->getPreface());
    const auto package = container ? container->getLinkedPackage() : nullptr;
    const auto track = picture ? FindPictureTrack(package, 0) : FindSoundTrack(package, 0);
    if (track) {
      if (const auto sequence = track->getSequence()) essence->duration = sequence->getDuration().value_or(0);
      if (auto element = reader.findEssenceElement(track->getTrackNumber(), container->getBodySID())) {
        essence->element = *element;
        essence->found = true;
      }
      // Only pictures are addressed by edit unit; sound is read by byte offset. A unit of 0 makes
      // ReadNativeFrame use its caller's frame size.
      if (picture) essence->unit = reader.editUnitByteCount(container->getIndexSID());
    }
  }
  *cache = std::move(essence);
  return **cache;
}

}  // namespace

std::int32_t ReadNativeFrame(Segment& segment, std::uint32_t frame, std::uint32_t frameBytes,
                             std::vector<std::uint8_t>* bytes) {
  if (!segment.videoReader) return 5;
  try {
    MXFIO::Reader2& reader = *segment.videoReader;
    const EssenceCache& essence =
        FindEssence(reader, p2reader::SegmentVideoMetadata(segment), true, &segment.videoEssence);
    // A sequence without frames has no last frame to fall back on.
    if (!essence.found || essence.duration <= 0) return 29;
    // With a duration of 100, frame 250 becomes position 99.
    const std::int64_t position = std::min<std::int64_t>(frame, essence.duration - 1);
    const std::uint64_t unit = essence.unit != 0 ? essence.unit : frameBytes;
    MXFIO::EssenceElementReader element(reader, essence.element);
    const std::uint64_t at = static_cast<std::uint64_t>(position) * unit;
    element.positionAt(at);
    if (element.atEnd()) return 29;
    // Units that carry more than the table's bytes (parameter sets before
    // an AVC-Intra picture) are read whole.
    const std::size_t want = static_cast<std::size_t>(std::max<std::uint64_t>(unit, frameBytes));
    bytes->resize(want);
    const std::size_t got = element.read(bytes->data(), want);
    // A read shorter than `want` still succeeds if it covers `frameBytes`; the buffer is then cut
    // to what arrived, so no padding reaches the decoder.
    if (got < frameBytes) return 29;
    bytes->resize(got);
    return 0;
  } catch (const MXF::SDK::Exceptions::BaseException&) {
    return 2;
  }
}

// Returns 0 both at the end of the element and when there is no sound element; -1 also covers a
// segment without an audio reader.
std::int64_t ReadSoundBytes(Segment& segment, std::uint64_t offset, std::size_t count, std::uint8_t* into) {
  if (!segment.audioReader) return -1;
  try {
    MXFIO::Reader2& reader = *segment.audioReader;
    const EssenceCache& essence =
        FindEssence(reader, p2reader::SegmentAudioMetadata(segment), false, &segment.audioEssence);
    if (!essence.found) return 0;
    MXFIO::EssenceElementReader element(reader, essence.element);
    element.positionAt(offset);
    if (element.atEnd()) return 0;
    return static_cast<std::int64_t>(element.read(into, count));
  } catch (const MXF::SDK::Exceptions::BaseException&) {
    return -1;
  }
}

double DVFrameRateOfPack(const std::vector<std::uint8_t>& frame) {
  constexpr std::size_t kSequence = 12000;
  if (frame.size() < 4) return 0;
  const bool fiftyHz = (frame[3] & 0x80) != 0;
  if (fiftyHz && frame.size() < 144000) return 0;
  // Only whole sequences are scanned: a 60 Hz buffer of 30000 bytes gives 2, not 10.
  const std::size_t sequences = std::min<std::size_t>(fiftyHz ? 12 : 10, frame.size() / kSequence);
  for (std::size_t s = 0; s < sequences; ++s) {
    for (std::size_t block = 0; block < 3; ++block) {
      // Skips the sequence's first three 80-byte blocks and the 3-byte block header. Sequence 1,
      // block 2 starts at 12000 + 240 + 160 + 3 = 12403; its 15 packs of 5 bytes stay within the
      // block.
      const std::size_t blockAt = s * kSequence + 240 + block * 80 + 3;
      for (std::size_t k = 0; k < 15; ++k) {
        const std::uint8_t* pack = frame.data() + blockAt + k * 5;
        if (pack[0] != 0x64) continue;
        // A pack with a wrong checksum is passed over and the scan goes on, while a valid pack
        // with an unlisted rate ends it with 0. Bytes 10, 25, 00 (hex) sum to 35, so the checksum
        // must be 60.
        if ((((pack[1] + pack[2] + pack[3]) & 0xff) ^ 0x55) != pack[4]) continue;
        switch (pack[2]) {
          case 0x24:
            return 24000.0 / 1001.0;
          case 0x25:
            return 25.0;
          case 0x30:
            return 30000.0 / 1001.0;
          default:
            return 0;
        }
      }
    }
  }
  return 0;
}

}  // namespace p2reader
