/*
 * Implements the host's function tables for plug-ins and registers them with Sprigwell by name and
 * version. The picture suites turn opaque handles into Pictline handles and reach the frame or raw
 * memory behind them; the time suites compute from one tick rate. Threaded work and memory
 * reservations keep state in process-wide tables, each under its own lock. Failures are answered
 * as result codes, with output pointers checked before they are written.
 */
#include "hostsuites/HostSuites.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrameMemoryAccess.h"
#include "Pictline/VideoFrames.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Tapewell/VideoFrame.h"
#include "base/Executor.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/MediaAccelerators.h"

namespace hostsuites {

namespace {

// Both types name the same handle, so the cast changes neither ownership nor validity.
CPixHand Pix(CvCPixHandle handle) { return reinterpret_cast<CPixHand>(handle); }

// The frame's layout face, or empty for raw memory and dead handles.
KWB::InterfaceRef<YW::IVideoFrameLayout> LayoutOf(CvCPixHandle handle) {
  YW::VideoFrameRef frame = PQ::GetVideoFrameFromCPix(Pix(handle));
  return YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
}

// --- CPix suite ------------------------------------------------------------

int32_t Dispose(CvCPixHandle pix) {
  if (pix == nullptr) return kHostSuite_BadArgument;
  cpixDispose(Pix(pix));
  return 0;
}

// The access argument is ignored. On failure the output is set to null as well, provided there is
// an output to write.
int32_t GetPixels(CvCPixHandle pix, int32_t, char** pixels) {
  if (pixels == nullptr) return kHostSuite_BadArgument;
  *pixels = reinterpret_cast<char*>(cpixGetPixels(Pix(pix)));
  return *pixels != nullptr ? 0 : kHostSuite_BadArgument;
}

int32_t Unsupported(CvCPixHandle) { return kHostSuite_Unsupported; }

int32_t GetRowBytes(CvCPixHandle pix, int32_t* rowBytes) {
  // Asking for the pixels first turns a handle that has none into an error, so the row bytes of
  // such a handle are not reported.
  if (rowBytes == nullptr || cpixGetPixels(Pix(pix)) == nullptr) return kHostSuite_BadArgument;
  *rowBytes = cpixGetRowbytes(Pix(pix));
  return 0;
}

int32_t GetPlaneRowBytes(CvCPixHandle pix, int32_t* rowBytes) {
  if (rowBytes == nullptr || cpixGetPixels(Pix(pix)) == nullptr) return kHostSuite_BadArgument;
  // Raw memory has no layout face, so it answers 0 just as a one-plane picture does; plane 1 is
  // the second plane.
  KWB::InterfaceRef<YW::IVideoFrameLayout> layout = LayoutOf(pix);
  *rowBytes = layout && layout->GetPlaneCount() > 1 ? layout->GetPlaneRowBytes(1) : 0;
  return 0;
}

// Entries are matched by position, so their order must follow the struct; places 2 and 4 are the
// reserved ones.
const CvCPixSuite kCPixSuite{Dispose, GetPixels, Unsupported, GetRowBytes, Unsupported, GetPlaneRowBytes};

// --- CPix 2 suite ----------------------------------------------------------

int32_t GetSize(CvCPixHandle pix, uint32_t* size) {
  if (size == nullptr) return kHostSuite_BadArgument;
  // The handle's owner is either a frame with a buffer or a raw memory block, and each reports its
  // size through a different interface.
  KWB::InterfaceRef<KWB::KWBUnknown> owner = PQ::GetCPixHandFrameMapping(Pix(pix));
  if (!owner) return kHostSuite_BadArgument;
  // Stays -1 if the owner offers neither interface, which the range check below turns into a
  // failure.
  std::int64_t bytes = -1;
  if (auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(owner.Get(), YW::kIID_IVideoFrameBuffer))
    bytes = buffer->GetBufferSize();
  else if (auto memory = YW::QueryFrameInterface<PQ::IVideoFrameMemoryAccess>(
               owner.Get(), PQ::kIID_IVideoFrameMemoryAccess))
    bytes = memory->GetSize();
  // The output has 32 bits, so a buffer of 4 GiB or more fails instead of being cut to a smaller
  // size.
  if (bytes < 0 || bytes > 0xFFFFFFFFll) return kHostSuite_Failed;
  *size = static_cast<uint32_t>(bytes);
  return 0;
}

const CvCPix2Suite kCPix2Suite{GetSize};

// --- CPix creator 2 suite --------------------------------------------------

int32_t CreatePicture(CvCPixHandle* pix, int32_t, uint32_t pixelFormat, int32_t width, int32_t height,
                      int32_t, int32_t, int32_t aspectNumerator, int32_t aspectDenominator) {
  // The output is cleared right after this check, so each later failure leaves the caller a null
  // handle and not a stale one.
  if (pix == nullptr) return kHostSuite_BadArgument;
  *pix = nullptr;
  const yulmediatypes::PixelFormat format = PQ::SDKToJQPixelFormat(pixelFormat);
  // Both aspect terms must be positive; width and height are left for CreateVideoFrame to judge.
  if (!PQ::IsValidSDKPixelFormat(pixelFormat) || aspectNumerator <= 0 || aspectDenominator <= 0)
    return kHostSuite_BadArgument;
  YW::VideoFrameRef frame;
  if (PQ::CreateVideoFrame(frame, format, width, height, {aspectNumerator, aspectDenominator}) != 0)
    return kHostSuite_Failed;
  CPixHand made = PQ::NewCPixFromVideoFrame(frame);
  if (made == nullptr) return kHostSuite_Failed;
  *pix = reinterpret_cast<CvCPixHandle>(made);
  return 0;
}

// Access and alignment are ignored. A size of zero or less answers Failed, not BadArgument.
int32_t CreateRaw(CvCPixHandle* pix, int32_t, int32_t size, int32_t) {
  if (pix == nullptr) return kHostSuite_BadArgument;
  *pix = nullptr;
  KWB::InterfaceRef<PQ::IVideoFrameMemoryAccess> memory;
  if (size <= 0 || PQ::CreateVideoFrameMemoryAccess(memory, size) != 0) return kHostSuite_Failed;
  CPixHand made = PQ::NewCPixFromVideoMemoryAccess(memory);
  if (made == nullptr) return kHostSuite_Failed;
  *pix = reinterpret_cast<CvCPixHandle>(made);
  return 0;
}

const CvCPixCreator2Suite kCPixCreator2Suite{CreatePicture, CreateRaw};

// --- Time and legacy suites --------------------------------------------------

int32_t GetTicksPerSecond(int64_t* ticks) {
  if (ticks == nullptr) return kHostSuite_BadArgument;
  *ticks = kTicksPerSecond;
  return 0;
}

int32_t GetTicksPerVideoFrame(int32_t code, int64_t* ticks) {
  // TicksPerFrameOfRateCode answers 0 for a code outside 1 to 8, which becomes an error here so
  // that no plug-in receives a zero frame length.
  if (ticks == nullptr || TicksPerFrameOfRateCode(code) == 0) return kHostSuite_BadArgument;
  *ticks = TicksPerFrameOfRateCode(code);
  return 0;
}

const CvTimeSuite kTimeSuite{GetTicksPerSecond, GetTicksPerVideoFrame};

// The rate is rate / scale, so a frame lasts scale / rate seconds: 30000 and 1001 give 8475667200
// ticks. The division drops any remainder, as with 11 and 1, which give 23092363636.
int32_t GetFrameTicks(int32_t rate, int32_t scale, int64_t* ticks) {
  if (ticks == nullptr || rate <= 0 || scale <= 0) return kHostSuite_BadArgument;
  // 254016000000 x 2^31 overflows 64 bits; the product is taken in 128.
  *ticks = static_cast<int64_t>(static_cast<__int128>(kTicksPerSecond) * scale / rate);
  return 0;
}

const CvLegacySuite kLegacySuite{GetFrameTicks};

// --- Threaded work suite -----------------------------------------------------

struct Work {
  CvThreadedWorkFunc function;
  void* context;
  // Counts runs from the moment they are queued until they return, not just those executing.
  int running = 0;
};

struct WorkTable {
  std::mutex lock;
  // Shared by the works of every id, so a waiter must test its own id's count after waking.
  std::condition_variable finished;
  std::uint32_t next = 1;
  std::map<std::uint32_t, Work> works;
};

WorkTable& Works() {
  // Allocated once and never destroyed, so a worker still running during process exit finds the
  // table intact.
  static WorkTable* table = new WorkTable();
  return *table;
}

int32_t RegisterWork(CvThreadedWorkFunc work, void* context, uint32_t* id) {
  if (work == nullptr || id == nullptr) return kHostSuite_BadArgument;
  WorkTable& table = Works();
  std::lock_guard<std::mutex> hold(table.lock);
  *id = table.next++;
  table.works[*id] = Work{work, context};
  return 0;
}

int32_t QueueWork(uint32_t id) {
  WorkTable& table = Works();
  {
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.works.find(id);
    if (found == table.works.end()) return kHostSuite_BadArgument;
    // Counted before posting: an UnregisterWork that follows at once sees the run and waits for
    // it, even if no worker has started it.
    ++found->second.running;
  }
  base::SharedExecutor().Post([id] {
    WorkTable& table = Works();
    Work work;
    {
      std::lock_guard<std::mutex> hold(table.lock);
      // The entry must still exist, because UnregisterWork erases it only when the count is 0 and
      // this run is still counted.
      work = table.works.at(id);
    }
    // Called without the lock, so runs can overlap and the function may itself register or queue
    // work.
    work.function(work.context);
    std::lock_guard<std::mutex> hold(table.lock);
    // Comes after the function has returned, since reaching 0 lets UnregisterWork return and the
    // caller free the context.
    --table.works.at(id).running;
    table.finished.notify_all();
  });
  return 0;
}

// Must be called from outside the work's own function, whose run is included in the count waited
// for.
int32_t UnregisterWork(uint32_t id) {
  WorkTable& table = Works();
  std::unique_lock<std::mutex> hold(table.lock);
  auto found = table.works.find(id);
  if (found == table.works.end()) return kHostSuite_BadArgument;
  // Queued and running runs end first: the context may go after this.
  table.finished.wait(hold, [&] { return table.works.at(id).running == 0; });
  table.works.erase(id);
  return 0;
}

const CvThreadedWorkSuite kThreadedWorkSuite{RegisterWork, QueueWork, UnregisterWork};

// --- Memory manager suite ----------------------------------------------------

struct Reservations {
  std::mutex lock;
  std::map<std::uint32_t, std::uint32_t> bytes;
};

Reservations& TheReservations() {
  static Reservations* reservations = new Reservations();
  return *reservations;
}

int32_t ReserveMemory(uint32_t pluginId, uint32_t bytes) {
  Reservations& reservations = TheReservations();
  std::lock_guard<std::mutex> hold(reservations.lock);
  // Replaces the earlier figure and does not add to it: 4096 and then 1024 leaves 1024. No memory
  // is allocated.
  reservations.bytes[pluginId] = bytes;
  return 0;
}

const CvMemoryManagerSuite kMemoryManagerSuite{ReserveMemory};

}  // namespace

std::int64_t TicksPerFrameOfRateCode(std::int32_t code) {
  // {scale, duration}: a frame lasts duration / scale seconds.
  static constexpr std::int64_t kRates[8][2] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                                {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
  if (code < 1 || code > 8) return 0;
  // Multiplying first keeps the result exact: code 3 gives 254016000000 x 1 / 25 = 10160640000,
  // and the 1001 rates also divide evenly.
  return kTicksPerSecond * kRates[code - 1][1] / kRates[code - 1][0];
}

std::uint32_t ReservedMemory(std::uint32_t pluginId) {
  Reservations& reservations = TheReservations();
  std::lock_guard<std::mutex> hold(reservations.lock);
  auto found = reservations.bytes.find(pluginId);
  return found != reservations.bytes.end() ? found->second : 0;
}

// The tables have static storage, so the registered pointers stay valid. Registration stops at the
// first failure and leaves the earlier suites registered.
std::int32_t RegisterHostSuites() {
  struct Row {
    const char* name;
    std::int32_t version;
    const void* table;
  } rows[] = {
      {kCvCPixSuite, kCvCPixSuiteVersion, &kCPixSuite},
      {kCvCPix2Suite, kCvCPix2SuiteVersion, &kCPix2Suite},
      {kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion, &kCPixCreator2Suite},
      {kCvTimeSuite, kCvTimeSuiteVersion, &kTimeSuite},
      {kCvLegacySuite, kCvLegacySuiteVersion, &kLegacySuite},
      {kCvThreadedWorkSuite, kCvThreadedWorkSuiteVersion, &kThreadedWorkSuite},
      {kCvMemoryManagerSuite, kCvMemoryManagerSuiteVersion, &kMemoryManagerSuite},
      {kMediaAcceleratorSuiteName, kMediaAcceleratorSuiteVersion, MediaAccelerators()},
  };
  for (const Row& row : rows)
    if (const std::int32_t result = QV::SprigwellSupport::RegisterSuite(row.name, row.version, row.table);
        result != 0)
      return result;
  return 0;
}

}  // namespace hostsuites
