/*
 * Reads frames from a file on background threads and hands each one, in a host CPix, to a
 * callback. QueueFrameRead puts a read in queued_; a Drain takes it and RunRead sends it to
 * DirectRead, ReadFromMemory or PagedRead. Reads in flight stand in active_, where later reads of
 * the same bytes can join them as waiters. ReadCompleted finds the request again by its tag, and
 * Deliver or Discard ends each target. lock_ guards the queues, counts and settings. Init must
 * come before the first read, and Close waits for the reads to end.
 */
#include "ImporterFrame/AsyncFileFrameReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "KWBFoundation/DiskUtils.h"
#include "KWBFoundation/PathUtils.h"
#include "Pictline/PixelFormatMaps.h"
#include "Stillmill/RGBRows.h"
#include "yulmediatypes/PixelFormat.h"

namespace Importer {

// One frame on its way to the owner: the CPix it goes into and, when the
// bytes cannot go straight into it, the buffer they are read into first.
struct FrameTarget {
  // Copies of a target share these handles without counting them, so just one copy may go to
  // Deliver or Discard.
  CvCPixHandle destination = nullptr;
  char* destinationPixels = nullptr;  // the lowest row
  std::int32_t destinationRowBytes = 0;
  std::uint32_t destinationSize = 0;
  std::uint32_t pixelFormat = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  CvCPixHandle source = nullptr;  // null: the bytes go into the destination
  char* bytes = nullptr;          // where the frame's own bytes go
  std::int64_t offset = 0;
  std::uint32_t byteCount = 0;
  std::int32_t context = 0;
};

// A page of a paged read, or the one buffer of a direct read.
struct FramePage {
  std::int64_t offset = 0;
  std::uint32_t size = 0;
  CvCPixHandle pix = nullptr;
  char* pixels = nullptr;
  std::uint32_t bytesRead = 0;
  std::int32_t result = 0;
  // Set once the page needs no further completion: it came from the cache, or its read has ended,
  // whether well or not.
  bool in = false;
  bool cached = false;  // taken from the host's raw-page cache, not read
};

// A read in flight, recycled once done. The reader's lock guards `done`
// and `waiters`; the request's own lock the pages' completion.
struct FrameReadRequest {
  bool paged = false;
  FrameTarget target;
  std::vector<FramePage> pages;
  // Counts the pages with `in` set. The completion that brings it up to pages.size() finishes the
  // request.
  std::size_t pagesIn = 0;
  std::mutex lock;
  bool done = false;
  // Targets whose bytes lie wholly inside this request's range. They are filled when it finishes
  // and need no read of their own.
  std::vector<FrameTarget> waiters;
  // Reads that need some of this request's pages and more: they run again
  // once these pages are in, and find them in the host's cache.
  std::vector<AsyncFileFrameReader::ReadParams> deferred;

