/*
 * Serves frames to the host in two separate steps: a request is turned into a decode job for the
 * queue, and a later fetch looks only in the host's frame cache. Initialize takes over the clip's
 * segments, acquires the host suites and makes the queue; it sets the file reference last, and
 * until then the four operations answer that the importer is not ready. Requests and cancellations
 * build their job through the same function, so that one can match the other. Jobs borrow the
 * segments, suites and decoder held here, which is why teardown starts with the queue.
 */
#include "Asyncp2reader.h"

#include <algorithm>
#include <type_traits>

#include "ImporterFrame/CvImportModule.h"
#include "KWBFoundation/InterfaceRef.h"

namespace p2reader {

using namespace ImporterFrame;

namespace {

constexpr std::int32_t kNotReady = 2;
constexpr std::int32_t kCvCPixCacheSuiteVersion3 = 3;

// A zero from the host is a wildcard: 0 by 1080 matches a 1440 by 1080 clip.
bool Matches(std::int32_t asked, std::int32_t have) { return asked == 0 || asked == have; }

}  // namespace

// Shared ownership, because each request carries its own reference to the lock.
Asyncp2reader::Asyncp2reader() : lock_(std::make_shared<KWB::CriticalSection>()) {}

Asyncp2reader::~Asyncp2reader() {
  // Nothing a decode uses may go while one runs.
  if (queue_ != nullptr) {
    // Shutdown has to come before the segments are closed and the suites released below, since
    // queued jobs hold pointers to both.
    queue_->Shutdown();
    queue_->Release();
    queue_ = nullptr;
  }
  for (Segment& segment : segments_) p2reader::CloseSegment(segment);
  ReleaseSuites();
  if (decoder_ != nullptr && decoder_->state != nullptr) {
    // A decoder can exist without being open when Initialize gave up on it, so it is closed only
    // if open but disposed of either way.
    if (decoder_->state->open != 0) AVCIFileClose(decoder_->state);
    AVCIntraDispose(decoder_->state);
  }
}

// A failure part way leaves what was already taken in the members, and the destructor gives it
// back. The segments are moved in first, so they are closed even when no suite could be acquired.
std::int32_t Asyncp2reader::Initialize(AsyncClip clip, const CvBasicSuite* basic) {
  segments_ = std::move(clip.segments);
  basic_ = basic;
  streamIndex_ = clip.streamIndex;
  frames_ = clip.frames;
  pixelFormat_ = clip.pixelFormat;
  ticksPerFrame_ = clip.ticksPerFrame;
  doubleNumbering_ = clip.doubleNumbering;
  if (basic_ == nullptr || basic_->AcquireSuite == nullptr) return kImporterUnsupported;
  // Leaves the member null when the host lacks the suite. The test below relies on that, and so
  // does ReleaseSuites, which gives back only what was acquired.
  const auto acquire = [this](const char* name, std::int32_t version, auto** suite) {
    const void* table = nullptr;
    if (basic_->AcquireSuite(name, version, &table) == 0 && table != nullptr)
      *suite = static_cast<std::remove_pointer_t<std::remove_reference_t<decltype(suite)>>>(table);
  };
  acquire(kCvCPixCacheSuite, kCvCPixCacheSuiteVersion3, &cacheSuite_);
  acquire(kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion, &suites_.creator);
  acquire(kCvCPixSuite, kCvCPixSuiteVersion, &suites_.cpix);
  acquire(kCvCPix2Suite, kCvCPix2SuiteVersion, &suites_.cpix2);
  acquire(kCvThreadedWorkSuite, kCvThreadedWorkSuiteVersion, &workSuite_);
  // Without any of them no request could ever be served.
  if (cacheSuite_ == nullptr || suites_.creator == nullptr || suites_.cpix == nullptr ||
      workSuite_ == nullptr)
    return kImporterUnsupported;
  // For other clips decoder_ stays null, and later code reads that as its sign: no half-size
  // requests, and a format check in GetFrame.
  if (clip.avcIntra) {
    decoder_ = std::make_unique<AsyncDecoder>();
    decoder_->state = AVCINewCvDecoder();
    if (decoder_->state == nullptr || AVCIFileOpen(decoder_->state) != kAVCI_Ok || decoder_->state->open == 0)
      return kImporterUnsupported;
    decoder_->state->fullRaster = clip.decoderSettings.fullRaster;
    decoder_->state->interlaced = clip.decoderSettings.interlaced;
    decoder_->state->fiftyHz = clip.decoderSettings.fiftyHz;
    decoder_->state->width = clip.decoderSettings.width;
    decoder_->state->height = clip.decoderSettings.height;
    decoder_->state->aspectKnown = clip.decoderSettings.aspectKnown;
    decoder_->state->aspectNum = clip.decoderSettings.aspectNum;
    decoder_->state->aspectDen = clip.decoderSettings.aspectDen;
  }
  queue_ = P2DecodeQueue::Create(workSuite_);
  fileReference_ = clip.fileReference;
  return kImporterDone;
}

// The pointers are cleared afterwards, so a second call releases nothing twice.
void Asyncp2reader::ReleaseSuites() {
  if (basic_ == nullptr || basic_->ReleaseSuite == nullptr) return;
  const auto release = [this](const char* name, std::int32_t version, const void* suite) {
    if (suite != nullptr) basic_->ReleaseSuite(name, version);
  };
  release(kCvCPixCacheSuite, kCvCPixCacheSuiteVersion3, cacheSuite_);
  release(kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion, suites_.creator);
  release(kCvCPixSuite, kCvCPixSuiteVersion, suites_.cpix);
  release(kCvCPix2Suite, kCvCPix2SuiteVersion, suites_.cpix2);
  release(kCvThreadedWorkSuite, kCvThreadedWorkSuiteVersion, workSuite_);
  cacheSuite_ = nullptr;
  suites_ = {};
  workSuite_ = nullptr;
}

// With doubled numbering frame 30 is looked up as 60, which falls in the second of two segments of
// 50. A frame outside every segment gets the first one, so null means only that there are no
// segments. The pointer stays good because segments_ is not changed after Initialize.
Segment* Asyncp2reader::SegmentForFrame(std::int64_t frame) {
  if (segments_.empty()) return nullptr;
  const std::int64_t essence = doubleNumbering_ ? 2 * frame : frame;
  for (Segment& s : segments_)
    if (essence >= s.firstFrame && essence - s.firstFrame < s.frameCount) return &s;
  return &segments_.front();
}

// Callers must have checked that ticksPerFrame_ is above zero, as it divides here. The division
// cuts down: at 100 ticks a frame, time 250 is frame 2. Negative times become frame 0.
P2DecodeRequest Asyncp2reader::RequestFor(const ImporterSourceVideoRecord& asked) {
  const std::int64_t frame =
      std::clamp<std::int64_t>(asked.inFrameTime / ticksPerFrame_, 0, static_cast<std::int64_t>(UINT32_MAX));
  P2DecodeRequest request;
  request.segment = SegmentForFrame(frame);
  request.frame = static_cast<std::uint32_t>(frame);
  request.cacheSuite = cacheSuite_;
  request.suites = suites_;
  request.fileReference = fileReference_;
  request.streamIndex = streamIndex_;
  request.decoder = decoder_.get();
  request.clip = frames_;
  request.size = {frames_.nativeWidth, frames_.nativeHeight, pixelFormat_};
  // Only the first format counts, and both sides must be exactly half: 960 by 540 for a 1920 by
  // 1080 clip. Anything else is decoded at native size.
  if (decoder_ != nullptr && asked.inNumFrameFormats > 0 && asked.inFrameFormats != nullptr &&
      asked.inFrameFormats[0].width == frames_.nativeWidth / 2 &&
      asked.inFrameFormats[0].height == frames_.nativeHeight / 2) {
    request.size.width = frames_.nativeWidth / 2;
    request.size.height = frames_.nativeHeight / 2;
    request.full = false;
  }
  request.doubleNumbering = doubleNumbering_;
  request.lock = lock_;
  return request;
}

std::int32_t Asyncp2reader::RequestFrame(void* request) {
  if (fileReference_ == -1 || request == nullptr || ticksPerFrame_ <= 0) return kNotReady;
  if (queue_ == nullptr) throw KWB::NullInterfaceException();
  const P2DecodeRequest decode = RequestFor(*static_cast<const ImporterSourceVideoRecord*>(request));
  if (decode.segment == nullptr) return kNotReady;
  queue_->Enqueue(decode);
  return kImporterDone;
}

std::int32_t Asyncp2reader::CancelFrame(void* request) {
  if (fileReference_ == -1 || request == nullptr || ticksPerFrame_ <= 0 || queue_ == nullptr)
    return kNotReady;
  // Looked up as the request was, so that a clip of doubled numbering over
  // several files withdraws the request it queued.
  const P2DecodeRequest decode = RequestFor(*static_cast<const ImporterSourceVideoRecord*>(request));
  // The job is built afresh, so the queue has to recognise the request by its contents. The host
  // must pass the same time and formats as before.
  if (decode.segment != nullptr) queue_->CancelRequest(decode);
  return kImporterDone;
}

std::int32_t Asyncp2reader::Flush() {
  if (fileReference_ == -1 || queue_ == nullptr) return kNotReady;
  // Requests are withdrawn by their video file, so a shot spread over several files needs one call
  // for each.
  for (const Segment& segment : segments_) queue_->CancelFile(segment.videoSource.get());
  return kImporterDone;
}

std::int32_t Asyncp2reader::GetFrame(void* record) {
  if (fileReference_ == -1 || record == nullptr || ticksPerFrame_ <= 0) return kNotReady;
  const auto& asked = *static_cast<const ImporterSourceVideoRecord*>(record);
  if (asked.outFrame == nullptr || asked.inNumFrameFormats < 0) return kImporterUnsupported;
  if (asked.inNumFrameFormats > 0 && asked.inFrameFormats == nullptr) return kImporterUnsupported;
  if (decoder_ == nullptr && asked.inNumFrameFormats > 0) {
    // A DV clip's frames are cached only as stored.
    bool ours = false;
    // One acceptable format is enough, and the loop stops at the first.
    for (std::int32_t i = 0; i < asked.inNumFrameFormats && !ours; ++i) {
      const ImporterFrameFormat& f = asked.inFrameFormats[i];
      ours = Matches(f.width, frames_.nativeWidth) && Matches(f.height, frames_.nativeHeight) &&
             Matches(static_cast<std::int32_t>(f.pixelFormat), static_cast<std::int32_t>(pixelFormat_));
    }
    if (!ours) return kImporterUnsupported;
  }
  // The same division and clamp as in RequestFor, so both name a frame by the same number. Doubled
  // numbering plays no part here; it only chooses the segment.
  const std::int64_t frame =
      std::clamp<std::int64_t>(asked.inFrameTime / ticksPerFrame_, 0, static_cast<std::int64_t>(UINT32_MAX));
  // Any format when the host names none.
  const CvCPixCacheFormat any{0, 0, 0};
  // The cast needs the host's format record and the cache's to have the same layout.
  const auto* formats =
      asked.inNumFrameFormats > 0 ? reinterpret_cast<const CvCPixCacheFormat*>(asked.inFrameFormats) : &any;
  CvCPixHandle found = nullptr;
  // The count is raised to 1 when the host names no format, to cover the single wildcard entry. A
  // miss starts no decode.
  if (cacheSuite_->GetFrame(fileReference_, streamIndex_, static_cast<std::uint32_t>(frame),
                            std::max(asked.inNumFrameFormats, 1), formats, &found, nullptr, 0) < 0 ||
      found == nullptr)
    return kImporterUnsupported;
  *asked.outFrame = reinterpret_cast<CvCPixOpaque**>(found);
  return kImporterDone;
}

}  // namespace p2reader
