/* The logging media importer: a media-importer plug-in (xMediaImporterEntry)
 * for tests, scripted by its exported HarnessMI* functions.
 *
 * Every call is logged with copies of the records its params point at (as
 * they were when the call came in). A selector answers its scripted result
 * (0 unless set). Byte patches queued for a selector are written, one per
 * call in the order queued, into the record of param 1 or 2 before it
 * answers; texts travel as CvSDKString handles the test allocates.
 *
 * Completions: for the selectors that start an operation (3, 20, 27, 40,
 * 45, 60, 81, 91) the harness calls the host's completion callback from the
 * record with the operation id the host put there, a scripted result and a
 * scripted completion record (document, clip, stream or source record; the
 * source record of selector 60). Each selector's mode says when: never, at
 * once inside the call, on a thread of its own, or held until the test runs
 * the held ones (late completions); a doubled completion calls twice. The
 * audio completion first fills every channel the record points at with
 * sample i of channel c = (start + i) / 65536 + c. */
#ifndef KELVRA_HOOKWELL_TESTING_LOGGING_MEDIA_IMPORTER_H
#define KELVRA_HOOKWELL_TESTING_LOGGING_MEDIA_IMPORTER_H

#include <stdint.h>

#include "ImporterSDK.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HARNESS_MI_RECORD_MAX 512
#define HARNESS_MI_LOG_SIZE 4096

typedef struct HarnessMICall {
  int32_t selector;
  uint64_t thread;
  intptr_t param1;
  intptr_t param2;
  const void* stdParms;
  int32_t size1; /* bytes copied of each record (0 when the param is no record) */
  int32_t size2;
  uint8_t record1[HARNESS_MI_RECORD_MAX];
  uint8_t record2[HARNESS_MI_RECORD_MAX];
} HarnessMICall;

enum {
  kHarnessMIComplete_Never = 0,
  kHarnessMIComplete_Inline = 1,
  kHarnessMIComplete_Thread = 2,
  kHarnessMIComplete_Held = 3
};

typedef void (*HarnessMIResetFunc)(void);
typedef void (*HarnessMISetAnswerFunc)(int32_t selector, int32_t answer);
/* Queues one patch: `size` bytes at `offset` of the record param `which`. */
typedef void (*HarnessMIQueuePatchFunc)(int32_t selector, int32_t which, int32_t offset, const void* bytes,
                                        int32_t size);
typedef void (*HarnessMISetCompletionFunc)(int32_t selector, int32_t mode, int32_t result, int32_t doubled,
                                           const void* record, int32_t size);
typedef void (*HarnessMISetAudioChannelsFunc)(int32_t channels);
/* Selectors 7 and 26 list these files (handles the test made), in order,
 * through the host's file-listing callback before they answer. */
typedef void (*HarnessMIAddFileFunc)(CvSDKString path);
/* Runs the held completions in the order they were held; how many ran. */
typedef int32_t (*HarnessMIRunHeldFunc)(void);
typedef int32_t (*HarnessMIHeldCountFunc)(void);
/* Waits for the completion threads started so far. */
typedef void (*HarnessMIJoinThreadsFunc)(void);
typedef int32_t (*HarnessMICallCountFunc)(void);
typedef int32_t (*HarnessMILogEntryFunc)(int32_t index, HarnessMICall* call);

#ifdef __cplusplus
}
#endif

#endif