  // Forgets the handles without disposing of them, so the targets must be delivered or discarded
  // and the pages disposed of before this is called.
  void Reset() {
    paged = false;
    target = FrameTarget{};
    target.context = -1;
    pages.clear();
    pagesIn = 0;
    done = false;
    waiters.clear();
    deferred.clear();
  }
};

// The form in which the class's methods take a target. Requests hold the plain base, so the
// completions copy the base part into a Target before they deliver it.
struct AsyncFileFrameReader::Target : FrameTarget {};

namespace {

// Null when the host has no such suite. The destructor releases just the suites that came back
// non-null, so each one acquired is released once.
template <class Table>
const Table* Acquire(const CvBasicSuite* suites, const char* name, std::int32_t version) {
  const void* table = nullptr;
  if (suites == nullptr || suites->AcquireSuite == nullptr ||
      suites->AcquireSuite(name, version, &table) != 0)
    return nullptr;
  return static_cast<const Table*>(table);
}

// Both roundings expect values of zero or more and a unit above zero. With a unit of 512, 1000
// rounds down to 512 and up to 1536, while 1024 stays as it is both ways.
std::int64_t RoundDown(std::int64_t value, std::int64_t unit) { return value / unit * unit; }
std::int64_t RoundUp(std::int64_t value, std::int64_t unit) { return (value + unit - 1) / unit * unit; }

// Copies the target's bytes out of `pages`; false when some byte is in no
// page, or lies past what a page's read brought in.
bool FillFromPages(const std::vector<FramePage>& pages, const FrameTarget& target) {
  std::int64_t at = target.offset;
  const std::int64_t end = target.offset + target.byteCount;
  char* out = target.bytes;
  // Each turn copies the part of the frame that lies in one page. With pages of 65536, a frame of
  // 1000 bytes at 65000 takes 536 bytes from page 0 and 464 from page 1.
  while (at < end) {
    const FramePage* page = nullptr;
    for (const FramePage& p : pages)
      if (p.offset <= at && at < p.offset + p.size) page = &p;
    if (page == nullptr || page->result != 0) return false;
    const auto inPage = static_cast<std::uint32_t>(at - page->offset);
    const std::int64_t take = std::min<std::int64_t>(end - at, page->size - inPage);
    // The last page of a file may come back short. A frame that ends inside the bytes it did bring
    // is still served.
    if (inPage + take > page->bytesRead) return false;
    std::memcpy(out, page->pixels + inPage, static_cast<std::size_t>(take));
    out += take;
    at += take;
  }
  return true;
}

// The byte unit of a single-plane format whose pixels (or pixel groups)
// are whole bytes: 1, 2, 4, 8 or 16; 0 for any other format.
std::uint32_t PixelUnit(std::uint32_t pixelFormat) {
  const yulmediatypes::PixelFormat format = PQ::SDKToJQPixelFormat(pixelFormat);
  const yulmediatypes::PixelFormatInfo* info = yulmediatypes::FindPixelFormatInfo(format);
  if (info == nullptr) return 0;
  const std::uint32_t packing = format.properties & yulmediatypes::kPixelFormatProperty_PackingMask;
  if (packing == yulmediatypes::kPixelFormatPacking_Planar420 ||
      packing == yulmediatypes::kPixelFormatPacking_Compressed)
    return 0;
  const auto unit = static_cast<std::uint32_t>(info->bytesPerGroup);
  return unit == 1 || unit == 2 || unit == 4 || unit == 8 || unit == 16 ? unit : 0;
}

}  // namespace

AsyncFileFrameReader::AsyncFileFrameReader() = default;

// Close comes first because reads in flight still use the suites. The memory reservation is set to
// 0 before the memory suite that does it is released.
AsyncFileFrameReader::~AsyncFileFrameReader() {
  Close();
  if (memory_ != nullptr && memory_->ReserveMemory != nullptr && importerId_ != -1)
    memory_->ReserveMemory(static_cast<std::uint32_t>(importerId_), 0);
  if (suites_ != nullptr && suites_->ReleaseSuite != nullptr) {
    if (cache_ != nullptr) suites_->ReleaseSuite(kCvCPixCacheSuite, 3);
    if (creator_ != nullptr) suites_->ReleaseSuite(kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion);
    if (pix_ != nullptr) suites_->ReleaseSuite(kCvCPixSuite, kCvCPixSuiteVersion);
    if (pix2_ != nullptr) suites_->ReleaseSuite(kCvCPix2Suite, kCvCPix2SuiteVersion);
    if (memory_ != nullptr) suites_->ReleaseSuite(kCvMemoryManagerSuite, kCvMemoryManagerSuiteVersion);
  }
}

std::int32_t AsyncFileFrameReader::Init(const std::u16string& path, const CvBasicSuite* suites,
                                        std::int32_t importerId, std::uint32_t pageSize) {
  suites_ = suites;
  cache_ = Acquire<CvCPixCacheSuite2>(suites, kCvCPixCacheSuite, 3);
  creator_ = Acquire<CvCPixCreator2Suite>(suites, kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion);
  pix_ = Acquire<CvCPixSuite>(suites, kCvCPixSuite, kCvCPixSuiteVersion);
  pix2_ = Acquire<CvCPix2Suite>(suites, kCvCPix2Suite, kCvCPix2SuiteVersion);
  memory_ = Acquire<CvMemoryManagerSuite>(suites, kCvMemoryManagerSuite, kCvMemoryManagerSuiteVersion);
  path_ = path;
  std::uint32_t size = 0;
  // A size below 512, or a failed query, leaves the buffer size as it was. The page size and the
  // direct reads are rounded to this unit, so it must be known before pageSize_ is set below.
  if (KWB::DiskUtils::GetEfficientDiskBufferSizeFromPath(path, &size) == 0 && size >= 512)
    diskBufferSize_ = size;
  // QueueFrameRead refuses reads while importerId_ is -1. Setting it under the same lock as the
  // executor means that a read it accepts finds an executor to run on.
  std::lock_guard hold(lock_);
  executor_ = yulcore::threads::CreateIOBoundExecutor();
  importerId_ = importerId;
  pageSize_ = pageSize == 0 ? 0 : static_cast<std::uint32_t>(RoundUp(pageSize, diskBufferSize_));
  return 0;
}

// A file that is already open is kept, but the path must still exist on disk for the reader to
// count as open.
std::int32_t AsyncFileFrameReader::Open() {
  const bool ok =
      !path_.empty() && KWB::PathUtils::ExistsOnDisk(path_) && (file_.IsOpen() || file_.Open(path_) == 0);
  std::lock_guard hold(lock_);
  open_ = ok;
  return ok ? 0 : kCannotOpen;
}

std::int32_t AsyncFileFrameReader::PendingReads() const {
  std::lock_guard hold(lock_);
  return pending_;
}

bool AsyncFileFrameReader::IsOpen() const {
  std::lock_guard hold(lock_);
  return open_;
}

void AsyncFileFrameReader::SetFrameReadyCallback(FrameReadyFunc function, void* context) {
  std::lock_guard hold(lock_);
  frameReady_ = function;
  frameReadyContext_ = context;
}

// Holds for reads that a Drain takes from the queue after the change, since Drain copies the
// setting for each read. Zero selects direct reads without pages.
void AsyncFileFrameReader::SetPageSize(std::uint32_t pageSize) {
  std::lock_guard hold(lock_);
  pageSize_ = pageSize == 0 ? 0 : static_cast<std::uint32_t>(RoundUp(pageSize, diskBufferSize_));
}

std::uint32_t AsyncFileFrameReader::PageSize() const {
  std::lock_guard hold(lock_);
  return pageSize_;
}

void AsyncFileFrameReader::SetRGBConversion(std::int32_t kind) {
  std::lock_guard hold(lock_);
  rgbConversion_ = kind;
}

void AsyncFileFrameReader::SetReadsFromMemory(bool straight) {
  std::lock_guard hold(lock_);
  readsFromMemory_ = straight;
}

// A return of 0 means just that the read was queued. A read that fails later ends without a call
// to the callback.
std::int32_t AsyncFileFrameReader::QueueFrameRead(std::int64_t offset, std::int32_t context,
                                                  std::uint32_t byteCount, std::uint32_t pixelFormat,
                                                  std::int32_t width, std::int32_t height, std::uint8_t flag,
                                                  std::int32_t word, std::int32_t aspectNumerator,
                                                  std::int32_t aspectDenominator) {
  const ReadParams params{offset, context, byteCount, pixelFormat,     width,
                          height, flag,    word,      aspectNumerator, aspectDenominator};
  std::unique_lock hold(lock_);
  if (importerId_ == -1) return kNotInitialised;
  // Counted before a drain can start, and taken off by Drain after RunRead, so that WaitIdle sees
  // the read for as long as it is queued or being started.
  ++pending_;
  queued_.push_back(params);
  StartDrains(hold);
  return 0;
}

// Must be called with the lock held. It comes back unlocked if it started a drain, so a caller may
// not touch guarded members afterwards.
void AsyncFileFrameReader::StartDrains(std::unique_lock<std::mutex>& hold) {
  // A few drains take the posted reads in turn: the executor is handed one
  // call per drain, not one per frame.
  std::int32_t start = 0;
  // Reads still in the queue set the number of drains: with none running and one read queued, one
  // starts. A drain busy with an earlier read counts too, as it returns to the queue when done.
  while (drains_ < kDrains && static_cast<std::size_t>(drains_) < queued_.size()) {
    ++drains_;
    ++start;
  }
  if (start == 0) return;
  // Copied under the lock because Close swaps executor_. The copy keeps the executor alive while
  // the calls are posted without the lock.
  const yulcore::threads::AsyncThreadedExecutorPtr executor = executor_;
  hold.unlock();
  for (std::int32_t i = 0; i < start; ++i) executor->Post([this] { Drain(); });
}

// Testing for an empty queue and giving up the place in drains_ happen under one hold of the lock.
// A read posted meanwhile is thus either seen here or starts a new drain.
void AsyncFileFrameReader::Drain() {
  std::unique_lock hold(lock_);
  while (!queued_.empty()) {
    const ReadParams params = queued_.front();
    queued_.pop_front();
    // One copy of the settings serves the whole run of this read, so a setter called meanwhile
    // cannot change its path halfway.
    RunSettings settings{pageSize_, rgbConversion_, readsFromMemory_};
    if (settings.fromMemory && settings.pageSize != 0) {
      // Pages another request is reading come with it, not from memory.
      const std::int64_t first = RoundDown(params.offset, settings.pageSize);
      const std::int64_t end = RoundUp(params.offset + params.byteCount, settings.pageSize);
      // Two ranges overlap when each starts before the other ends. PagedRead, taken instead, can
      // then join or wait for the request in flight.
      for (const auto& active : active_)
        if (active->paged && !active->done && !active->pages.empty() && active->pages.front().offset < end &&
            active->pages.back().offset + active->pages.back().size > first)
          settings.fromMemory = false;
    }
    hold.unlock();
    RunRead(params, settings);
    hold.lock();
    --pending_;
  }
  --drains_;
  // Notified with the lock held: a thread in WaitIdle cannot go on until this drain has let go of
  // the lock.
  idle_.notify_all();
}

std::int32_t AsyncFileFrameReader::WaitIdle() {
  std::unique_lock hold(lock_);
  if (importerId_ == -1) return kNotInitialised;
  // Each condition covers what the others miss: active_ the reads in flight after RunRead
  // returned, pending_ the queued and deferred ones, drains_ the calls that still use this object.
  idle_.wait(hold, [&] { return active_.empty() && pending_ <= 0 && drains_ == 0; });
  return 0;
}

// Waits for the reads already queued rather than cancelling them.
std::int32_t AsyncFileFrameReader::Close() {
  yulcore::threads::AsyncThreadedExecutorPtr used;
  {
    std::lock_guard hold(lock_);
    // A fresh executor takes the place of the old one, so that reads can be queued again after
    // Close. The old one is stopped below, once its drains have ended.
    if (executor_) used = std::exchange(executor_, yulcore::threads::CreateIOBoundExecutor());
  }
  // Takes lock_ itself, hence the inner scope above, which lets go of it first.
  WaitIdle();
  // The executor's last call may still be going away on its thread after
  // it counted itself done; its code is this module's, which may be
  // unloaded once Close returns.
  if (used) used->Stop();
  // Comes after the wait, since requests in flight read through file_.
  file_.Close();
  std::lock_guard hold(lock_);
  open_ = false;
  return 0;
}

// Runs on a drain's thread without the lock. A read with unusable values, or one for which a
// needed suite is missing, is dropped here with no callback. The results of the read methods are
// not passed on either.
void AsyncFileFrameReader::RunRead(const ReadParams& params, const RunSettings& settings) {
  if (params.byteCount > 0 && params.offset >= 0 && params.width > 0 && params.height > 0 &&
      creator_ != nullptr && pix_ != nullptr && pix2_ != nullptr) {
    if (settings.pageSize == 0)
      DirectRead(params);
    else if (!settings.fromMemory || !ReadFromMemory(params, settings.pageSize, settings.rgb))
      PagedRead(params, settings.pageSize, settings.rgb);
  }
}

// Makes the destination CPix and chooses where the bytes are read to: straight into it, or into a
// raw source buffer of `sourceBytes` that Deliver copies from. On failure it leaves nothing for
// the caller to dispose of.
std::int32_t AsyncFileFrameReader::MakeTarget(const ReadParams& params, bool straightIfFits,
                                              std::uint32_t sourceBytes, Target* target) {
  target->pixelFormat = params.pixelFormat;
  target->width = params.width;
  target->height = params.height;
  target->offset = params.offset;
  target->byteCount = params.byteCount;
  target->context = params.context;
  std::int32_t result = creator_->CreatePicture(&target->destination, 2, params.pixelFormat, params.width,
                                                params.height, params.flag, params.word,
                                                params.aspectNumerator != 0 ? params.aspectNumerator : 1,
                                                params.aspectDenominator != 0 ? params.aspectDenominator : 1);
  // A call that reports success but gives no CPix is turned into an error, so callers need to test
  // just the result.
  if (result == 0 && target->destination == nullptr) result = kQueueFailed;
  if (result != 0) return result;
  std::int32_t rowBytes = 0;
  if ((result = pix_->GetPixels(target->destination, 2, &target->destinationPixels)) != 0 ||
      (result = pix_->GetRowBytes(target->destination, &rowBytes)) != 0 ||
      (result = pix2_->GetSize(target->destination, &target->destinationSize)) != 0) {
    Discard(*target);
    return result;
  }
  if (rowBytes < 0) {
    // Bottom-up: the rows are addressed from the lowest one.
    rowBytes = -rowBytes;
    // Moves from the first row to the one at the lowest address. With 4 rows of -100 bytes the
    // pointer goes back by 300, and row y is then found at +100 * y.
    target->destinationPixels -= static_cast<std::ptrdiff_t>(rowBytes) * (params.height - 1);
  }
  target->destinationRowBytes = rowBytes;
  // With equal sizes the bytes need no copy in Deliver. Callers pass false when the rows must be
  // converted or when the read brings in more than the frame.
  if (straightIfFits && target->destinationSize == params.byteCount) {
    target->bytes = target->destinationPixels;
    return 0;
  }
  // CreateRaw takes a signed 32-bit size, so a larger count is refused before the cast could turn
  // it negative.
  if (sourceBytes > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      (result = creator_->CreateRaw(&target->source, 2, static_cast<std::int32_t>(sourceBytes),
                                    static_cast<std::int32_t>(diskBufferSize_))) != 0 ||
      target->source == nullptr || (result = pix_->GetPixels(target->source, 2, &target->bytes)) != 0) {
    Discard(*target);
    return result != 0 ? result : kQueueFailed;
  }
  return 0;
}

// Tries the cheapest way first: wait for an overlapping request, join one that covers the range,
// take pages from the host's cache, and read just what is left. The overlap test comes before
// MakeTarget, so a read that is put off has made no CPix yet.
std::int32_t AsyncFileFrameReader::PagedRead(const ReadParams& params, std::uint32_t pageSize,
                                             std::int32_t rgb) {
  const std::int64_t first = RoundDown(params.offset, pageSize);
  const std::int64_t end = RoundUp(params.offset + params.byteCount, pageSize);
  {
    // A read that needs pages another request is reading, and pages beyond
    // them, waits for that request and runs again: the pages it brought in
    // are not read twice.
    std::lock_guard hold(lock_);
    for (const auto& active : active_) {
      if (!active->paged || active->done || active->pages.empty()) continue;
      const std::int64_t from = active->pages.front().offset;
      const std::int64_t to = active->pages.back().offset + active->pages.back().size;
      if (from <= first && to >= end) break;  // it holds them all: joined below
      if (from < end && to > first) {
        active->deferred.push_back(params);
        // The Drain running this read takes one off when it returns. The extra count stands for
        // the second run, so WaitIdle does not end in between.
        ++pending_;
        return 0;
      }
    }
  }
  Target target;
  std::int32_t result = MakeTarget(params, rgb == 0, params.byteCount, &target);
  if (result != 0) return result;

  // The request is made known before the cache is asked, so that a later
  // request for the same pages waits for it rather than reading them again.
  std::shared_ptr<FrameReadRequest> request;
  {
    std::lock_guard hold(lock_);
    // Looked for again because the lock was let go during MakeTarget, and a covering request may
    // have been added or finished since.
    for (const auto& active : active_) {
      if (!active->paged || active->done || active->pages.empty()) continue;
      if (active->pages.front().offset <= first &&
          active->pages.back().offset + active->pages.back().size >= end) {
        // From here the waiting target belongs to the other request, whose completion delivers or
        // discards it.
        active->waiters.push_back(target);
        return 0;
      }
    }
    request = RecycledRequest();
    request->paged = true;
    request->target = target;
    // `first` and `end` are multiples of the page size, so the pages are adjacent and in file
    // order. The range tests on front() and back() depend on that.
    for (std::int64_t at = first; at < end; at += pageSize) {
      FramePage page;
      page.offset = at;
      page.size = pageSize;
      request->pages.push_back(page);
    }
    active_.push_back(request);
  }

  std::vector<FramePage> cached;
  // The cache holds every page, so the request is finished on this thread and nothing is read.
  if (CachedPages(first, end, pageSize, &cached)) {
    FinishPaged(request, cached);
    for (FramePage& page : cached) DisposePix(page.pix);
    Retire(request);
    return 0;
  }
  // The pages the host's cache holds are taken as they are; only the
  // others are read. Only this thread touches the pages' buffers until
  // their reads are queued; requests that join look at the pages' offsets
  // only.
  for (FramePage& page : request->pages)
    for (FramePage& found : cached)
      if (found.offset == page.offset && found.bytesRead >= page.size) {
        // The handle moves to the request's page. The null left behind keeps the loop below from
        // disposing of a page that is now in use.
        page.pix = std::exchange(found.pix, nullptr);
        page.pixels = found.pixels;
        page.bytesRead = page.size;
        page.in = page.cached = true;
        ++request->pagesIn;
      }
  for (FramePage& page : cached) DisposePix(page.pix);
  for (FramePage& page : request->pages) {
    if (page.in) continue;
    if ((result = creator_->CreateRaw(&page.pix, 2, static_cast<std::int32_t>(pageSize),
                                      static_cast<std::int32_t>(diskBufferSize_))) == 0 &&
        page.pix != nullptr && (result = pix_->GetPixels(page.pix, 2, &page.pixels)) == 0)
      continue;
    // One missing buffer fails the whole request. Marking the pages as failed makes FinishPaged
    // discard the target and those that have joined since, rather than copy from pages never read.
    for (FramePage& made : request->pages) made.result = kQueueFailed;
    FinishPaged(request, request->pages);
    for (FramePage& made : request->pages) DisposePix(made.pix);
    Retire(request);
    return result != 0 ? result : kQueueFailed;
  }
  // Copies of the pages' places: the completions may change the request
  // as soon as the first read is queued.
  std::vector<std::pair<std::int64_t, char*>> reads;
  for (const FramePage& page : request->pages)
    if (!page.in) reads.emplace_back(page.offset, page.pixels);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (file_.QueueReadRequest(reads[i].first, pageSize, reads[i].second, &ReadCompleted, this,
                               reinterpret_cast<std::intptr_t>(request.get())) == 0)
      continue;
    // The pages not queued complete as failed, so the request ends once
    // the queued ones are in.
    for (std::size_t j = i; j < reads.size(); ++j) {
      // If the second of three reads cannot be queued, pages two and three are completed as failed
      // here. Whichever completion comes last, this one or that of the first read, finishes the
      // request.
      KWB::AsyncFileReader::Completed failed;
      failed.offset = reads[j].first;
      failed.size = pageSize;
      failed.result = kQueueFailed;
      PagedCompleted(request, failed);
    }
    return kQueueFailed;
  }
  return 0;
}

