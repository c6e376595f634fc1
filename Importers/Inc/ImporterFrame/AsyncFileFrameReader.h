#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ImporterHostSuites.h"
#include "ImporterSDK.h"
#include "KWBFoundation/AsyncFileReader.h"
#include "hostsuites/HostSuiteTables.h"
#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace Importer {

struct FrameReadRequest;
struct FramePage;

// Reads whole frames of one media file in the background and hands each
// finished frame, as a host CPix, to the owner's frame-ready callback.
//
// With a page size, reads go in whole aligned pages that the host's raw-page
// cache keeps (key: file offset / page size, in the importer's cache), so
// that neighbouring small frames (DV) cost one disk read and a frame whose
// pages another request is reading waits for that read instead of reading
// again. A frame whose bytes the system's page cache holds, and none of
// whose pages the host's cache has, is read straight into its frame on the
// executor's thread: no disk read waits for it, and a page would only copy
// its bytes once more. Without a page size, each frame is one read of its
// aligned range.
//
// Threads: QueueFrameRead is called on any thread; a few drains on an
// I/O-bound executor set the reads up in turn. A read from memory completes
// there, any other on the file reader's threads; the callback runs where
// the read completes. One lock guards the request lists and waiters; it is never
// held while a host suite or the callback is called. A read that fails, or
// that ends before the frame's last byte, delivers nothing and leaves
// nothing in the host's cache: the frame is not handed over half read.
class AsyncFileFrameReader {
 public:
  // Called with the finished frame (which the callback owns from then on),
  // the read's frame context and the callback's context.
  using FrameReadyFunc = void (*)(CvCPixHandle pix, std::int32_t frameContext, void* callbackContext);

  static constexpr std::int32_t kNotInitialised = 2;
  static constexpr std::int32_t kCannotOpen = 22;
  static constexpr std::int32_t kQueueFailed = 99;

  // What a posted read carries.
  struct ReadParams {
    std::int64_t offset = 0;
    std::int32_t context = 0;  // the frame number for the native readers
    std::uint32_t byteCount = 0;
    std::uint32_t pixelFormat = 0;  // the plug-in kit's code
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t flag = 0;  // passed through to the CPix's creation
    std::int32_t word = 0;  // likewise
    std::int32_t aspectNumerator = 1;
    std::int32_t aspectDenominator = 1;
  };

  AsyncFileFrameReader();
  // Waits for what is in flight (Close), tells the memory manager the
  // importer holds nothing, releases the suites.
  virtual ~AsyncFileFrameReader();
  AsyncFileFrameReader(const AsyncFileFrameReader&) = delete;
  AsyncFileFrameReader& operator=(const AsyncFileFrameReader&) = delete;

  // Acquires the CPix, CPix cache and memory manager suites through `suites`
  // (a suite the host lacks stays null), keeps the path and importer id,
  // asks the volume's disk buffer size and sets the page size. 0.
  std::int32_t Init(const std::u16string& path, const CvBasicSuite* suites, std::int32_t importerId,
                    std::uint32_t pageSize);
  // Opens the file: 0, or 22 when the path is empty, missing or unreadable.
  std::int32_t Open();
  // Posts a read of `byteCount` bytes at `offset` into a new CPix of
  // `pixelFormat` at `width` x `height`: 0, or 2 before Init.
  std::int32_t QueueFrameRead(std::int64_t offset, std::int32_t context, std::uint32_t byteCount,
                              std::uint32_t pixelFormat, std::int32_t width, std::int32_t height,
                              std::uint8_t flag, std::int32_t word, std::int32_t aspectNumerator,
                              std::int32_t aspectDenominator);
  // Returns once no read is posted or in flight (every callback has
  // returned): 0, or 2 before Init. Not to be called from the callback.
  std::int32_t WaitIdle();
  // WaitIdle, then closes the file. 0.
  std::int32_t Close();

