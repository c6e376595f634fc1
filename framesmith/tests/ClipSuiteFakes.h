/*
 * Builds a clip that the plug-in suites can reach by id, with no real media behind it. A suite
 * call goes from the callback instance id to the suite object, from there to the stream, and from
 * the stream to the source that makes the frames. Tests steer the answers by changing public
 * fields and the source's read function between calls, and look at the recorded asynchronous
 * requests afterwards. The clip registers its id once stream, source and media are joined up, and
 * withdraws it before letting go of them.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Stackroot/ClipVideoStream.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "Tapewell/Source.h"
#include "framesmith/Inc/VideoStreamSuiteObject.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestVideoSource.h"

// A clip as the plug-in suites reach it, for tests and benchmarks.
namespace framesmith_test {

// A video source with a duration and, when asked, asynchronous reads.
class SuiteSource : public TestVideoSource {
 public:
  // A separate counted object, so the source hands it out through QueryInterface instead of
  // inheriting ISource itself.
  struct Duration : YW::CountedObject<YW::ISource, YW::kIID_ISource> {
    yulmediatypes::TickTime GetDuration() override { return 1000 * yulmediatypes::kTicksPerSecond; }
    std::uint32_t GetSourceState() override { return 0; }
    KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override { return {}; }
  };
  // Logs requests as 'R' and cancellations as 'C' with their media times, in call order, so a film
  // frame split over two video frames shows up as two entries.
  struct Async
      : YW::CountedObject<JQ::Deprecated::IAsyncVideoSource, JQ::Deprecated::kIID_IAsyncVideoSource> {
    // When false the interface is still answered but denies support; a null `async` leaves the
    // query to the base class instead.
    bool enabled = true;
    // Returned after the request is logged, so a failing request appears in `calls` too.
    std::int32_t failWith = 0;
    std::vector<std::pair<char, yulmediatypes::TickTime>> calls;
    bool SupportsAsyncIO() override { return enabled; }
    std::int32_t RequestFrameAsync(yulmediatypes::TickTime time, const JQ::FrameFormat&, void*) override {
      calls.emplace_back('R', time);
      return failWith;
    }
    void CancelFrameRequest(yulmediatypes::TickTime time, const JQ::FrameFormat&, void*) override {
      calls.emplace_back('C', time);
    }
  };
  KWB::InterfaceRef<YW::ISource> duration{new Duration};
  Async* async = nullptr;  // answered when set
  // Holds the reference; `async` is a plain pointer for reaching the fake's fields.
  KWB::InterfaceRef<JQ::Deprecated::IAsyncVideoSource> keepAsync;
  std::vector<JQ::FrameRect> preferred;
  std::vector<yulmediatypes::PixelFormat> custom;

  // Calling it again puts a new object with an empty log in place of the old one.
  void MakeAsync() {
    async = new Async;
    keepAsync = KWB::InterfaceRef<JQ::Deprecated::IAsyncVideoSource>(async);
  }
  // Zero when the list is empty, though GetPreferredFrameRect still answers with the bounds then.
  std::int32_t GetPreferredFrameRectCount(const yulmediatypes::PixelFormat&) override {
    return static_cast<std::int32_t>(preferred.size());
  }
  // With an empty list the index is ignored. Otherwise at() throws for an index past the end, and
  // for a negative one, which becomes a huge size_t.
  JQ::FrameRect GetPreferredFrameRect(const yulmediatypes::PixelFormat&, std::int32_t index) override {
    return preferred.empty() ? bounds : preferred.at(static_cast<std::size_t>(index));
  }
  // Appends, leaving what `out` already holds in place.
  void GetCustomPixelFormats(std::vector<yulmediatypes::PixelFormat>& out) override {
    out.insert(out.end(), custom.begin(), custom.end());
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == YW::kIID_ISource) return duration->QueryInterface(iid, object);
    if (iid == JQ::Deprecated::kIID_IAsyncVideoSource && async) return async->QueryInterface(iid, object);
    return TestVideoSource::QueryInterface(iid, object);
  }
};

// A clip's stream and its media side in one object. Set `source` and
// `media` before the first call; later changes go through SetSource, which
// keeps what the side may have lent.
class SuiteStream : public stackroot_testing::Fake<JQ::IClipVideoStream, JQ::IClipStreamSide> {
 public:
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_VideoPAL;
  yulmediatypes::FrameRate mediaRate = yulmediatypes::kFrameRate_VideoPAL;
  bool removesPulldown = false;
  yulmediatypes::FieldType field = yulmediatypes::kFieldType_Progressive;
  KWB::InterfaceRef<KWB::KWBUnknown> source;
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> media;

  yulmediatypes::FrameRate GetFrameRate() override { return rate; }
  bool RemovesPulldown() override { return removesPulldown; }
  yulmediatypes::FieldType GetFieldType() override { return field; }
  YW::BinaryData GetRenderContext() override { return {}; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetSource() override { return source; }
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> GetMediaInfo() override { return media; }
  yulmediatypes::FrameRate GetMediaFrameRate() override { return mediaRate; }
  // Lends a bare pointer without a reference for the caller, so it is good only while this stream
  // holds the source.
  KWB::KWBUnknown* LendSource() override { return source.Get(); }
  JQ::Deprecated::IMediaInfo* LendMediaInfo() override { return media.Get(); }

  // The old reference moves to `lent_` before `source` is overwritten, so pointers lent earlier
  // stay valid. The list is not trimmed: replaced sources live as long as the stream.
  void SetSource(KWB::InterfaceRef<KWB::KWBUnknown> next) {
    lent_.push_back(std::move(source));
    source = std::move(next);
  }

 protected:
  void* Answer(const com::GUID& iid) override {
    // Both interfaces derive from KWBUnknown, so one base has to stand for the object's identity.
    // The casts matter because the result travels as void*, which cannot be adjusted later.
    if (iid == JQ::kIID_IClipVideoStream || iid == KWB::kIID_KWBUnknown) {
      return static_cast<JQ::IClipVideoStream*>(this);
    }
    if (iid == JQ::kIID_IClipStreamSide) return static_cast<JQ::IClipStreamSide*>(this);
    return nullptr;
  }

 private:
  // Sources replaced while they may still be lent.
  std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> lent_;
};

// A clip as the suites see it: a callback instance id naming its suite
// object, which carries the stream and the sequence's field order.
struct SuiteClip {
  SuiteSource* source = new SuiteSource;
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> keepSource{source};
  SuiteStream* stream = new SuiteStream;
  KWB::InterfaceRef<JQ::IClipVideoStream> keepStream{stream};
  stackroot_testing::MediaInfo* info = new stackroot_testing::MediaInfo({});
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> keepInfo{info};
  KWB::InterfaceRef<QV::VideoStreamWithSequenceFieldTypeSuiteObject> object;
  std::int32_t id = 0;

  // The id is created last, when everything a suite call could follow from it is in place.
  explicit SuiteClip(std::int32_t sequenceFieldType = yulmediatypes::kFieldType_UpperFirst) {
    source->bounds = {0, 0, 64, 32};
    source->formats = {yulmediatypes::kPixelFormat_BGRA_4444_8u};
    stream->source = KWB::InterfaceRef<KWB::KWBUnknown>(source);
    stream->media = keepInfo;
    QV::VideoStreamWithSequenceFieldTypeSuiteObject::Create(object);
    object->mStream = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IClipVideoStream*>(stream));
    object->mFieldType = sequenceFieldType;
    id = QV::CreateUniqueCallbackInstanceID(
        KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<KWB::IWeakReferenceCapable*>(object.Get())));
  }
  // Runs before the members release their references. A test may have removed the id already, so
  // the result is ignored.
  ~SuiteClip() { QV::RemoveIDFromInstanceIDMap(id); }

  // A film clip whose stream removes 2:3 pulldown from NTSC media.
  void RemovePulldown() {
    // Stream and media count film frames while the source counts video frames, 24 to 30. Film
    // frame 3, for instance, is read whole from video frame 4.
    stream->rate = yulmediatypes::kFrameRate_23976;
    stream->mediaRate = yulmediatypes::kFrameRate_23976;
    stream->removesPulldown = true;
    source->rate = yulmediatypes::kFrameRate_VideoNTSC;
    source->cadence = yulmediatypes::kPulldownCadence_AA;
  }
  // The source reads the video frames of `video` (30 packed BGRA frames of
  // `width` x `height`, upper field first, read-only); the frame numbered
  // `*missing` fails.
  void ReadTelecined(const std::vector<std::uint8_t>& video, std::int32_t width, std::int32_t height,
                     const int* missing = nullptr) {
    source->bounds = {0, 0, width, height};
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
    // `video` is captured by reference and `missing` as a pointer, so both must outlive the reads.
    // `*missing` is looked at on each read, which lets a test change it between calls; -1 fails no
    // frame.
    source->read = [&video, width, height, missing, frameBytes](
                       yulmediatypes::TickTime time, const JQ::FrameFormat&, YW::VideoFrameRef& frame) {
      const std::int64_t index = yulmediatypes::ToFrame64(time, yulmediatypes::kFrameRate_VideoNTSC);
      if (index < 0 || index >= 30 || (missing && index == *missing)) return -1;
      frame = MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, width, height);
      frame->SetFieldType(yulmediatypes::kFieldType_UpperFirst);
      for (std::int32_t y = 0; y < height; ++y) {
        // Copies row by row because the frame's rows need not be packed like the video's. At 320 x
        // 240 a frame takes 307200 bytes, so row 1 of frame 2 starts at 614400 + 1280 = 615680.
        std::memcpy(Row(frame, y),
                    video.data() + static_cast<std::size_t>(index) * frameBytes + y * width * 4,
                    static_cast<std::size_t>(width) * 4);
      }
      // Set only after the rows and field type are written.
      frame->SetReadOnly(true);
      return 0;
    };
  }
};

}  // namespace framesmith_test