// Serves the frame on the calling thread, without a request in active_. False leaves the read to
// PagedRead, which happens when the bytes are not in memory or the cache holds just some of the
// pages.
bool AsyncFileFrameReader::ReadFromMemory(const ReadParams& params, std::uint32_t pageSize,
                                          std::int32_t rgb) {
  if (!file_.IsInMemory(params.offset, params.byteCount)) return false;
  const std::int64_t first = RoundDown(params.offset, pageSize);
  const std::int64_t end = RoundUp(params.offset + params.byteCount, pageSize);
  // Pages the host's cache holds serve first; only a frame of which it
  // holds none is read.
  std::vector<FramePage> cached;
  const bool all = CachedPages(first, end, pageSize, &cached);
  const bool none = cached.empty();
  Target target;
  if ((all || none) && MakeTarget(params, rgb == 0, params.byteCount, &target) == 0) {
    // Stays below byteCount when the read ends early, and the frame is then discarded rather than
    // delivered in part.
    std::uint32_t got = 0;
    if (all ? FillFromPages(cached, target)
            : file_.ReadNow(params.offset, params.byteCount, target.bytes, &got) == 0 &&
                  got == params.byteCount)
      Deliver(target, rgb);
    else
      Discard(target);
  }
  for (FramePage& page : cached) DisposePix(page.pix);
  return all || none;
}

