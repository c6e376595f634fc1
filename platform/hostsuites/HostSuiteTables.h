/* The host application's outside suites as plug-ins acquire them through the
 * basic suite: names, versions and function tables. Plain C. Operations are
 * numbered by their place in the table; places the plug-ins never call hold
 * functions that answer kHostSuite_Unsupported. */
#ifndef KELVRA_HOSTSUITES_HOST_SUITE_TABLES_H
#define KELVRA_HOSTSUITES_HOST_SUITE_TABLES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A pixel buffer handle of the host (Pictline's CPix handle). */
typedef struct CvCPixOpaque** CvCPixHandle;

enum {
  kHostSuite_NoError = 0,
  kHostSuite_BadArgument = (int32_t)0x80000001,
  kHostSuite_Failed = (int32_t)0x80000000,
  kHostSuite_Unsupported = (int32_t)0x80000005
};

#define kCvCPixSuite "Corvane CPix Suite"
#define kCvCPixSuiteVersion 1
typedef struct CvCPixSuite {
  int32_t (*Dispose)(CvCPixHandle pix);                                  /* 0 */
  int32_t (*GetPixels)(CvCPixHandle pix, int32_t access, char** pixels); /* 1: access 2 write, 0 read */
  int32_t (*Reserved2)(CvCPixHandle pix);                                /* 2 */
  int32_t (*GetRowBytes)(CvCPixHandle pix, int32_t* rowBytes);           /* 3 */
  int32_t (*Reserved4)(CvCPixHandle pix);                                /* 4 */
  int32_t (*GetPlaneRowBytes)(CvCPixHandle pix,
                              int32_t* rowBytes); /* 5: second plane's row bytes, 0 for one plane */
} CvCPixSuite;

#define kCvCPix2Suite "Corvane CPix 2 Suite"
#define kCvCPix2SuiteVersion 3
typedef struct CvCPix2Suite {
  int32_t (*GetSize)(CvCPixHandle pix, uint32_t* size); /* 0: bytes of every plane */
} CvCPix2Suite;

#define kCvCPixCreator2Suite "Corvane CPix Creator 2 Suite"
#define kCvCPixCreator2SuiteVersion 3
typedef struct CvCPixCreator2Suite {
  /* 0: a zeroed picture in a plug-in kit pixel format. */
  int32_t (*CreatePicture)(CvCPixHandle* pix, int32_t access, uint32_t pixelFormat, int32_t width,
                           int32_t height, int32_t reserved1, int32_t reserved2, int32_t aspectNumerator,
                           int32_t aspectDenominator);
  /* 1: zeroed raw bytes. */
  int32_t (*CreateRaw)(CvCPixHandle* pix, int32_t access, int32_t size, int32_t alignment);
} CvCPixCreator2Suite;

#define kCvTimeSuite "Corvane Time Suite"
#define kCvTimeSuiteVersion 1
typedef struct CvTimeSuite {
  int32_t (*GetTicksPerSecond)(int64_t* ticks);                       /* 0 */
  int32_t (*GetTicksPerVideoFrame)(int32_t rateCode, int64_t* ticks); /* 1: standard-rate codes 1 to 8 */
} CvTimeSuite;

#define kCvLegacySuite "Corvane Legacy Suite"
#define kCvLegacySuiteVersion 1
typedef struct CvLegacySuite {
  /* 0: ticks of one frame at rate / scale frames a second. */
  int32_t (*GetFrameTicks)(int32_t rate, int32_t scale, int64_t* ticks);
} CvLegacySuite;

#define kCvThreadedWorkSuite "Corvane Threaded Work Suite"
#define kCvThreadedWorkSuiteVersion 2
typedef void (*CvThreadedWorkFunc)(void* context);
typedef struct CvThreadedWorkSuite {
  int32_t (*RegisterWork)(CvThreadedWorkFunc work, void* context, uint32_t* id); /* 0 */
  int32_t (*QueueWork)(uint32_t id);      /* 1: runs once on a worker */
  int32_t (*UnregisterWork)(uint32_t id); /* 2: waits for runs in progress */
} CvThreadedWorkSuite;

#define kCvMemoryManagerSuite "Corvane Memory Manager Suite"
#define kCvMemoryManagerSuiteVersion 3
typedef struct CvMemoryManagerSuite {
  int32_t (*ReserveMemory)(uint32_t pluginId, uint32_t bytes); /* 0: records the reservation */
} CvMemoryManagerSuite;

#ifdef __cplusplus
}
#endif

#endif
