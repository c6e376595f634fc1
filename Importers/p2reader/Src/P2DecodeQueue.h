#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "FrameProduction.h"
#include "ImporterHostSuites.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/KWBUnknown.h"
#include "hostsuites/HostSuiteTables.h"

namespace p2reader {

// {C28E0C41-E059-4134-8BAC-ECD79E0FFE7B}
inline constexpr com::GUID kIID_P2DecodeQueue{
    0xC28E0C41, 0xE059, 0x4134, {0x8B, 0xAC, 0xEC, 0xD7, 0x9E, 0x0F, 0xFE, 0x7B}};

// An asynchronous importer's own AVC-Intra decoder; one decode at a time.
struct AsyncDecoder {
  AVCIDecoderState* state = nullptr;
  KWB::CriticalSection lock;
};

// One frame the host asked for: where it lies, what to make of it and where
// the host's cache keeps it. Everything it points to belongs to the
// asynchronous importer, which outlives its requests (it withdraws them and
// waits for their decodes before it goes).
struct P2DecodeRequest {
  Segment* segment = nullptr;
  std::uint32_t frame = 0;  // the clip frame number: the cache's key
  const CvCPixCacheSuite2* cacheSuite = nullptr;
  FrameSuites suites;
  std::int32_t fileReference = 0;
  std::int32_t streamIndex = 0;
  AsyncDecoder* decoder = nullptr;  // none for DV
  ClipFrames clip;
  ImporterFrameFormat size{};  // width, height and pixel format of the frame made
  bool full = true;            // AVC-Intra: false for the half-size decode
  bool doubleNumbering = false;
  std::shared_ptr<KWB::CriticalSection> lock;  // serialises reading the importer's files
};

// Runs an asynchronous importer's frame requests on the host's threaded work
// suite: the host's threads queue requests; each run of the work function
// takes the oldest, reads and decodes its frame outside the queue lock and
// puts it into the host's frame cache. Runs may overlap on the suite's
// threads; the queue counts the decodes running per file so that a file's
// requests can be withdrawn and waited out without waiting for other files.
//
// Threads: Enqueue, CancelRequest, CancelFile and Shutdown on the host's
// threads (never the last three inside a run); the work function on the
// suite's. Lock order: the queue lock alone; a request's file lock and the
// decoder's lock are taken only outside it.
class P2DecodeQueue : public KWB::KWBUnknown {
 public:
  // A new queue with the caller's reference, its work registered with the
  // suite (the first suite given is kept for the process). Throws
  // KWB::NullInterfaceException when no queue could be made.
  static P2DecodeQueue* Create(const CvThreadedWorkSuite* workSuite);

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  // A new counted reference to the queue itself.
  virtual P2DecodeQueue* NewReference();

  void Enqueue(const P2DecodeRequest& request);
  // Withdraws the first queued request for the same file and frame.
  void CancelRequest(const P2DecodeRequest& request);
  // Withdraws every queued request of the file read through `videoSource`
  // and waits for that file's decodes in progress.
  void CancelFile(const void* videoSource);
  // Withdraws everything, waits for every run queued or running and
  // unregisters the work. The owner calls it before its last release, so
  // that the queue never goes inside a run (unregistering there would wait
  // for itself).
  void Shutdown();

  // Requests still queued.
  std::size_t Pending();

 private:
  P2DecodeQueue() = default;
  ~P2DecodeQueue() override;
  static void Work(void* context);
  void RunOnce();
  static void Decode(const P2DecodeRequest& request);

  std::atomic<std::int32_t> references_{0};
  std::deque<P2DecodeRequest> requests_;
  std::uint32_t workId_ = 0;
  KWB::CriticalSection lock_;
  std::condition_variable_any decoded_;
  std::map<const void*, int> decoding_;  // decodes in progress per video file
};

}  // namespace p2reader
