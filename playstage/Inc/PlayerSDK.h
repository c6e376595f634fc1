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
enum {
  playmod_ErrNone = 0,
  playmod_Unsupported = 9,
  playmod_RebuildCutlist = 13,
  playmod_BroadcastPrefs = 17,
  playmod_CannotRecord = 18,
  playmod_RenderAndPutFrame = 19,
  pmIsCacheable = 400
};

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
/* A region of a window that the host draws a frame into. */
typedef struct PlayWindowRegion {
  void* window; /* the window's handle */
  int32_t top, left, width, height;
} PlayWindowRegion;

/* A part of the frame as fractions of its width and height; a null one is
 * the whole frame (0, 0, 1, 1). */
typedef struct PlayFrameFractions {
  float left, top, right, bottom;
} PlayFrameFractions;

typedef struct PlayRect {
  int32_t left, top, right, bottom;
} PlayRect;

/* The player callbacks; each takes the callback instance id the host gave
 * the instance at playmod_NewInstance first. */
typedef struct PlayCallbackFuncs {
  /* The frame at `time` (in the instance's time base: frames times its
   * sample size) drawn into the region; a negative time draws nothing. */
  void (*displayFrame)(int32_t instanceID, int32_t time, const PlayWindowRegion* region,
                       const PlayFrameFractions* subRect);
  void (*unused1)(int32_t instanceID);
  void (*unused2)(int32_t instanceID);
  void (*unused3)(int32_t instanceID);
  int32_t (*getClock)(int32_t instanceID, double* seconds);
  void (*droppedFrames)(int32_t instanceID, int32_t count);
  /* The same, then the safe areas' outlines over it (`safeAreas` is a
   * PlaySafeAreasRecord). */
  void (*displayFrameWithSafeAreas)(int32_t instanceID, int32_t time, const PlayWindowRegion* region,
                                    const PlayFrameFractions* subRect, const void* safeAreas);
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

/* Instance selectors: param1 is the plug-in's instance data. */
enum {
  playmod_NegotiateFrameSize = 4,
  playmod_SetDisplay = 5,
  playmod_Update = 6,
  playmod_Stop = 10,
  playmod_PlayIdle = 11,
  playmod_DisposeInstance = 12,
  playmod_SetFilePrefs = 46,
  playmod_PutFrame = 49,
  playmod_SetQuality = 53,
  playmod_SetPlaybackSpeed = 54,
  playmod_Play = 55,
  playmod_SetPos = 56,
  playmod_GetPos = 57,
  playmod_Step = 59,
  playmod_Preroll = 60,
  playmod_AdornSafeAreas = 61,
  playmod_SetActive = 62,
  playmod_StartScrub = 63,
  playmod_EndScrub = 64,
  playmod_SetView = 65,
  playmod_SetDisplayMode = 66,
  playmod_GetFrameSize = 67,
  playmod_SetVideoDisplayType = 69,
  playmod_DisplayMoving = 70,
  playmod_DisplayChanged = 71,
  playmod_PushProjectSettings = 76,
  playmod_EnableDynamicPlayback = 77,
  playmod_AllowSetPositionDuringPlayback = 78,
  playmod_SegmentsChanged = 79,
  playmod_GetRTStatusForTime = 80,
  playmod_SetUseFractionalResolution = 81,
  playmod_SetFractionalResolution = 82,
  playmod_PutSegment = 83,
  playmod_SetDisplayStateProperties = 84
};

/* playmod_NewInstance: param1 points at the instance data to fill, param2 at this. */
typedef struct PlayInstanceRecord {
  int32_t timeScale;
  int32_t sampleSize;
  int32_t durationFrames;
  int32_t zero;
  int32_t top;
  int32_t left;
  int32_t width;
  int32_t height;
  int32_t callbackID;         /* the player callbacks' instance id */
  int32_t timelineCallbackID; /* the render suites' instance id */
  int32_t audioChannelType;
  void* prefs; /* a copy of the project's player preferences (CvNewPtrClear), or null */
  int32_t secondWidth;
  int32_t secondHeight;
  int32_t pixelAspectNum;
  int32_t pixelAspectDen;
  int32_t fieldType;
  float frameRate;
  int32_t creationValue;
} PlayInstanceRecord;

typedef struct PlayNegotiateFrameSizeRecord {
  int32_t width, height, flagA, flagB, width2, height2, pixelAspectNum, pixelAspectDen;
} PlayNegotiateFrameSizeRecord;

/* All zero detaches the display. */
typedef struct PlayDisplayRecord {
  void* window;
  int32_t top, left, width, height;
} PlayDisplayRecord;

/* 44 and 12 bytes: no padding after the last field. */
#pragma pack(push, 4)
typedef struct PlayStartRecord { /* playmod_Play and playmod_Preroll */
  int64_t inPoint;
  int64_t outPoint;
  int64_t start;
  int32_t loop;
  float speed;
  int32_t extra1;
  int32_t extra2;
  int32_t record;
} PlayStartRecord;

typedef struct PlayPositionAnswer { /* playmod_GetPos: filled by the plug-in */
  int64_t position;
  int32_t status; /* 1: playing */
} PlayPositionAnswer;
#pragma pack(pop)

typedef struct PlaySafeAreasRecord {
  int32_t titleSafe;
  float titleWidthPercent, titleHeightPercent;
  int32_t actionSafe;
  float actionWidthPercent, actionHeightPercent;
} PlaySafeAreasRecord;

typedef struct PlayActivationRecord {
  int32_t activate, mode, zero1, zero2;
} PlayActivationRecord;

typedef struct PlayViewRecord {
  float left, top, right, bottom;
} PlayViewRecord;

#define PM_FRAME_SIZE_CODES 64
typedef struct PlayFrameSizeRecord {
  int32_t size;    /* 284 */
  int32_t version; /* 700 */
  int32_t value;
  int32_t width, height;
  uint32_t pixelFormats[PM_FRAME_SIZE_CODES];
  int32_t count;
  int32_t fieldMode;
} PlayFrameSizeRecord;

typedef struct PlayVideoDisplayTypeRecord {
  int32_t type;
  float parameter;
  int32_t bytes[4];
} PlayVideoDisplayTypeRecord;

typedef struct PlayProjectSettingsRecord {
  int32_t first, second;
} PlayProjectSettingsRecord;

typedef struct PlayRTStatusRecord {
  int32_t size;    /* 28 */
  int32_t version; /* 1 */
  int64_t position;
  int64_t endTime;
  int32_t playCode;
} PlayRTStatusRecord;

typedef struct PlayDisplayStateRecord {
  int32_t kind, first, second, third, fourth;
} PlayDisplayStateRecord;

/* playmod_PutFrame: a frame to show on the outputs named by the flags
 * (PM_PUT_DESKTOP, PM_PUT_TRANSMIT). The frame is a CPix handle the host
 * disposes of after the call. */
#define PM_PUT_DESKTOP 1
#define PM_PUT_TRANSMIT 2
typedef struct PlayPutFrameRecord {
  int32_t recordSize;
  int32_t recordVersion;
  void* frame;
  int32_t flags;
} PlayPutFrameRecord;

/* The audio suite: "Corvane Playmod Audio Suite", versions 1 and 2. Every
 * function takes the player's callback instance id first and answers 0 or a
 * PM_AUDIO_ code (0x80000001: no such player or a required pointer null;
 * 0x80000000: the player failed). */
#define PM_AUDIO_SUITE_NAME "Corvane Playmod Audio Suite"
#define PM_AUDIO_NO_OUTPUT ((int32_t)0x80060000u)   /* no audio, or the wrong kind of format */
#define PM_AUDIO_BAD_REQUEST ((int32_t)0x80060001u) /* an invalid range, speed or buffer */
#define PM_AUDIO_NO_AUDIO ((int32_t)0x80060002u)    /* stop of a player without audio */
#define PM_AUDIO_NOT_PLAYING ((int32_t)0x80060003u)
#define PM_AUDIO_PLAYING ((int32_t)0x80060004u) /* already playing; for the other calls: no audio */

/* The device control suite: "Corvane Playmod Device Control Suite", version
 * 1. Each function takes the callback instance id of the object the host
 * registered for the deck and runs its operation 1 to 4: 0 is 0, -2 is
 * PM_DEVICE_BUSY, anything else (or no such object) 0x80000000. */
#define PM_DEVICE_CONTROL_SUITE_NAME "Corvane Playmod Device Control Suite"
#define PM_DEVICE_BUSY ((int32_t)0x80070000u)
typedef struct PlayDeviceControlSuite1 {
  int32_t (*Operation1)(int32_t id);
  int32_t (*Operation2)(int32_t id);
  int32_t (*Operation3)(int32_t id);
  int32_t (*Operation4)(int32_t id);
} PlayDeviceControlSuite1;

/* The scope render suite: "Corvane Scope Render Suite" version 2, one
 * function that hands a frame to the host's scope renderer: the frame's
 * bounds (left, top, right, bottom), its pixels and their row bytes, the
 * view (four fractions of the frame), the pixels' format (a plug-in code),
 * the display settings (kind 1 to 7, else 0; a parameter; four flags), the
 * window and its rectangle. Always 0, also when the host has no scope
 * renderer. */
#define PM_SCOPE_RENDER_SUITE_NAME "Corvane Scope Render Suite"
typedef struct PlayScopeSettingsRecord {
  int32_t kind;
  float parameter;
  int32_t flags[4];
} PlayScopeSettingsRecord;
typedef struct PlayScopeRenderSuite2 {
  int32_t (*RenderScope)(int32_t left, int32_t top, int32_t right, int32_t bottom, const void* pixels,
                         int32_t rowBytes, float viewLeft, float viewTop, float viewRight, float viewBottom,
                         uint32_t pixelFormat, const PlayScopeSettingsRecord* settings, void* window,
                         int32_t displayLeft, int32_t displayTop, int32_t displayRight,
                         int32_t displayBottom);
} PlayScopeRenderSuite2;

/* The render suite: "CorvanePlaymodRenderSuite" versions 3 (14 functions)
 * and 2 (12), and "Corvane Playmod Render Suite" version 1 (10). Every
 * function takes the player's callback instance id first; a time is a
 * pointer to ticks. 0x80000001: no such player, a null or negative time,
 * or (read-ahead with parameters) formats or rectangle missing; -1 (an
 * exception in the host); else the player's answer. Frames are pixel
 * handles the plug-in owns. */
#define PM_RENDER_SUITE_NAME "CorvanePlaymodRenderSuite"
#define PM_RENDER_SUITE_NAME_V1 "Corvane Playmod Render Suite"
#define PM_RENDER_NOT_SUPPORTED ((int32_t)0x80000004u)
#define PM_RENDER_QUEUED 0x10000 /* a queued render: the frame comes through the callback */
struct CPix;
/* Told of each queued render: the request's context, 0, the frame (null
 * when the render ended without one). */
typedef void (*PlayAsyncRenderCallback)(int32_t context, int32_t zero, struct CPix** frame);
/* The `setting` of a render is the render library's request flags:
 * PM_RENDER_SETTING_CACHED (10) answers from the frame cache and keeps the
 * frame there; 0 renders afresh and keeps nothing. */
#define PM_RENDER_SETTING_CACHED 10

#define PM_RENDER_SUITE_COMMON_HEAD                                                                          \
  int32_t (*RenderVideoFrame)(int32_t id, const int64_t* time, struct CPix*** frame,                         \
                              const uint32_t* formats, int32_t formatCount, const PlayRect* rect,            \
                              int32_t numerator, int32_t denominator, int32_t quality, int32_t setting,      \
                              int32_t field);                                                                \
  int32_t (*QueueAsyncVideoFrameRender)(int32_t id, const int64_t* time, int32_t context, int32_t* request,  \
                                        struct CPix*** frame, const uint32_t* formats, int32_t formatCount,  \
                                        const PlayRect* rect, int32_t numerator, int32_t denominator,        \
                                        int32_t quality, int32_t setting, int32_t field);                    \
  int32_t (*SetAsyncRenderCallback)(int32_t id, PlayAsyncRenderCallback callback);                           \
  int32_t (*CancelAllOutstandingAsyncRequests)(int32_t id);                                                  \
  int32_t (*CancelOneOutstandingAsyncRequest)(int32_t id, int32_t request);                                  \
  int32_t (*FetchRenderedFrameFromCache)(int32_t id, const int64_t* time, struct CPix*** frame,              \
                                         const uint32_t* formats, int32_t formatCount, const PlayRect* rect, \
                                         int32_t numerator, int32_t denominator, int32_t quality);           \
  int32_t (*PrefetchMedia)(int32_t id, const int64_t* time);
#define PM_RENDER_PREFETCH_WITH_PARAMETERS(name)                                                 \
  int32_t (*name)(int32_t id, const int64_t* time, const uint32_t* formats, int32_t formatCount, \
                  const PlayRect* rect, int32_t numerator, int32_t denominator, int32_t quality, \
                  int32_t field);

typedef struct PlayRenderSuite1 {
  PM_RENDER_SUITE_COMMON_HEAD
  int32_t (*RequestSegmentsPrefetch)(int32_t id);
  int32_t (*Unsupported)(int32_t id, int32_t a, int32_t b); /* PM_RENDER_NOT_SUPPORTED */
  int32_t (*SetRenderOptionFlag)(int32_t id, int32_t flag);
} PlayRenderSuite1;
typedef struct PlayRenderSuite2 {
  PM_RENDER_SUITE_COMMON_HEAD
  PM_RENDER_PREFETCH_WITH_PARAMETERS(PrefetchMediaWithRenderParameters)
  int32_t (*RequestSegmentsPrefetch)(int32_t id);
  /* The answer byte is written only when the player answers 0. */
  int32_t (*IsFrameReady)(int32_t id, const int64_t* time, uint8_t* ready);
  int32_t (*Unsupported)(int32_t id, int32_t a, int32_t b);
  int32_t (*SetRenderOptionFlag)(int32_t id, int32_t flag);
} PlayRenderSuite2;
typedef struct PlayRenderSuite3 {
  PM_RENDER_SUITE_COMMON_HEAD
  PM_RENDER_PREFETCH_WITH_PARAMETERS(PrefetchMediaWithRenderParameters)
  int32_t (*RequestSegmentsPrefetch)(int32_t id);
  int32_t (*IsFrameReady)(int32_t id, const int64_t* time, uint8_t* ready);
  int32_t (*Unsupported)(int32_t id, int32_t a, int32_t b);
  int32_t (*SetRenderOptionFlag)(int32_t id, int32_t flag);
  PM_RENDER_PREFETCH_WITH_PARAMETERS(CancelPrefetchMediaWithRenderParameters)
  int32_t (*RefreshRealTimeStatusAll)(int32_t id);
} PlayRenderSuite3;

#pragma pack(push, 4)
/* A segment put on the player's outputs, named by a timeline the plug-in
 * reaches through the video segment suites (its cutlists, frame and rate).
 * The plug-in shows the frame at `ticks` itself, or answers
 * playmod_RenderAndPutFrame (or playmod_Unsupported) for the host to render
 * it and hand it over with playmod_PutFrame. */
#define PM_PUT_SEGMENT_VERSION 1100
typedef struct PlayPutSegmentRecord {
  int32_t recordSize; /* 20 */
  int32_t recordVersion;
  int32_t timelineID;
  int64_t ticks;
} PlayPutSegmentRecord;
/* Version 1 format: channel type 1 mono, 2 stereo, 3 six channels (other
 * values keep the count). */
typedef struct PlayAudioFormatRecord1 {
  int32_t channelType;
  float sampleRate;
  int32_t value;
  int64_t ticksA, ticksB;
} PlayAudioFormatRecord1;
/* Version 2 format: the host's channel layout comes back in the answers. */
typedef struct PlayAudioFormatRecord2 {
  float sampleRate;
  int32_t value;
  int64_t ticksA, ticksB;
  int32_t channelDescription; /* answer */
  int32_t channelCount;       /* answer */
} PlayAudioFormatRecord2;
typedef struct PlayAudioRangeRecord {
  int64_t inPoint, outPoint, position;
  int32_t loop;
} PlayAudioRangeRecord;
#pragma pack(pop)

/* Called with the audio clock's anchor (ticks) at every clock update. */
typedef void (*PlayAudioClockCallback)(int32_t context, int64_t anchorTicks);

typedef struct PlayAudioSuite1 {
  int32_t (*OpenAudioOutput)(int32_t id, PlayAudioClockCallback callback, int32_t context, int32_t prime,
                             int32_t unused);
  int32_t (*SetAudioFormat)(int32_t id, int32_t prime, PlayAudioFormatRecord1* format);
  int32_t (*StartAudio)(int32_t id, const PlayAudioRangeRecord* range, float speed, int64_t startTicks);
  /* `buffers`: one float array of `samples` samples a channel. */
  int32_t (*FillAudioBuffers)(int32_t id, int32_t unused, float** buffers, int32_t samples);
  int32_t (*SetAudioPosition)(int32_t id, const int64_t* position, int64_t* positionOut);
  int32_t (*GetAudioPosition)(int32_t id, int64_t* positionOut);
  int32_t (*SetAudioRange)(int32_t id, const PlayAudioRangeRecord* range, PlayAudioRangeRecord* rangeOut);
  int32_t (*SetAudioSpeed)(int32_t id, float speed);
  int32_t (*StopAudio)(int32_t id);
} PlayAudioSuite1;
/* Version 2 differs in its second function only. */
typedef struct PlayAudioSuite2 {
  int32_t (*OpenAudioOutput)(int32_t id, PlayAudioClockCallback callback, int32_t context, int32_t prime,
                             int32_t unused);
  int32_t (*SetAudioFormatWithHostChannels)(int32_t id, int32_t prime, PlayAudioFormatRecord2* format);
  int32_t (*StartAudio)(int32_t id, const PlayAudioRangeRecord* range, float speed, int64_t startTicks);
  int32_t (*FillAudioBuffers)(int32_t id, int32_t unused, float** buffers, int32_t samples);
  int32_t (*SetAudioPosition)(int32_t id, const int64_t* position, int64_t* positionOut);
  int32_t (*GetAudioPosition)(int32_t id, int64_t* positionOut);
  int32_t (*SetAudioRange)(int32_t id, const PlayAudioRangeRecord* range, PlayAudioRangeRecord* rangeOut);
  int32_t (*SetAudioSpeed)(int32_t id, float speed);
  int32_t (*StopAudio)(int32_t id);
} PlayAudioSuite2;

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
PM_STATIC_ASSERT(offsetof(PlayWindowRegion, top) == sizeof(void*) &&
                     sizeof(PlayWindowRegion) == sizeof(void*) + 16 && sizeof(PlayFrameFractions) == 16,
                 "window region records");
PM_STATIC_ASSERT(sizeof(PlayRenderSuite1) == 10 * sizeof(void*) &&
                     sizeof(PlayRenderSuite2) == 12 * sizeof(void*) &&
                     sizeof(PlayRenderSuite3) == 14 * sizeof(void*),
                 "render suite tables");
PM_STATIC_ASSERT(offsetof(PlayPutSegmentRecord, timelineID) == 8 &&
                     offsetof(PlayPutSegmentRecord, ticks) == 12 && sizeof(PlayPutSegmentRecord) == 20,
                 "put-segment record");
PM_STATIC_ASSERT(offsetof(PlayPutFrameRecord, frame) == 8 && offsetof(PlayPutFrameRecord, flags) == 16 &&
                     sizeof(PlayPutFrameRecord) == 24,
                 "put-frame record");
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
PM_STATIC_ASSERT(offsetof(PlayStartRecord, loop) == 24 && offsetof(PlayStartRecord, speed) == 28 &&
                     offsetof(PlayStartRecord, record) == 40 && sizeof(PlayStartRecord) == 44,
                 "play and preroll record");
PM_STATIC_ASSERT(offsetof(PlayPositionAnswer, status) == 8 && sizeof(PlayPositionAnswer) == 12,
                 "position answer");
PM_STATIC_ASSERT(sizeof(PlayAudioFormatRecord1) == 28 && offsetof(PlayAudioFormatRecord1, ticksA) == 12,
                 "audio format record 1");
PM_STATIC_ASSERT(sizeof(PlayAudioFormatRecord2) == 32 && offsetof(PlayAudioFormatRecord2, channelCount) == 28,
                 "audio format record 2");
PM_STATIC_ASSERT(sizeof(PlayAudioRangeRecord) == 28 && offsetof(PlayAudioRangeRecord, loop) == 24,
                 "audio range record");
PM_STATIC_ASSERT(sizeof(PlayAudioSuite1) == 9 * sizeof(void*) && sizeof(PlayAudioSuite2) == 9 * sizeof(void*),
                 "audio suites");
PM_STATIC_ASSERT(offsetof(PlayPrefsTextRecord, text) == 20 && sizeof(PlayPrefsTextRecord) == 536,
                 "text record");

#endif
