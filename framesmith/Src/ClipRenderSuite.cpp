#include "framesmith/Inc/ClipRenderSuite.h"

#include <atomic>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Tapewell/Source.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/VideoSourcePrefetcher.h"
#include "framesmith/Src/ClipStreamAccess.h"
#include "framesmith/Src/KeptClip.h"
#include "framesmith/Src/SuiteGuard.h"

// A clip's media read straight from its video source, for plug-ins. Each
// call resolves the clip id again (through the clips kept by
// ResolvedClips.h, which keep the rates, aspect and bounds too while
// the source stays; GetClipFrame enters a clip kept with them straight
// from its entry) and keeps nothing of its own; every exception from the
// services underneath ends as CV_SUITE_EXCEPTION.

namespace QV {

namespace {

// What a video source answers when the frame is not read yet, or not there.
constexpr std::int32_t kSourceFrameNotReady = static_cast<std::int32_t>(0xA0070078u);
constexpr std::int32_t kSourceNoFrame = static_cast<std::int32_t>(0xA0070075u);
constexpr std::int32_t kMediaOutOfMemory = static_cast<std::int32_t>(0xA00F0006u);

std::vector<yulmediatypes::PixelFormat> StandardFormats(JQ::Deprecated::IVideoSource& source) {
  std::vector<yulmediatypes::PixelFormat> formats;
  source.GetStandardPixelFormats(formats);
  return formats;
}

std::vector<yulmediatypes::PixelFormat> CustomFormats(JQ::Deprecated::IVideoSource& source) {
  std::vector<yulmediatypes::PixelFormat> formats;
  source.GetCustomPixelFormats(formats);
  return formats;
}

inline bool MediaIsPending(const ClipFaces& clip) {
  // Lent by the side, which the call holds until it returns.
  JQ::Deprecated::IMediaInfo* const media = clip.side->LendMediaInfo();
  return media && media->IsPending();
}

KWB::InterfaceRef<JQ::Deprecated::IAsyncVideoSource> ReadyAsyncSource(const ClipFaces& clip) {
  auto async =
      QueryAs<JQ::Deprecated::IAsyncVideoSource>(clip.source.Get(), JQ::Deprecated::kIID_IAsyncVideoSource);
  if (async && !async->SupportsAsyncIO()) async = {};
  return async;
}

// The source's frame format for one request, or CV_SUITE_BAD_PIXEL_FORMAT.
inline std::int32_t BuildFrameFormat(const ClipFaces& clip, const ClipFacts& facts,
                                     const ClipRenderRequest& request, JQ::FrameFormat& format) {
  // Every valid code but none other has a format of the kit.
  format.pixelFormat = PQ::SDKToJQPixelFormat(request.pixelFormat);
  if (request.pixelFormat == PQ::kCvPixelFormat_Any ||
      format.pixelFormat == yulmediatypes::kPixelFormat_Invalid) {
    return CV_SUITE_BAD_PIXEL_FORMAT;
  }
  format.rect = {0, 0, request.width, request.height};
  format.pixelAspectRatio = facts.pixelAspectRatio;
  format.fieldType = static_cast<yulmediatypes::FieldType>(clip.sequenceFieldType);
  format.renderQuality =
      format.rect == facts.bounds ? yulmediatypes::kRenderQuality_Full : yulmediatypes::kRenderQuality_Medium;
  return 0;
}

// Where a frame read ahead for a source without asynchronous reads waits in
// the shared frame cache. Clip ids are never issued twice, so the key of one
// clip's frame never names another's.
com::GUID ReadAheadKey(std::int32_t clipID, yulmediatypes::TickTime time, const JQ::FrameFormat& format) {
  KWB::HashValue hash = SeedHash("ClipRenderSuite::ReadAhead");
  MixHashBytes(hash, &clipID, sizeof clipID);
  MixHashBytes(hash, &time, sizeof time);
  MixHashBytes(hash, &format, sizeof format);
  return hash.AsGuid();
}

// A thread's last answer of ReadAheadClips::Has, with the count of clips
// read ahead it was given at.
struct LastReadAheadAnswer {
  std::size_t added = 0;
  std::int32_t clipID = 0;
  bool has = false;
};

// The clips whose frames were read ahead into the shared cache: only their
// frame fetches look there first (a look-up costs a key's hash and the
// cache's lock, which most clips never need). A clip once read ahead stays
// so, and the count of clips changes only with a new one, so each thread
// keeps its last answer: a thread that reads one clip frame after frame
// takes the lock again only after another clip was read ahead.
class ReadAheadClips {
 public:
  void Add(std::int32_t clipID) {
    std::lock_guard<std::mutex> hold(lock_);
    if (clips_.insert(clipID).second) added_.store(clips_.size(), std::memory_order_release);
  }
  bool Has(std::int32_t clipID) {
    const std::size_t added = added_.load(std::memory_order_acquire);
    if (added == 0) return false;
    LastReadAheadAnswer& last = tLast;
    if (last.added == added && last.clipID == clipID) return last.has;
    bool has = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      has = clips_.count(clipID) != 0;
    }
    // Every clip counted in `added` was in the set before the look-up, and
    // one added after it raises the count: the answer holds while the
    // count stays.
    last = {added, clipID, has};
    return has;
  }

