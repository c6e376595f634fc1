/*
 * Every call the host makes to xImportEntry is logged under one lock and then answered from a
 * per-selector script that the Harness* exports fill in beforehand. The entry point copies its
 * script out while it holds the lock and acts on the copy after letting go, so a scripted fault
 * doesn't leave the lock held. The suite and memory helpers go the other way, into the host,
 * through the standard-parameter pointer kept from the latest call that passed one, so they need
 * such a call first.
 */
#include "LoggingImporter.h"

#include <pthread.h>
#include <string.h>

#include "ImporterSDK.h"

#ifndef HARNESS_IMPT
#define HARNESS_IMPT 0x31524148 /* 'HAR1' */
#endif
#ifndef HARNESS_PRIORITY
#define HARNESS_PRIORITY 1
#endif
#ifndef HARNESS_TITLE
#define HARNESS_TITLE "Logging Importer"
#endif
#ifndef HARNESS_MATCH
#define HARNESS_MATCH "Kelvra Logging Importer"
#endif
#ifndef HARNESS_INIT_ANSWER
#define HARNESS_INIT_ANSWER kImportResult_InitCacheable
#endif
#ifndef HARNESS_VERSION
#define HARNESS_VERSION 3
#endif

/* The four bytes are IMPT backwards, as a little-endian machine stores that code in a 32-bit
   integer. */
CV_RESOURCE(harnessType, 0x54595045u /* 'TYPE' */, 1000, 0, 0, 'T', 'P', 'M', 'I');
/* Two zero bytes, then the importer id with its lowest byte first: 0x31524148 is stored as 48 41
   52 31, which reads HAR1. */
CV_RESOURCE(harnessImpt, CV_IMPT_TYPE, CV_IMPT_ID, 0, 0, (HARNESS_IMPT)&0xFF, ((HARNESS_IMPT) >> 8) & 0xFF,
            ((HARNESS_IMPT) >> 16) & 0xFF, ((HARNESS_IMPT) >> 24) & 0xFF);
CV_PIPL_RESOURCE(harnessPiPL, CV_IMPT_TYPE, HARNESS_VERSION, HARNESS_TITLE, HARNESS_MATCH, "Test",
                 CV_IMPORT_ENTRY_NAME);

#define SELECTORS 64

/* One slot per selector. All zero means unscripted: the default answer, no fault and no record
   copy. */
typedef struct Script {
  int32_t answered; /* answer set */
  int32_t answer;
  int32_t fault;
  int32_t recordWhich;
  int32_t recordSize;
  unsigned char record[HARNESS_RECORD_MAX];
} Script;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static Script scripts[SELECTORS];
static HarnessCall calls[HARNESS_LOG_SIZE];
static int32_t callCount;
/* The host's own record, not a copy, so it has to outlive the helpers that use it. HarnessReset
   leaves it set, so the suites stay within reach after a reset. */
static const ImporterStdParms* lastParms;

static int32_t DefaultAnswer(int32_t selector) {
  if (selector == kImportSelector_Init) return HARNESS_INIT_ANSWER;
  return selector == kImportSelector_QuerySupportsVersion8 ? kImportResult_SupportsVersion8 : 0;
}

CV_PLUGIN_EXPORT int32_t xImportEntry(int32_t selector, void* stdParms, intptr_t param1, intptr_t param2) {
  const ImporterStdParms* parms = (const ImporterStdParms*)stdParms;
  Script script;
  memset(&script, 0, sizeof script);
  pthread_mutex_lock(&lock);
  /* Calls past the end of the log are counted but not stored: call 4097 raises callCount to 4097
     and leaves the 4096 entries as they are. */
  if (callCount < HARNESS_LOG_SIZE) {
    HarnessCall* call = &calls[callCount];
    call->selector = selector;
    call->thread = (uint64_t)pthread_self();
    call->param1 = param1;
    call->param2 = param2;
    call->interfaceVer = parms != NULL ? parms->interfaceVer : 0;
    call->funcs = parms != NULL ? (const void*)parms->funcs : NULL;
    call->suites = parms != NULL ? (const void*)parms->piSuites : NULL;
  }
  ++callCount;
  if (parms != NULL) lastParms = parms;
  /* A selector outside 0 to 63 keeps the zeroed script and so gets its default answer. */
  if (selector >= 0 && selector < SELECTORS) script = scripts[selector];
  pthread_mutex_unlock(&lock);

  if (script.fault == kHarnessFault_NullWrite) {
    /* Through volatile pointer and operands, so the compiler emits the
     * store and the division instead of reasoning them away. */
    volatile int* volatile nowhere = NULL;
    *nowhere = 1;
  } else if (script.fault == kHarnessFault_DivideByZero) {
    volatile int one = 1, zero = 0;
    return one / zero;
  }
  /* A scripted record takes the place of the Init default below, so one meant for Init must carry
     its own priority at byte 52. A recordWhich other than 2 means param1. */
  if (script.recordSize > 0) {
    void* record = (void*)(script.recordWhich == 2 ? param2 : param1);
    if (record != NULL) memcpy(record, script.record, (size_t)script.recordSize);
  } else if (selector == kImportSelector_Init && param1 != 0) {
    /* The capability words of the info record: the priority at byte 52. */
    int32_t priority = HARNESS_PRIORITY;
    memcpy((char*)param1 + 52, &priority, sizeof priority);
  }
  /* The answered flag tells a scripted 0 from no script: Init scripted to 0 returns 0, not
     HARNESS_INIT_ANSWER. */
  return script.answered ? script.answer : DefaultAnswer(selector);
}

