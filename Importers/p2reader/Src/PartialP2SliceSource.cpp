/*
 * Opens a clip file, finds its essence element and hands out a range of its edit units as raw
 * bytes. The constructor settles all that reading needs (the element, the bytes of one unit, the
 * cut range, the primer) and throws when the element, its unit size or a unit in the range is
 * wanting. read() then goes through the range from front to back, and done_ is what it moves.
 */
#include "PartialP2SliceSource.h"

#include <algorithm>

#include "mxfsdk/Exceptions.h"

namespace p2reader {

namespace Exceptions = MXF::SDK::Exceptions;

PartialP2SliceSource::PartialP2SliceSource(const std::u16string& path, std::uint64_t inPoint,
                                           std::uint64_t outPoint, DictionaryPtr dictionary) {
  auto source = std::make_shared<MXF::SDK::DataIO::File::FileDataSource>(path, -1);
  reader_ = std::make_shared<MXF::SDK::MXFIO::Reader2>(source, std::move(dictionary), 0x10000);
  if (!LoadFinalMetadata(*reader_, &metadata_)) throw Exceptions::BadData("no final header metadata");
  const auto container = FirstEssenceContainer(metadata_->getPreface());
  const auto package = container ? container->getLinkedPackage() : nullptr;
  auto track = FindPictureTrack(package, 0);
  const bool picture = track != nullptr;
  if (!track) track = FindSoundTrack(package, 0);
  if (!track) throw Exceptions::BadData("no essence track");
  const auto element = reader_->findEssenceElement(track->getTrackNumber(), container->getBodySID());
  if (!element) throw Exceptions::BadData("no essence element");
  element_ = *element;
  unit_ = reader_->editUnitByteCount(container->getIndexSID());
  if (unit_ == 0 && !picture)
    if (const auto sound = FindSoundDescriptor(metadata_)) unit_ = sound->getBlockAlign();
  // The last resort shares the element out evenly, so 12000000 bytes over a duration of 100 give
  // units of 120000.
  if (unit_ == 0 && picture) {
    const std::int64_t duration = track->getSequence() ? track->getSequence()->getDuration().value_or(0) : 0;
    if (duration > 0)
      unit_ = static_cast<std::uint32_t>(element_.valueLength / static_cast<std::uint64_t>(duration));
  }
  if (unit_ == 0) throw Exceptions::BadData("no edit unit size");
  const std::uint64_t units = element_.valueLength / unit_;
  outPoint = std::min(outPoint, units);
  if (inPoint >= outPoint) throw Exceptions::BadData("no edit unit in the range");
  first_ = inPoint;
  count_ = outPoint - inPoint;
  // The primer of the header partition, which a new file of these units
  // declares again.
  reader_->seek(reader_->headerPartition().packEnd);
  // Fill may stand before the primer. The first packet that is not fill ends the search, and
  // primer_ stays empty when that packet is no primer.
  for (int i = 0; i < 4; ++i) {
    auto packet = reader_->nextKLV(0x10000);
    if (MXF::SDK::Keys::isFill(packet.key)) continue;
    if (MXF::SDK::Keys::isPrimerPack(packet.key) && packet.valueRead) primer_ = std::move(packet.value);
    break;
  }
}

std::uint64_t PartialP2SliceSource::read(std::uint64_t count, std::vector<std::uint8_t>& into) {
  count = std::min(count, count_ - done_);
  if (count == 0) return 0;
  MXF::SDK::MXFIO::EssenceElementReader element(*reader_, element_);
  // Positions are bytes: first_ 10, done_ 5 and units of 120000 start at 1800000.
  element.positionAt((first_ + done_) * unit_);
  const std::size_t bytes = static_cast<std::size_t>(count * unit_);
  const std::size_t at = into.size();
  into.resize(at + bytes);
  const std::size_t got = element.read(into.data() + at, bytes);
  if (got != bytes) {
    // The caller's buffer gets its old length back, and done_ has not moved yet.
    into.resize(at);
    throw Exceptions::NotEnoughData("the essence element ended early");
  }
  done_ += count;
  return count;
}

}  // namespace p2reader
