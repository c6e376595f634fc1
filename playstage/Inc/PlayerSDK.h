/* The player plug-in protocol, shared by the host and every player plug-in:
 * the entry point, the module selectors, the standard parameter record with
 * the host's function tables and the records the module selectors pass.
 * Fields that hold a pointer or a handle are pointer-sized here; every other
 * field keeps its 32-bit width, and the offsets are pinned below. */
#ifndef KELVRA_PLAYSTAGE_PLAYER_SDK_H
#define KELVRA_PLAYSTAGE_PLAYER_SDK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PM_PLUGIN_EXPORT __attribute__((visibility("default")))

/* int32_t xPlayEntry(int32_t selector, PlayStdParms* stdParms, intptr_t param1, intptr_t param2) */
typedef int32_t (*xPlayEntryFunc)(int32_t selector, void* stdParms, intptr_t param1, intptr_t param2);
#define PM_PLAY_ENTRY_NAME "xPlayEntry"

/* Module selectors. */
enum {
  playmod_Startup = 1,
  playmod_Shutdown = 2,
  playmod_GetIndFormat = 14,
  playmod_NewInstance = 21,
  playmod_EditFilePrefs = 34,
  playmod_GetFilePrefsSummary = 74,
  playmod_GetFilePrefsText = 75
};

/* Results. */
enum { playmod_ErrNone = 0, playmod_RebuildCutlist = 13, playmod_BroadcastPrefs = 17, pmIsCacheable = 400 };

#define PM_STD_PARMS_VERSION 1100

/* Four-character codes: the first character is the most significant byte. */
#define PM_FOURCC(a, b, c, d)                                                                  \
  ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | (uint32_t)(uint8_t)(c) << 8 | \
   (uint32_t)(uint8_t)(d))
#define PM_CODE_MANY 0x6D616E79u     /* 'many': in a query, any value */
#define PM_CODE_NBAS 0x6E626173u     /* 'nbas': in a query, any value but '????' and 0 */
#define PM_CODE_WILDCARD 0x3F3F3F3Fu /* '????': in a query, only '????' or 0 */

/* Class data, handed on from the media utilities. */
typedef struct PlayClassDataFuncs {
  int32_t (*setClassData)(uint32_t classID, void* data);
  void* (*getClassData)(uint32_t classID);
} PlayClassDataFuncs;

/* The four-entry table: [0] answers 0, [1] and [2] do nothing, [3] answers -1. */
typedef struct PlayMiscFuncs {
  int32_t (*entry0)(void);
  void (*entry1)(void);
  void (*entry2)(void);
  int32_t (*entry3)(void);
} PlayMiscFuncs;

/* A region of a window the player draws into. */
typedef struct PlayWindowRegion {
  void* window; /* the window's handle */
  int32_t left, top, right, bottom;
} PlayWindowRegion;

typedef struct PlayRect {
  int32_t left, top, right, bottom;
} PlayRect;

/* The player callbacks; each takes the callback instance id the host gave
 * the instance at playmod_NewInstance first. */
typedef struct PlayCallbackFuncs {
  void (*displayFrame)(int32_t instanceID, int32_t time, const PlayWindowRegion* region,
                       const PlayRect* subRect);
  void (*unused1)(int32_t instanceID);
  void (*unused2)(int32_t instanceID);
  void (*unused3)(int32_t instanceID);
  int32_t (*getClock)(int32_t instanceID, double* seconds);
  void (*droppedFrames)(int32_t instanceID, int32_t count);
  void (*displayFrameWithSafeAreas)(int32_t instanceID, int32_t time, const PlayWindowRegion* region,
                                    const PlayRect* subRect, const void* safeAreas);
  void (*setFrameGeometry)(int32_t instanceID, int32_t width, int32_t height, int32_t quality, int32_t flag);
} PlayCallbackFuncs;

typedef struct PlayHostFuncs {
  const PlayClassDataFuncs* classData;
  const PlayMiscFuncs* misc;
  const PlayCallbackFuncs* callbacks;
} PlayHostFuncs;

/* The standard parameter record, one per process, passed on every call. */
typedef struct PlayStdParms {
  int32_t version; /* PM_STD_PARMS_VERSION */
  const PlayHostFuncs* funcs;
  const void* piSuites; /* the suite table of the plug-in support library */
} PlayStdParms;

