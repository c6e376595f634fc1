/*
 * Prepares DV and PCM essence for clip wrapping. An analyzer's preload works out the labels and,
 * for DV, the picture's properties; descriptor then turns these into the metadata set of the file,
 * and read delivers the units. The DV preload has to consume a frame to examine it, so the frame
 * is kept as pending and read hands it out first. Wrapper joins one analyzer with a container
 * label and edit rate into the source that a creator writes from.
 */
#include "mxfsdk/EssenceWrapping.h"

#include <algorithm>
#include <string>

#include "mxfsdk/Exceptions.h"

namespace MXF::SDK {

namespace {
using Types::UniversalLabel;

UniversalLabel Label(const std::string& text) { return UniversalLabel::fromString(text); }

// Built on the first call, so the label does not depend on the order in which globals of different
// files are initialised.
const UniversalLabel& PictureDefinition() {
  static const auto label = Label("06.0e.2b.34.04.01.01.01.01.03.02.02.01.00.00.00");
  return label;
}
const UniversalLabel& SoundDefinition() {
  static const auto label = Label("06.0e.2b.34.04.01.01.01.01.03.02.02.02.00.00.00");
  return label;
}

// One kind of DV-based essence.
struct DVKind {
  // Compared with the source's unit size. 240000 and 288000 each stand in two rows, which only
  // `progressive` tells apart.
  std::uint32_t frameBytes;
  bool fiftyHz;
  bool progressive;        // DVCPRO HD 720p (source type 0x18)
  const char* coding;      // the picture coding label's last bytes
  // Becomes byte 14 of the container label in preload.
  std::uint8_t container;  // the essence container label's mapping variant
  std::uint32_t width, height;
  std::uint32_t horizontal, vertical;  // colour subsampling
};

constexpr DVKind kDVKinds[] = {
    {120000, false, false, "02.01.00", 0x40, 720, 480, 4, 1},
    {144000, true, false, "02.02.00", 0x41, 720, 576, 2, 2},
    {240000, false, false, "02.03.00", 0x50, 720, 480, 2, 1},
    {288000, true, false, "02.04.00", 0x51, 720, 576, 2, 1},
    {240000, false, true, "02.07.00", 0x62, 960, 720, 2, 1},
    {288000, true, true, "02.08.00", 0x63, 960, 720, 2, 1},
    {480000, false, false, "02.05.00", 0x60, 1280, 1080, 2, 1},
    {576000, true, false, "02.06.00", 0x61, 1440, 1080, 2, 1},
};

// The source type of the frame's VAUX source pack (0x60), or -1.
int SourceType(const std::vector<std::uint8_t>& frame) {
  // The VAUX blocks are the fourth to sixth of the first DIF sequence, each
  // of 15 packs of 5 bytes after its 3-byte block id.
  for (std::size_t block = 3; block <= 5; ++block)
    for (std::size_t pack = 0; pack < 15; ++pack) {
      // Block 3 starts its packs at 243 and the last pack of block 5 ends at 478, within the 480
      // bytes preload asks for. The type is the low five bits of the pack's fourth byte.
      const std::size_t at = block * 80 + 3 + pack * 5;
      if (at + 5 <= frame.size() && frame[at] == 0x60) return frame[at + 3] & 0x1f;
    }
  return -1;
}
}  // namespace

namespace Essence::Converters {
PCMToWave::PCMToWave(std::shared_ptr<Slices::SliceSource> source, const WaveHeader& header)
    : source_(std::move(source)), header_(header) {
  if (!source_) throw Exceptions::BadData("no samples to convert");
  // One unit of the source must be one sample frame across all channels, as the descriptor reports
  // blockAlign from this header.
  if (header_.blockAlign == 0 || header_.blockAlign != source_->unitBytes())
    throw Exceptions::BadData("the wave header does not fit the samples");
}
}  // namespace Essence::Converters

namespace GenericContainer {

void EssenceAnalyzer::wrappingScheme(int scheme) {
  if (scheme != 2) throw Exceptions::BadData("only clip wrapping is written");
}

std::uint32_t EssenceAnalyzer::trackNumber() const {
  const auto& b = elementKey_.bytes;
  return static_cast<std::uint32_t>(b[12]) << 24 | static_cast<std::uint32_t>(b[13]) << 16 |
         static_cast<std::uint32_t>(b[14]) << 8 | b[15];
}

// Appends to `into` without clearing it. After a preload that kept one frame, a read of 4 takes
// that frame and asks the source for 3. The result is below `count` when the source runs out.
std::uint64_t EssenceAnalyzer::read(std::uint64_t count, std::vector<std::uint8_t>& into) {
  std::uint64_t done = 0;
  if (pendingUnits_ > 0 && count > 0) {
    into.insert(into.end(), pending_.begin(), pending_.end());
    done = pendingUnits_;
    pending_.clear();
    pendingUnits_ = 0;
  }
  if (done < count) done += source_->read(count - done, into);
  return done;
}

namespace DV {
DVEssenceAnalyzer::DVEssenceAnalyzer(std::shared_ptr<Slices::SliceSource> source, void*)
    : EssenceAnalyzer(std::move(source)) {
  dataDefinition_ = PictureDefinition();
  elementKey_ = Label("06.0e.2b.34.01.02.01.01.0d.01.03.01.18.01.02.01");
}

void DVEssenceAnalyzer::preload() {
  // A second preload before any read examines the same frame again instead of taking another from
  // the source.
  if (pendingUnits_ == 0) pendingUnits_ = source_->read(1, pending_);
  if (pendingUnits_ == 0 || pending_.size() < 80 * 6) throw Exceptions::BadData("no DV frame to analyse");
  // Byte 3 is the first after the 3-byte id of the opening block; its top bit marks the 50 Hz
  // system.
  const bool fiftyHz = (pending_[3] & 0x80) != 0;
  const bool progressive = SourceType(pending_) == 0x18;
  const std::uint32_t bytes = source_->unitBytes();
  const DVKind* kind = nullptr;
  // The source type counts only from 240000 to 288000 bytes, where sizes are shared; elsewhere
  // size and rate decide. A 240000-byte frame without the 50 Hz bit is 960x720 if its type is
  // 0x18, else 720x480. At most one row fits, so the loop needs no break.
  for (const DVKind& k : kDVKinds)
    if (k.frameBytes == bytes && k.fiftyHz == fiftyHz &&
        (k.progressive == progressive || bytes > 288000 || bytes < 240000))
      kind = &k;
  if (kind == nullptr) throw Exceptions::BadData("not a DV frame of a known kind");
  coding_ = Label(std::string("06.0e.2b.34.04.01.01.01.04.01.02.02.02.") + kind->coding);
  label_ = Label("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.00.02");
  label_.bytes[14] = kind->container;
  width_ = kind->width;
  height_ = kind->height;
  interlaced_ = !kind->progressive;
  horizontalSubsampling_ = kind->horizontal;
  verticalSubsampling_ = kind->vertical;
}

Metadata::LocalSet DVEssenceAnalyzer::descriptor(const Types::UUID& id, std::int64_t duration,
                                                 const Types::Rational& aspectRatio) const {
  Metadata::LocalSet set(Label("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.28.00"), id);
  set.rational(0x3001, editRate_);
  set.i64(0x3002, duration);
  set.label(0x3004, label_);
  set.u8(0x320c, interlaced_ ? 1 : 0);
  // Interlaced pictures are described by field, so 1080 rows are stored as 540.
  const std::uint32_t stored = interlaced_ ? height_ / 2 : height_;
  set.u32(0x3203, width_);
  set.u32(0x3202, stored);
  set.rational(0x320e, aspectRatio);
  std::vector<std::uint8_t> lines;
  const int count = interlaced_ ? 2 : 1;
  // The line map is a batch: the number of items, their size of 4 bytes, then the first picture
  // line of each field, or of the frame when progressive.
  Metadata::PutBe(lines, static_cast<std::uint64_t>(count), 4);
  Metadata::PutBe(lines, 4, 4);
  const std::uint32_t first = height_ == 480 ? 23 : height_ == 576 ? 23 : height_ == 720 ? 26 : 21;
  Metadata::PutBe(lines, first, 4);
  // Adds the second field's first line: 23 and 286 for 480 rows, 23 and 336 for 576, 21 and 584
  // for 1080.
  if (interlaced_) Metadata::PutBe(lines, first + (height_ == 576 ? 313 : height_ == 1080 ? 563 : 263), 4);
  set.bytes(0x320d, std::move(lines));
  set.label(0x3201, coding_);
  set.u32(0x3301, 8);
  set.u32(0x3302, horizontalSubsampling_);
  set.u32(0x3308, verticalSubsampling_);
  return set;
}
}  // namespace DV

namespace Wave {
// `source` is copied to the base, not moved, because header_ still reads it afterwards. A null
// source gets a default header here.
WaveEssenceAnalyzer::WaveEssenceAnalyzer(std::shared_ptr<Essence::Converters::PCMToWave> source)
    : EssenceAnalyzer(source), header_(source ? source->header() : Essence::Converters::WaveHeader{}) {
  dataDefinition_ = SoundDefinition();
}

// Only the header is examined, so no samples become pending. aes3_ must be settled before this
// call: it picks the label and element key here and the set key again in descriptor, and the three
// have to agree.
void WaveEssenceAnalyzer::preload() {
  if (header_.formatTag != 1 || header_.blockAlign == 0 || header_.channels == 0 ||
      header_.bitsPerSample == 0)
    throw Exceptions::BadData("not PCM samples");
  label_ = Label(aes3_ ? "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.04.00"
                       : "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.02.00");
  elementKey_ = Label(aes3_ ? "06.0e.2b.34.01.02.01.01.0d.01.03.01.16.01.04.01"
                            : "06.0e.2b.34.01.02.01.01.0d.01.03.01.16.01.02.01");
}

Metadata::LocalSet WaveEssenceAnalyzer::descriptor(const Types::UUID& id, std::int64_t duration,
                                                   const Types::Rational&) const {
  Metadata::LocalSet set(Label(aes3_ ? "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.47.00"
                                     : "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.48.00"),
                         id);
  set.rational(0x3001, editRate_);
  set.i64(0x3002, duration);
  set.label(0x3004, label_);
  set.u8(0x3d02, 1);
  // The rate is a whole number over 1, such as 48000/1. The values below are copied from the
  // header, not computed; for two channels of 24 bits at that rate they would be a blockAlign of 6
  // and 288000 bytes a second.
  set.rational(0x3d03, {static_cast<std::int32_t>(header_.samplesPerSecond), 1});
  set.u32(0x3d07, header_.channels);
  set.u32(0x3d01, header_.bitsPerSample);
  set.u16(0x3d0a, header_.blockAlign);
  set.u32(0x3d09, header_.bytesPerSecond);
  return set;
}
}  // namespace Wave

namespace ClipWrapper {
Wrapper::Wrapper(const void*, const Types::UniversalLabel& label, const Types::Rational& editRate,
                 const void*)
    : label_(label), editRate_(editRate) {}

void Wrapper::addAnalyzer(std::shared_ptr<EssenceAnalyzer> analyzer) {
  analyzers_.push_back(std::move(analyzer));
}

// The number of analyzers and a null one are checked here, not in addAnalyzer. The result shares
// the analyzer with the wrapper, so sources from repeated commits would also share its reading
// position. Label and rate are the constructor's, not the analyzer's.
std::shared_ptr<EssenceSource> Wrapper::commit() {
  if (analyzers_.size() != 1 || !analyzers_.front()) throw Exceptions::BadData("a clip wraps one essence");
  auto source = std::make_shared<EssenceSource>();
  source->analyzer = analyzers_.front();
  source->label = label_;
  source->editRate = editRate_;
  return source;
}
}  // namespace ClipWrapper

}  // namespace GenericContainer
}  // namespace MXF::SDK
