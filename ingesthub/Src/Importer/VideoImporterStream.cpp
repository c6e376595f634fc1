/*
 * Turns the file information of a plug-in into a video stream and fetches its frames. Initialize
 * must run before the rest: it sets geometry, rate, length and alpha, then builds the pixel format
 * and frame size tables that NegotiateFrameFormat searches. FetchFrame fills a plug-in record,
 * asks GetCachedFrame for a ready frame to copy, and failing that has the plug-in draw into the
 * caller's frame. GetCachedFrame tries the frame cache, then the still sequence, asynchronous and
 * direct roads. Calls that pass the plug-in's instance data are made under the instance lock,
 * which the fetch roads take in a nested way.
 */
#include "VideoImporterStream.h"

#include <algorithm>
#include <cstring>

#include "Hookwell/Conversions.h"
#include "ImporterSDK.h"
#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/MixHash.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "TickArithmetic.h"
#include "yulcore/Contract.h"

namespace QV {
namespace {

using yulmediatypes::FrameRate;
using yulmediatypes::kTicksPerSecond;
using yulmediatypes::TickTime;

constexpr std::int32_t kSel(ImportSelector selector) { return static_cast<std::int32_t>(selector); }
constexpr std::uint32_t kFileTypeR3D = 0x52334420u;  // "R3D "
constexpr std::int32_t kResultNothingDone = 0x20070000;
constexpr std::int32_t kResultGeneric = static_cast<std::int32_t>(0xA0070068u);
constexpr std::int32_t kResultUnsupported = static_cast<std::int32_t>(0xA0070077u);
constexpr std::int32_t kResultNotCached = static_cast<std::int32_t>(0xA0070075u);
constexpr std::int32_t kResultNoInterface = static_cast<std::int32_t>(0xA00F0001u);

// Empty settings reach the plug-in as a null pointer, not as a pointer to zero bytes.
const void* FirstByte(const YW::BinaryData& data) { return data.Size() == 0 ? nullptr : data.Data(); }

// The byte count is added to the hash state along with the bytes themselves, so both steps belong
// together for every piece mixed in.
void Mix(KWB::HashValue& value, const void* bytes, std::size_t count) {
  value.AddByteCount(static_cast<std::uint32_t>(count));
  KWB::MixHash::MixInData(value, bytes, count);
}

// An all-zero rectangle is how a caller of NegotiateFrameFormat says that it asks for no
// particular size.
bool IsZero(const JQ::FrameRect& rect) { return rect == JQ::FrameRect{}; }

}  // namespace

// Every stream owns a frame cache from construction on, so the cache methods need no null test.
VideoImporterStream::VideoImporterStream() : frameCache_(new VideoSourceFrameCache) {}
VideoImporterStream::~VideoImporterStream() = default;

// The count sits in the stream itself, so the value to return is kept in a local before the object
// deletes itself.
std::int32_t VideoImporterStream::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

// The class identifier is answered with the ISource pointer, so whoever asks for it must cast from
// that base. The unknown is the same pointer, which keeps object identity comparable with
// GetSourceObject.
std::int32_t VideoImporterStream::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == YW::kIID_ISource || iid == KWB::kIID_KWBUnknown || iid == kCLSID_VideoImporterStream)
    *object = static_cast<YW::ISource*>(this);
  else if (iid == JQ::Deprecated::kIID_IVideoSource)
    *object = static_cast<JQ::Deprecated::IVideoSource*>(this);
  else if (iid == JQ::Deprecated::kIID_IRollCrawlVideoSource)
    *object = static_cast<JQ::Deprecated::IRollCrawlVideoSource*>(this);
  else if (iid == JQ::Deprecated::kIID_IAsyncVideoSource)
    *object = static_cast<JQ::Deprecated::IAsyncVideoSource*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

KWB::InterfaceRef<KWB::KWBUnknown> VideoImporterStream::GetSourceObject() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::ISource*>(this));
}

// Names the stream's content for frame cache lookups. File 0 keeps the content state as it is; a
// further file hashes a fixed text, the content state and its index, so that files of one item do
// not share frames under one identity.
yulcore::utility::Guid VideoImporterStream::StreamIdentity(const yulcore::utility::Guid& contentState,
                                                           std::int32_t fileIndex) {
  if (fileIndex == 0) return contentState;
  static constexpr char kText[] = "StreamIndex plus ContentState";
  KWB::HashValue value;
  // The terminating zero is left out: 29 characters are mixed in. Changing the text, or the order
  // of the three pieces, changes the identity of every stream with a nonzero index.
  Mix(value, kText, sizeof kText - 1);
  const com::GUID& guid = contentState.Value();
  std::uint8_t bytes[16];
  // The fields are written low byte first by shifting, so the hash does not depend on the byte
  // order of the machine: 0x11223344 becomes 44 33 22 11.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(guid.data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[4 + i] = static_cast<std::uint8_t>(guid.data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[6 + i] = static_cast<std::uint8_t>(guid.data3 >> (8 * i));
  std::memcpy(bytes + 8, guid.data4.data(), 8);
  Mix(value, bytes, sizeof bytes);
  // Going through an unsigned value gives the index the same low-byte-first form; index 258
  // becomes 02 01 00 00.
  const auto index = static_cast<std::uint32_t>(fileIndex);
  const std::uint8_t indexBytes[4] = {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8),
                                      static_cast<std::uint8_t>(index >> 16),
                                      static_cast<std::uint8_t>(index >> 24)};
  Mix(value, indexBytes, sizeof indexBytes);
  return yulcore::utility::Guid(value.AsGuid());
}