CV_PLUGIN_EXPORT void HarnessReset(void) {
  pthread_mutex_lock(&lock);
  memset(scripts, 0, sizeof scripts);
  memset(calls, 0, sizeof calls);
  callCount = 0;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void HarnessSetAnswer(int32_t selector, int32_t answer) {
  if (selector < 0 || selector >= SELECTORS) return;
  pthread_mutex_lock(&lock);
  scripts[selector].answered = 1;
  scripts[selector].answer = answer;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void HarnessSetRecord(int32_t selector, int32_t which, const void* bytes, int32_t size) {
  if (selector < 0 || selector >= SELECTORS || size < 0 || size > HARNESS_RECORD_MAX) return;
  pthread_mutex_lock(&lock);
  scripts[selector].recordWhich = which;
  /* Size 0 turns the copy off again for this selector. */
  scripts[selector].recordSize = size;
  if (size > 0) memcpy(scripts[selector].record, bytes, (size_t)size);
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void HarnessSetFault(int32_t selector, int32_t kind) {
  if (selector < 0 || selector >= SELECTORS) return;
  pthread_mutex_lock(&lock);
  scripts[selector].fault = kind;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT int32_t HarnessCallCount(void) {
  pthread_mutex_lock(&lock);
  int32_t count = callCount;
  pthread_mutex_unlock(&lock);
  return count;
}

CV_PLUGIN_EXPORT int32_t HarnessLogEntry(int32_t index, HarnessCall* call) {
  int32_t found = 0;
  pthread_mutex_lock(&lock);
  /* Both upper bounds are needed, because callCount goes on past HARNESS_LOG_SIZE. */
  if (index >= 0 && index < callCount && index < HARNESS_LOG_SIZE) {
    *call = calls[index];
    found = 1;
  }
  pthread_mutex_unlock(&lock);
  return found;
}

/* Only the pointer is read under the lock. The host function runs after the unlock, so it may call
   back into this plug-in without meeting a held lock. */
static const CvBasicSuite* BasicSuite(void) {
  pthread_mutex_lock(&lock);
  const ImporterStdParms* parms = lastParms;
  pthread_mutex_unlock(&lock);
  if (parms == NULL || parms->piSuites == NULL || parms->piSuites->utilFuncs == NULL ||
      parms->piSuites->utilFuncs->getSPBasicSuite == NULL)
    return NULL;
  return parms->piSuites->utilFuncs->getSPBasicSuite();
}

CV_PLUGIN_EXPORT int32_t HarnessAcquireSuite(const char* name, int32_t version, const void** suite) {
  const CvBasicSuite* basic = BasicSuite();
  if (basic == NULL) {
    *suite = NULL;
    return -1;
  }
  return basic->AcquireSuite(name, version, suite);
}

CV_PLUGIN_EXPORT int32_t HarnessReleaseSuite(const char* name, int32_t version) {
  const CvBasicSuite* basic = BasicSuite();
  return basic != NULL ? basic->ReleaseSuite(name, version) : -1;
}

CV_PLUGIN_EXPORT char* HarnessNewPtr(int32_t size) {
  pthread_mutex_lock(&lock);
  const ImporterStdParms* parms = lastParms;
  pthread_mutex_unlock(&lock);
  if (parms == NULL || parms->piSuites == NULL || parms->piSuites->memFuncs == NULL) return NULL;
  return parms->piSuites->memFuncs->newPtr(size);
}
