/*
 * Opens an AVI file, chooses how its pictures and sound are to be read, and answers questions
 * about frames, rates, formats and metadata from what it found. Open sorts the video into a pixel
 * code for stored frames or a decompressor, OpenAudio builds the matching converter, and the
 * getters depend on the state these two leave behind. Host suites have to be set before Open,
 * which passes them on to the reader. The asynchronous calls share reader_ under asyncLock_ and
 * can open the file again from asyncPath_ after Close. Chunk writers work through a descriptor of
 * their own and then rescan the catalogue.
 */
#include "AVI_MediaFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "DetailsText.h"
#include "ImporterHostSuites.h"
#include "Reelkit/ChunkWriter.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace avireader {

namespace {

// Copies the field out with memcpy because header fields need not be aligned for T. A field that
// runs past the end reads as zero: a two-byte read at 24 in an 18-byte format yields 0, so callers
// check the size wherever zero would be a valid answer.
template <class T>
T Get(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  T value{};
  if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Results of the media file's open.
constexpr std::int32_t kBadGeometry = 29;
// The same value as kAudioRefused, so a caller of Open cannot tell a missing decompressor from
// refused sound.
constexpr std::int32_t kNoDecoder = 8;
constexpr std::int32_t kBadAudioFormat = 30;
constexpr std::int32_t kAudioRefused = 8;
constexpr std::int32_t kNoMedia = 32;

// A wave format larger than this is no format at all.
constexpr std::size_t kMostWaveFormat = 1027;

// Compares the 16-byte sub-format of an extensible wave format: the tag in bytes 24 and 25, then
// the fixed tail in bytes 26 to 39. The memcmp has no bounds check, so the caller must first make
// sure that the format holds at least 40 bytes.
bool IsPlainSubFormat(const std::vector<std::uint8_t>& format, std::uint16_t tag) {
  static constexpr std::uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  return Get<std::uint16_t>(format, 24) == tag && std::memcmp(format.data() + 26, kTail, sizeof kTail) == 0;
}

}  // namespace

// Closes the file before the suites are released, because the reader was handed the same suite
// tables in Open. Only suites that were really acquired are given back, each under the name and
// version it was acquired with.
AVI_MediaFile::~AVI_MediaFile() {
  Close();
  if (suites_ != nullptr && suites_->ReleaseSuite != nullptr) {
    if (cache_ != nullptr) suites_->ReleaseSuite(kCvCPixCacheSuite, 3);
    if (creator_ != nullptr) suites_->ReleaseSuite(kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion);
    if (pix_ != nullptr) suites_->ReleaseSuite(kCvCPixSuite, kCvCPixSuiteVersion);
    if (pix2_ != nullptr) suites_->ReleaseSuite(kCvCPix2Suite, kCvCPix2SuiteVersion);
  }
}

// Takes asyncLock_ so that no prefetch or reopen is using the reader meanwhile. The decoder and
// the compressed-sound reader go before reader_, which both were built on. asyncPath_ is kept, and
// that is what lets AsyncReady open the file again later.
void AVI_MediaFile::Close() {
  std::lock_guard hold(asyncLock_);
  decoder_.reset();
  acm_.reset();
  catalogue_.Clear();
  if (reader_) reader_->Close();
  reader_.reset();
  converter_.reset();
}

// Returns 0 with the reader in place, or an error code with reader_ empty. A video problem is only
// noted in pending at first, since the sound is still examined and its refusal takes precedence in
// the result.
std::int32_t AVI_MediaFile::Open(const std::string& path, bool writable) {
  decoder_.reset();
  acm_.reset();
  path_ = path;
  pullUpWritten_ = aspectWritten_ = false;
  isDV_ = false;
  interleavedDV_ = audioInFrames_ = false;
  if (!reader_) reader_ = std::make_unique<VfWFileReader>();
  // Comes before the reader's Open and passes the suite pointers as they are now; they are null if
  // SetHostSuites has not run.
  reader_->SetHostCache({cache_, creator_, pix_, pix2_, instanceId_});
  const std::int32_t opened = reader_->Open(path, writable);
  if (opened != kAviOk) {
    decoder_.reset();
    reader_.reset();
    return opened;
  }
  bool rateNormalised = false;
  std::int32_t pending = 0;
  if (reader_->HasVideo()) {
    const std::vector<std::uint8_t>& format = *reader_->GetVideoFormat();
    if (!reader_->IsInterleavedDV()) {
      const auto width = Get<std::int32_t>(format, 4), height = Get<std::int32_t>(format, 8);
      // The offsets are those of a BITMAPINFOHEADER. Height may be negative, as in top-down
      // bitmaps, but width may not; 16384 is still accepted and 16385 is not. A header shorter
      // than 40 bytes has read as zeros above and is caught by the size test.
      if (format.size() < 40 || width < 0 || width > 16384 || height < -16384 || height > 16384 ||
          Get<std::uint16_t>(format, 12) > 1 || Get<std::uint16_t>(format, 14) > 32 ||
          Get<std::uint32_t>(format, 32) > 256) {
        decoder_.reset();
        reader_.reset();
        return kBadGeometry;
      }
    }
    reader_->GetVideoRect(&width_, &height_);
    const std::uint32_t compression = reader_->VideoCompression();
    std::uint64_t offset = 0;
    std::uint32_t firstSize = 0, flags = 0;
    // The size of frame 0 serves below to tell apart DV flavours that share a tag.
    reader_->GetVideoChunk(0, &offset, &firstSize, &flags);
    const auto is = [compression](std::initializer_list<std::uint32_t> codes) {
      return std::find(codes.begin(), codes.end(), compression) != codes.end();
    };
    if (is({Code("v210"), Code("012v")})) {
      // Heights up to 576 keep v210 and taller pictures become v211, so 486 lines give v210 and
      // 1080 give v211. UYVY is divided at the same height.
      pixelCode_ = height_ < 577 ? Code("v210") : Code("v211");
      isV210_ = true;
    } else if (is({Code("dv50")})) {
      pixelCode_ = height_ == 480 ? kDvn5 : kDvp5;
      // This branch has to precede the general DV one, which matches the same four tags: a
      // 1440x1080 file tagged dvsd would come out there as kDvp2.
      isDV_ = true;
    } else if (is({Code("dvh1")}) || (is({Code("dv52"), Code("CDVC"), Code("dvsd"), Code("DVSD")}) &&
                                      (height_ == 1080 || height_ == 720))) {
      // DVCPRO HD; some writers (ffmpeg among them) tag it as DV 25, whose
      // sizes would cut every frame to a quarter.
      if (height_ == 1080 && width_ != 1280 && width_ != 1440) pending = kBadGeometry;
      // With 1080 lines the width decides, 1280 for kDvn1 and 1440 for kDvp1. With 720 lines the
      // first frame's size decides: 288000 bytes mean kDvp7, any other size kDvn7.
      if (height_ == 1080)
        pixelCode_ = width_ == 1280 ? kDvn1 : kDvp1;
      else
        pixelCode_ = firstSize == 288000 ? kDvp7 : kDvn7;
      // A width refused above leaves this false, and pending then also keeps the file away from
      // the decompressor below.
      isDV_ = pending == 0;
    } else if (is({kDvn1, kDvp1, kDvn5, kDvp5, kDvn7, kDvp7})) {
      pixelCode_ = compression;
      isDV_ = true;
    } else if (is({Code("dv52"), Code("CDVC"), Code("dvsd"), Code("DVSD")})) {
      // Some writers tag DV 50 frames (twice the DV 25 size) as DV 25.
      const bool dv50 = firstSize == (height_ == 480 ? 240000u : 288000u);
      // With 480 lines, a first frame of 240000 bytes gives kDvn5 and one of 120000 gives kDvn2;
      // with 576 lines, 288000 gives kDvp5 and 144000 gives kDvp2.
      pixelCode_ = height_ == 480 ? (dv50 ? kDvn5 : kDvn2) : (dv50 ? kDvp5 : kDvp2);
      isDV_ = true;
    } else if (is({Code("YUY2")})) {
      pixelCode_ = Code("yuy2");
      isYUY2_ = true;
    } else if (is({Code("YUY3")})) {
      pixelCode_ = Code("yuy3");
      isYUY3_ = true;
    } else if (is({Code("UYVY"), Code("uyvy")})) {
      pixelCode_ = height_ < 577 ? Code("uyvy") : Code("uyv7");
      isUYVY_ = true;
    } else if (is({Code("nvsd")})) {
      pixelCode_ = kDvn2;
      isDV_ = true;
    } else if (is({Code("pvsd")})) {
      pixelCode_ = kDvp2;
      isDV_ = true;
    }
    // Interleaved DV skipped the bitmap header check, so its picture size is derived from the
    // first frame: 144000 bytes mean 720x576 and kDvp2. A size outside the table leaves the values
    // found so far.
    if (reader_->IsInterleavedDV()) {
      interleavedDV_ = true;
      struct Shape {
        std::uint32_t bytes;
        std::int32_t width, height;
        std::uint32_t code;
      };
      static constexpr Shape kShapes[] = {{120000, 720, 480, kDvn2},
                                          {144000, 720, 576, kDvp2},
                                          {480000, 960, 720, kDvn7},
                                          {576000, 1440, 1080, kDvp1}};
      for (const Shape& s : kShapes) {
        if (s.bytes != firstSize) continue;
        width_ = s.width;
        height_ = s.height;
        pixelCode_ = s.code;
        isDV_ = true;
      }
    }
    if (pending == 0 && !isDV_ && !isV210_ && !isYUY2_ && !isYUY3_ && !isUYVY_) {
      // Other video goes through a decompressor, or as stored bitmaps.
      decoder_ = std::make_unique<VideoDecoder>(*reader_);
      // Failure does not return here; it waits in pending until the sound has been looked at.
      if (decoder_->Init() != kAviOk) {
        decoder_.reset();
        pending = kNoDecoder;
      }
    }
    const FrameRate stored = reader_->GetRateAndScale();
    // Marks DV stored slightly slower than 30000/1001 frames a second: a scale of 333733 gives
    // about 29.964. OpenAudio uses the mark to correct the sample rate.
    rateNormalised = isDV_ && stored.rate == 10000000 && stored.scale >= 333722 && stored.scale <= 333744;
  }
  bool audioRefused = false;
  if (reader_->HasAudio()) {
    // A malformed format ends the open at once, while a merely refused one is remembered and
    // reported at the end.
    const std::int32_t audio = OpenAudio(rateNormalised);
    if (audio == kBadAudioFormat) {
      decoder_.reset();
      reader_.reset();
      return kBadAudioFormat;
    }
    audioRefused = audio != 0;
  } else if (interleavedDV_) {
    // Without an audio stream of its own, interleaved DV has its sound taken from the frames by
    // GetAudioFormat and ReadAudio.
    audioInFrames_ = true;
  }
  if (pending == 0 && !audioRefused && (HasVideo() || HasAudio())) {
    // The scan must come before GetPixelAspect, which reads the ratio from the catalogue.
    catalogue_.Scan(reader_->GetFileHandle());
    storedAspect_ = {};
    PixelAspect stored;
    // Only a ratio of two positive terms names pixels.
    if (!isDV_ && GetPixelAspect(&stored.numerator, &stored.denominator) && stored.numerator > 0 &&
        stored.denominator > 0)
      storedAspect_ = stored;
    return 0;
  }
  const bool media = HasVideo() || HasAudio();
  decoder_.reset();
  reader_.reset();
  converter_.reset();
  // Refused sound outranks a file without media, and both outrank the video problem held in
  // pending.
  return audioRefused ? kAudioRefused : !media ? kNoMedia : pending;
}

// Reads the wave format, settles the sample type and sets up converter_. Returns 0, kAudioRefused
// or kBadAudioFormat; Open treats the two failures differently.
std::int32_t AVI_MediaFile::OpenAudio(bool rateNormalised) {
  const std::vector<std::uint8_t>& format = *reader_->GetAudioFormat();
  if (format.size() < 16 || format.size() > kMostWaveFormat) return kAudioRefused;
  const auto tag = Get<std::uint16_t>(format, 0);
  const int channels = Get<std::uint16_t>(format, 2);
  const std::uint32_t rate = Get<std::uint32_t>(format, 4);
  const std::uint16_t blockAlign = Get<std::uint16_t>(format, 12);
  // The zero tests stand first because the remainder and the division below would otherwise divide
  // by zero. The remainder test ensures that each channel gets a whole number of bytes.
  if (channels == 0 || blockAlign == 0 || blockAlign % channels != 0) return kAudioRefused;
  const int bytes = blockAlign / channels;
  int sampleType = 0;
  if (tag == 1) {
    // Integer samples of 1 to 4 bytes become types 2 to 5. Stereo with a block of 4 bytes has 2
    // bytes a channel, hence type 3; a block of 6 gives type 4.
    sampleType = bytes >= 1 && bytes <= 4 ? bytes + 1 : 0;
  } else if (tag == 3) {
    sampleType = bytes == 4 ? 6 : bytes == 8 ? 7 : 0;
  } else if (tag == 0xFFFE) {
    // IsPlainSubFormat reads up to byte 39 and the channel mask sits at byte 20, so nothing
    // shorter may pass.
    if (format.size() < 40) return kBadAudioFormat;
    if (IsPlainSubFormat(format, 3))
      sampleType = bytes == 4 ? 6 : bytes == 8 ? 7 : 0;
    else if (IsPlainSubFormat(format, 1))
      sampleType = bytes >= 1 && bytes <= 4 ? bytes + 1 : 0;
    else
      return kBadAudioFormat;
  } else {
    // Compressed sound through the Audio Compression Manager, except the
    // formats that are refused outright (MPEG layers, the WMA family and
    // others whose blocks the manager cannot take one at a time).
    static constexpr std::uint16_t kRefused[] = {0x0042, 0x0075, 0x0402, 0x0160, 0x0161, 0x0130, 0x0055};
    if (std::find(std::begin(kRefused), std::end(kRefused), tag) != std::end(kRefused)) return kAudioRefused;
    sampleType = 12;
  }
  if (sampleType == 0) return kAudioRefused;
  sampleRate_ = static_cast<float>(rate);
  const FrameRate stored = reader_->GetRateAndScale();
  // Speeds the sound up by the same share as going from the stored frame rate to 30000/1001, which
  // keeps both equally long. With a scale of 333733, 48000 becomes about 48009.5. Other sample
  // rates stay as stored.
  if (rateNormalised && (rate == 48000 || rate == 32000))
    sampleRate_ = static_cast<float>(rate * 29.97002997002997 / (10000000.0 / stored.scale));
  // The header's length, but never more than the chunks hold.
  std::uint64_t held = 0;
  // Each chunk is divided separately, so a partial block at its end is not counted: with 4-byte
  // blocks, a chunk of 4098 bytes adds 1024.
  for (const auto& e : reader_->AudioIndex().entries) held += e.size / blockAlign;
  const auto total = static_cast<std::int64_t>(std::min<std::uint64_t>(reader_->GetAudioLength(), held));
  converter_ = std::make_unique<AudioConverter>();
  audioMode_ = 0;
  channelsSplit_ = false;
  // The read functions below capture plain pointers to the reader or to acm_, so converter_ can be
  // used only as long as those objects live.
  const VfWFileReader* reader = reader_.get();
  if (sampleType == 12) {
    acm_ = std::make_unique<AcmAudio>();
    if (!acm_->Open(format, reader, static_cast<std::uint64_t>(total))) {
      acm_.reset();
      converter_.reset();
      return kAudioRefused;
    }
    AcmAudio* acm = acm_.get();
    // The length comes from the decompressor's TotalFrames, since total counts compressed blocks
    // here. This path returns before the channel mapping, so audioMode_ stays 0.
    converter_->Configure(channels, 2, sampleType, acm->TotalFrames(),
                          [acm](std::int64_t first, std::int64_t count, std::uint8_t* out,
                                std::int64_t* read) { return acm->Read(first, count, out, read); });
    return 0;
  }
  converter_->Configure(
      channels, bytes, sampleType, total,
      [reader, blockAlign](std::int64_t first, std::int64_t count, std::uint8_t* out, std::int64_t* read) {
        std::size_t size = static_cast<std::size_t>(count) * blockAlign;
        // A read is reported as complete or as nothing; on failure the count is 0 and the reader's
        // error goes back to the converter.
        const std::int32_t result = reader->ReadAudioSamples(first, count, out, &size);
        *read = result == kAviOk ? count : 0;
        return result == kAviOk ? 0 : result;
      });
  const std::uint32_t mask = tag == 0xFFFE ? Get<std::uint32_t>(format, 20) : 0;
  // A mask above 3 names a speaker beyond the first two bits, for example 0x3F for six channels,
  // and is mapped directly. With a mask of 0 to 3, more than two channels are split and the mode
  // is detected instead.
  if (mask > 3) {
    converter_->MapFromMask(mask);
    audioMode_ = 3;
    audioStream_ = 0;
  } else if (channels > 2) {
    channelsSplit_ = true;
    DetectAudioMode();
    SetAudioMode(audioMode_, 0);
  }
  return 0;
}

std::uint32_t AVI_MediaFile::GetCompression() const {
  if (!reader_) return 0;
  // Interleaved DV is reported as dvsd whatever shape Open found for it.
  return interleavedDV_ ? Code("dvsd") : reader_->VideoCompression();
}

bool AVI_MediaFile::IsNativeFormat() const {
  // These are the same codes that Open assigns, so a new one there needs an entry here to count as
  // native.
  static constexpr std::uint32_t kNative[] = {Code("v210"), Code("v211"), kDvn1,        kDvp1,       kDvn2,
                                              kDvp2,        Code("yuy2"), Code("yuy3"), kDvn5,       kDvp5,
                                              kDvn7,        kDvp7,        Code("uyv7"), Code("uyvy")};
  return std::find(std::begin(kNative), std::end(kNative), pixelCode_) != std::end(kNative);
}

std::int64_t AVI_MediaFile::GetFrameCount() const {
  if (!reader_ || !reader_->HasVideo()) return 0;
  const std::int64_t start = reader_->GetStream(reader_->VideoStreamNumber())->header.start;
  // The stream's start is taken off the index length: 100 entries with a start of 2 leave 98
  // frames. A start beyond the end gives 0, not a negative count.
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(reader_->VideoIndex().entries.size()) - start);
}