// Order matters here. The field type, source state and sample size are settled before the length,
// the frame rate before the pulldown test, and the instance and legacy flag before the format
// tables.
void VideoImporterStream::Initialize(const FileInformation& info,
                                     const KWB::InterfaceRef<ImporterInstanceLink>& instance,
                                     const VideoStreamSetup& setup) {
  instance_ = instance;
  isR3D_ = instance_->GetFileType() == kFileTypeR3D;
  interpretationFrameRate_ = setup.interpretationFrameRate;
  interpretationAudioRate_ = setup.interpretationAudioRate;
  interpretationRect_ = setup.interpretationRect;
  interpretationPixelAspectRatio_ = setup.interpretationPixelAspectRatio;
  identity_ = StreamIdentity(setup.contentState, setup.fileIndex);
  streamIndex_ = setup.fileIndex;
  frameBounds_ = {0, 0, info.GetInt32(kFileInfo_Width), info.GetInt32(kFileInfo_Height)};

  const bool still = info.Get8(kFileInfo_IsStill) != 0;
  const std::uint8_t durationMode = info.Get8(kFileInfo_DurationMode);
  // The byte is taken as signed, so 0xFF arrives at the conversion as -1.
  fieldType_ = SDKToJQFieldType(static_cast<std::int8_t>(info.Get8(kFileInfo_FieldType)));
  // A still without a stated field type becomes progressive here, so the unknown-type test for
  // fieldTypeGuessed_ further down no longer catches it.
  if (fieldType_ == yulmediatypes::kFieldType_Unknown && still)
    fieldType_ = yulmediatypes::kFieldType_Progressive;
  pixelAspectRatio_ = setup.pixelAspectRatio;
  stillCount_ = setup.stillCount;
  // Two or more stills count as a movie (0) even when the file says it is a still; a lone still is
  // 1, a nonzero duration mode gives 5, anything else 0. ClampTime, LastFrameBound and
  // WillDeinterlace branch on these values.
  sourceState_ = stillCount_ >= 2 ? 0u : still ? 1u : durationMode != 0 ? 5u : 0u;
  matteColor_ = 0;
  sampleSize_ = info.GetInt32(kFileInfo_TimeBaseSample);
  isRollCrawl_ = info.Get8(kFileInfo_RollCrawl) != 0;
  subtype_ = info.Get32(kFileInfo_Subtype);
  invertAlpha_ = info.Get8(kFileInfo_AlphaInverted) != 0;
  flag25_ = info.Get32(kFileInfo_Flag25) != 0;

  // Types 2, 3 and 4 are all premultiplied and differ in matte colour: zero, 0xFFFFFF, or the one
  // the file states. Types without a case, such as 0 and 5, mean no alpha.
  switch (info.Get8(kFileInfo_AlphaType)) {
    case 1:
      alphaKind_ = yulmediatypes::kAlphaChannel_Straight;
      break;
    case 2:
      alphaKind_ = yulmediatypes::kAlphaChannel_Premultiplied;
      break;
    case 3:
      alphaKind_ = yulmediatypes::kAlphaChannel_Premultiplied;
      matteColor_ = 0xFFFFFF;
      break;
    case 4:
      alphaKind_ = yulmediatypes::kAlphaChannel_Premultiplied;
      // The three bytes are packed with the low one at the bottom: low 0x10, mid 0x20 and high
      // 0x30 give 0x302010.
      matteColor_ = info.Get8(kFileInfo_MatteLow) |
                    (static_cast<std::uint32_t>(info.Get8(kFileInfo_MatteMid)) << 8) |
                    (static_cast<std::uint32_t>(info.Get8(kFileInfo_MatteHigh)) << 16);
      break;
    case 6:
    case 7:
      alphaKind_ = static_cast<yulmediatypes::AlphaChannel>(3);
      break;
    default:
      alphaKind_ = yulmediatypes::kAlphaChannel_None;
  }

  // The length for media that states none: 90 minutes for a legacy importer with audio, 12 hours
  // otherwise. It serves a single still and duration mode 2.
  const TickTime defaultLength = (setup.isLegacy && setup.hasAudio ? 5400 : 43200) * kTicksPerSecond;
  if (stillCount_ >= 2) {
    // The files carry no rate for the sequence, so the interpretation's rate applies and each
    // still lasts one frame: 100 stills make 100 frames.
    frameRate_ = interpretationFrameRate_;
    duration_ = TicksOf(stillCount_, frameRate_.GetTicksPerFrame());
  } else if (sourceState_ != 1) {
    // The time base is rate over sample size: 30000 over 1001 is about 29.97 frames a second. The
    // file's length is in the same units, so 300300 divided by 1001 is 300 frames, and a remainder
    // shorter than a frame is dropped.
    const TDB_TimeRecord timeBase{0, info.GetInt32(kFileInfo_TimeBaseRate), sampleSize_};
    frameRate_ = ConvertTDBToFrameRate(timeBase);
    // The importer refuses a movie whose time base has a zero term before a
    // stream is made; a stream made all the same has no length.
    if (durationMode == 2)
      duration_ = defaultLength;
    else
      duration_ = sampleSize_ > 0
                      ? TicksOf(info.GetInt32(kFileInfo_Length) / sampleSize_, frameRate_.GetTicksPerFrame())
                      : 0;
    const std::int32_t offset = info.GetInt32(kFileInfo_StartOffset);
    if (offset != 0) startTime_ = TicksOf(offset, frameRate_.GetTicksPerFrame());
  } else {
    // A lone still has no frame rate. ClampTime therefore answers 0 for it before it looks at the
    // ticks of a frame.
    frameRate_ = yulmediatypes::kFrameRate_Zero;
    duration_ = defaultLength;
  }

  // Pulldown is accepted just at the NTSC video rate, whatever the file claims, and the cadence is
  // read only then. The frame rate must be final by this point.
  hasPulldown_ = info.Get32(kFileInfo_HasPulldown) != 0 && frameRate_ == yulmediatypes::kFrameRate_VideoNTSC;
  if (hasPulldown_) pulldownCadence_ = SDKToYULPulldownCadence(info.GetInt32(kFileInfo_PulldownCadence));

  isLegacy_ = setup.isLegacy;
  skipUnquiet_ = setup.skipUnquiet;
  supportsAsyncIO_ = info.Get32(kFileInfo_AsyncIO) != 0;
  directSourceVideo_ = info.Get32(kFileInfo_DirectVideo) != 0;
  // Three independent bits say which values the importer guessed: 1 the pixel aspect, 2 the field
  // type, 4 the alpha. A value of 5 marks aspect and alpha.
  const std::uint8_t guesses = info.Get8(kFileInfo_VideoFlags);
  pixelAspectRatioGuessed_ = (guesses & 1) != 0;
  fieldTypeGuessed_ = fieldType_ == yulmediatypes::kFieldType_Unknown || (guesses & 2) != 0;
  alphaGuessed_ = (guesses & 4) != 0;

  // Comes last because it calls the plug-in through instance_ and skips the pixel format question
  // when isLegacy_ is set.
  BuildFormatTables(setup.settings);
}

