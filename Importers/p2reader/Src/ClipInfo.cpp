/*
 * Fills the host's information record for a clip with picture format, timing, aspect, sound format
 * and name. GetInfo is the entry: it builds and opens the segments on first use, then sends stream
 * 0 of a picture clip through VideoInformation and AudioInformation, and other requests to
 * AudioInformation alone. The order matters, because the picture step sets the frame size the
 * first-frame readers need, and the clip length and edit rate by which sound is cut. Values go
 * into the record as raw bytes at fixed offsets.
 */
#include <cmath>
#include <cstring>
#include <mutex>

#include "ClipXml.h"
#include "ImporterFrame/CDVFrame.h"
#include "NativeFrame.h"
#include "P2Paths.h"
#include "PictureCoding.h"
#include "mxfsdk/Exceptions.h"
#include "p2reader.h"
#include "yulmediatypes/TickTime.h"

namespace p2reader {

using namespace ImporterFrame;

namespace {

constexpr std::int32_t kNoEssence = 29;
constexpr std::int32_t kUnknownCoding = 9;
// Not a failure: it says that a sound file for the next channel exists.
constexpr std::int32_t kAnotherStream = 18;
constexpr std::int64_t kTicksPerSecond = yulmediatypes::kTicksPerSecond;

// Copies bytes instead of assigning through a cast pointer, because an offset in the record need
// not be aligned for T.
template <class T>
void PutAt(unsigned char* bytes, std::size_t offset, T value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}

// The tolerance must stay below 0.024, the distance between 24 and 24000/1001 (23.976), or the two
// rates would be taken for each other.
bool Near(double a, double b) { return std::fabs(a - b) < 0.01; }

}  // namespace

// First frames of clips are read one at a time, whichever instance asks.
std::mutex& FrameReadLock() {
  // One lock for the whole process, created on first use. It is not recursive, so a reader that
  // holds it must not call another of the first-frame readers.
  static std::mutex lock;
  return lock;
}

// Looks for 24p pulldown in the first frame. It needs frameBytes_ and formatNumber_, which
// VideoInformation sets before the call.
void p2reader::ReadFirstFrameSubcode() {
  if (subcodeRead_ || segments_.empty()) return;
  std::lock_guard lock(FrameReadLock());
  std::vector<std::uint8_t> frame;
  if (ReadNativeFrame(segments_.front(), 0, frameBytes_, &frame) == 0) {
    // The view is limited to the smaller of the bytes read and the nominal frame size, so a short
    // read is not overrun.
    const CDVFrame view(frame.data(), std::min<std::size_t>(frame.size(), frameBytes_));
    bool advanced = false;
    pulldownFound_ = view.Find24pPulldown(&advanced);
    // Format 5 counts as advanced whatever the frame itself says.
    pulldownAdvanced_ = formatNumber_ == 5 ? 1 : advanced ? 1 : 0;
    pulldownPhase_ = view.PulldownType();
  }
  // Set even when the read failed, so the frame is tried only once for each instance.
  subcodeRead_ = true;
}

// Returns nothing: the aspect ends up in decoder_, where VideoInformation looks at aspectKnown
// again afterwards. Without an open decoder it does nothing.
void p2reader::ReadFirstFrameAspect() {
  if (segments_.empty() || decoder_ == nullptr || decoder_->open == 0) return;
  std::lock_guard lock(FrameReadLock());
  std::vector<std::uint8_t> frame;
  if (ReadNativeFrame(segments_.front(), 0, frameBytes_, &frame) == 0)
    AVCIReadAspectRatio(decoder_, frame.data(), frame.size());
}

// The rate as the DV data of the first frame states it, which may differ from the descriptor's. On
// failure it is 0, which matches none of the rates the caller compares.
double p2reader::FirstFrameRate() {
  if (segments_.empty()) return 0;
  std::lock_guard lock(FrameReadLock());
  std::vector<std::uint8_t> frame;
  if (ReadNativeFrame(segments_.front(), 0, frameBytes_, &frame) != 0) return 0;
  frame.resize(std::min<std::size_t>(frame.size(), frameBytes_));
  return DVFrameRateOfPack(frame);
}

// Fills the picture half of the record and the members that later reads rely on. The caller must
// make sure there is at least one segment.
std::int32_t p2reader::VideoInformation(unsigned char* b) {
  Segment& first = segments_.front();
  const MetadataPtr metadata = SegmentVideoMetadata(first);
  const auto source = std::dynamic_pointer_cast<S::SourcePackage>(LinkedPackage(metadata));
  if (!source) return kNoEssence;
  b[31] = 0;
  b[32] = 0;
  // No pictures is not an error: HasVideo is not set here, and GetInfo goes on to the sound.
  if (!HasPictureTrack(source, 0)) return kImporterDone;
  const auto descriptor = std::dynamic_pointer_cast<S::CDCIEssenceDescriptor>(source->getDescriptor());
  if (!descriptor) return kNoEssence;
  const auto aspect = descriptor->getAspectRatio();
  const auto label = descriptor->getPictureEssenceCoding();
  if (!label) return kUnknownCoding;
  std::int32_t result = kImporterDone;
  std::int32_t width = 0, height = 0;
  // The coding label selects a table row that gives size, field order, frame bytes and pixel
  // format. These members must be set before a first-frame reader is called below.
  if (const PictureCoding* row = FindPictureCoding(label->toString())) {
    b[kCvFileInfo_HasVideo] = 1;
    b[kCvFileInfo_FieldType] = row->field;
    PutAt<std::uint32_t>(b, kCvFileInfo_Subtype, row->subtype);
    width = row->width;
    height = row->height;
    frameBytes_ = row->frameBytes;
    pixelFormat_ = row->pixelFormat;
    formatNumber_ = row->format;
    // A nonzero class marks AVC-Intra. The members are filled before SetDecoderFormat, which is
    // handed nothing but the decoder.
    if (row->avcClass != 0) {
      avcClass_ = row->avcClass;
      isAvcIntra_ = true;
      fullRaster_ = row->fullRaster;
      interlaced_ = row->field != 0;
      nativeWidth_ = row->width;
      nativeHeight_ = row->height;
      if (decoder_ != nullptr) SetDecoderFormat(*decoder_);
    }
  } else {
    // An unknown coding still gets a subtype and timing, with a size of 0 x 0. The result stays
    // kUnknownCoding, so GetInfo does not go on to the sound.
    PutAt<std::uint32_t>(b, kCvFileInfo_Subtype, CharCode("dvsd"));
    result = kUnknownCoding;
  }
  PutAt<std::int32_t>(b, kCvFileInfo_Width, width);
  PutAt<std::int32_t>(b, kCvFileInfo_Height, height);
  widescreen_ = aspect && aspect->numerator == 16 && aspect->denominator == 9;
  PutAt<std::int16_t>(b, kCvFileInfo_Depth, 32);
  b[kCvFileInfo_HasDataRate] = 1;
  const MXF::SDK::Types::Rational rate = descriptor->getSampleRate();
  std::int32_t frameRate = rate.numerator;
  const std::int32_t frameScale = rate.denominator;
  // Keeps the rate as stored. The local frameRate may be halved below, but the sound length must
  // be worked out from the true rate.
  editRate_ = rate;
  std::int64_t duration = 0;
  if (segments_.size() > 1) {
    for (const Segment& s : segments_) duration += s.frameCount;
  } else {
    // Without a container duration in the descriptor (not every writer
    // gives one), the picture track's length.
    duration = descriptor->getContainerDuration().value_or(-1);
    // The -1 stands for an absent duration. A track without a sequence, or with a negative length,
    // gives 0.
    if (duration < 0) {
      const auto track = FindPictureTrack(source, 0);
      const auto sequence = track ? track->getSequence() : nullptr;
      duration = sequence ? std::max<std::int64_t>(0, sequence->getDuration().value_or(0)) : 0;
    }
  }
  clipFrames_ = duration;
  // From here the duration is in units of 1/frameRate second: 300 frames at 30000/1001 become
  // 300300, which is 10.01 seconds. clipFrames_ above keeps the plain frame count.
  duration *= frameScale;

  if (!isAvcIntra_ && (formatNumber_ == 1 || formatNumber_ == 2 || formatNumber_ == 7 || formatNumber_ == 8 ||
                       frameRate == 30000 || frameRate == 60000)) {
    ReadFirstFrameSubcode();
    if (pulldownFound_) {
      // The row is chosen by the advanced flag and the column by the phase: phase 2 gives 2 in the
      // normal row and 9 in the advanced one. A phase outside 0 to 4 gives 0.
      static constexpr std::int32_t kCodes[2][5] = {{5, 1, 2, 3, 4}, {7, 8, 9, 10, 6}};
      const std::int32_t code =
          pulldownPhase_ >= 0 && pulldownPhase_ <= 4 ? kCodes[pulldownAdvanced_ ? 1 : 0][pulldownPhase_] : 0;
      PutAt<std::int32_t>(b, kCvFileInfo_HasPulldown, 1);
      PutAt<std::int32_t>(b, kCvFileInfo_PulldownCadence, code);
    }
  }
  if (pixelFormat_ == MemoryOrder("dvn7") || pixelFormat_ == MemoryOrder("dvp7")) {
    const double r = FirstFrameRate();
    // The file counts at 60000 or 50 while the DV data states a slower rate, so the stored
    // numbering runs double.
    if ((Near(r, 24000.0 / 1001) && frameRate == 60000) || (Near(r, 30000.0 / 1001) && frameRate == 60000) ||
        (Near(r, 25) && frameRate == 50))
      doubleNumbering_ = true;
  } else if ((pixelFormat_ == MemoryOrder("dvn1") || pixelFormat_ == MemoryOrder("dvp1")) &&
             !pulldownFound_) {
    const double r = FirstFrameRate();
    // Replaces the table's field value with 0, the value that counts as not interlaced for the AVC
    // rows above.
    if (Near(r, 24000.0 / 1001) || Near(r, 30000.0 / 1001) || Near(r, 25)) b[kCvFileInfo_FieldType] = 0;
  }
  // Taken before the halving, so this is the length of a stored frame; ticksPerFrame_ at the end
  // is the length of a frame as the host counts it.
  if (legacySuite_ != nullptr) legacySuite_->GetFrameTicks(frameRate, frameScale, &ticksPerFrameStored_);
  if (doubleNumbering_) {
    // Rate and duration are halved together, so the time stays the same: 600600 at 60000 and
    // 300300 at 30000 are both 10.01 seconds.
    frameRate = rate.numerator / 2;
    duration /= 2;
  }
  PutAt<std::int32_t>(b, kCvFileInfo_TimeBaseRate, frameRate);
  PutAt<std::int32_t>(b, kCvFileInfo_TimeBaseSample, frameScale);
  PutAt<std::int32_t>(b, kCvFileInfo_Length, static_cast<std::int32_t>(duration));
  b[kCvFileInfo_AlphaType] = 6;
  PutAt<std::int32_t>(b, kCvFileInfo_CanAsync, 1);
  PutAt<std::int32_t>(b, kCvFileInfo_DirectSourceVideo, 1);
  if (!isAvcIntra_) {
    // A height of 480 is reckoned as 486. At 16:9 and a width of 720 this gives 864/720, a pixel
    // aspect of 1.2. Without a usable aspect the ratio is 0 and the flag below stays unset.
    const std::int32_t h = height == 480 ? 486 : height;
    const double ratio = aspect && aspect->denominator != 0
                             ? static_cast<double>(aspect->numerator) / aspect->denominator
                             : 0.0;
    PutAt<std::int32_t>(b, kCvFileInfo_PixelAspectNum, static_cast<std::int32_t>(ratio * h));
    PutAt<std::int32_t>(b, kCvFileInfo_PixelAspectDen, width);
    // The descriptor names the pictures' aspect: the host keeps it rather
    // than guess square pixels from the size.
    if (static_cast<std::int32_t>(ratio * h) > 0 && width > 0) b[kCvFileInfo_VideoFlags] |= 1;
  } else {
    // Defaults for the members only: a picture 1440 wide at 4/3 is shown 1920 wide. The record
    // gets an aspect only when the decoder knows one.
    pixelAspectNum_ = fullRaster_ ? 1 : 4;
    pixelAspectDen_ = fullRaster_ ? 1 : 3;
    if (decoder_ != nullptr && decoder_->open != 0 && decoder_->aspectKnown == 0) ReadFirstFrameAspect();
    if (decoder_ != nullptr && decoder_->aspectKnown != 0) {
      pixelAspectNum_ = decoder_->aspectNum;
      pixelAspectDen_ = decoder_->aspectDen;
      PutAt<std::int32_t>(b, kCvFileInfo_PixelAspectNum, pixelAspectNum_);
      PutAt<std::int32_t>(b, kCvFileInfo_PixelAspectDen, pixelAspectDen_);
      if (pixelAspectNum_ > 0 && pixelAspectDen_ > 0) b[kCvFileInfo_VideoFlags] |= 1;
    }
  }
  nativeWidth_ = width;
  nativeHeight_ = height;
  width_ = width;
  height_ = height;
  ticksPerFrame_ = 0;
  if (legacySuite_ != nullptr) legacySuite_->GetFrameTicks(frameRate, frameScale, &ticksPerFrame_);
  // Used when there is no host suite or it gave no length. It multiplies before dividing to keep
  // precision, and a rate of 0 is never divided by.
  if (ticksPerFrame_ <= 0 && frameRate > 0) ticksPerFrame_ = kTicksPerSecond * frameScale / frameRate;
  return result;
}

// Opens the sound of channel streamIndex_ and describes it. GetInfo passes its code on for a
// stream other than 0, but for stream 0 it treats everything except kAnotherStream as done.
std::int32_t p2reader::AudioInformation(const std::u16string& path, unsigned char* b) {
  const int stream = streamIndex_;
  try {
    // An instance asked for a later stream serves only sound, so segments that were opened for
    // pictures are closed first.
    if (stream > 0 && !segments_.empty() && segments_.front().videoSource)
      for (Segment& s : segments_) CloseSegment(s);
    // The same instance may be asked for one channel after another.
    if (segments_.empty() || !segments_.front().audioSource || segments_.front().audioChannel != stream)
      for (Segment& s : segments_) OpenSegmentAudio(s, stream);
    if (segments_.empty() || !segments_.front().audioSource) return 2;
    const auto descriptor = FindSoundDescriptor(SegmentAudioMetadata(segments_.front()));
    if (descriptor) {
      b[kCvFileInfo_HasAudio] = 1;
      const auto rate = descriptor->getAudioSamplingRate();
      sampleRate_ = rate.denominator != 0
                        ? static_cast<float>(rate.numerator) / static_cast<float>(rate.denominator)
                        : 0.0f;
      PutAt<float>(b, kCvFileInfo_SampleRate, sampleRate_);
      PutAt<std::int32_t>(b, kCvFileInfo_Channels, static_cast<std::int32_t>(descriptor->getChannelCount()));
      b[kCvFileInfo_MultipleSequences] = 0;
      const std::uint32_t bits = descriptor->getQuantizationBits();
      if (bits == 16) PutAt<std::int32_t>(b, kCvFileInfo_SampleType, 3);
      if (bits == 24) PutAt<std::int32_t>(b, kCvFileInfo_SampleType, 4);
      PutAt<std::int32_t>(b, kCvFileInfo_AudioFlags, 0);
      std::int64_t total = 0;
      for (Segment& s : segments_) {
        std::int64_t length = s.audioLength;
        // Sound inside the picture's range is cut to it: 300 frames at 30000/1001 and 48000 Hz
        // allow 480480 samples. Segments with audioFile set keep their full length.
        if (!s.audioFile && s.frameCount != 0xFFFFFFFFu && editRate_.numerator > 0) {
          // A clip's sound never reaches past its pictures.
          const double cap =
              static_cast<double>(s.frameCount) * sampleRate_ * editRate_.denominator / editRate_.numerator;
          length = std::min<std::int64_t>(length, static_cast<std::int64_t>(cap));
        }
        s.soundFrames = length;
        total += length;
      }
      // A single clip is measured again by clipFrames_, which comes from the descriptor or track
      // and may differ from frameCount. The result is stored back so that segment and total agree.
      if (segments_.size() == 1 && !segments_.front().audioFile && clipFrames_ > 0 &&
          editRate_.numerator > 0) {
        // A clip alone: its sound is as long as its pictures, never longer.
        const double cap =
            static_cast<double>(clipFrames_) * sampleRate_ * editRate_.denominator / editRate_.numerator;
        total = std::min<std::int64_t>(total, static_cast<std::int64_t>(cap));
        segments_.front().soundFrames = total;
      }
      PutAt<std::int64_t>(b, kCvFileInfo_SampleFrames, total);
      bytesPerSample_ = static_cast<std::int32_t>(bits / 8);
      // Chosen by bytes per sample: 24 bits make 3 bytes and type 4, the same code as in the
      // record.
      const int sampleType = bytesPerSample_ == 1   ? 2
                             : bytesPerSample_ == 2 ? 3
                             : bytesPerSample_ == 3 ? 4
                                                    : 5;
      // The callback holds `this`, so the instance must stay at its address for as long as the
      // converter may read.
      audioConverter_.Configure(
          1, bytesPerSample_, sampleType, total,
          [this](std::int64_t position, std::int64_t count, std::uint8_t* into, std::int64_t* read) {
            return ReadAudioFrames(position, count, into, read);
          });
    }
    return FileExists(AudioEssencePath(path, audioOnly_, stream + 1, PathMode::Lookup)) ? kAnotherStream
                                                                                        : kImporterDone;
  } catch (const MXF::SDK::Exceptions::BaseException&) {
    // The flag may already be set when the SDK throws; left standing, it would hide the no-media
    // case from GetInfo.
    b[kCvFileInfo_HasAudio] = 0;
    return 2;
  }
}

std::int32_t p2reader::GetInfo(std::intptr_t param1, std::intptr_t param2) {
  auto* info = reinterpret_cast<ImporterFileInfoRecord*>(param2);
  const auto* access = reinterpret_cast<const ImporterFileAccessRecord*>(param1);
  if (info == nullptr) return kImporterUnsupported;
  unsigned char* b = info->bytes;
  std::int32_t stream = 0;
  // The record is input as well as output: the host puts the wanted stream here, so it is read
  // before anything is written.
  std::memcpy(&stream, b + kCvFileInfo_StreamIndex, sizeof stream);
  streamIndex_ = stream;
  const std::u16string path = access != nullptr && access->filepath != nullptr
                                  ? std::u16string(access->filepath)
                              : segments_.empty() ? std::u16string()
                                                  : segments_.front().path;
  std::int32_t result = kImporterDone;
  try {
    // Only the first call builds the list. For stream 0 every segment must open, and the first one
    // decides whether the clip is sound only; for other streams AudioInformation does the opening.
    if (segments_.empty()) {
      if (path.empty()) return kImporterNoInstance;
      BuildSegments(path);
      if (stream == 0) {
        for (Segment& s : segments_)
          if (!OpenSegment(s)) return 31;
        audioOnly_ = !segments_.front().videoSource;
      }
    }
    if (stream != 0) {
      result = AudioInformation(path, b);
    } else if (audioOnly_) {
      result = AudioInformation(path, b) == kAnotherStream ? kAnotherStream : kImporterDone;
    } else {
      result = VideoInformation(b);
      // Sound is described only after the pictures succeeded, which keeps an error such as
      // kUnknownCoding from being overwritten.
      if (result == kImporterDone)
        result = AudioInformation(path, b) == kAnotherStream ? kAnotherStream : kImporterDone;
    }
  } catch (const MXF::SDK::Exceptions::BaseException&) {
    return 2;
  }
  // Catches a sound failure that was turned into success above: with neither flag set, the file is
  // reported as having no media.
  if (b[kCvFileInfo_HasVideo] == 0 && b[kCvFileInfo_HasAudio] == 0) return kImporterNoMedia;

  // The clip's name: the user's, unless it is only the clip's identifier.
  if (const ClipDocument document = ParseClipXml(ClipDocumentPath())) {
    const xercesc::DOMElement* content = FindChildElement(document->getDocumentElement(), u"ClipContent");
    const xercesc::DOMElement* metadata = FindChildElement(content, u"ClipMetadata");
    if (metadata != nullptr) {
      const std::u16string user = GetChildText(metadata, u"UserClipName");
      const std::u16string name =
          user == GetChildText(content, u"GlobalClipID") ? GetChildText(content, u"ClipName") : user;
      // Copies the closing zero too, at most 255 units or 510 bytes. A longer name is left out,
      // not cut.
      if (name.size() < 255) std::memcpy(b + kCvFileInfo_NextFileName, name.c_str(), (name.size() + 1) * 2);
    }
  }
  return result;
}

}  // namespace p2reader