// Asks the cache for each page from `first` to `end` and returns whether all of them were found.
// The caller must dispose of what is in `pages`, whatever the result.
bool AsyncFileFrameReader::CachedPages(std::int64_t first, std::int64_t end, std::uint32_t pageSize,
                                       std::vector<FramePage>* pages) {
  if (cache_ == nullptr || cache_->GetRawPage == nullptr) return false;
  // The cache numbers pages in 32 bits. The last page starts at end - pageSize, so if its number
  // fits, the others do too.
  if ((end - pageSize) / pageSize > std::numeric_limits<std::uint32_t>::max()) return false;
  bool all = true;
  for (std::int64_t at = first; at < end; at += pageSize) {
    FramePage page;
    page.offset = at;
    page.size = pageSize;
    const bool found =
        cache_->GetRawPage(importerId_, static_cast<std::uint32_t>(at / pageSize), &page.pix) >= 0 &&
        page.pix != nullptr && pix_->GetPixels(page.pix, 0, &page.pixels) == 0 &&
        pix2_->GetSize(page.pix, &page.bytesRead) == 0;
    // Added even when its pixels or size could not be had, because the handle must still be
    // disposed of.
    if (page.pix != nullptr) pages->push_back(page);
    all = all && found;
  }
  return all;
}

// Serves the request's own target and its waiters from `pages`, which are either the request's or
// the cache's. The caller still owns the pages, and disposes of them and retires the request
// afterwards.
void AsyncFileFrameReader::FinishPaged(const std::shared_ptr<FrameReadRequest>& request,
                                       const std::vector<FramePage>& pages) {
  std::vector<FrameTarget> waiters;
  std::vector<ReadParams> deferred;
  std::int32_t rgb = 0;
  {
    std::lock_guard hold(lock_);
    // Set in the same hold of the lock that takes the lists. A read that looks at active_ later
    // skips this request, so no waiter can be added after the swap and be forgotten.
    request->done = true;
    waiters.swap(request->waiters);
    deferred.swap(request->deferred);
    rgb = rgbConversion_;
  }
  if (!deferred.empty()) {
    // Counted as pending since they were deferred.
    std::unique_lock hold(lock_);
    queued_.insert(queued_.end(), deferred.begin(), deferred.end());
    StartDrains(hold);
  }
  // The target that started the request is served first, then the waiters in the order they
  // joined.
  waiters.insert(waiters.begin(), request->target);
  for (FrameTarget& waiter : waiters) {
    Target served;
    static_cast<FrameTarget&>(served) = waiter;
    if (FillFromPages(pages, served))
      Deliver(served, rgb);
    else
      Discard(served);
  }
}