/* playmod_Startup: zeroed by the host, filled by the plug-in. */
#define PM_STARTUP_RECORD_SIZE 549
#define PM_STARTUP_CLASSID_SIZE 37
#define PM_STARTUP_NAME_UNITS 256
typedef struct PlayStartupRecord {
  /* "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" and a terminating zero */
  char classID[PM_STARTUP_CLASSID_SIZE];
  /* the display name, UTF-16 little-endian, zero-terminated (256 units) */
  uint8_t name[PM_STARTUP_NAME_UNITS * 2];
} PlayStartupRecord;

/* playmod_GetIndFormat: one play format, 156 bytes, little-endian. */
#define PM_FORMAT_RECORD_SIZE 156
#define PM_FORMAT_SELECTABLE 4u /* formatFlags: the format may be chosen by module queries */
#define PM_FORMAT_MIN_VERSION 700u
typedef struct PlayFormatRecord {
  uint32_t formatSubtype;
  uint32_t formatVariant;
  uint32_t formatType;
  uint32_t formatFlags;
  uint32_t formatAnswer;
  uint32_t capabilityBits;
  uint32_t formatVersion;
  uint8_t reserved[128];
} PlayFormatRecord;

/* playmod_EditFilePrefs (param2). */
typedef struct PlayEditPrefsRecord {
  int32_t first;
  int32_t second;
  int32_t third;
  void* prefs; /* a copy of the block (CvNewPtr), or null when it is empty */
  int32_t flag;
  int32_t timeScale;
  int32_t sampleSize;
  int32_t zero;
} PlayEditPrefsRecord;

/* playmod_GetFilePrefsSummary (param1). */
typedef struct PlayPrefsSummaryRecord {
  void* prefs;
  int32_t prefsSize;
  int32_t resultA;
  int32_t resultB;
  int32_t unread;
  uint16_t text[256];
} PlayPrefsSummaryRecord;

/* playmod_GetFilePrefsText (param1). */
typedef struct PlayPrefsTextRecord {
  void* prefs;
  int32_t prefsSize;
  int32_t value;
  int32_t flag;
  uint16_t text[256];
} PlayPrefsTextRecord;

#ifdef __cplusplus
}
#define PM_STATIC_ASSERT static_assert
#else
#define PM_STATIC_ASSERT _Static_assert
#endif

PM_STATIC_ASSERT(offsetof(PlayStdParms, funcs) == 8 && offsetof(PlayStdParms, piSuites) == 16 &&
                     sizeof(PlayStdParms) == 24,
                 "standard parameter record");
PM_STATIC_ASSERT(sizeof(PlayCallbackFuncs) == 8 * sizeof(void*), "callback table");
PM_STATIC_ASSERT(offsetof(PlayStartupRecord, name) == 37 &&
                     sizeof(PlayStartupRecord) == PM_STARTUP_RECORD_SIZE,
                 "start-up record");
PM_STATIC_ASSERT(offsetof(PlayFormatRecord, formatType) == 8 &&
                     offsetof(PlayFormatRecord, formatFlags) == 12 &&
                     offsetof(PlayFormatRecord, capabilityBits) == 20 &&
                     offsetof(PlayFormatRecord, formatVersion) == 24 &&
                     sizeof(PlayFormatRecord) == PM_FORMAT_RECORD_SIZE,
                 "play-format record");
PM_STATIC_ASSERT(offsetof(PlayEditPrefsRecord, prefs) == 16 && offsetof(PlayEditPrefsRecord, flag) == 24 &&
                     sizeof(PlayEditPrefsRecord) == 40,
                 "edit record");
PM_STATIC_ASSERT(offsetof(PlayPrefsSummaryRecord, prefsSize) == 8 &&
                     offsetof(PlayPrefsSummaryRecord, text) == 24 && sizeof(PlayPrefsSummaryRecord) == 536,
                 "summary record");
PM_STATIC_ASSERT(offsetof(PlayPrefsTextRecord, text) == 20 && sizeof(PlayPrefsTextRecord) == 536,
                 "text record");

#endif
