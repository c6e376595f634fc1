/* A plug-in in C11 that calls every function of the render library's seven
   plug-in suites, and the four timeline entries, with tables of arguments
   a careless or hostile plug-in could pass (nulls, zeros, too many formats,
   forged handles and pixel buffers, indices out of range), and compares
   each answer with the code the function documents. The host builds the
   world the calls refer to. */
#ifndef FRAMESMITH_SUITE_HARNESS_H
#define FRAMESMITH_SUITE_HARNESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPix;
struct CvPluginSuites;

#define SUITE_HARNESS_RUN_NAME "SuiteHarnessRunAll"

/* What the host gives: its suite record and the objects the calls name. */
typedef struct SuiteHarnessWorld {
  const struct CvPluginSuites* suites; /* the basic suite and the timeline table */
  uint32_t bgra;                       /* the kit's codes of 8-bit BGRA and VUYA */
  uint32_t vuya;
  int32_t clipID;            /* a clip with a video source (64 x 32 BGRA, no roll/crawl) */
  int32_t nestedClipID;      /* a clip that shows a nested sequence */
  int32_t timelineID;        /* a sequence with three cutlists of one segment */
  int32_t bareTimelineID;    /* a timeline object without a sequence */
  int32_t noSequenceID;      /* a timeline in calling context 4 */
  struct CPix** livePix;     /* a frame of the host's, writable, 48 x 20 BGRA */
  struct CPix** disposedPix; /* a handle the host gave and took back */
} SuiteHarnessWorld;

/* One answer that was not the documented one. */
typedef struct SuiteHarnessMiss {
  int32_t line;
  int32_t expected;
  int32_t got;
  char call[148];
} SuiteHarnessMiss;

#define SUITE_HARNESS_MISSES 96
typedef struct SuiteHarnessRun {
  int32_t tablesAcquired; /* the seven suites' eleven name and version pairs */
  int32_t cases;
  int32_t missCount;
  SuiteHarnessMiss misses[SUITE_HARNESS_MISSES];
} SuiteHarnessRun;

/* Runs every table; the number of misses (also when more were found than
   the record holds). -1 when a suite could not be acquired. */
typedef int32_t (*SuiteHarnessRunFunc)(const SuiteHarnessWorld* world, SuiteHarnessRun* run);

#ifdef __cplusplus
}
#endif

#endif