// Used when the page size is 0. With a unit of 4096, a frame of 3000 bytes at 5000 is read as the
// 4096 bytes from 4096 on, and its own bytes start 904 into the buffer.
std::int32_t AsyncFileFrameReader::DirectRead(const ReadParams& params) {
  const std::int64_t unit = diskBufferSize_;
  const std::int64_t start = RoundDown(params.offset, unit);
  const std::int64_t end = RoundUp(params.offset + params.byteCount, unit);
  if (end - start > std::numeric_limits<std::int32_t>::max()) return kQueueFailed;
  Target target;
  // The aligned read lands in a buffer of its own: its bytes before and
  // after the frame's have no place in the destination.
  const std::int32_t result = MakeTarget(params, false, static_cast<std::uint32_t>(end - start), &target);
  if (result != 0) return result;
  char* readInto = target.bytes;
  // `readInto` keeps the start of the buffer for the read, while target.bytes now points at the
  // frame itself.
  target.bytes += params.offset - start;

  std::shared_ptr<FrameReadRequest> request;
  {
    std::lock_guard hold(lock_);
    for (const auto& active : active_) {
      // A read joins another direct read just when both have the same context value and the
      // other's aligned range holds the whole frame.
      if (active->paged || active->done || active->pages.empty() || active->target.context != params.context)
        continue;
      const FramePage& read = active->pages.front();
      if (read.offset <= params.offset && params.offset + params.byteCount <= read.offset + read.size) {
        active->waiters.push_back(target);
        return 0;
      }
    }
    request = RecycledRequest();
    request->target = target;
    FramePage read;
    read.offset = start;
    read.size = static_cast<std::uint32_t>(end - start);
    read.pixels = readInto;
    request->pages.push_back(read);
    // Added before the read is queued, because the completion looks for the request in active_ and
    // drops a read it cannot find there.
    active_.push_back(request);
  }
  const std::uint32_t length = request->pages.front().size;
  if (file_.QueueReadRequest(start, length, readInto, &ReadCompleted, this,
                             reinterpret_cast<std::intptr_t>(request.get())) == 0)
    return 0;
  // A read that could not be queued gets no completion of its own, so one is made up here. It also
  // discards waiters that joined since the request was added.
  KWB::AsyncFileReader::Completed failed;
  failed.offset = start;
  failed.size = length;
  failed.result = kQueueFailed;
  DirectCompleted(request, failed);
  return kQueueFailed;
}