// Asks the plug-in for its pixel formats, then for the frame sizes it can deliver in each of them.
// Afterwards there is at least one format, and every listed format has at least one size entry.
// The lock is held over both rounds of questions.
void VideoImporterStream::BuildFormatTables(const YW::BinaryData& settings) {
  ImporterInstanceLink& instance = *instance_;
  KWB::CriticalSection::Lock lock(instance.GetLock());
  ImporterModule* module = instance.GetModule();
  if (module == nullptr) throw KWB::NullInterfaceException();
  if (!isLegacy_) {
    pixelFormats_.clear();
    pluginCodes_.clear();
    // The limit ends the questions even when a plug-in keeps answering for every index.
    for (std::int32_t index = 0; index < kMaxListAnswers; ++index) {
      // The format starts out invalid, so a plug-in that returns 0 without writing an answer ends
      // the list instead of adding garbage.
      ImporterPixelFormatRecord record{instance.GetInstanceData(), PQ::kCvPixelFormat_Invalid};
      const std::int32_t result =
          module->CallInstanceSelector(nullptr, kSel(ImportSelector::GetIndPixelFormat), index,
                                       reinterpret_cast<std::intptr_t>(&record), {});
      if (result != 0 || record.pixelFormat == PQ::kCvPixelFormat_Invalid) break;
      const yulmediatypes::PixelFormat format = PQ::SDKToJQPixelFormat(record.pixelFormat);
      pixelFormats_.push_back(format);
      // If two plug-in codes convert to one format, emplace keeps the first, and that is the code
      // PluginCode sends back.
      pluginCodes_.emplace(format, record.pixelFormat);
    }
  }
  // Legacy importers and plug-ins that list nothing are treated as delivering 8-bit BGRA, so the
  // nearest-format search has a candidate to choose.
  if (pixelFormats_.empty()) pixelFormats_.push_back(YW::kPixelFormat_BGRA_4444_8u);

  for (const yulmediatypes::PixelFormat& format : pixelFormats_) {
    // A format the plug-in lists twice has its sizes already.
    if (preferredFrameRects_.count(format) != 0) continue;
    std::vector<JQ::FrameRect> rects;
    for (std::int32_t answers = 0; answers < kMaxListAnswers; ++answers) {
      ImporterFrameSizeRecord record{};
      record.privateData = instance.GetInstanceData();
      record.binaryData = FirstByte(settings);
      record.pixelFormat = PluginCode(format);
      // The index is the number of sizes collected so far, which makes the plug-in's answers
      // consecutive from 0.
      record.index = static_cast<std::int32_t>(rects.size());
      const std::int32_t result =
          module->CallInstanceSelector(nullptr, kSel(ImportSelector::GetPreferredFrameSize),
                                       reinterpret_cast<std::intptr_t>(&record), 0, {});
      // CV_FRAMESIZE_MORE means this size counts and another follows; 0 means it counts and is the
      // last; any other result carries no size. Answers of MORE, MORE, 0 therefore give three
      // sizes.
      if (result != 0 && result != CV_FRAMESIZE_MORE) break;
      rects.push_back({0, 0, record.width, record.height});
      if (result != CV_FRAMESIZE_MORE) break;
    }
    // The empty rectangle stands for no reduced size. It cannot cover a request with a positive
    // width and height, so NegotiateFrameFormat passes over it and keeps the full frame.
    if (rects.empty()) rects.push_back({});
    preferredFrameRects_.emplace(format, std::move(rects));
  }
}

// A format the plug-in listed goes back under the code it used itself. The general conversion
// serves the rest, such as the BGRA fallback, which is never entered in the code table.
std::uint32_t VideoImporterStream::PluginCode(const yulmediatypes::PixelFormat& format) const {
  const auto iter = pluginCodes_.find(format);
  return iter != pluginCodes_.end() ? iter->second : PQ::JQToSDKPixelFormat(format);
}

// The format must be one the stream lists; asking for another is a contract violation, not a count
// of zero.
std::int32_t VideoImporterStream::GetPreferredFrameRectCount(const yulmediatypes::PixelFormat& format) {
  const auto iter = preferredFrameRects_.find(format);
  if (iter == preferredFrameRects_.end())
    yulcore::debug::ThrowOutputContractViolation("iter != mPreferredFrameRects.end()", "VideoImporterStream",
                                                 481);
  return static_cast<std::int32_t>(iter->second.size());
}

