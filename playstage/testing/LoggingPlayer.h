/* The logging player: a player plug-in for tests. It answers the start-up
 * with a scripted record and answer, declares scripted play formats, answers
 * every other selector as scripted (0 by default), logs every call and
 * faults on a chosen selector. Tests script it through its exports (dlsym)
 * before the plug-in support library loads it. */
#ifndef KELVRA_PLAYSTAGE_TESTING_LOGGING_PLAYER_H
#define KELVRA_PLAYSTAGE_TESTING_LOGGING_PLAYER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LPLAY_RECORD_MAX 96
/* The instance data the player hands out at playmod_NewInstance. */
#define LPLAY_INSTANCE_DATA 0x5150

typedef struct LPlayCall {
  int32_t selector;
  uint64_t thread; /* pthread_self() of the caller */
  intptr_t param1;
  intptr_t param2;
  const void* stdParms;
  int32_t recordSize; /* bytes of the record param2 pointed at, as the call began */
  unsigned char record[LPLAY_RECORD_MAX];
} LPlayCall;

enum { kLPlayFault_None = 0, kLPlayFault_NullWrite = 1 };
#define LPLAY_LOG_SIZE 8192
#define LPLAY_MAX_FORMATS 64

typedef void (*LPlayResetFunc)(void);
/* The 549 bytes copied into the start-up record, and the start-up's answer. */
typedef void (*LPlaySetStartupFunc)(const void* record, int32_t size, int32_t answer);
/* `count` records of 156 bytes; indices below `answered` answer 0 with
 * record min(index, count - 1), later ones end the list. */
typedef void (*LPlaySetFormatsFunc)(const void* records, int32_t count, int32_t answered);
typedef void (*LPlaySetAnswerFunc)(int32_t selector, int32_t answer);
typedef void (*LPlaySetFaultFunc)(int32_t selector, int32_t kind);
/* The bytes a selector writes into the preferences block it is handed, and
 * for selectors 74 and 75 the results. */
typedef void (*LPlaySetPrefsEditFunc)(const void* bytes, int32_t size);
/* Bytes copied into the record param2 points at (after logging it). */
typedef void (*LPlaySetRecordFunc)(int32_t selector, const void* bytes, int32_t size);
typedef int32_t (*LPlayCallCountFunc)(void);
/* 1 and the call, or 0 past the log's end. */
typedef int32_t (*LPlayLogEntryFunc)(int32_t index, LPlayCall* call);

#ifdef __cplusplus
}
#endif

#endif