// The tag is compared with the requests in active_ and never used as a pointer. The shared_ptr
// taken under the lock keeps the request alive while its completion runs.
void AsyncFileFrameReader::ReadCompleted(const KWB::AsyncFileReader::Completed& read) {
  auto* reader = static_cast<AsyncFileFrameReader*>(read.context);
  std::shared_ptr<FrameReadRequest> request;
  {
    std::lock_guard hold(reader->lock_);
    for (const auto& active : reader->active_)
      if (reinterpret_cast<std::intptr_t>(active.get()) == read.tag) request = active;
  }
  if (!request) return;
  if (request->paged)
    reader->PagedCompleted(request, read);
  else
    reader->DirectCompleted(request, read);
}

void AsyncFileFrameReader::PagedCompleted(const std::shared_ptr<FrameReadRequest>& request,
                                          const KWB::AsyncFileReader::Completed& read) {
  {
    // Pages of one request may complete on several threads. The request's own lock makes sure that
    // just one of them sees the last page come in and goes on to finish.
    std::lock_guard hold(request->lock);
    for (FramePage& page : request->pages) {
      if (page.in || page.offset != read.offset) continue;
      page.in = true;
      page.bytesRead = read.bytesRead;
      page.result = read.result;
      ++request->pagesIn;
      break;
    }
    if (request->pagesIn < request->pages.size()) return;
  }
  // Every page is in. Whole pages go to the host's raw-page cache, under
  // their number in the file; a page that failed or ended early (the end
  // of the file) does not.
  for (const FramePage& page : request->pages) {
    // This has to come before FinishPaged, which queues the deferred reads again: they look for
    // these pages in the cache.
    if (cache_ == nullptr || cache_->AddRawPage == nullptr || page.cached || page.result != 0 ||
        page.bytesRead != page.size)
      continue;
    const std::int64_t number = page.offset / page.size;
    if (number <= std::numeric_limits<std::uint32_t>::max())
      cache_->AddRawPage(importerId_, page.pix, static_cast<std::uint32_t>(number));
  }
  FinishPaged(request, request->pages);
  // Comes after FinishPaged, since the targets were filled from these buffers.
  for (FramePage& page : request->pages) DisposePix(page.pix);
  Retire(request);
}