std::int32_t AVI_MediaFile::GetFrameRate() const {
  return reader_ ? static_cast<std::int32_t>(reader_->GetFrameRate().rate) : 0;
}

std::int32_t AVI_MediaFile::GetFrameScale() const {
  return reader_ ? static_cast<std::int32_t>(reader_->GetFrameRate().scale) : 0;
}

// DV gives 2, or 0 with 720 lines; v210 and UYVY go by height; everything else is 0. The hint only
// says that the video is not DV, so v210 with 486 lines returns 2 with the hint set.
std::int32_t AVI_MediaFile::GetFieldType(bool* progressiveHint) const {
  if (progressiveHint != nullptr) *progressiveHint = !isDV_;
  if (isDV_) return height_ == 720 ? 0 : 2;
  if (!isV210_ && !isUYVY_) return 0;
  if (height_ == 1080 || height_ == 576) return 1;
  return height_ == 486 ? 2 : 0;
}

// DV sizes follow from the pixel code and ignore both the frame number and the index. Other video
// is looked up frame by frame, and without a reader the size is 0.
std::uint32_t AVI_MediaFile::GetFrameDataSize(std::int64_t frame) const {
  if (!isDV_) {
    std::uint64_t offset = 0;
    std::uint32_t size = 0, flags = 0;
    if (reader_) reader_->GetVideoChunk(frame, &offset, &size, &flags);
    return size;
  }
  switch (pixelCode_) {
    case kDvn1:
      return 480000;
    case kDvn7:
    case kDvn5:
      return 240000;
    case kDvp1:
      return 576000;
    case kDvp7:
    case kDvp5:
      return 288000;
    default:
      return height_ > 576 ? 0 : IsNTSCDV() ? 120000 : 144000;
  }
}