  void SetFrameReadyCallback(FrameReadyFunc function, void* context);
  // 0 reads frames directly; anything else is rounded up to a whole
  // number of disk buffers.
  void SetPageSize(std::uint32_t pageSize);
  // 0 none; 1 the source is 32-bit ARGB, 2 24-bit RGB, both turned into
  // 32-bit BGRA with the rows in reverse order.
  void SetRGBConversion(std::int32_t kind);
  // Whether paged frames the page cache holds are read straight into their
  // frames (the default) or always through pages.
  void SetReadsFromMemory(bool straight);

  std::uint32_t PageSize() const;
  std::uint32_t DiskBufferSize() const { return diskBufferSize_; }
  bool IsOpen() const;
  // Reads posted and not yet under way.
  std::int32_t PendingReads() const;

 private:
  struct Target;

  // What a read is set up with, as it stood when the read was taken.
  struct RunSettings {
    std::uint32_t pageSize = 0;
    std::int32_t rgb = 0;
    bool fromMemory = false;  // and no request in flight reads the frame's pages
  };

  // Under the lock (which it releases when it posts): starts drains for the
  // queued reads.
  void StartDrains(std::unique_lock<std::mutex>& hold);
  void Drain();
  void RunRead(const ReadParams& params, const RunSettings& settings);
  std::int32_t PagedRead(const ReadParams& params, std::uint32_t pageSize, std::int32_t rgb);
  bool ReadFromMemory(const ReadParams& params, std::uint32_t pageSize, std::int32_t rgb);
  std::int32_t DirectRead(const ReadParams& params);
  std::int32_t MakeTarget(const ReadParams& params, bool straight, std::uint32_t sourceBytes, Target* target);
  bool CachedPages(std::int64_t first, std::int64_t end, std::uint32_t pageSize,
                   std::vector<FramePage>* pages);
  void FinishPaged(const std::shared_ptr<FrameReadRequest>& request, const std::vector<FramePage>& pages);
  static void ReadCompleted(const KWB::AsyncFileReader::Completed& read);
  void PagedCompleted(const std::shared_ptr<FrameReadRequest>& request,
                      const KWB::AsyncFileReader::Completed& read);
  void DirectCompleted(const std::shared_ptr<FrameReadRequest>& request,
                       const KWB::AsyncFileReader::Completed& read);
  void Deliver(Target& target, std::int32_t rgb);
  void Discard(Target& target);
  // Under the lock: a request record off the free list, or a new one.
  std::shared_ptr<FrameReadRequest> RecycledRequest();
  void Retire(const std::shared_ptr<FrameReadRequest>& request);
  void DisposePix(CvCPixHandle pix);

  static constexpr std::int32_t kDrains = 4;
  std::int32_t pending_ = 0;  // posted reads not yet set up (under lock_)
  std::deque<ReadParams> queued_;
  std::int32_t drains_ = 0;  // posted to the executor and not yet ended
  std::list<std::shared_ptr<FrameReadRequest>> free_;
  std::list<std::shared_ptr<FrameReadRequest>> active_;
  std::u16string path_;
  const CvBasicSuite* suites_ = nullptr;
  const CvCPixCacheSuite2* cache_ = nullptr;
  const CvCPixCreator2Suite* creator_ = nullptr;
  const CvCPixSuite* pix_ = nullptr;
  const CvCPix2Suite* pix2_ = nullptr;
  const CvMemoryManagerSuite* memory_ = nullptr;
  std::int32_t importerId_ = -1;
  std::uint32_t diskBufferSize_ = 512;
  KWB::AsyncFileReader file_;
  yulcore::threads::AsyncThreadedExecutorPtr executor_;
  std::uint32_t pageSize_ = 0;
  FrameReadyFunc frameReady_ = nullptr;
  void* frameReadyContext_ = nullptr;
  mutable std::mutex lock_;
  std::condition_variable idle_;
  bool open_ = false;
  std::int32_t rgbConversion_ = 0;
  bool readsFromMemory_ = true;
};

}  // namespace Importer
