/* The logging importer: a classic importer plug-in for tests. It answers
 * each selector as scripted (by default as the load sequence wants: Init 400 (cacheable),
 * QuerySupportsVersion8 101, everything else 0), copies scripted record
 * bytes into the record a selector's param1 or param2 points at, logs every
 * call, and faults on a chosen selector. Each copy is built with its own
 * importer id, priority and title; copies loaded side by side keep their own
 * state. */
#ifndef KELVRA_HOOKWELL_TESTING_LOGGING_IMPORTER_H
#define KELVRA_HOOKWELL_TESTING_LOGGING_IMPORTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HarnessCall {
  int32_t selector;
  uint64_t thread; /* pthread_self() of the caller */
  intptr_t param1;
  intptr_t param2;
  int32_t interfaceVer; /* the standard-parameter record as the call saw it */
  const void* funcs;
  const void* suites;
} HarnessCall;

enum { kHarnessFault_None = 0, kHarnessFault_NullWrite = 1, kHarnessFault_DivideByZero = 2 };
#define HARNESS_LOG_SIZE 4096
#define HARNESS_RECORD_MAX 256

/* The exports, by name, and their types for dlsym. */
typedef void (*HarnessResetFunc)(void);
typedef void (*HarnessSetAnswerFunc)(int32_t selector, int32_t answer);
/* Copies `size` bytes into the record param `which` (1 or 2) points at. */
typedef void (*HarnessSetRecordFunc)(int32_t selector, int32_t which, const void* bytes, int32_t size);
typedef void (*HarnessSetFaultFunc)(int32_t selector, int32_t kind);
typedef int32_t (*HarnessCallCountFunc)(void);
/* 1 and the call, or 0 past the log's end (it keeps the first 4096). */
typedef int32_t (*HarnessLogEntryFunc)(int32_t index, HarnessCall* call);
/* Through the suite table of the last call's standard-parameter record. */
typedef int32_t (*HarnessAcquireSuiteFunc)(const char* name, int32_t version, const void** suite);
typedef int32_t (*HarnessReleaseSuiteFunc)(const char* name, int32_t version);
/* A block of plug-in memory from the memory functions of the suite table. */
typedef char* (*HarnessNewPtrFunc)(int32_t size);

#ifdef __cplusplus
}
#endif

#endif
