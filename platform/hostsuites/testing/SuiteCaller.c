/* A C plug-in that acquires each of the host's outside suites through the
 * basic suite and calls every operation of each, as importer plug-ins do.
 * SuiteCallerRun answers 0, or 100 x suite + operation of the first step
 * that went wrong (suites numbered 1 to 7 in the order of the header). */
#include <string.h>

#include "HostSuiteTables.h"
#include "ImporterSDK.h"

static int Counter;
/* Atomic because two queued runs may execute on different workers at the same time. */
static void CountUp(void* context) { __atomic_add_fetch((int*)context, 1, __ATOMIC_SEQ_CST); }

CV_PLUGIN_EXPORT int32_t SuiteCallerRun(const CvBasicSuite* basic, uint32_t pixelFormat, int32_t width,
                                        int32_t height) {
  const CvCPixSuite* pix = NULL;
  const CvCPix2Suite* pix2 = NULL;
  const CvCPixCreator2Suite* creator = NULL;
  const CvTimeSuite* time = NULL;
  const CvLegacySuite* legacy = NULL;
  const CvThreadedWorkSuite* work = NULL;
  const CvMemoryManagerSuite* memory = NULL;
  /* A suite that cannot be acquired gives its number x 100, the same code as a failure of its
     operation 0. */
  if (basic->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion, (const void**)&pix) != 0) return 100;
  if (basic->AcquireSuite(kCvCPix2Suite, kCvCPix2SuiteVersion, (const void**)&pix2) != 0) return 200;
  if (basic->AcquireSuite(kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion, (const void**)&creator) != 0)
    return 300;
  if (basic->AcquireSuite(kCvTimeSuite, kCvTimeSuiteVersion, (const void**)&time) != 0) return 400;
  if (basic->AcquireSuite(kCvLegacySuite, kCvLegacySuiteVersion, (const void**)&legacy) != 0) return 500;
  if (basic->AcquireSuite(kCvThreadedWorkSuite, kCvThreadedWorkSuiteVersion, (const void**)&work) != 0)
    return 600;
  if (basic->AcquireSuite(kCvMemoryManagerSuite, kCvMemoryManagerSuiteVersion, (const void**)&memory) != 0)
    return 700;

  /* A picture: write its whole buffer, read its layout back. */
  CvCPixHandle picture = NULL;
  if (creator->CreatePicture(&picture, 2, pixelFormat, width, height, 0, 0, 1, 1) != 0 || picture == NULL)
    return 300;
  char* pixels = NULL;
  if (pix->GetPixels(picture, 2, &pixels) != 0 || pixels == NULL) return 101;
  uint32_t size = 0;
  if (pix2->GetSize(picture, &size) != 0 || size == 0) return 200;
  /* The size covers all planes, so this also writes the second plane and relies on GetSize not
     exceeding the real buffer. */
  memset(pixels, 0x5A, size);
  /* The -1 exposes a call that reports success without writing; 0 is a proper answer for a
     one-plane format. */
  int32_t rowBytes = 0, planeRowBytes = -1;
  if (pix->GetRowBytes(picture, &rowBytes) != 0 || rowBytes <= 0) return 103;
  if (pix->GetPlaneRowBytes(picture, &planeRowBytes) != 0 || planeRowBytes < 0) return 105;
  /* The reserved places must answer an error. Either one succeeding is reported as 102. */
  if (pix->Reserved2(picture) == 0 || pix->Reserved4(picture) == 0) return 102;
  if (pix->Dispose(picture) != 0) return 100;

  /* Raw bytes. */
  CvCPixHandle raw = NULL;
  if (creator->CreateRaw(&raw, 2, 1000, 16) != 0 || raw == NULL) return 301;
  /* Raw memory must report exactly the bytes asked for, without any rounding for alignment. */
  if (pix2->GetSize(raw, &size) != 0 || size != 1000) return 201;
  if (pix->GetPixels(raw, 2, &pixels) != 0) return 101;
  memset(pixels, 0xA5, 1000);
  if (pix->Dispose(raw) != 0) return 100;

  int64_t ticks = 0;
  if (time->GetTicksPerSecond(&ticks) != 0 || ticks != 254016000000LL) return 400;
  /* Code 3 is 25 frames a second: 254016000000 / 25 = 10160640000. */
  if (time->GetTicksPerVideoFrame(3, &ticks) != 0 || ticks != 10160640000LL) return 401;
  /* 254016000000 x 1001 / 30000 = 8475667200, with no remainder. */
  if (legacy->GetFrameTicks(30000, 1001, &ticks) != 0 || ticks != 8475667200LL) return 500;

  uint32_t id = 0;
  Counter = 0;
  if (work->RegisterWork(CountUp, &Counter, &id) != 0) return 600;
  /* Queued twice under one id, so each call must lead to its own run. */
  if (work->QueueWork(id) != 0 || work->QueueWork(id) != 0) return 601;
  /* Returns only after both runs have ended, which is why the counter can be read next without any
     other waiting. */
  if (work->UnregisterWork(id) != 0) return 602;
  /* A wrong count is blamed on QueueWork, hence 601 although UnregisterWork was called last. */
  if (__atomic_load_n(&Counter, __ATOMIC_SEQ_CST) != 2) return 601;

  /* Only the result is checked here; the host side can read the figure back through
     ReservedMemory. */
  if (memory->ReserveMemory(0x4B56, 4096) != 0) return 700;
  return 0;
}
