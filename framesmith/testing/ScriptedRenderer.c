/* A renderer module for the tests, built as plug-in files of its own. Each
   selector answers what the test set (0 unless told), the module
   information it fills at start-up is the test's, every call is logged, and
   a chosen selector faults (a write through a null pointer). Sequence
   renderers: selector 4 answers a scripted list of segments (or, endless,
   one tick each for ever), selector 5 a scripted list of formats (or asks
   for more for ever), selector 6 keeps each request for the test to
   complete, selector 7 remembers the id. */
#include <stdint.h>
#include <string.h>

#include "framesmith/Inc/RenderSDK.h"

#define EXPORT __attribute__((visibility("default")))
#define SELECTORS 8
#define LOG_SIZE 256

static int32_t answers[SELECTORS];
static int32_t faultSelector = -1;
static RendererModuleInfo startupInfo;
static int32_t startupPrivateData;
static int32_t calls[SELECTORS];
static int32_t logSelectors[LOG_SIZE];
static int32_t logPrivateData[LOG_SIZE];
static int32_t logInstanceIDs[LOG_SIZE];
static int32_t logVersions[LOG_SIZE];
static int32_t logCount;
static volatile int32_t* volatile nowhere;

/* The chosen fault, kept from the undefined-behaviour checks so that the
   processor itself faults under the sanitizers too. */
__attribute__((no_sanitize("undefined"), noinline)) static void Fault(void) { *nowhere = 1; }

#define SCRIPT_SIZE 16
#define KEPT_SIZE 64
static int32_t segmentCount;
static int64_t segmentEnds[SCRIPT_SIZE];
static int32_t segmentRenderable[SCRIPT_SIZE];
static int32_t segmentAnswers[SCRIPT_SIZE];
static int32_t segmentCalls;
static int32_t endlessSegments;
static int32_t formatCount;
static uint32_t formats[SCRIPT_SIZE];
static int32_t endlessFormats;
static int32_t sequenceWord;
static RendererSequenceInfo lastSequence;
static RendererFrameRequest kept[KEPT_SIZE];
static int32_t keptCount;
static int32_t lastCancelled;

EXPORT void HarnessReset(void) {
  memset(answers, 0, sizeof answers);
  memset(calls, 0, sizeof calls);
  memset(&startupInfo, 0, sizeof startupInfo);
  faultSelector = -1;
  startupPrivateData = 0;
  logCount = 0;
  segmentCount = segmentCalls = endlessSegments = formatCount = endlessFormats = 0;
  sequenceWord = keptCount = lastCancelled = 0;
  memset(&lastSequence, 0, sizeof lastSequence);
}

/* Selector 4's answers, call by call from each set-up on: the end,
   renderable and answer. */
EXPORT void HarnessSetSegments(const int64_t* ends, const int32_t* renderable, const int32_t* answers2,
                               int32_t count) {
  segmentCount = count < SCRIPT_SIZE ? count : SCRIPT_SIZE;
  for (int32_t i = 0; i < segmentCount; ++i) {
    segmentEnds[i] = ends[i];
    segmentRenderable[i] = renderable[i];
    segmentAnswers[i] = answers2[i];
  }
}
EXPORT void HarnessSetEndlessSegments(int32_t on) { endlessSegments = on; }

/* Selector 5's formats, index by index ("badf" for none); it asks for the
   next one while there is one. */
EXPORT void HarnessSetFormats(const uint32_t* list, int32_t count) {
  formatCount = count < SCRIPT_SIZE ? count : SCRIPT_SIZE;
  for (int32_t i = 0; i < formatCount; ++i) formats[i] = list[i];
}
EXPORT void HarnessSetEndlessFormats(int32_t on) { endlessFormats = on; }
EXPORT void HarnessSetSequenceWord(int32_t word) { sequenceWord = word; }
EXPORT void HarnessLastSequence(RendererSequenceInfo* out) { *out = lastSequence; }

