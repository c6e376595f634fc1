/* A renderer module for the tests, built as plug-in files of its own. Each
   selector answers what the test set (0 unless told), the module
   information it fills at start-up is the test's, every call is logged, and
   a chosen selector faults (a write through a null pointer). */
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

EXPORT void HarnessReset(void) {
  memset(answers, 0, sizeof answers);
  memset(calls, 0, sizeof calls);
  memset(&startupInfo, 0, sizeof startupInfo);
  faultSelector = -1;
  startupPrivateData = 0;
  logCount = 0;
}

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
  if (selector == faultSelector) *nowhere = 1;
  if (selector == RendererStartup) {
    memcpy((RendererModuleInfo*)param1, &startupInfo, sizeof startupInfo);
    stdParms->privateData = startupPrivateData;
  }
  return selector >= 0 && selector < SELECTORS ? answers[selector] : -1;
}