JQ::FrameRect VideoImporterStream::GetPreferredFrameRect(const yulmediatypes::PixelFormat& format,
                                                         std::int32_t index) {
  const auto iter = preferredFrameRects_.find(format);
  if (iter == preferredFrameRects_.end())
    yulcore::debug::ThrowOutputContractViolation("iter != mPreferredFrameRects.end()", "VideoImporterStream",
                                                 493);
  // Valid indices run from 0 to one below the count that GetPreferredFrameRectCount gives for the
  // same format.
  if (index < 0 || static_cast<std::size_t>(index) >= iter->second.size())
    yulcore::debug::ThrowOutputContractViolation("inIndex < iter->second.size()", "VideoImporterStream", 494);
  return iter->second[static_cast<std::size_t>(index)];
}

// Appends to the caller's list without clearing it. The test is "not custom" here and "not
// standard" in GetCustomPixelFormats, so a format that neither predicate claims shows up in both
// lists.
void VideoImporterStream::GetStandardPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) {
  for (const auto& format : pixelFormats_)
    if (!PQ::IsCustomJQPixelFormat(format)) formats.push_back(format);
}

void VideoImporterStream::GetCustomPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) {
  for (const auto& format : pixelFormats_)
    if (!PQ::IsStandardJQPixelFormat(format)) formats.push_back(format);
}

// Looks the subtype code up among the file types the module supports. The loops do not stop at a
// match, so the last one wins; without a match the name is empty.
std::u16string VideoImporterStream::GetSubtypeName() {
  ImporterModule* module = instance_->GetModule();
  if (module == nullptr) throw KWB::NullInterfaceException();
  std::vector<FileDesc> types;
  module->GetSupportedFileTypes(&types);
  std::u16string name;
  const auto fileType = static_cast<std::int32_t>(instance_->GetFileType());
  for (const FileDesc& type : types)
    if (type.fileType == fileType)
      for (const auto& [code, text] : type.subTypes)
        if (code == subtype_) name = text;
  return name;
}

bool VideoImporterStream::CanDoContinuousTime() {
  ImporterModule* module = instance_->GetModule();
  if (module == nullptr) throw KWB::NullInterfaceException();
  return module->CanDoContinuousTime();
}

// All conditions must hold: media read from a file, source state 0, no continuous time, and a
// frame of at least 640 by 480. A 720x480 movie can qualify, while a 640x360 one does not.
bool VideoImporterStream::WillDeinterlace() {
  ImporterModule* module = instance_->GetModule();
  if (module == nullptr) throw KWB::NullInterfaceException();
  return !module->NoFile() && sourceState_ == 0 && !module->CanDoContinuousTime() &&
         frameBounds_.right - frameBounds_.left >= 640 && frameBounds_.bottom - frameBounds_.top >= 480;
}

// Rewrites the request in place into a format the stream can deliver. The steps build on one
// another: size, pixel format, aspect correction, quality, and then the choice among the sizes
// listed for the chosen pixel format.
std::int32_t VideoImporterStream::NegotiateFrameFormat(JQ::FrameFormat& format) {
  if (IsZero(format.rect)) {
    format.rect = frameBounds_;
    format.pixelAspectRatio = pixelAspectRatio_;
  }
  // "Any" and formats the plug-in did not list are replaced by the nearest listed one, so the size
  // lookup below is made with a format from the table.
  if (format.pixelFormat == YW::kPixelFormat_Any ||
      std::find(pixelFormats_.begin(), pixelFormats_.end(), format.pixelFormat) == pixelFormats_.end())
    format.pixelFormat = yulmediatypes::SelectNearestPixelFormat(
        pixelFormats_, format.pixelFormat, {YW::kPixelFormat_Invalid}, format.renderQuality, false);
  // Kept aside because the field is overwritten with the stream's own aspect below. The checks
  // that follow leave the width alone for unspecified aspects and keep zero out of the divisions.
  const yulmediatypes::PixelAspectRatio asked = format.pixelAspectRatio;
  if (asked != pixelAspectRatio_ && asked != yulmediatypes::kPixelAspectRatio_Any &&
      asked != yulmediatypes::kPixelAspectRatio_Unknown && asked.denominator > 0 &&
      pixelAspectRatio_.numerator > 0 && pixelAspectRatio_.denominator > 0) {
    // Converts the width to the stream's own pixels, leaving the height as it is. Asked with
    // square pixels for a stream of 10:11, the ratio is 1.1, so a width of 640 becomes 704; adding
    // 0.5 rounds to the nearest pixel.
    const double ratio = (static_cast<double>(asked.numerator) / asked.denominator) /
                         (static_cast<double>(pixelAspectRatio_.numerator) / pixelAspectRatio_.denominator);
    const std::int32_t width = format.rect.right - format.rect.left;
    format.rect.right = format.rect.left + static_cast<std::int32_t>(ratio * width + 0.5);
  }
  format.pixelAspectRatio = pixelAspectRatio_;
  format.fieldType = fieldType_;
  format.renderQuality =
      format.renderQuality < 3 ? yulmediatypes::kRenderQuality_Reduced : yulmediatypes::kRenderQuality_Full;

  const auto iter = preferredFrameRects_.find(format.pixelFormat);
  // The full frame is taken when it was asked for, when full quality is wanted from anything but
  // R3D, or when there are no sizes to choose from. R3D goes through the size search at full
  // quality too.
  if (format.rect == frameBounds_ || (format.renderQuality > 2 && !isR3D_) ||
      iter == preferredFrameRects_.end() || iter->second.empty()) {
    format.rect = frameBounds_;
  } else {
    // Looks for a smaller size that still covers the request, starting from the full frame. For a
    // 1920x1080 stream asked for 900x500, a listed 960x540 is chosen and 480x270 is passed over as
    // too small; if nothing fits, the full frame stays.
    JQ::FrameRect best = frameBounds_;
    const std::int32_t wantWidth = format.rect.right - format.rect.left;
    const std::int32_t wantHeight = format.rect.bottom - format.rect.top;
    for (const JQ::FrameRect& rect : iter->second) {
      const std::int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
      const bool smaller = width < best.right - best.left || height < best.bottom - best.top;
      if (smaller && width >= wantWidth && height >= wantHeight) best = rect;
    }
    format.rect = best;
  }
  // Matches the quality StoreInCache files a frame under: full for the whole frame and for R3D,
  // reduced for smaller sizes. The two rules must change together, or lookups will stop agreeing
  // with what was stored.
  if (format.rect == frameBounds_ || isR3D_) format.renderQuality = yulmediatypes::kRenderQuality_Full;
  return kResultNothingDone;
}

