/*
 * Answers a host's import selectors for MPEG-family clips by driving one decoder instance, which
 * OpenFile creates or resumes and CloseFile frees. OpenFile has to come first, then GetInfo, which
 * settles the pixel format, ticks per frame, pixel aspect and audio layout; ImportAudio and
 * GetSourceVideo refuse until it has run. A frame request becomes a frame number, is looked up in
 * the host's picture cache, and on a miss is decoded into a new host picture that is cached if the
 * decode worked. Sound goes through audio_, which calls back into the decoder to seek and read.
 * Pictures are packed UYVY or, for AVC of 720 or 1080 rows, planar.
 */
#include "mpegreader.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include "AvchdShots.h"
#include "DecoderBinding.h"
#include "MpegReaderFormats.h"
#include "Pictline/PixelFormatMaps.h"
#include "QuickTimeCheck.h"
#include "Stillmill/ImageRenderer.h"
#include "Stillmill/PlanarCopy.h"
#include "Stillmill/PrintNum.h"
#include "StreamTables.h"
#include "XdcamTakes.h"
#include "yulcore/DebugDatabase.h"
#include "yulcore/Trace.h"
#include "yulmediatypes/TickTime.h"

using namespace ImporterFrame;

namespace mpegreader {

namespace {

// The first letter sits in the lowest byte: 0x75 is 'u'. The subtype codes in GetInfo run the
// other way, with the first letter in the highest byte.
constexpr std::uint32_t kUyvy = 0x79767975;  // "uyvy"
constexpr std::uint32_t kUyv7 = 0x37767975;  // "uyv7"
constexpr std::uint32_t kYvi7 = 0x37697679;  // "yvi7"
// These numbers go back to the host as they are, so they can't be renumbered freely. The last two
// are answers, not failures: GetInfo uses them to hand out a clip's channels one stream at a time.
constexpr std::int32_t kOpenFailed = 30;
constexpr std::int32_t kBadFile = 31;
constexpr std::int32_t kBadStream = 29;
constexpr std::int32_t kNoStreams = 6;
constexpr std::int32_t kMoreStreams = 18;
constexpr std::int32_t kLastStream = 19;

// The record is a plain byte block, so memcpy avoids any demand on alignment. The number of bytes
// written is the size of T, which is why callers name the type explicitly: a wrong one would
// overwrite the neighbouring field.
template <class T>
void PutAt(unsigned char* bytes, std::size_t offset, T value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}
template <class T>
T GetAt(const unsigned char* bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// Gives null when a link in the chain to the host's basic suite is absent or the host refuses the
// name or version. The cast is unchecked, so Table must be the struct that belongs to that name
// and version.
template <class Table>
const Table* Acquire(const ImporterStdParms* stdParms, const char* name, std::int32_t version) {
  if (stdParms == nullptr || stdParms->piSuites == nullptr || stdParms->piSuites->utilFuncs == nullptr ||
      stdParms->piSuites->utilFuncs->getSPBasicSuite == nullptr)
    return nullptr;
  const CvBasicSuite* basic = stdParms->piSuites->utilFuncs->getSPBasicSuite();
  const void* suite = nullptr;
  if (basic == nullptr || basic->AcquireSuite == nullptr || basic->AcquireSuite(name, version, &suite) != 0)
    return nullptr;
  return static_cast<const Table*>(suite);
}

// Includes the dot and lowers ASCII letters alone: "/card/CLIP.MOV" gives ".mov". A dot before the
// last slash belongs to a folder, so "/a.b/clip" gives an empty string.
std::u16string LowerExtension(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  const std::size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  std::u16string e = path.substr(dot);
  for (char16_t& c : e)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return e;
}

// The UNC form is tested first because the shorter prefix matches it too. "\\?\UNC\server\share"
// becomes "\\server\share", and "\\?\C:\a.mov" becomes "C:\a.mov".
std::u16string StripLongPathPrefix(const std::u16string& path) {
  if (path.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + path.substr(8);
  if (path.rfind(u"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// Whether frame requests are traced, asked again only when the trace's
// settings changed; any host thread may ask.
bool TraceFramesOn() {
  // Count and answer share one atomic, so a thread can't pair a new count with an old answer.
  // Change count 5 with tracing on is stored as 11. All bits set means not asked yet; a 32-bit
  // count shifted by one can't reach that value.
  static std::atomic<std::uint64_t> answer{~0ull};  // change count << 1 | on
  const std::uint32_t change = yulcore::debug::TraceChangeCount();
  std::uint64_t seen = answer.load(std::memory_order_relaxed);
  if (seen == ~0ull || (seen >> 1) != change) {
    seen = std::uint64_t{change} << 1 | (yulcore::debug::TraceEnabled("mpegreader", 7, false) ? 1u : 0u);
    answer.store(seen, std::memory_order_relaxed);
  }
  return (seen & 1) != 0;
}

// The debug switch that stamps each frame with its number, read once after
// every open.
std::atomic<bool> stampRead{false};
std::atomic<bool> stampOn{false};

bool StampWithFrameNumber() {
  if (!stampRead.load()) {
    // The value is stored before the flag, so a thread that sees stampRead set also sees the
    // answer belonging to it. OpenFile clears the flag for the whole process, not for one clip.
    stampOn = yulcore::debug::DebugDatabase::GetBool("MPEGStampWithFrameNumber", false);
    stampRead = true;
  }
  return stampOn.load();
}

}  // namespace

mpegreader::mpegreader() = default;

mpegreader::~mpegreader() {
  // Covers an instance destroyed without CloseFile. CloseFile nulls decoder_ after freeing it, so
  // the two don't free the same decoder twice.
  if (decoder_ != nullptr) mc_mfimport::mfimport_Free(decoder_);
}

// Built once, on first use, and shared by all instances. The offsetof arguments must name the
// record type that the selector really passes, since that is where the instance pointer is looked
// for.
const ImportSelectorTable<mpegreader>& mpegreader::SelectorTable() {
  static const ImportSelectorTable<mpegreader> table = [] {
    ImportSelectorTable<mpegreader> t{};
    // Indexes by the selector's numeric value. Selectors not assigned below keep the
    // value-initialised entry.
    const auto at = [&t](ImportSelector s) -> ImportSelectorEntry<mpegreader>& {
      return t[static_cast<std::size_t>(s)];
    };
    at(ImportSelector::Init) = {ImportRoute::Static, 0, &MpegReaderFormats::Init};
    at(ImportSelector::Shutdown) = {ImportRoute::Static, 0, &MpegReaderFormats::Shutdown};
    at(ImportSelector::GetIndFormat) = {ImportRoute::Static, 0, &MpegReaderFormats::GetIndFormat};
    at(ImportSelector::GetSubTypeNames) = {ImportRoute::Static, 0, &MpegReaderFormats::GetSubTypeNames};
    at(ImportSelector::QuerySupportsVersion7) = {ImportRoute::Answer, kImporterSupportsVersion7};
    at(ImportSelector::QuerySupportsVersion8) = {ImportRoute::Answer, kImporterSupportsVersion8};
    at(ImportSelector::QuietFile) = {ImportRoute::InstanceOrNone, 0, nullptr, &mpegreader::QuietFile,
                                     &Param2Itself};
    at(ImportSelector::CloseFile) = {ImportRoute::Close, 0, nullptr, &mpegreader::CloseFile};
    at(ImportSelector::ImportAudio) = {ImportRoute::InstanceOrNone, 0, nullptr, &mpegreader::ImportAudio,
                                       &PointerInParam2<offsetof(ImporterAudioRecord, privateData)>};
    at(ImportSelector::GetIndPixelFormat) = {ImportRoute::InstanceOrNone, 0, nullptr,
                                             &mpegreader::GetIndPixelFormat, &PointerInParam2<0>};
    at(ImportSelector::GetPreferredFrameSize) = {ImportRoute::InstanceOrNone, 0, nullptr,
                                                 &mpegreader::GetPreferredFrameSize, &PointerInParam1<0>};
    at(ImportSelector::GetSourceVideo) = {ImportRoute::InstanceOrNone, 0, nullptr,
                                          &mpegreader::GetSourceVideo,
                                          &PointerInParam2<offsetof(ImporterSourceVideoRecord, privatedata)>};
    at(ImportSelector::CopyFile) = {ImportRoute::InstanceOrNone, 0, nullptr, &mpegreader::CopyFile,
                                    &PointerInParam1<offsetof(ImporterCopyRecord, privatedata)>};
    // GetInfo and OpenFile fill the last place of the entry, a slot, and leave the pointer locator
    // before it null, unlike the instance routes above.
    at(ImportSelector::GetInfo) = {
        ImportRoute::InfoOnDemand, 0,       nullptr,
        &mpegreader::GetInfo,      nullptr, &SlotInParam2<offsetof(ImporterFileInfoRecord, privatedata)>};
    at(ImportSelector::OpenFile) = {
        ImportRoute::OpenOnDemand, 0,       nullptr,
        &mpegreader::OpenFile,     nullptr, &SlotInParam2<offsetof(ImporterOpenRecord, privatedata)>};
    return t;
  }();
  return table;
}

// Opens the clip, or resumes the decoder that an earlier QuietFile left in place. The int32 behind
// param1, if given, becomes 1 once the file is known to exist and -1 if the decoder can't be
// created or can't open it. Shot list trouble answers 2.
std::int32_t mpegreader::OpenFile(std::intptr_t param1, std::intptr_t param2) {
  auto* open = reinterpret_cast<ImporterOpenRecord*>(param2);
  if (open == nullptr || open->fileinfo.filepath == nullptr) return kBadFile;
  const ImporterStdParms* stdParms = StandardParameters();
  // Fetched again on each open, a resumed one included. A suite the host lacks stays null; the
  // methods that depend on one test for that or fall back.
  timeSuite_ = Acquire<CvTimeSuite>(stdParms, kCvTimeSuite, kCvTimeSuiteVersion);
  cacheSuite_ = Acquire<CvCPixCacheSuite2>(stdParms, kCvCPixCacheSuite, 3);
  creatorSuite_ = Acquire<CvCPixCreator2Suite>(stdParms, kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion);
  pixSuite_ = Acquire<CvCPixSuite>(stdParms, kCvCPixSuite, kCvCPixSuiteVersion);
  acceleratorSuite_ =
      Acquire<MediaAcceleratorSuite>(stdParms, kMediaAcceleratorSuiteName, kMediaAcceleratorSuiteVersion);
  memorySuite_ = Acquire<CvMemoryManagerSuite>(stdParms, kCvMemoryManagerSuite, kCvMemoryManagerSuiteVersion);
  auto* state = reinterpret_cast<std::int32_t*>(param1);

  std::u16string path = open->fileinfo.filepath;
  // A QuickTime movie is taken only when its tracks are simple enough.
  const bool movie = LowerExtension(path) == u".mov";
  // Frames per thousand seconds, so 25 fps is 25000. It is compared with the decoder's own rate
  // after the open.
  std::uint32_t movieRate1000 = 0;
  if (movie) {
    bool valid = false;
    std::int32_t height = -1;
    if (CheckQuickTimeMovie(acceleratorSuite_, StripLongPathPrefix(path), &valid, &height, &movieRate1000) !=
            0 ||
        !valid)
      return kBadFile;
    // May be zero or negative, in which case the decoder's coded height takes its place further
    // down.
    outputHeight_ = height;
  }
  // The size, read without asking for write access whatever the record's
  // reopen flag says (a write-protected card opens as well).
  struct stat info {};
  const std::string path8 = ToUtf8(StripLongPathPrefix(path));
  if (::stat(path8.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return kBadFile;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (state != nullptr) *state = 1;
  if (decoder_ != nullptr) {
    // A resumed decoder keeps its file, shot list and output height; the set-up in the other
    // branch is not repeated.
    mc_mfimport::mfimport_Resume(decoder_);
  } else {
    decoder_ = mc_mfimport::mfimport_Create(&GetDecoderFunction, nullptr);
    if (decoder_ == nullptr) {
      if (state != nullptr) *state = -1;
      return kBadFile;
    }
    decoder_->setting10 = decoder_->settingBC = decoder_->settingD0 = decoder_->settingD04 = 1;
    // Set only for the length of a decode call in DecodeFrame.
    decoder_->outputFrame = nullptr;
    decoder_->moreFileCallbacks = nullptr;
    // The decoder does its file work through these callbacks, with the host's open value as their
    // instance, so they must be in place before mfimport_OpenFile.
    decoder_->openFileA = &DecoderOpenFileA;
    decoder_->openFileW = &DecoderOpenFileW;
    decoder_->seekFile = &DecoderSeek;
    decoder_->readFile = &DecoderRead;
    decoder_->closeFile = &DecoderClose;
    // The size travels as two 32-bit halves: 5 GiB, 0x140000000, gives low 0x40000000 and high 1.
    decoder_->fileSizeLow = static_cast<std::uint32_t>(size);
    decoder_->fileSizeHigh = static_cast<std::uint32_t>(size >> 32);
    decoder_->callbackInstance = open->openValue;
    // A shot the camera spread over several files (AVCHD stream files, the
    // clips of an XDCAM EX take) opens as one clip through a shot list.
    std::vector<std::u16string> shot;
    // The AVCHD test comes first, and the XDCAM search runs only when it fails. The AVCHD
    // functions get the host's path as it came, the XDCAM ones the path without its long-path
    // prefix.
    if (IsAvchdClipFile(path))
      shot = FindShotClips(path);
    else if (IsXdcamClipFile(StripLongPathPrefix(path)))
      shot = FindTakeClips(StripLongPathPrefix(path));
    {
      // With one clip or none found, the file is opened directly and no list is made.
      if (shot.size() > 1) {
        std::u16string list;
        if (PrepareShotList(shot, acceleratorSuite_, &list) != 0) return 2;
        path = list;
        struct stat listInfo {};
        if (::stat(ToUtf8(list).c_str(), &listInfo) != 0) return 2;
        // The decoder now opens the list in place of the clip, so the size set above, that of the
        // clip, has to be replaced by the list's. The option accepting a list must be set before
        // the open as well.
        decoder_->fileSizeLow = static_cast<std::uint32_t>(listInfo.st_size);
        decoder_->fileSizeHigh =
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(listInfo.st_size) >> 32);
        mc_mfimport::mfimport_SetOption(decoder_, 1, mc_mfimport::kOptionAcceptShotList, 0, 0);
      }
    }
    path = StripLongPathPrefix(path);
    if (mc_mfimport::mfimport_OpenFile(decoder_, path.c_str()) != 0) {
      if (state != nullptr) *state = -1;
      return kOpenFailed;
    }
    // Keeps the name the host gave, not the shot list's path or the stripped one.
    path_ = open->fileinfo.filepath;
    if (movie) {
      // The movie's stated rate and the decoder's must lie within 3 fps of each other. 25000
      // against 24000 passes; 30000 against 25000 differs by 5000 and the file is refused.
      const auto rate = static_cast<std::int64_t>(decoder_->frameRate * 1000);
      if (std::llabs(rate - static_cast<std::int64_t>(movieRate1000)) >= 3000) return kBadFile;
    }
    if (outputHeight_ <= 0) outputHeight_ = decoder_->codedHeight;
    // Never more rows than the decoder delivers.
    outputHeight_ = std::min(outputHeight_, decoder_->codedHeight);
    // Tested after the height is settled, so a movie giving 1080 rows over 1088 coded ones
    // qualifies. The request takes effect in GetInfo, which switches planar_ and the pixel format
    // together.
    if (decoder_->isAvc && (outputHeight_ == 1080 || outputHeight_ == 720)) {
      planarRequest_ = true;
      memoryReport_ = true;
      decoder_->avcReducedDecode = 1;
    }
    // audio_ outlives CloseFile and may remember a position from before it, while this decoder is
    // new. Seeking puts the two back in step, so reading can go on where it stopped.
    if (audio_.LastPosition() >= 0) {
      const auto p = static_cast<std::uint64_t>(audio_.LastPosition());
      mc_mfimport::mfimport_SeekAudio(decoder_, 0, static_cast<std::uint32_t>(p),
                                      static_cast<std::int32_t>(p >> 32), 0);
    }
  }
  // The key for this clip's frames in the host's cache, and for its memory reservation in
  // QuietFile.
  cacheId_[0] = open->openValue;
  cacheId_[1] = 0;
  stampRead = false;
  if (memoryReport_) {
    // hardware_concurrency may answer 0, hence the floor of one. Eight threads and 1920 x 1080
    // give 8388608 + 99532800 = 107921408 bytes. The sum is 64-bit and capped, as the record's
    // field holds 32 bits.
    const std::int64_t cpus = std::max(1u, std::thread::hardware_concurrency());
    const std::int64_t bytes =
        cpus * 1048576 + std::int64_t{decoder_->codedHeight} * decoder_->codedWidth * 48;
    open->outExtraMemoryUsage = static_cast<std::int32_t>(std::min<std::int64_t>(bytes, INT32_MAX));
  }
  return kImporterDone;
}

// Pauses the clip but keeps the decoder, so the next OpenFile can resume it. quieting_ makes a
// nested call, arriving while this one is still inside the decoder or the host's memory suite,
// return at once.
std::int32_t mpegreader::QuietFile(std::intptr_t param1, std::intptr_t) {
  if (quieting_) return kImporterDone;
  quieting_ = true;
  if (param1 != 0) *reinterpret_cast<std::int32_t*>(param1) = -1;
  if (decoder_ != nullptr) mc_mfimport::mfimport_Quiet(decoder_);
  if (memorySuite_ != nullptr) memorySuite_->ReserveMemory(static_cast<std::uint32_t>(cacheId_[0]), 0);
  quieting_ = false;
  return kImporterDone;
}

// Quiets first, so the state is set to -1 and the reservation dropped while the decoder still
// exists. Nulling decoder_ makes a second close harmless and has the next OpenFile build a new
// one. What GetInfo settled is not reset here.
std::int32_t mpegreader::CloseFile(std::intptr_t param1, std::intptr_t param2) {
  QuietFile(param1, param2);
  if (decoder_ != nullptr) {
    mc_mfimport::mfimport_Close(decoder_);
    mc_mfimport::mfimport_Free(decoder_);
    decoder_ = nullptr;
  }
  return kImporterDone;
}

// Fills the host's byte record for one stream and settles the state that frame and sound requests
// use. Stream 0 carries the picture and the first sound; higher indexes carry sound alone. A clip
// with neither answers kNoStreams.
std::int32_t mpegreader::GetInfo(std::intptr_t, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterFileInfoRecord*>(param2);
  if (decoder_ == nullptr || record == nullptr || decoder_->state == nullptr) return kImporterNoInstance;
  unsigned char* b = record->bytes;
  // The host's own tick rate replaces this default when the time suite is there.
  std::int64_t ticksPerSecond = yulmediatypes::kTicksPerSecond;
  if (timeSuite_ != nullptr) timeSuite_->GetTicksPerSecond(&ticksPerSecond);
  const auto streamIndex = GetAt<std::int32_t>(b, kCvFileInfo_StreamIndex);
  bool hasVideo = false;
  if (streamIndex != 0) {
    b[kCvFileInfo_HasVideo] = 0;
  } else {
    hasVideo = decoder_->hasVideo != 0;
    const std::int32_t w = decoder_->codedWidth, h = decoder_->codedHeight;
    const double rate = decoder_->frameRate;
    if (hasVideo) {
      // What the decoder says is checked before it is believed.
      if (w < 1 || w > 16384 || h < 1 || h > 16384) return kOpenFailed;
      // Also keeps a NaN or infinite rate away from the conversion to an integer below, which
      // would be undefined.
      if (!std::isfinite(rate) || rate > 1000) return kBadStream;
    }
    b[kCvFileInfo_HasVideo] = hasVideo ? 1 : 0;
    PutAt<std::int32_t>(b, kCvFileInfo_Width, w);
    // The rows the host receives, which can be fewer than the coded height.
    PutAt<std::int32_t>(b, kCvFileInfo_Height, outputHeight_);
    PutAt<std::int16_t>(b, kCvFileInfo_Depth, 32);
    b[kCvFileInfo_IsStill] = 0;
    b[kCvFileInfo_DurationMode] = 0;
    b[kCvFileInfo_HasDataRate] = 0;
    // Both 709 flags, or more than 576 rows, select the 709 format; otherwise pixelFormat_ stays
    // as it was. The planar choice near the end overrides this.
    if ((decoder_->colourPrimaries709 == 1 && decoder_->colourMatrix709 == 1) || h > 576)
      pixelFormat_ = kUyv7;
    const auto r = static_cast<std::int64_t>(rate * 1000);
    const RateRow row = RateRowOf(r);
    const std::int32_t scale = row.scale, duration = row.duration;
    const bool standard = row.code != 0;
    if (standard) {
      std::int64_t ticks = 0;
      if (timeSuite_ != nullptr) timeSuite_->GetTicksPerVideoFrame(row.code, &ticks);
      // Stands in when the host gives no answer: scale 30000 with duration 1001 makes a frame
      // 1001/30000 of a second.
      if (ticks <= 0) ticks = ticksPerSecond * duration / scale;
      ticksPerFrame_ = ticks;
    }
    // From here on a clip with a picture has r of about 100 or more, so the division below has a
    // usable divisor.
    if (hasVideo && rate < 0.1) return kBadStream;
    // r counts thousandths of a frame per second: at 12.5 fps it is 12500 and a frame lasts
    // 1000/12500, or 0.08 s. Dividing first drops a remainder but keeps the product small. A
    // result of 0 makes GetSourceVideo refuse.
    if (!standard) ticksPerFrame_ = r > 0 ? (ticksPerSecond / r) * 1000 : 0;
    PutAt<std::int32_t>(b, kCvFileInfo_TimeBaseRate, scale);
    PutAt<std::int32_t>(b, kCvFileInfo_TimeBaseSample, duration);
    // Length is in time base units, not frames: 300 frames of duration 1001 make 300300. The
    // product is 64-bit so that one too large for the record's field is caught before it is
    // narrowed.
    const std::int64_t length = std::int64_t{decoder_->frameCount} * duration;
    if (hasVideo && (length > INT32_MAX || decoder_->frameCount < 0)) return kBadStream;
    PutAt<std::int32_t>(b, kCvFileInfo_Length, static_cast<std::int32_t>(length));
    b[kCvFileInfo_AlphaType] = 6;
    if (decoder_->progressive != 0) {
      b[kCvFileInfo_FieldType] = kCvFieldType_Progressive;
      b[kCvFileInfo_VideoFlags] |= 2;
    } else if (outputHeight_ == 1080) {
      b[kCvFileInfo_FieldType] = kCvFieldType_UpperFirst;
    } else {
      b[kCvFileInfo_FieldType] = kCvFieldType_LowerFirst;
      b[kCvFileInfo_VideoFlags] |= 2;
    }
    // The readers' field: frames come through GetSourceVideo. The
    // asynchronous-reading word stays 0, as this importer has no
    // asynchronous reader.
    PutAt<std::int32_t>(b, kCvFileInfo_DirectSourceVideo, 1);
    PutAt<std::int32_t>(b, kCvFileInfo_CanAsync, 0);
    // The record's present values go in as the starting point and may come back changed. aspect_,
    // which DecodeFrame gives to new pictures, is replaced only when both parts are non-zero.
    std::int32_t n = GetAt<std::int32_t>(b, kCvFileInfo_PixelAspectNum);
    std::int32_t d = GetAt<std::int32_t>(b, kCvFileInfo_PixelAspectDen);
    ApplyPixelAspect(*decoder_, w, outputHeight_, &n, &d);
    PutAt<std::int32_t>(b, kCvFileInfo_PixelAspectNum, n);
    PutAt<std::int32_t>(b, kCvFileInfo_PixelAspectDen, d);
    if (n != 0 && d != 0) {
      aspect_[0] = n;
      aspect_[1] = d;
    }
  }
  std::int32_t answer = kImporterDone;
  bool hasAudio = decoder_->hasAudio != 0;
  const std::int32_t channels = decoder_->audioChannels;
  // No channels or no rate: no sound.
  if (channels <= 0 || decoder_->audioSampleRate == 0) hasAudio = false;
  std::int32_t outputs = 0;
  if (hasAudio) {
    if (decoder_->audioMultichannel != 0) {
      // Here the decoder hands over all channels together as one stream. One or two pass straight
      // through, five or six become six outputs, and other counts are reported as no sound.
      decoder_->audioMultichannelOn = 1;
      if (channels <= 2) {
        outputs = channels;
      } else if (channels == 5 || channels == 6) {
        outputs = 6;
      } else {
        hasAudio = false;
      }
      if (hasAudio) {
        audio_.SetChannels(channels, outputs);
        // The map has one entry per output, naming the source channel it takes. With six channels,
        // output 2 takes source 4 and output 4 takes source 2. With five, the -1 leaves the sixth
        // output without a source.
        if (channels == 6) audio_.SetChannelMap({0, 1, 4, 5, 2, 3});
        if (channels == 5) audio_.SetChannelMap({0, 1, 3, 4, 2, -1});
      }
    } else {
      outputs = channels;
      audio_.SetChannels(channels, channels);
      // More than two separate channels become one mono stream each. With four channels, stream
      // indexes 0 to 2 answer kMoreStreams and 3 answers kLastStream, which ends the host's
      // asking. An index out of range is clamped to a real channel.
      if (channels > 2) {
        outputs = 1;
        const std::int32_t k = std::clamp(streamIndex, 0, channels - 1);
        audio_.SetSingleChannel(channels, k);
        answer = k < channels - 1 ? kMoreStreams : kLastStream;
      }
    }
  }
  b[kCvFileInfo_HasAudio] = hasAudio ? 1 : 0;
  if (hasAudio) {
    PutAt<std::int32_t>(b, kCvFileInfo_Channels, outputs);
    PutAt<float>(b, kCvFileInfo_SampleRate, static_cast<float>(decoder_->audioSampleRate));
    PutAt<std::int64_t>(b, kCvFileInfo_SampleFrames, std::max<std::int64_t>(0, decoder_->audioDuration));
    const std::int32_t coding = decoder_->audioCoding;
    const bool pcm = coding == 4 || (coding >= 10 && coding <= 12);
    const std::int32_t bits = decoder_->audioBitsPerSample;
    // PCM is told apart by bit depth, with 3 for depths other than 24 and 32; other codings report
    // 12.
    PutAt<std::int32_t>(b, kCvFileInfo_SampleType, pcm ? (bits == 24 ? 4 : bits == 32 ? 5 : 3) : 12);
    PutAt<std::int32_t>(b, kCvFileInfo_AudioFlags, 1);
    audio_.SetSampleLayout(decoder_->audioSamplesAreFloat != 0, bits / 8);
    audio_.SetTotal(std::max<std::int64_t>(0, decoder_->audioDuration));
    audio_.SetBlockSize(32768);
    // Both callbacks capture this and look up decoder_ when called, so after a close and reopen
    // they use the new decoder, not the freed one. The second moves the decoder, the first reads
    // from where it stands.
    audio_.SetReader([this](std::int64_t start, std::int32_t capacity,
                            std::uint8_t* raw) { return ReadDecoderAudio(start, capacity, raw); },
                     [this](std::int64_t position) {
                       const auto p = static_cast<std::uint64_t>(position);
                       mc_mfimport::mfimport_SeekAudio(decoder_, 0, static_cast<std::uint32_t>(p),
                                                       static_cast<std::int32_t>(p >> 32), 0);
                     });
  }
  // Comes after the 709 choice so that the planar format wins. planar_ and pixelFormat_ must
  // change together, since DecodeFrame writes planes into a picture created in that format.
  if (planarRequest_) {
    planar_ = true;
    pixelFormat_ = kYvi7;
  }
  // The order decides: AVC is tested before kinds 1 and 7, so an AVC stream of either kind still
  // reports 'AVCH'.
  subtype_ = decoder_->streamKind == 5   ? 0x58343232u   // 'X422'
             : decoder_->isAvc != 0      ? 0x41564348u   // 'AVCH'
             : decoder_->streamKind == 1 ? 0x4D504731u   // 'MPG1'
             : decoder_->streamKind == 7 ? 0x4D504734u   // 'MPG4'
                                         : 0x4D504547u;  // 'MPEG'
  PutAt<std::uint32_t>(b, kCvFileInfo_Subtype, subtype_);
  infoDone_ = true;
  if (!hasVideo && !hasAudio) return kNoStreams;
  return answer;
}

// Reads at the decoder's current position; start serves only to work out how much is left. With
// 100000 sample frames in total, a request for 32768 at 98304 is cut to 1696. At or past the end
// the answer is 0, and a decoder failure becomes -1.
std::int32_t mpegreader::ReadDecoderAudio(std::int64_t start, std::int32_t capacity, std::uint8_t* raw) {
  const std::int64_t total = std::max<std::int64_t>(0, decoder_->audioDuration);
  std::int64_t count = capacity;
  // Up to and with the last sample frame.
  if (start + count >= total) count = total - start;
  if (count <= 0) return 0;
  const std::int32_t got = mc_mfimport::mfimport_ReadAudio(decoder_, raw, static_cast<std::int32_t>(count));
  return got < 0 ? -1 : got;
}

// Position and count are in sample frames. audio_ does the work, calling the reader and seeker
// that GetInfo installed, hence the check of infoDone_.
std::int32_t mpegreader::ImportAudio(std::intptr_t, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterAudioRecord*>(param2);
  if (decoder_ == nullptr || !infoDone_ || record == nullptr || record->channels == nullptr)
    return kImporterNoInstance;
  if (record->frameCount < 0) return 1;
  return audio_.Read(record->position, record->frameCount, record->channels);
}

// One format is offered, at index 0, and it is the one GetInfo chose, so asking earlier can give a
// different answer.
std::int32_t mpegreader::GetIndPixelFormat(std::intptr_t param1, std::intptr_t param2) {
  if (param1 != 0) return kImporterNoMoreEntries;
  reinterpret_cast<ImporterIndPixelFormatRecord*>(param2)->outPixelFormat = pixelFormat_;
  return kImporterDone;
}

// Planar clips offer half size first and then full size: 960 x 540 at index 0 with an answer that
// more follow, then 1920 x 1080 at index 1. Other clips offer full size at index 0. For further
// indexes the record's size is left untouched.
std::int32_t mpegreader::GetPreferredFrameSize(std::intptr_t param1, std::intptr_t) {
  auto* record = reinterpret_cast<ImporterFrameSizeRecord*>(param1);
  if (decoder_ == nullptr || record == nullptr) return kImporterNoInstance;
  const std::int32_t w = decoder_->codedWidth, h = outputHeight_;
  if (planar_) {
    if (record->index == 0) {
      record->width = w / 2;
      record->height = h / 2;
      return kImporterMoreFrameSizes;
    }
    if (record->index == 1) {
      record->width = w;
      record->height = h;
    }
    return kImporterDone;
  }
  if (record->index == 0) {
    record->width = w;
    record->height = h;
  }
  return kImporterDone;
}

std::int32_t mpegreader::GetSourceVideo(std::intptr_t, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterSourceVideoRecord*>(param2);
  // Frames need the timing GetInfo fixed.
  if (decoder_ == nullptr || !infoDone_ || ticksPerFrame_ <= 0 || record == nullptr || !decoder_->hasVideo ||
      decoder_->frameCount <= 0)
    return kImporterNoInstance;
  // Rounds down, so a time halfway through frame 12 still shows frame 12. Times outside the clip
  // are held at its first or last frame.
  std::int64_t frame = record->inFrameTime / ticksPerFrame_;
  if (frame >= decoder_->frameCount) frame = decoder_->frameCount - 1;
  if (frame < 0) frame = 0;
  // Half size needs a planar clip and a first requested format of exactly half the width and
  // height, as GetPreferredFrameSize offers it. Other requests get the full picture, and further
  // formats in the list are not looked at.
  bool fullSize = true;
  if (planar_ && record->inNumFrameFormats > 0 && record->inFrameFormats != nullptr &&
      record->inFrameFormats[0].width == decoder_->codedWidth / 2 &&
      record->inFrameFormats[0].height == outputHeight_ / 2)
    fullSize = false;
  if (TraceFramesOn()) {
    std::ostringstream line;
    line << '<' << std::this_thread::get_id() << "> <mpegreader> <7> Frame " << frame << " requested\r\n";
    yulcore::debug::Trace(line.str());
  }
  return DecodeFrame(reinterpret_cast<CvCPixHandle*>(record->outFrame), static_cast<std::int32_t>(frame),
                     fullSize);
}

// A hit needs the same clip, frame number, size and pixel format. out is written only on a hit, so
// the caller can try another size after a miss.
bool mpegreader::FindCachedFrame(CvCPixHandle* out, std::int32_t frame, std::int32_t width,
                                 std::int32_t height) {
  if (cacheSuite_ == nullptr || cacheSuite_->GetFrame == nullptr) return false;
  const CvCPixCacheFormat format{width, height, pixelFormat_};
  CvCPixHandle found = nullptr;
  if (cacheSuite_->GetFrame(cacheId_[0], cacheId_[1], static_cast<std::uint32_t>(frame), 1, &format, &found,
                            nullptr, 0) < 0 ||
      found == nullptr)
    return false;
  *out = found;
  return true;
}

// Puts a host picture of the frame into out. A failed decode still answers 0, with a solid fill in
// place of the picture; errors are returned when a suite is absent or the picture can't be created
// or reached.
std::int32_t mpegreader::DecodeFrame(CvCPixHandle* out, std::int32_t frame, bool fullSize) {
  if (creatorSuite_ == nullptr || pixSuite_ == nullptr || out == nullptr) return kImporterNoInstance;
  const std::int32_t codedW = decoder_->codedWidth, codedH = decoder_->codedHeight;
  const std::int32_t W = fullSize ? codedW : codedW / 2;
  const std::int32_t H = fullSize ? outputHeight_ : outputHeight_ / 2;
  if (W <= 0 || H <= 0) return kImporterNoInstance;
  // A frame decoded before comes from the host's cache; a half-size request
  // takes a cached full-size frame rather than decoding again.
  if (FindCachedFrame(out, frame, W, H) || (!fullSize && FindCachedFrame(out, frame, codedW, outputHeight_)))
    return 0;
  CvCPixHandle pix = nullptr;
  if (creatorSuite_->CreatePicture(&pix, 2, pixelFormat_, W, H, 0, 0, aspect_[0], aspect_[1]) != 0 ||
      pix == nullptr)
    return -1;
  *out = pix;
  char* pixels = nullptr;
  std::int32_t rowBytes = 0;
  if (pixSuite_->GetPixels(pix, 2, &pixels) < 0 || pixels == nullptr) return -1;
  if (pixSuite_->GetRowBytes(pix, &rowBytes) < 0) return -1;
  // The planes start out null. A packed decode is given the address to write to, while a planar
  // one leaves pointers to the decoder's own planes here. The size is the coded one even for a
  // half-size request.
  mc_mfimport::OutputFrame descriptor{};
  descriptor.width = codedW;
  descriptor.height = codedH;
  std::vector<std::uint8_t> temporary;
  std::int32_t result = 0;
  if (!planar_) {
    descriptor.fourcc = mc_mfimport::kFourccUYVY;
    descriptor.planes[0] = pixels;
    descriptor.strides[0] = rowBytes;
    // With 1088 coded rows and 1080 output rows, decoding straight into the host's picture would
    // write eight rows past its end. UYVY takes two bytes a pixel, so 1440 x 1088 needs 3133440
    // bytes.
    if (outputHeight_ < codedH) {
      // The decoder writes every coded row: into a frame of its own first.
      temporary.assign(static_cast<std::size_t>(codedW) * 2 * static_cast<std::size_t>(codedH), 0);
      descriptor.planes[0] = temporary.data();
      descriptor.strides[0] = codedW * 2;
    }
  }
  if (planarRequest_) {
    // Both options are set for each planar decode, because full and half-size requests can
    // alternate on the same decoder.
    mc_mfimport::mfimport_SetOption(decoder_, fullSize ? 1 : 0, mc_mfimport::kOptionFullSize, 0, 0);
    mc_mfimport::mfimport_SetOption(decoder_, fullSize ? 0 : 2, mc_mfimport::kOptionReduce, 0, 0);
  }
  decoder_->outputFrame = &descriptor;
  result = mc_mfimport::mfimport_DecodeFrame(decoder_, frame);
  // The descriptor lives on this stack frame, so the decoder must not keep its address after the
  // call.
  decoder_->outputFrame = nullptr;
  void* target[3] = {};
  std::int32_t targetStrides[3] = {};
  const bool planesOk =
      planar_ && IR_GetPlanarBuffers(pixels, IR_PixelFormat_I420_709, W, H, target, targetStrides) == 0;
  if (planar_) {
    // A decode that reports success but leaves a plane or stride unset counts as failed too.
    // Setting result to 1 then keeps the filled frame from being stamped or cached.
    bool complete = result == 0;
    for (int i = 0; i < 3 && complete; ++i)
      complete = descriptor.planes[i] != nullptr && descriptor.strides[i] != 0;
    if (!complete && planesOk) {
      const std::uint8_t colour[3] = {0x51, 0x5A, 0xEF};
      IR_FillWithColor(target, targetStrides, W, H, colour);
      result = 1;
    } else if (planesOk) {
      // Full size copies just the output rows, leaving off extra coded ones. Half size scales from
      // the coded width and full output height down to W x H.
      const void* source[3] = {descriptor.planes[0], descriptor.planes[1], descriptor.planes[2]};
      if (fullSize)
        IR_CopyPlanar_8u(source, descriptor.strides, target, targetStrides, W, H);
      else
        IR_QuarterScalePlanar420_8u(source, descriptor.strides, target, targetStrides, codedW, outputHeight_);
    }
  } else if (result != 0) {
    // A failed decode hands over no stray pixels: a solid frame instead.
    for (std::int32_t y = 0; y < H; ++y) {
      auto* row = reinterpret_cast<std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(y) * rowBytes;
      // Four bytes, U Y V Y, cover two pixels, so pixel x starts at byte 2 * x: x = 2 fills bytes
      // 4 to 7. The values match the planar fill above.
      for (std::int32_t x = 0; x + 1 < W; x += 2) {
        row[2 * x] = 0x5A;
        row[2 * x + 1] = 0x51;
        row[2 * x + 2] = 0xEF;
        row[2 * x + 3] = 0x51;
      }
    }
  } else if (!temporary.empty()) {
    // Copied row by row, as the host's row length may differ from the decoder's. Stopping at H
    // drops the coded rows below the output height.
    for (std::int32_t y = 0; y < H; ++y)
      std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * rowBytes,
                  temporary.data() + static_cast<std::size_t>(y) * codedW * 2,
                  static_cast<std::size_t>(W) * 2);
  }
  // A frame that did not decode is neither stamped nor kept.
  if (result == 0 && StampWithFrameNumber())
    IR_PrintNum(pixels, planar_ ? 0 : rowBytes,
                PQ::JQPixelFormatToIRPixelFormat(PQ::SDKToJQPixelFormat(pixelFormat_)), W, H, frame, 0.04,
                0.05, 0.4, 1);
  // Stored after stamping, so a picture later found in the cache already bears its number. The id
  // and frame number are the ones FindCachedFrame looks up.
  if (result == 0 && cacheSuite_ != nullptr && cacheSuite_->AddFrame != nullptr)
    cacheSuite_->AddFrame(cacheId_[0], cacheId_[1], pix, static_cast<std::uint32_t>(frame), nullptr, 0);
  return 0;
}

}  // namespace mpegreader