std::vector<std::uint8_t> AVI_MediaFile::GetAudioFormat() {
  if (!reader_) return {};
  if (reader_->HasAudio()) return *reader_->GetAudioFormat();
  if (!audioInFrames_) return {};
  const auto rate = static_cast<std::uint32_t>(GetAudioSampleRate());
  // Describes sound embedded in DV frames as 16-bit stereo PCM, least significant byte first. At
  // 48000 samples a second the byte rate is 192000 and the block is 4 bytes. The last two bytes
  // stay zero, as no extra data follows.
  std::vector<std::uint8_t> format(18, 0);
  const auto put = [&format](std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      format[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(0, 1, 2);  // PCM
  put(2, 2, 2);
  put(4, rate, 4);
  put(8, rate * 4, 4);
  put(12, 4, 2);
  put(14, 16, 2);
  return format;
}

// first and count are in sample frames. With embedded DV sound the buffer must hold count * 4
// bytes, because the part that could not be read is filled as well: 1600 of 1602 frames read leave
// 8 zero bytes from offset 6400.
std::int32_t AVI_MediaFile::ReadAudio(std::int64_t first, std::int64_t count, std::uint8_t* buffer) {
  if (!reader_) return kAviBadParam;
  if (reader_->HasAudio()) {
    std::size_t bytes = static_cast<std::size_t>(count) * reader_->AudioBlockAlign();
    return reader_->ReadAudioSamples(first, count, buffer, &bytes);
  }
  if (!audioInFrames_) return kAviBadParam;
  GetAudioSampleCount();
  std::int64_t read = 0;
  const std::int32_t result = FillDVAudio(first, count, buffer, &read);
  if (result != 0) return result;
  // Frames that carry less sound than their share leave silence.
  std::memset(buffer + read * 4, 0, static_cast<std::size_t>(count - read) * 4);
  return kAviOk;
}

std::vector<std::uint8_t> AVI_MediaFile::GetBitmapInfo() const {
  if (!reader_ || !reader_->HasVideo()) return {};
  if (!interleavedDV_) return *reader_->GetVideoFormat();
  // Builds a 40-byte BITMAPINFOHEADER from the shape found in Open, as interleaved DV has no such
  // header to copy.
  std::vector<std::uint8_t> info(40, 0);
  const auto put = [&info](std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      info[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(0, 40, 4);
  put(4, static_cast<std::uint32_t>(width_), 4);
  put(8, static_cast<std::uint32_t>(height_), 4);
  put(12, 1, 2);
  put(14, 24, 2);
  put(16, Code("dvsd"), 4);
  put(20, GetFrameDataSize(0), 4);
  return info;
}

// Gives the key frame that frame's data depends on, or frame itself without a reader. Unlike the
// overload with a data size, it neither locks nor reopens the file.
std::int64_t AVI_MediaFile::ResolveDataFrame(std::int64_t frame) const {
  if (reader_) reader_->FindKeyFrame(&frame);
  return frame;
}

void AVI_MediaFile::WriteAnalysisText(ImporterAnalysisRecord* record) const {
  if (!reader_ || record->text == nullptr) return;
  const bool compressed = !(isDV_ || isV210_ || isYUY2_ || isYUY3_ || isUYVY_);
  DetailsText::CopyOut(DetailsText::Make(*reader_, catalogue_, compressed), record->text, record->textSize);
}

void AVI_MediaFile::GetDataRateAnalysis(ImporterAnalysisRecord* record) const {
  const std::int64_t frames = GetFrameCount();
  // rateBytes goes in as the buffer's capacity and comes back as the space all frames need, capped
  // at the largest multiple of 8 that fits an int32. With 100 frames and 400 bytes, 50 entries are
  // written and 800 is returned; a null buffer only asks for the size.
  const std::int64_t whole = std::min<std::int64_t>(frames * 8, INT32_MAX / 8 * 8);
  const std::int64_t room = record->rates != nullptr ? std::max<std::int32_t>(record->rateBytes, 0) / 8 : 0;
  auto* out = static_cast<std::uint8_t*>(record->rates);
  const auto scale = static_cast<std::uint32_t>(GetFrameScale());
  for (std::int64_t f = 0; f < std::min(frames, room); ++f) {
    std::uint64_t offset = 0;
    std::uint32_t size = 0, flags = 0;
    reader_->GetVideoChunk(f, &offset, &size, &flags);
    // An entry holds the frame's duration, then its size. The top bit of the duration marks a key
    // frame, which every DV frame counts as.
    const std::uint32_t duration = scale | ((flags & kKeyFrameFlag) != 0 || isDV_ ? 0x80000000u : 0u);
    std::memcpy(out + f * 8, &duration, 4);
    std::memcpy(out + f * 8 + 4, &size, 4);
  }
  record->rateBytes = static_cast<std::int32_t>(whole);
}

bool AVI_MediaFile::GetTimeInfo(ImporterTimeInfoRecord* record) {
  // A time stored in the file's chunks wins; the base class answers only when there is none.
  return catalogue_.GetTimeInfo(record) || MediaFile::GetTimeInfo(record);
}

std::int32_t AVI_MediaFile::GetMetaData(std::uint32_t id, void* buffer, std::uint32_t* size) const {
  constexpr std::int32_t kNoBlock = 16;
  // size is the capacity going in and the chunk's length coming out. A 24-byte chunk asked for
  // with a 10-byte buffer returns 0 with size 24 and the buffer untouched, so the caller has to
  // compare the two sizes.
  const std::uint32_t capacity = *size;
  std::uint32_t bytes = 0;
  if (!catalogue_.ReadChunk(id, nullptr, &bytes)) {
    *size = 0;
    return kNoBlock;
  }
  *size = bytes;
  // Only the size is asked, or the buffer is too small to take the chunk.
  if (buffer == nullptr || bytes > capacity) return 0;
  if (!catalogue_.ReadChunk(id, buffer, &bytes)) {
    *size = 0;
    return kNoBlock;
  }
  return 0;
}

bool AVI_MediaFile::GetPixelAspect(std::int32_t* numerator, std::int32_t* denominator) const {
  std::int32_t n = 0, d = 0;
  // Works on local values so that the caller's variables stay as they were when the file stores no
  // ratio.
  if (!catalogue_.GetAspect(&n, &d)) return false;
  // Older writers stored PAL DV's 4:3 pixels as 864/720.
  if (isDV_ && height_ == 576 && n == 864 && d == 720) n = 1024;
  *numerator = n;
  *denominator = d;
  return true;
}

std::int32_t AVI_MediaFile::DecodeFrame(std::int64_t frame, DecodedPicture* picture) const {
  if (!decoder_) return 5;
  // All decoder errors become 1, whereas 5 means that Open set up no decompressor.
  return decoder_->DecodeFrame(frame, picture) == kAviOk ? 0 : 1;
}

std::int32_t AVI_MediaFile::ReadNativeFrame(std::int64_t frame, std::vector<std::uint8_t>* bytes) const {
  if (!reader_ || !reader_->HasVideo()) return 3;
  return reader_->ReadFrame(frame, bytes);
}

void AVI_MediaFile::SetHostSuites(const CvBasicSuite* suites, std::int32_t instanceId,
                                  std::int32_t streamIndex) {
  instanceId_ = instanceId;
  streamIndex_ = streamIndex;
  // The ids above are refreshed on every call, but the suites are acquired only once, which
  // matches their single release in the destructor. A suite that cannot be had stays null, and its
  // users test for that.
  if (suites_ != nullptr || suites == nullptr || suites->AcquireSuite == nullptr) return;
  suites_ = suites;
  const auto acquire = [&](const char* name, std::int32_t version) -> const void* {
    const void* table = nullptr;
    return suites->AcquireSuite(name, version, &table) == 0 ? table : nullptr;
  };
  cache_ = static_cast<const CvCPixCacheSuite2*>(acquire(kCvCPixCacheSuite, 3));
  creator_ =
      static_cast<const CvCPixCreator2Suite*>(acquire(kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion));
  pix_ = static_cast<const CvCPixSuite*>(acquire(kCvCPixSuite, kCvCPixSuiteVersion));
  pix2_ = static_cast<const CvCPix2Suite*>(acquire(kCvCPix2Suite, kCvCPix2SuiteVersion));
}

std::int32_t AVI_MediaFile::OpenAsync(const std::string& path, const CvBasicSuite* suites,
                                      std::int32_t instanceId, std::int32_t streamIndex) {
  SetHostSuites(suites, instanceId, streamIndex);
  std::lock_guard hold(asyncLock_);
  asyncPath_ = path;
  return OpenAsyncLocked();
}

// The caller must hold asyncLock_. If the asynchronous reader does not start, reader_ is dropped,
// so that AsyncReady tries the whole open again instead of using a half-ready file.
std::int32_t AVI_MediaFile::OpenAsyncLocked() {
  std::int32_t result = Open(asyncPath_, false);
  if (result != 0) return result;
  result = reader_->StartAsyncReader(yulcore::ToUTF16(asyncPath_), suites_, instanceId_);
  if (result != 0) {
    reader_.reset();
    return result;
  }
  // The callback receives this object as a plain pointer, so the object has to outlive the
  // reader's pending reads.
  reader_->SetFrameReadCallback(&FrameReadCompleted, this);
  // DV frames are small: they go in pages of the cached file's block
  // size, which neighbouring frames and the synchronous reads share.
  if (isDV_) reader_->SetCacheBufferSize(WinCachedFile::kBlockSize);
  return 0;
}

// Needs asyncLock_ held by the caller. The result of the reopen is not looked at because the test
// of reader_ below covers its failure.
bool AVI_MediaFile::AsyncReady() {
  // A quieted file opens again for the asynchronous importer's next call,
  // as the instance's own file does for its next selector.
  if (!reader_ && !asyncPath_.empty()) OpenAsyncLocked();
  return reader_ != nullptr && reader_->HasAsyncReader();
}

void AVI_MediaFile::GetAsyncRate(std::int32_t* rate, std::int32_t* scale) const {
  std::lock_guard hold(asyncLock_);
  *rate = GetFrameRate();
  *scale = GetFrameScale();
}

bool AVI_MediaFile::ReopenAsync() {
  std::lock_guard hold(asyncLock_);
  return AsyncReady();
}

void AVI_MediaFile::FrameReadCompleted(CvCPixHandle pix, std::int32_t frame, void* owner) {
  // Offers the finished picture to the host's cache, then disposes of this side's handle whether
  // or not the cache took it. No lock is taken here.
  auto* media = static_cast<AVI_MediaFile*>(owner);
  if (pix == nullptr) return;
  if (media->cache_ != nullptr && media->cache_->AddFrame != nullptr)
    media->cache_->AddFrame(media->instanceId_, media->streamIndex_, pix, static_cast<std::uint32_t>(frame),
                            nullptr, 0);
  if (media->pix_ != nullptr) media->pix_->Dispose(pix);
}

std::int32_t AVI_MediaFile::PrefetchFrame(std::int64_t frame) {
  std::lock_guard hold(asyncLock_);
  // A frame that cannot be prefetched is passed over with 0. The int32 limit is there because the
  // completion callback carries the frame number in 32 bits.
  if (!AsyncReady() || frame < 0 || frame >= GetFrameCount() ||
      frame > std::numeric_limits<std::int32_t>::max())
    return 0;
  if (cache_ != nullptr && cache_->GetFrame != nullptr) {
    const CvCPixCacheFormat format{width_, height_, pixelCode_};
    CvCPixHandle found = nullptr;
    const std::int32_t cached = cache_->GetFrame(instanceId_, streamIndex_, static_cast<std::uint32_t>(frame),
                                                 1, &format, &found, nullptr, 0);
    if (cached >= 0) {
      // Only the frame's presence matters here, so the handle the cache returned is given back at
      // once.
      if (found != nullptr && pix_ != nullptr) pix_->Dispose(found);
      return cached;
    }
  }
  PixelAspect aspect;
  // The ratio comes from the file, then from the format's default, then is 1/1, so the reader is
  // not handed 0/0.
  if (!GetPixelAspect(&aspect.numerator, &aspect.denominator) ||
      (aspect.numerator == 0 && aspect.denominator == 0))
    aspect = GetDefaultPixelAspect();
  if (aspect.numerator == 0 && aspect.denominator == 0) aspect = {1, 1};
  const std::int32_t field = GetFieldType(nullptr);
  // Field type 1 is passed as the pair 1, 0; type 2 as 1, 1; and type 0 as 0, 1.
  reader_->QueueFrameRead(frame, pixelCode_, width_, height_, field != 0 && field != 3 ? 1 : 0,
                          field != 1 ? 1 : 0, aspect.numerator, aspect.denominator);
  return 0;
}

std::int32_t AVI_MediaFile::GetCachedFrame(std::int64_t frame, std::int32_t count,
                                           const ImporterFrameFormat* formats, CvCPixHandle* out) {
  *out = nullptr;
  // Refused arguments give -1 with out already null. A hit leaves a handle with the caller, of the
  // kind PrefetchFrame disposes of.
  if (cache_ == nullptr || cache_->GetFrame == nullptr || count <= 0 || formats == nullptr || frame < 0 ||
      frame > std::numeric_limits<std::int32_t>::max())
    return -1;
  std::vector<CvCPixCacheFormat> asked;
  for (std::int32_t i = 0; i < count; ++i)
    asked.push_back({formats[i].width, formats[i].height, formats[i].pixelFormat});
  return cache_->GetFrame(instanceId_, streamIndex_, static_cast<std::uint32_t>(frame), count, asked.data(),
                          out, nullptr, 0);
}

bool AVI_MediaFile::ResolveDataFrame(std::int64_t frame, std::uint32_t* dataSize, std::int64_t* dataFrame) {
  std::lock_guard hold(asyncLock_);
  if (!AsyncReady()) return false;
  std::uint64_t offset = 0;
  std::uint32_t flags = 0;
  // The size is that of the requested frame, while dataFrame moves on to its key frame.
  reader_->GetVideoChunk(frame, &offset, dataSize, &flags);
  *dataFrame = frame;
  reader_->FindKeyFrame(dataFrame);
  return true;
}

template <class Write>
std::int32_t AVI_MediaFile::WriteChunks(Write&& write) {
  if (!reader_) return Reelkit::kChunkWriteBadFile;
  // A descriptor opened by path allows writing even though the reader may hold the file read-only,
  // as the asynchronous open does.
  const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Reelkit::kChunkWriteBadFile;
  const std::int32_t result = write(fd);
  ::close(fd);
  // Rescans even after a failed write, so that later metadata queries reflect what the file holds
  // now.
  catalogue_.Scan(reader_->GetFileHandle());
  return result;
}

std::int32_t AVI_MediaFile::AddTimeData(const std::uint8_t* timeData) {
  const std::int32_t result = WriteChunks([&](int fd) { return Reelkit::vfwAddTimeData(fd, timeData); });
  const std::int32_t defaults = WriteDefaultDVMetadata();
  // The defaults are attempted even if the time data failed, but that first error is the one
  // returned.
  return result != 0 ? result : defaults;
}

std::int32_t AVI_MediaFile::WriteDefaultDVMetadata() {
  AnalyseDV();
  std::int32_t result = 0;
  // Both flags are cleared in Open, so each default is tried once per opened file, and a ratio set
  // later through SetPixelAspect is not overwritten by the next AddTimeData.
  if (!pullUpWritten_ && isDV_) {
    // Mode 1 stands for no pulldown, 2 for ordinary and 3 for advanced pulldown.
    const std::int32_t mode = !hasPulldown_ ? 1 : advancedPulldown_ ? 3 : 2;
    result = WriteChunks([&](int fd) { return Reelkit::vfwSetPullUpData(fd, mode, pulldownPhase_); });
    pullUpWritten_ = true;
  }
  if (!aspectWritten_ && isDV_) {
    // Each ratio with its own terms: the four share no denominator here.
    const yulmediatypes::PixelAspectRatio ratio =
        IsNTSCDV() ? (widescreen_ ? yulmediatypes::kPixelAspectRatio_DVNTSCWide
                                  : yulmediatypes::kPixelAspectRatio_DVNTSC)
                   : (widescreen_ ? yulmediatypes::kPixelAspectRatio_DVPALWide
                                  : yulmediatypes::kPixelAspectRatio_DVPAL);
    result = SetPixelAspect(ratio.numerator, ratio.denominator);
    aspectWritten_ = true;
  }
  return result;
}

std::int32_t AVI_MediaFile::SetMetaData(std::uint32_t id, const void* data, std::uint32_t size) {
  return WriteChunks([&](int fd) { return Reelkit::vfwSetMetaData(fd, id, data, size); });
}

std::int16_t AVI_MediaFile::SetPixelAspect(std::int32_t numerator, std::int32_t denominator) {
  return static_cast<std::int16_t>(
      WriteChunks([&](int fd) { return Reelkit::vfwSetAspectData(fd, numerator, denominator); }));
}

}  // namespace avireader