// Holds a time at the start of the last frame: in a stream of 300 frames, a request at frame 400
// yields the start of frame 299. Earlier times come back unrounded, and there is no lower bound,
// so a negative time passes through.
TickTime VideoImporterStream::ClampTime(TickTime time) const {
  if (sourceState_ == 1 && stillCount_ <= 1) return 0;
  if (frameRate_.GetTicksPerFrame() <= 0) return time;
  // A movie shorter than one frame still has frame 0.
  const std::int64_t lastFrame =
      std::max<std::int64_t>(yulmediatypes::ToFrame64(duration_, frameRate_) - 1, 0);
  return std::min(time, lastFrame * frameRate_.GetTicksPerFrame());
}

yulcore::utility::Guid VideoImporterStream::GetFrameIdentifier(TickTime time, const JQ::FrameFormat& format,
                                                               const YW::BinaryData& settings) {
  // Clamped like a fetch, so times past the end share the identifier of the last frame.
  const std::int32_t frame = yulmediatypes::ToFrame32(ClampTime(time), frameRate_);
  return VideoSourceFrameCache::GetIdentifierForFrame(static_cast<std::uint32_t>(frame), format, settings,
                                                      identity_);
}

// The highest frame number a plug-in may be asked for: 299 for 300 frames, 0 for a movie shorter
// than a frame. A single still sets no practical limit.
std::int32_t VideoImporterStream::LastFrameBound() const {
  if (sourceState_ == 1) return 0x7FFFFFFF;
  return std::max(yulmediatypes::ToFrame32(duration_, frameRate_) - 1, 0);
}

// Converts a time to the plug-in's time base units: frame 10 with a sample size of 1001 is 10010.
// The product is formed unsigned because signed overflow would be undefined for large frame
// numbers.
std::int32_t VideoImporterStream::RecordTime(TickTime time) const {
  const std::int32_t frame = std::min(yulmediatypes::ToFrame32(time, frameRate_), LastFrameBound());
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(frame) *
                                   static_cast<std::uint32_t>(sampleSize_));
}

std::int32_t VideoImporterStream::GetFrame(TickTime time, const YW::BinaryData& settings, TickTime rangeStart,
                                           TickTime rangeEnd, const YW::VideoFrameRef& destination,
                                           yulmediatypes::RenderQuality quality, std::int32_t field,
                                           bool deinterlace, bool opaqueAlpha, bool invertAlpha,
                                           bool removePulldown, double speed) {
  // The two nulls mark a plain request. GetFrameEx passes both arrays, and FetchFrame tells the
  // two kinds apart by the first pointer.
  return FetchRequested({time, settings, rangeStart, rangeEnd, destination, quality, field, deinterlace,
                         opaqueAlpha, invertAlpha, removePulldown, speed, nullptr, nullptr});
}

std::int32_t VideoImporterStream::GetFrameEx(
    TickTime time, const YW::BinaryData& settings, TickTime rangeStart, TickTime rangeEnd,
    const YW::VideoFrameRef& destination, yulmediatypes::RenderQuality quality, std::int32_t field,
    bool deinterlace, bool opaqueAlpha, bool invertAlpha, bool removePulldown, double speed,
    const std::array<std::int32_t, 9>& extra, const std::array<std::int32_t, 4>& extraWords) {
  return FetchRequested({time, settings, rangeStart, rangeEnd, destination, quality, field, deinterlace,
                         opaqueAlpha, invertAlpha, removePulldown, speed, &extra, &extraWords});
}