// The request's one page covers the aligned range. The waiters are served first because their
// bytes are copied out of the source buffer that Deliver disposes of with the request's own
// target.
void AsyncFileFrameReader::DirectCompleted(const std::shared_ptr<FrameReadRequest>& request,
                                           const KWB::AsyncFileReader::Completed& read) {
  FramePage& page = request->pages.front();
  page.bytesRead = read.bytesRead;
  page.result = read.result;
  std::vector<FrameTarget> waiters;
  std::int32_t rgb = 0;
  {
    std::lock_guard hold(lock_);
    request->done = true;
    waiters.swap(request->waiters);
    rgb = rgbConversion_;
  }
  Target target;
  static_cast<FrameTarget&>(target) = request->target;
  // The frame's bytes as read stand in the request's own buffer, where
  // the waiters take theirs from before it goes with the delivery.
  const std::int64_t lead = target.offset - page.offset;
  // Bytes missing after the frame do no harm. With a lead of 904 and 3000 bytes, a read that
  // brought 3904 bytes is enough, even if 4096 were asked for.
  const bool whole = page.result == 0 && lead + target.byteCount <= page.bytesRead;
  for (FrameTarget& waiter : waiters) {
    Target served;
    static_cast<FrameTarget&>(served) = waiter;
    if (whole) {
      std::memcpy(served.bytes, page.pixels + (served.offset - page.offset), served.byteCount);
      Deliver(served, rgb);
    } else {
      Discard(served);
    }
  }
  if (whole)
    Deliver(target, rgb);
  else
    Discard(target);
  Retire(request);
}