/* The requests selector 6 took, oldest first. */
EXPORT int32_t HarnessKeptCount(void) { return keptCount; }
EXPORT void HarnessKept(int32_t index, RendererFrameRequest* out) {
  if (index >= 0 && index < keptCount) *out = kept[index];
}
/* Calls a kept request's completion as the plug-in would. */
EXPORT int32_t HarnessComplete(int32_t index, struct CPix** frame, int32_t result) {
  if (index < 0 || index >= keptCount || kept[index].callback == 0) return -1;
  return kept[index].callback(kept[index].context, kept[index].requestID, frame, result);
}
/* The same with a context and an id of the test's choosing. */
EXPORT int32_t HarnessCompleteAs(int32_t index, void* context, int32_t id, int32_t result) {
  if (index < 0 || index >= keptCount || kept[index].callback == 0) return -1;
  return kept[index].callback(context, id, 0, result);
}
EXPORT int32_t HarnessLastCancelled(void) { return lastCancelled; }

EXPORT void HarnessSetAnswer(int32_t selector, int32_t answer) {
  if (selector >= 0 && selector < SELECTORS) answers[selector] = answer;
}

EXPORT void HarnessSetFault(int32_t selector) { faultSelector = selector; }

/* The record's bytes as the module writes them at start-up (the test may
   fill every byte of a field, terminator or not). */
EXPORT void HarnessSetStartupInfo(const RendererModuleInfo* info, int32_t privateData) {
  startupInfo = *info;
  startupPrivateData = privateData;
}

EXPORT int32_t HarnessCalls(int32_t selector) {
  return selector >= 0 && selector < SELECTORS ? calls[selector] : -1;
}

/* Entry `index` of the call log: selector, private data word, instance id
   and interface version seen; 0 past the end. */
EXPORT int32_t HarnessLogCount(void) { return logCount; }
EXPORT void HarnessLogEntry(int32_t index, int32_t* selector, int32_t* privateData, int32_t* instanceID,
                            int32_t* version) {
  if (index < 0 || index >= logCount || index >= LOG_SIZE) {
    *selector = *privateData = *instanceID = *version = 0;
    return;
  }
  *selector = logSelectors[index];
  *privateData = logPrivateData[index];
  *instanceID = logInstanceIDs[index];
  *version = logVersions[index];
}

EXPORT int32_t xRendererEntry(int32_t selector, RendererStandardParms* stdParms, intptr_t param1,
                              intptr_t param2) {
  (void)param2;
  if (logCount < LOG_SIZE) {
    logSelectors[logCount] = selector;
    logPrivateData[logCount] = stdParms->privateData;
    logInstanceIDs[logCount] = stdParms->instanceID;
    logVersions[logCount] = stdParms->interfaceVersion;
  }
  ++logCount;
  if (selector >= 0 && selector < SELECTORS) ++calls[selector];
  if (selector == faultSelector) Fault();
  if (selector == RendererStartup) {
    memcpy((RendererModuleInfo*)param1, &startupInfo, sizeof startupInfo);
    stdParms->privateData = startupPrivateData;
  }
  if (selector >= RendererSequenceSetup && selector <= RendererCancelRender && param1 != 0)
    lastSequence = *(const RendererSequenceInfo*)param1;
  if (selector == RendererSequenceSetup) {
    /* Every sequence walks the script from its start. */
    segmentCalls = 0;
    ((RendererSequenceInfo*)param1)->privateData = sequenceWord;
  }
  if (selector == RendererNextSegment) {
    RendererSegmentInfo* segment = (RendererSegmentInfo*)param2;
    if (endlessSegments) {
      segment->end = segment->start + 1;
      return 2;
    }
    if (segmentCalls < segmentCount) {
      const int32_t i = segmentCalls++;
      segment->end = segmentEnds[i];
      segment->renderable = segmentRenderable[i];
      return segmentAnswers[i];
    }
  }
  if (selector == RendererSegmentFormat) {
    RendererFormatQuery* query = (RendererFormatQuery*)param2;
    if (endlessFormats) {
      query->pixelFormat = formatCount > 0 ? formats[0] : query->pixelFormat;
      return 5;
    }
    if (formatCount > 0) {
      if (query->index < formatCount) query->pixelFormat = formats[query->index];
      return query->index + 1 < formatCount ? 5 : 0;
    }
  }
  if (selector == RendererRenderFrame && answers[selector] == 0 && keptCount < KEPT_SIZE)
    kept[keptCount++] = *(const RendererFrameRequest*)param2;
  if (selector == RendererCancelRender) lastCancelled = (int32_t)param2;
  return selector >= 0 && selector < SELECTORS ? answers[selector] : -1;
}