// Fills the caller's frame. Preconditions are a time not below zero and a frame that is present,
// both enforced by throwing; the failures after that come back as result codes. The record
// describes the destination as it is, not the negotiated format.
std::int32_t VideoImporterStream::FetchFrame(TickTime time, const YW::BinaryData& settings,
                                             TickTime rangeStart, TickTime rangeEnd,
                                             const YW::VideoFrameRef& destination,
                                             yulmediatypes::RenderQuality quality, std::int32_t field,
                                             const std::array<std::int32_t, 9>* extra,
                                             const std::array<std::int32_t, 4>* extraWords) {
  ImporterInstanceLink& instance = *instance_;
  // Held over the whole fetch. FetchDirectSourceVideo, reached through GetCachedFrame, takes the
  // same lock on the same thread, so it has to remain one that a thread can enter again.
  KWB::CriticalSection::Lock lock(instance.GetLock());
  if (time < yulmediatypes::kTime_Zero)
    yulcore::debug::ThrowInputContractViolation("inTime >= yulmediatypes::kTime_Zero", "VideoImporterStream",
                                                863);
  if (!destination) throw KWB::NullInterfaceException();

  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(destination.Get(), YW::kIID_IVideoFrameLayout);
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(destination.Get(), YW::kIID_IVideoFrameBuffer);
  // One of the two interfaces is enough. Without a layout, 4 bytes per pixel and rows with no
  // padding are assumed; without a buffer the record's pixel pointer stays null.
  if (!layout && !buffer) return kResultNoInterface;

  const YW::Rect bounds = destination->GetBounds();
  ImporterGetFrameRecord record{};
  if (quality < 3) record.flags |= 8;
  record.width = record.width2 = bounds.Width();
  record.height = record.height2 = bounds.Height();
  record.left = record.left2 = bounds.left;
  record.top = record.top2 = bounds.top;
  // Rebuilds the rate term of the time base from the frame rate: 25 frames a second with a sample
  // size of 100 gives 2500.
  record.timeBaseRate = static_cast<std::int32_t>(
      frameRate_.GetFramesPerSecond() * static_cast<double>(static_cast<std::uint32_t>(sampleSize_)));
  record.sampleSize = sampleSize_;
  // The first pointer decides for both, so extraWords must be given whenever extra is.
  if (extra != nullptr) {
    record.isFrameEx = 1;
    std::copy(extra->begin(), extra->end(), record.extra);
    std::copy(extraWords->begin(), extraWords->end(), record.extraWords);
  }
  // The range and the time are converted alike, so each is held at the last frame and expressed in
  // time base units.
  record.rangeStart = RecordTime(rangeStart);
  record.rangeEnd = RecordTime(rangeEnd);
  record.time = RecordTime(time);
  const std::int32_t bytesPerPixel = layout ? layout->GetBytesPerPixel() : 4;
  const std::int32_t rowBytes = layout ? layout->GetRowBytes() : bounds.Width() * 4;
  record.rawValue = layout ? layout->GetRowBytes() : 0;
  record.rowBytes = rowBytes;
  // Points at the top left pixel of the frame's bounds, not at the start of the buffer: with top
  // 2, left 3, rows of 400 bytes and 4 bytes per pixel, that is 812 bytes in.
  if (buffer)
    record.pixels = buffer->GetPixels() + static_cast<std::ptrdiff_t>(bounds.top) * rowBytes +
                    static_cast<std::ptrdiff_t>(bounds.left) * bytesPerPixel;
  record.bufferSize = bounds.Height() * rowBytes;
  // The chroma planes of a planar frame lie behind its luma: the plug-in may
  // fill every plane, so the size runs to the buffer's end.
  if (layout && buffer && layout->GetPlaneCount() > 1)
    record.bufferSize = static_cast<std::int32_t>(
        std::min<std::int64_t>(buffer->GetBufferSize() - (record.pixels - buffer->GetPixels()), 0x7FFFFFFF));
  record.pixelFormat = PQ::JQToSDKPixelFormat(destination->GetPixelFormat());
  // Just the values 1 and 2 name a field; everything else is passed as 0.
  record.field = field == 1 || field == 2 ? field : 0;
  record.binaryData = FirstByte(settings);
  std::fill(std::begin(record.minusOne), std::end(record.minusOne), -1);

  // The scope lasts to the end of the function, so it covers both the cache road and the plug-in's
  // own drawing.
  UnquietScope unquiet(instance);
  if (unquiet.Result() < 0) return unquiet.Result();
  // A quiet file is opened again by the unquiet period, with private data
  // of the new opening: read only now.
  record.privateData = instance.GetInstanceData();

  // A separate format for the cache lookup. Negotiation may change its size or pixel format, while
  // the record keeps the caller's, since the plug-in draws straight into the caller's frame.
  JQ::FrameFormat format;
  format.pixelFormat = destination->GetPixelFormat();
  format.rect = {0, 0, record.width, record.height};
  format.pixelAspectRatio = pixelAspectRatio_;
  format.fieldType = destination->GetFieldType();
  format.renderQuality = quality;
  NegotiateFrameFormat(format);
  // A frame from the cache or the plug-in's own frame (the direct road) is
  // copied into the caller's, converted where its format or size differs;
  // else the plug-in draws into the caller's frame (selector 5).
  YW::VideoFrameRef cached;
  std::int32_t result;
  // A failure here is no error for the caller: it means that no ready frame was to be had, and the
  // plug-in is asked to draw instead.
  if (GetCachedFrame(time, format, settings, cached) >= 0 && cached) {
    result = PQ::VideoFrameManipulators::CopyFrame(*cached, *destination, quality) == 0 ? 0 : kResultGeneric;
    // The cached frame's alpha is read as the clip's already.
    if (result >= 0 && destination->HasAlpha())
      destination->SetAlphaChannel(cached->HasAlpha() ? cached->GetAlphaChannel() : alphaKind_);
  } else {
    result = instance.CallSelector(kSel(ImportSelector::GetFrame), reinterpret_cast<std::intptr_t>(&record));
    // What the plug-in drew carries the alpha kind its frame was created with, so it is set to the
    // clip's where the two differ.
    if (result >= 0 && AlphaKindDiffers(*destination)) SetAlphaKindOf(*destination);
  }
  // Both roads end here, so a successful fetch reports the stream's field order whichever way the
  // pixels came.
  if (result >= 0) destination->SetFieldType(fieldType_);
  return result;
}