// Must be called with lock_ held, as it takes from free_.
std::shared_ptr<FrameReadRequest> AsyncFileFrameReader::RecycledRequest() {
  std::shared_ptr<FrameReadRequest> request;
  if (!free_.empty()) {
    request = std::move(free_.front());
    free_.pop_front();
  } else {
    request = std::make_shared<FrameReadRequest>();
  }
  request->Reset();
  return request;
}

// Takes lock_ itself, so callers must not hold it. They pass a shared_ptr of their own, not the
// element in active_, which is removed here while the request is still needed.
void AsyncFileFrameReader::Retire(const std::shared_ptr<FrameReadRequest>& request) {
  std::lock_guard hold(lock_);
  active_.remove(request);
  request->Reset();
  free_.push_back(request);
  // An empty active_ may be the last thing WaitIdle is waiting for.
  idle_.notify_all();
}

// Copies or converts from the source buffer if there is one, then hands the destination to the
// callback. A target without a source already has its bytes in the destination.
void AsyncFileFrameReader::Deliver(Target& target, std::int32_t rgb) {
  if (target.source != nullptr) {
    const std::uint32_t unit = PixelUnit(target.pixelFormat);
    const std::int32_t height = target.height;
    // A frame of 8294400 bytes and 1080 rows has source rows of 7680 bytes.
    const std::size_t sourceRow = target.byteCount / static_cast<std::uint32_t>(height);
    const auto destinationRow = static_cast<std::size_t>(target.destinationRowBytes);
    if (rgb == 0 && target.destinationSize == target.byteCount) {
      std::memcpy(target.destinationPixels, target.bytes, target.byteCount);
    } else if (unit != 0 && rgb == 0) {
      // The rows may differ in length. With 5760 bytes in the source and 5888 in the destination,
      // 5760 are copied and the last 128 of each row are left alone.
      const std::size_t row = std::min(sourceRow, destinationRow);
      for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(target.destinationPixels + destinationRow * static_cast<std::size_t>(y),
                    target.bytes + sourceRow * static_cast<std::size_t>(y), row);
    } else if (unit == 4 && (rgb == 1 || rgb == 2)) {
      // Kind 1 has four bytes to a source pixel, kind 2 has three. The pixel count is the smallest
      // of the width and what either row can hold, so neither row is overrun.
      const std::size_t sourcePixel = rgb == 1 ? 4 : 3;
      const auto pixels = static_cast<std::int32_t>(std::min<std::size_t>(
          {static_cast<std::size_t>(target.width), sourceRow / sourcePixel, destinationRow / 4}));
      for (std::int32_t y = 0; y < height; ++y) {
        const char* in = target.bytes + sourceRow * static_cast<std::size_t>(y);
        // Conversion also turns the picture over: source row 0 goes to the last row, at height -
        // 1.
        char* out = target.destinationPixels + destinationRow * static_cast<std::size_t>(height - 1 - y);
        if (rgb == 1)
          IR_ConvertARGB_4444_8uToBGRA_4444_8u(in, out, pixels);
        else
          IR_ConvertRGB_444_8uToBGRA_4444_8u(in, out, pixels);
      }
    }
    DisposePix(target.source);
    target.source = nullptr;
  }
  FrameReadyFunc frameReady = nullptr;
  void* context = nullptr;
  {
    // The callback is copied out and called without the lock, so it may call methods of this
    // reader that take it.
    std::lock_guard hold(lock_);
    frameReady = frameReady_;
    context = frameReadyContext_;
  }
  // The callback takes over the destination, and the reader does not dispose of it afterwards.
  // Without a callback it is disposed of here.
  if (frameReady != nullptr)
    frameReady(target.destination, target.context, context);
  else
    DisposePix(target.destination);
  target.destination = nullptr;
}

// Ends a target that could not be filled. The handles are cleared in this copy alone, so other
// copies of the target must not be used again.
void AsyncFileFrameReader::Discard(Target& target) {
  if (target.source != nullptr) DisposePix(target.source);
  if (target.destination != nullptr) DisposePix(target.destination);
  target.source = target.destination = nullptr;
}

// Accepts null, which lets callers run over pages whose buffer was never made or has been moved
// elsewhere.
void AsyncFileFrameReader::DisposePix(CvCPixHandle pix) {
  if (pix != nullptr && pix_ != nullptr) pix_->Dispose(pix);
}

}  // namespace Importer
