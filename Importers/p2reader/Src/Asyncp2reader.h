#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ImporterFrame/AsyncImporter.h"
#include "ImporterHostSuites.h"
#include "P2DecodeQueue.h"
#include "p2reader.h"

namespace p2reader {

// What an asynchronous importer is made with: the instance's shot and
// picture, copied, so that it needs nothing of the instance afterwards.
struct AsyncClip {
  std::vector<Segment> segments;  // each with its own open video file
  std::int32_t fileReference = 0;
  std::int32_t streamIndex = 0;
  bool avcIntra = false;
  AVCIDecoderState decoderSettings{};  // full raster, size and aspect of the instance's decoder
  ClipFrames frames;
  std::uint32_t pixelFormat = 0;
  std::int64_t ticksPerFrame = 0;
  bool doubleNumbering = false;
};

// The asynchronous importer a P2 instance hands to the host: frames are
// read from its own copies of the shot's files, decoded on the decode queue
// and put into the host's frame cache, where the host finds them. An
// AVC-Intra clip gets a decoder of its own, so that the instance's QuietFile
// and synchronous frames never touch a decoder a request is using.
//
// Threads: the host's threads call the four operations, the queue's runs
// decode. The host deletes the importer (through the entry) while no
// operation runs; the destructor withdraws the requests and waits for the
// decodes before anything they use goes.
class Asyncp2reader : public Importer::AsyncImporter {
 public:
  Asyncp2reader();
  ~Asyncp2reader() override;

  // Takes the clip, acquires the suites through `basic` and makes the
  // queue: 0, or 3 when a suite the importer needs is not offered.
  std::int32_t Initialize(AsyncClip clip, const CvBasicSuite* basic);

  // RequestFrame: queues a decode of the frame at the request's time, at
  // the native size, or at half size for an AVC-Intra clip when the first
  // format asks for exactly half. 0, or 2 before initialisation.
  std::int32_t RequestFrame(void* request) override;
  // CancelFrame: withdraws the queued request for the frame at that time
  // (one of them, when it was asked for twice).
  std::int32_t CancelFrame(void* request) override;
  // Flush (CancelAll): withdraws every queued request of each of the shot's
  // files and waits for their decodes in progress.
  std::int32_t Flush() override;
  // GetFrame (FindCachedFrame): the frame only from the host's cache: 0 and
  // the frame, or 3 when it is not cached or a DV clip is asked for a format
  // other than its own.
  std::int32_t GetFrame(void* record) override;

  // Requests still queued, for tests.
  std::size_t Pending() const { return queue_ != nullptr ? queue_->Pending() : 0; }

 private:
  Segment* SegmentForFrame(std::int64_t frame);
  P2DecodeRequest RequestFor(const ImporterSourceVideoRecord& request);
  void ReleaseSuites();

  std::vector<Segment> segments_;
  const CvBasicSuite* basic_ = nullptr;
  const CvCPixCacheSuite2* cacheSuite_ = nullptr;
  FrameSuites suites_;
  const CvThreadedWorkSuite* workSuite_ = nullptr;
  std::int32_t fileReference_ = -1;
  std::int32_t streamIndex_ = 0;
  std::unique_ptr<AsyncDecoder> decoder_;  // AVC-Intra only
  ClipFrames frames_;
  std::uint32_t pixelFormat_ = 0;
  std::int64_t ticksPerFrame_ = 0;
  bool doubleNumbering_ = false;
  P2DecodeQueue* queue_ = nullptr;
  std::shared_ptr<KWB::CriticalSection> lock_;
};

}  // namespace p2reader