// Finds or produces a whole frame without drawing into a caller's buffer. On success the frame is
// set; a caller that wants the direct road tried must pass an empty one.
std::int32_t VideoImporterStream::GetCachedFrame(TickTime time, const JQ::FrameFormat& format,
                                                 const YW::BinaryData& settings, YW::VideoFrameRef& frame) {
  // Clamped before the frame number is taken, so the lookup, the plug-in request and the later
  // store all speak of the same frame.
  const TickTime clamped = ClampTime(time);
  const std::int32_t number = yulmediatypes::ToFrame32(clamped, frameRate_);
  YW::VideoFrameRef hit =
      frameCache_->FindFrame(static_cast<std::uint32_t>(number), format, settings, identity_);
  if (hit) {
    if (hit->GetFieldType() != fieldType_) {
      // The frame found may be in use elsewhere through the cache, so a writeable one is obtained
      // before its field type is changed.
      hit = PQ::MakeWriteableVideoFrame(hit, format.renderQuality);
      hit->SetFieldType(fieldType_);
    }
    frame = hit;
    return kResultNothingDone;
  }
  // Stills after the first have a road of their own. A time within frame 0 fails this test and
  // goes on to the roads below.
  if (stillCount_ > 1 && clamped >= frameRate_.GetTicksPerFrame())
    return FetchCachedStillSequenceFrame(clamped, format, settings, frame);
  if (supportsAsyncIO_) {
    const std::int32_t fetched = FetchAsyncIO(clamped, format, settings, frame);
    if (fetched >= 0) return fetched;
    // The asynchronous importer answers only from frames read ahead: a
    // frame nobody asked for ahead still comes through the direct road.
    if (!directSourceVideo_ || frame) return fetched;
  }
  if (directSourceVideo_ && !frame) return FetchDirectSourceVideo(clamped, number, format, settings, frame);
  // Reached when no road applies; FetchFrame takes this failure as the cue for the plug-in to draw
  // the frame.
  return kResultUnsupported;
}

// Code 0 leaves the pixel format to the plug-in. With anyForInvalid, a format that has no plug-in
// code is also sent as 0; FetchAsyncIO passes false and sends the invalid code as it is.
ImporterFrameFormat VideoImporterStream::PluginFrameFormat(const JQ::FrameFormat& format,
                                                           bool anyForInvalid) const {
  std::uint32_t code = format.pixelFormat == YW::kPixelFormat_Any ? 0 : PluginCode(format.pixelFormat);
  if (anyForInvalid && code == PQ::kCvPixelFormat_Invalid) code = 0;
  return {format.rect.right - format.rect.left, format.rect.bottom - format.rect.top, code};
}

// Asks the asynchronous importer with call kind 3. The caller passes a time that is already
// clamped, and its frame is replaced only on success.
std::int32_t VideoImporterStream::FetchAsyncIO(TickTime time, const JQ::FrameFormat& format,
                                               const YW::BinaryData& settings, YW::VideoFrameRef& frame) {
  if (!supportsAsyncIO_)
    yulcore::debug::ThrowInputContractViolation("SupportsAsyncIO()", "VideoImporterStream", 1590);
  const ImporterFrameFormat wanted = PluginFrameFormat(format, false);
  CvCPixOpaque** made = nullptr;
  ImporterSourceVideoRecord record{};
  record.inFrameTime = time;
  record.inFrameFormats = &wanted;
  record.inNumFrameFormats = 1;
  record.outFrame = &made;
  const std::int32_t result = instance_->CallAsyncModule(3, &record, settings.Bytes());
  // Runs before the result is tested, so that a handle the plug-in left behind on failure is
  // disposed of as well. A success without a frame is turned into a failure below.
  YW::VideoFrameRef delivered = TakePluginFrame(made, result, format.renderQuality);
  if (result < 0) return result;
  if (!delivered) return kResultGeneric;
  frame = delivered;
  return result;
}

// Takes ownership of the handle the plug-in made and turns it into a finished delivery. An empty
// return covers a failed call, a missing handle and a failed conversion alike.
YW::VideoFrameRef VideoImporterStream::TakePluginFrame(CvCPixOpaque** made, std::int32_t result,
                                                       yulmediatypes::RenderQuality quality) {
  auto* pix = reinterpret_cast<CPixHand>(made);
  YW::VideoFrameRef delivered = result >= 0 ? PQ::GetVideoFrameFromCPix(pix) : YW::VideoFrameRef();
  // Disposed of once the frame has been obtained from it, whatever the result was; the conversion
  // above needs the handle alive.
  if (pix != nullptr) cpixDispose(pix);
  if (!delivered) return {};
  // A frame the stream cached was finished there, its alpha read as the
  // clip's; a frame the plug-in made is read so now.
  if (!delivered->IsFinished()) {
    delivered = UpdateAlphaBounds(ApplyAlphaKind(delivered));
    if (!delivered) return {};
  }
  // The stream's field order and aspect stand for every frame it delivers.
  if (delivered->GetFieldType() != fieldType_ || delivered->GetPixelAspectRatio() != pixelAspectRatio_) {
    // A writeable frame is needed before the field order and aspect are stamped, since the
    // delivered one may also be held by the cache.
    delivered = PQ::MakeWriteableVideoFrame(delivered, quality);
    if (!delivered) return {};
    delivered->SetFieldType(fieldType_);
    delivered->SetPixelAspectRatio(pixelAspectRatio_);
  }
  return delivered;
}

std::int32_t VideoImporterStream::FetchDirectSourceVideo(TickTime time, std::int32_t number,
                                                         const JQ::FrameFormat& format,
                                                         const YW::BinaryData& settings,
                                                         YW::VideoFrameRef& frame) {
  ImporterInstanceLink& instance = *instance_;
  KWB::CriticalSection::Lock lock(instance.GetLock());
  // Opened before the record is filled, because the instance data read into it may change when the
  // unquiet period opens the file again.
  UnquietScope unquiet(instance);
  if (unquiet.Result() < 0) return unquiet.Result();
  const ImporterFrameFormat wanted = PluginFrameFormat(format, true);
  CvCPixOpaque** made = nullptr;
  ImporterSourceVideoRecord record{};
  record.privatedata = instance.GetInstanceData();
  // The clamped time goes to the plug-in in ticks, unlike the time base units that FetchFrame
  // sends with its own selector.
  record.inFrameTime = time;
  record.inFrameFormats = &wanted;
  record.inNumFrameFormats = 1;
  record.outFrame = &made;
  record.binaryData = FirstByte(settings);
  record.binaryDataSize = static_cast<std::int32_t>(settings.Size());
  const std::int32_t result =
      instance.CallSelector(kSel(ImportSelector::GetSourceVideo), reinterpret_cast<std::intptr_t>(&record));
  YW::VideoFrameRef delivered = TakePluginFrame(made, result, format.renderQuality);
  if (result < 0) return result;
  if (!delivered) return kResultGeneric;
  // Kept in the shared frame cache: the next request for it decodes nothing.
  StoreInCache(delivered, static_cast<std::uint32_t>(number), settings);
  // The result of the store is not looked at, so the frame is delivered even when caching it
  // failed.
  frame = delivered;
  return kResultNothingDone;
}