 private:
  static inline constinit thread_local LastReadAheadAnswer tLast
      __attribute__((tls_model("initial-exec"))) = {};

  std::atomic<std::size_t> added_{0};
  std::mutex lock_;
  std::unordered_set<std::int32_t> clips_;
};
// Made as the library loads: a frame fetch asks no guard first.
ReadAheadClips readAheadClips;
ReadAheadClips& ReadAhead() { return readAheadClips; }

// Checks what functions 6 to 8 share of the resolved clip. 0, or the result
// to give.
std::int32_t BeginFrameCall(const ClipFaces& clip, const std::int64_t* time,
                            yulmediatypes::TickTime& converted) {
  if (!clip.stream || !clip.side || !clip.source) return CV_SUITE_UNKNOWN_ID;
  return ConvertSDKTime(time, converted);
}

// What starting and cancelling a read share: the checks, the clip, the
// source's frame format for the request and the mapped times.
struct ReadSetUp {
  ClipAccess clip;
  JQ::FrameFormat format;
  YW::BinaryData context;
  PulldownTime mapped;
};
// 0, or the result to give.
std::int32_t BeginRead(std::int32_t clipID, const std::int64_t* time, const ClipRenderRequest* request,
                       ReadSetUp& read) {
  if (clipID == 0 || !time || *time < 0 || !request) return CV_SUITE_BAD_ARGUMENT;
  yulmediatypes::TickTime converted = 0;
  read.clip = ResolveClip(clipID);
  if (const std::int32_t begun = BeginFrameCall(read.clip, time, converted); begun != 0) return begun;
  ClipFacts readFacts;
  const ClipFacts& facts = read.clip.Facts(readFacts);
  if (const std::int32_t built = BuildFrameFormat(read.clip, facts, *request, read.format); built != 0) {
    return built;
  }
  read.context = read.clip.stream->GetRenderContext();
  read.clip.source->GetSourceFrameFormat(converted, read.format, read.context);
  read.mapped = MapPulldownTime(facts.rates, converted);
  return 0;
}

std::int32_t GetClipAsyncSupport(std::int32_t clipID, std::int32_t* hasAsyncReads,
                                 std::int32_t* asyncReadsEnabled) {
  return Guarded([&] {
    if (clipID == 0 || !hasAsyncReads) return CV_SUITE_BAD_ARGUMENT;
    *hasAsyncReads = 0;
    if (asyncReadsEnabled) *asyncReadsEnabled = 0;
    const ClipAccess clip = ResolveClip(clipID);
    if (!clip.side) return CV_SUITE_UNKNOWN_ID;
    const KWB::InterfaceRef<KWB::KWBUnknown> source = clip.side->GetSource();
    auto async =
        QueryAs<JQ::Deprecated::IAsyncVideoSource>(source.Get(), JQ::Deprecated::kIID_IAsyncVideoSource);
    if (async) {
      *hasAsyncReads = 1;
      if (asyncReadsEnabled && async->SupportsAsyncIO()) *asyncReadsEnabled = 1;
    }
    return 0;
  });
}

template <class List>
std::int32_t FormatCount(std::int32_t clipID, std::int32_t* count, List list) {
  return Guarded([&] {
    if (clipID == 0 || !count) return CV_SUITE_BAD_ARGUMENT;
    const ClipAccess clip = ResolveClip(clipID);
    if (!clip.source) return CV_SUITE_UNKNOWN_ID;
    *count = static_cast<std::int32_t>(list(*clip.source).size());
    return 0;
  });
}

template <class List>
std::int32_t FormatAt(std::int32_t clipID, std::int32_t index, std::uint32_t* format, List list) {
  return Guarded([&] {
    if (clipID == 0 || !format) return CV_SUITE_BAD_ARGUMENT;
    const ClipAccess clip = ResolveClip(clipID);
    if (!clip.source) return CV_SUITE_UNKNOWN_ID;
    const std::vector<yulmediatypes::PixelFormat> formats = list(*clip.source);
    if (index < 0 || static_cast<std::size_t>(index) >= formats.size()) return CV_SUITE_BAD_ARGUMENT;
    *format = PQ::JQToSDKPixelFormat(formats[static_cast<std::size_t>(index)]);
    return 0;
  });
}

std::int32_t GetStandardPixelFormatCount(std::int32_t clipID, std::int32_t* count) {
  return FormatCount(clipID, count, StandardFormats);
}
std::int32_t GetStandardPixelFormat(std::int32_t clipID, std::int32_t index, std::uint32_t* format) {
  return FormatAt(clipID, index, format, StandardFormats);
}
std::int32_t GetCustomPixelFormatCount(std::int32_t clipID, std::int32_t* count) {
  return FormatCount(clipID, count, CustomFormats);
}
std::int32_t GetCustomPixelFormat(std::int32_t clipID, std::int32_t index, std::uint32_t* format) {
  return FormatAt(clipID, index, format, CustomFormats);
}

std::int32_t GetPreferredFrameSizeCount(std::int32_t clipID, std::uint32_t pixelFormat, std::int32_t* count) {
  return Guarded([&] {
    if (clipID == 0 || !count) return CV_SUITE_BAD_ARGUMENT;
    const ClipAccess clip = ResolveClip(clipID);
    if (!clip.source) return CV_SUITE_UNKNOWN_ID;
    const std::int32_t n = clip.source->GetPreferredFrameRectCount(PQ::SDKToJQPixelFormat(pixelFormat));
    *count = n == 0 ? 1 : n;
    return 0;
  });
}

std::int32_t GetPreferredFrameSize(std::int32_t clipID, std::uint32_t pixelFormat, std::int32_t index,
                                   std::int32_t* width, std::int32_t* height) {
  return Guarded([&] {
    if (clipID == 0 || !width || !height) return CV_SUITE_BAD_ARGUMENT;
    const ClipAccess clip = ResolveClip(clipID);
    if (!clip.source) return CV_SUITE_UNKNOWN_ID;
    const yulmediatypes::PixelFormat format = PQ::SDKToJQPixelFormat(pixelFormat);
    const std::int32_t n = clip.source->GetPreferredFrameRectCount(format);
    JQ::FrameRect rect;
    if (n == 0 && index == 0) {
      rect = clip.source->GetFrameBounds();
    } else if (index >= 0 && index < n) {
      rect = clip.source->GetPreferredFrameRect(format, index);
    } else {
      return CV_SUITE_BAD_ARGUMENT;
    }
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    return 0;
  });
}

std::int32_t StartClipFrameRead(std::int32_t clipID, const std::int64_t* time,
                                const ClipRenderRequest* request) {
  return Guarded([&] {
    ReadSetUp read;
    if (const std::int32_t begun = BeginRead(clipID, time, request, read); begun != 0) return begun;
    const ClipAccess& clip = read.clip;
    const JQ::FrameFormat& format = read.format;
    const PulldownTime& mapped = read.mapped;
    if (const auto async = ReadyAsyncSource(clip)) {
      std::int32_t failure = 0;
      if (mapped.split) failure = async->RequestFrameAsync(mapped.earlier, format, nullptr);
      if (failure >= 0) failure = async->RequestFrameAsync(mapped.mapped, format, nullptr);
      if (failure >= 0) return 0;
      std::int32_t result = failure == kMediaOutOfMemory ? CV_SUITE_OUT_OF_MEMORY : CV_SUITE_GENERAL_ERROR;
      if (MediaIsPending(clip)) result = CV_SUITE_FRAME_NOT_READY;
      return result;
    }
    // Without asynchronous reads the frames are read ahead into the shared
    // frame cache, where GetClipFrame looks first.
    ReadAhead().Add(clipID);
    // The prefetches hold the source past the call.
    const KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source(clip.source.Get());
    if (mapped.split) {
      PrefetchVideoSourceFrame(mapped.earlier, source, format, read.context,
                               ReadAheadKey(clipID, mapped.earlier, format), {});
    }
    PrefetchVideoSourceFrame(mapped.mapped, source, format, read.context,
                             ReadAheadKey(clipID, mapped.mapped, format), {});
    return 0;
  });
}

std::int32_t CancelClipFrameRead(std::int32_t clipID, const std::int64_t* time,
                                 const ClipRenderRequest* request) {
  return Guarded([&] {
    ReadSetUp read;
    if (const std::int32_t begun = BeginRead(clipID, time, request, read); begun != 0) return begun;
    const ClipAccess& clip = read.clip;
    const JQ::FrameFormat& format = read.format;
    const PulldownTime& mapped = read.mapped;
    if (const auto async = ReadyAsyncSource(clip)) {
      if (mapped.split) async->CancelFrameRequest(mapped.earlier, format, nullptr);
      async->CancelFrameRequest(mapped.mapped, format, nullptr);
    }
    return 0;
  });
}

// A frame read ahead for this clip, else the source's own. Always inline:
// it runs on every frame a plug-in asks for.
[[gnu::always_inline]] inline void FetchDirect(std::int32_t clipID, const ClipFaces& clip,
                                               yulmediatypes::TickTime time, const JQ::FrameFormat& format,
                                               const YW::BinaryData& context, YW::VideoFrameRef& frame) {
  if (ReadAhead().Has(clipID)) {
    frame = PQ::SharedVideoFrameCache::RetrieveFromCache(ReadAheadKey(clipID, time, format));
    if (frame) return;
  }
  // `frame` is empty here; a failed fetch leaves it so.
  if (clip.source->GetCachedFrame(time, format, context, frame) < 0) frame.Reset();
}

std::int32_t RenderInto(const ClipFaces& clip, yulmediatypes::TickTime time,
                        const yulmediatypes::PixelFormat& format, std::int32_t width, std::int32_t height,
                        const YW::BinaryData& context, YW::VideoFrameRef& frame) {
  YW::VideoFrameRef made;
  const std::int32_t created =
      PQ::CreateVideoFrame(made, format, width, height, clip.source->GetPixelAspectRatio(), false, false);
  if (created < 0 || !made) return created < 0 ? created : CV_SUITE_GENERAL_ERROR;
  const auto asSource = RequireAs<YW::ISource>(clip.source.Get(), YW::kIID_ISource);
  const std::int32_t result = clip.source->GetFrame(time, context, 0, asSource->GetDuration(), made,
                                                    yulmediatypes::kRenderQuality_Full,
                                                    clip.sequenceFieldType, false, false, false, false, 0.0);
  frame = made;
  return result;
}

// GetClipFrame past its clip's checks: the frames of a clip whose media is
// not pending, at `converted`, with the clip's facts. Always inline: it
// runs on every frame a plug-in asks for.
[[gnu::always_inline]] inline std::int32_t ClipFrame(
    std::int32_t clipID, const ClipFaces& clip, const ClipFacts& facts, yulmediatypes::TickTime converted,
    const ClipRenderRequest* requests, std::int32_t requestCount, bool renderIfMissing, CPix*** out) {
  const PulldownTime mapped = MapPulldownTime(facts.rates, converted);
  const YW::BinaryData context = clip.stream->GetRenderContext();
  YW::VideoFrameRef later, earlier;
  for (std::int32_t i = 0; i < requestCount; ++i) {
    JQ::FrameFormat format;
    if (const std::int32_t built = BuildFrameFormat(clip, facts, requests[i], format); built != 0) {
      return built;
    }
    clip.source->GetSourceFrameFormat(mapped.mapped, format, context);
    if (mapped.split && !earlier) FetchDirect(clipID, clip, mapped.earlier, format, context, earlier);
    if (!later) FetchDirect(clipID, clip, mapped.mapped, format, context, later);
  }
  if (renderIfMissing && (!later || (mapped.split && !earlier))) {
    yulmediatypes::PixelFormat format = yulmediatypes::kPixelFormat_Any;
    std::int32_t width = 0, height = 0;
    if (requestCount > 0) {
      format = PQ::SDKToJQPixelFormat(requests[0].pixelFormat);
      width = requests[0].width;
      height = requests[0].height;
    }
    if (format == yulmediatypes::kPixelFormat_Any) {
      // A source that lists no format gives nothing to render in.
      const std::vector<yulmediatypes::PixelFormat> formats = StandardFormats(*clip.source);
      if (formats.empty()) return CV_SUITE_BAD_PIXEL_FORMAT;
      format = formats.front();
    }
    if (width == 0 && height == 0) {
      const JQ::FrameRect rect = clip.source->GetPreferredFrameRect(format, 0);
      width = rect.right - rect.left;
      height = rect.bottom - rect.top;
    }
    std::int32_t result = 0;
    if (!later) result = RenderInto(clip, mapped.mapped, format, width, height, context, later);
    if (result >= 0 && mapped.split && !earlier) {
      result = RenderInto(clip, mapped.earlier, format, width, height, context, earlier);
    }
    if (result == kSourceFrameNotReady) return CV_SUITE_FRAME_NOT_READY;
    if (result == kSourceNoFrame) return CV_SUITE_NO_FRAME;
    if (result < 0) return CV_SUITE_GENERAL_ERROR;
  }
  if (!later) return CV_SUITE_NO_FRAME;
  if (mapped.split) {
    if (!earlier) return CV_SUITE_NO_FRAME;
    later = PQ::MakeWriteableVideoFrame(later, yulmediatypes::kRenderQuality_Full);
    if (!later || PQ::VideoFrameManipulators::MergePulldownFrames(*later, *earlier) < 0) {
      return CV_SUITE_OUT_OF_MEMORY;
    }
  }
  // The CPix takes the call's reference to the frame over.
  CPixHand pix = PQ::NewCPixFromVideoFrame(std::move(later));
  if (!pix) return CV_SUITE_OUT_OF_MEMORY;
  *out = pix;
  return 0;
}

// Resolves the clip and reads its facts where it is not kept with them.
[[gnu::noinline]] std::int32_t ResolvedClipFrame(std::int32_t clipID, const std::int64_t* time,
                                                 const ClipRenderRequest* requests, std::int32_t requestCount,
                                                 bool renderIfMissing, CPix*** out) {
  const ClipAccess clip = ResolveClip(clipID);
  yulmediatypes::TickTime converted = 0;
  if (const std::int32_t begun = BeginFrameCall(clip, time, converted); begun != 0) return begun;
  if (MediaIsPending(clip)) return CV_SUITE_FRAME_NOT_READY;
  ClipFacts readFacts;
  return ClipFrame(clipID, clip, clip.Facts(readFacts), converted, requests, requestCount, renderIfMissing,
                   out);
}

std::int32_t GetClipFrame(std::int32_t clipID, const std::int64_t* time, const ClipRenderRequest* requests,
                          std::int32_t requestCount, bool renderIfMissing, CPix*** out) {
  return Guarded([&] {
    if (clipID == 0 || !time || *time < 0 || !out || requestCount < 0 || (requestCount > 0 && !requests)) {
      return CV_SUITE_BAD_ARGUMENT;
    }
    // A clip kept with its facts goes straight from its entry.
    if (const KeptClip kept(clipID); kept) {
      if (MediaIsPending(kept)) return CV_SUITE_FRAME_NOT_READY;
      return ClipFrame(clipID, kept, kept.Facts(), *time, requests, requestCount, renderIfMissing, out);
    }
    return ResolvedClipFrame(clipID, time, requests, requestCount, renderIfMissing, out);
  });
}

std::int32_t GetClipFieldType(std::int32_t clipID, std::int32_t* fieldType) {
  return Guarded([&] {
    if (clipID == 0 || !fieldType) return CV_SUITE_BAD_ARGUMENT;
    std::int32_t sequenceFieldType = -1;
    const auto stream = QueryStreamFace<JQ::IClipVideoStream>(GetClipStream(clipID, &sequenceFieldType).Get(),
                                                              JQ::kIID_IClipVideoStream);
    if (!stream) return CV_SUITE_UNKNOWN_ID;
    std::int32_t value = 0;
    if (!stream->RemovesPulldown()) {
      value = static_cast<std::int32_t>(stream->GetFieldType());
      if (value == 4) value = sequenceFieldType;
    }
    // Orders the plug-ins have no value for read as progressive.
    *fieldType = value >= 1 && value <= 3 ? value : 0;
    return 0;
  });
}

const CvClipRenderSuite kClipRenderSuite = {
    GetClipAsyncSupport,   GetStandardPixelFormatCount, GetStandardPixelFormat, GetPreferredFrameSizeCount,
    GetPreferredFrameSize, StartClipFrameRead,          CancelClipFrameRead,    GetClipFrame,
    GetClipFieldType,      GetCustomPixelFormatCount,   GetCustomPixelFormat};

}  // namespace

const CvClipRenderSuite* GetClipRenderSuite() { return &kClipRenderSuite; }

std::int32_t RegisterClipRenderSuite() {
  std::int32_t result = 0;
  for (std::int32_t version = 1; version <= 3; ++version) {
    result = SprigwellSupport::RegisterSuite(CV_CLIP_RENDER_SUITE, version, &kClipRenderSuite);
  }
  return result;
}

}  // namespace QV