std::int32_t VideoImporterStream::AddFrameToCache(const YW::VideoFrameRef& frame, std::uint32_t frameNumber,
                                                  const YW::BinaryData& settings) {
  // A frame the plug-in read ahead: its alpha is read as the clip's here,
  // once, before anybody takes it from the cache.
  const YW::VideoFrameRef applied = frame && !frame->IsFinished() ? ApplyAlphaKind(frame) : frame;
  // Catches both a null frame from the caller and a frame whose alpha could not be applied.
  if (!applied) return kResultGeneric;
  return StoreInCache(applied, frameNumber, settings);
}

// Expects a frame that is not null; AddFrameToCache and FetchDirectSourceVideo both test for that
// first. The caller's reference is left as it is, since replacements go into a local.
std::int32_t VideoImporterStream::StoreInCache(const YW::VideoFrameRef& frame, std::uint32_t frameNumber,
                                               const YW::BinaryData& settings) {
  YW::VideoFrameRef stored = frame;
  if (stored->GetPixelAspectRatio() != pixelAspectRatio_ || stored->GetFieldType() != fieldType_)
    stored = PQ::MakeWriteableVideoFrame(stored, yulmediatypes::kRenderQuality_Full);
  if (!stored) return kResultGeneric;
  if (!stored->IsFinished()) {
    stored = UpdateAlphaBounds(stored);
    if (!stored) return kResultGeneric;
    stored->SetPixelAspectRatio(pixelAspectRatio_);
    stored->SetFieldType(fieldType_);
    // The mark tells AddFrameToCache and TakePluginFrame that the alpha has been dealt with, so it
    // is not applied a second time when the frame comes back.
    stored->SetFinished(true);
  }
  const YW::Rect bounds = stored->GetBounds();
  // The size decides the quality the frame is filed under, not what was asked for: 960x540 from a
  // 1920x1080 stream is stored as reduced. R3D frames count as full at every size.
  const bool full =
      (JQ::FrameRect{bounds.left, bounds.top, bounds.right, bounds.bottom} == frameBounds_) || isR3D_;
  frameCache_->CacheFrame(frameNumber, stored, settings,
                          full ? yulmediatypes::kRenderQuality_Full : yulmediatypes::kRenderQuality_Reduced,
                          identity_);
  return kResultNothingDone;
}

// A plain lookup that starts no decoding. The frame number is used as given, without clamping to
// the length, and a miss leaves the caller's frame untouched.
std::int32_t VideoImporterStream::GetFrameFromCache(YW::VideoFrameRef& frame, std::uint32_t frameNumber,
                                                    const JQ::FrameFormat& format,
                                                    const YW::BinaryData& settings) {
  YW::VideoFrameRef hit = frameCache_->FindFrame(frameNumber, format, settings, identity_);
  if (!hit) return kResultNotCached;
  frame = hit;
  return kResultNothingDone;
}

// Both roll and crawl calls answer with a failure and leave their outputs untouched, although
// QueryInterface hands out the interface.
std::int32_t VideoImporterStream::GetRollCrawlInfo(const YW::BinaryData&, std::uint32_t*,
                                                   std::array<std::int32_t, 5>*) {
  return kResultGeneric;
}

std::int32_t VideoImporterStream::RenderRollCrawlFrame(const YW::BinaryData&, const YW::VideoFrameRef&,
                                                       std::int32_t) {
  return kResultGeneric;
}

// Shared by request (kind 0) and cancel (kind 1), so both describe a frame with the same clamped
// time, size and code. The wanted format is a local, so its address is valid for the length of the
// call and no longer.
std::int32_t VideoImporterStream::CallAsyncRequest(std::int32_t kind, TickTime time,
                                                   const JQ::FrameFormat& format) {
  const ImporterFrameFormat wanted = PluginFrameFormat(format, true);
  ImporterAsyncRequestRecord record{};
  record.request.inFrameTime = ClampTime(time);
  record.request.inFrameFormats = &wanted;
  record.request.inNumFrameFormats = 1;
  // The request carries no settings: what the plug-in reads ahead it puts
  // into the frame cache under the file's own frame.
  return instance_->CallAsyncModule(kind, &record, {});
}

// The module's result goes back to the caller unchanged. The stream must support asynchronous
// reading, and asking without that is a contract violation.
std::int32_t VideoImporterStream::RequestFrameAsync(TickTime time, const JQ::FrameFormat& format, void*) {
  if (!supportsAsyncIO_)
    yulcore::debug::ThrowInputContractViolation("SupportsAsyncIO()", "VideoImporterStream", 1506);
  return CallAsyncRequest(0, time, format);
}

// Withdrawn at the time it was asked for: a time past the end names the last
// frame, as its request did.
void VideoImporterStream::CancelFrameRequest(TickTime time, const JQ::FrameFormat& format, void*) {
  if (!supportsAsyncIO_)
    yulcore::debug::ThrowInputContractViolation("SupportsAsyncIO()", "VideoImporterStream", 1542);
  // The method returns nothing, so the module's answer to the cancellation is dropped.
  CallAsyncRequest(1, time, format);
}

}  // namespace QV
