/* The media-importer protocol, as host and plug-ins both see it: the entry
 * point `xMediaImporterEntry`, its selectors, results and the records that
 * travel with them.
 *
 * Unlike the classic records of ImporterSDK.h these records are packed: no
 * padding between fields. Pointers (callbacks, contexts, buffers) are
 * pointer-sized, every other word keeps its width; the static_asserts at the
 * foot pin every offset on this platform. Plain C, so that plug-ins written
 * in C include it as well.
 *
 * Asynchronous operations: the host puts a 64-bit operation id and the
 * address of one of its completion callbacks into the record of a selector
 * that starts an operation; the plug-in calls that callback, on any thread,
 * once the operation ends, naming the operation by the id's two halves. */
#ifndef KELVRA_IMPORTERS_MEDIA_IMPORTER_SDK_H
#define KELVRA_IMPORTERS_MEDIA_IMPORTER_SDK_H

#include <stddef.h>
#include <stdint.h>

#include "ImporterSDK.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MediaImporterStdParms MediaImporterStdParms;
typedef int32_t (*xMediaImporterEntryFunc)(int32_t selector, MediaImporterStdParms* stdParms, intptr_t param1,
                                           intptr_t param2);
#define CV_MEDIA_IMPORTER_ENTRY_NAME "xMediaImporterEntry"

/* Selectors: C gets kMediaImporterSelector_<Name>. */
#define CV_MEDIA_IMPORTER_SELECTORS(X) \
  X(Init, 0)                           \
  X(Shutdown, 1)                       \
  X(IdentifyFile, 2)                   \
  X(OpenDocument, 3)                   \
  X(CloseDocument, 5)                  \
  X(GetClipDescription, 6)             \
  X(GetDocumentFiles, 7)               \
  X(OpenClip, 20)                      \
  X(CloseClip, 22)                     \
  X(GetStreamDescription, 24)          \
  X(GetClipFiles, 26)                  \
  X(ExtendClipOpen, 27)                \
  X(OpenStream, 40)                    \
  X(CloseStream, 42)                   \
  X(GetSourceDescription, 43)          \
  X(ExtendStreamOpen, 45)              \
  X(OpenSource, 60)                    \
  X(CloseSource, 62)                   \
  X(GetFrameID, 80)                    \
  X(RequestFrame, 81)                  \
  X(CancelFrame, 82)                   \
  X(GetAudioBlockID, 90)               \
  X(RequestAudio, 91)                  \
  X(CancelAudio, 92)

#define CV_MEDIA_IMPORTER_SELECTOR_ENUM(name, value) kMediaImporterSelector_##name = value,
enum { CV_MEDIA_IMPORTER_SELECTORS(CV_MEDIA_IMPORTER_SELECTOR_ENUM) };
#undef CV_MEDIA_IMPORTER_SELECTOR_ENUM

/* Plug-in results: 0 success, negative failures. */
enum {
  kMediaImporterResult_Success = 0,
  kMediaImporterResult_Failed = -1,
  kMediaImporterResult_OutOfMemory = -2,
  kMediaImporterResult_Unsupported = -3,
  kMediaImporterResult_NotImplemented = -4,
  kMediaImporterResult_Cancelled = -5
};

/* Stream type of a stream description. */
enum { kMediaImporterStreamType_Audio = 1 };

/* Completion callbacks of the host. Their return value carries nothing. */
typedef int32_t (*MediaImporterCompletionFunc)(void* record, uint32_t operationLow, uint32_t operationHigh,
                                               int32_t result);
typedef int32_t (*MediaImporterFrameCompletionFunc)(uint32_t operationLow, uint32_t operationHigh, void* cpix,
                                                    int32_t result);
typedef int32_t (*MediaImporterAudioCompletionFunc)(uint32_t operationLow, uint32_t operationHigh,
                                                    int32_t result);
/* Called by the plug-in once per file of a document or clip; the handle stays
 * the plug-in's. */
typedef int32_t (*MediaImporterFileListingFunc)(const CvSDKString* path, int32_t index, int32_t count,
                                                void* context);

#pragma pack(push, 1)

/* One per module, for the module's whole life. */
struct MediaImporterStdParms {
  int32_t interfaceVersion; /* always 1 */
  int32_t reserved;         /* 0 */
  const CvBasicSuite* (*getBasicSuite)(void);
};

/* Selector 0, param1: zeroed by the host, filled by the plug-in. */
typedef struct MediaImporterInitRecord {
  uint8_t reserved[37];
  int32_t priority;
  CvSDKString fileTypes; /* "pattern;description;pattern;description" */
} MediaImporterInitRecord;

/* Selector 2, param2 (param1 is the path as a CvSDKString). */
typedef struct MediaImporterIdentifyRecord {
  CvSDKString first;
  CvSDKString second;
} MediaImporterIdentifyRecord;

/* Selector 3, param1. */
typedef struct MediaImporterDocumentOpenRecord {
  MediaImporterIdentifyRecord identification;
  int64_t operationID;
  MediaImporterCompletionFunc completion;
} MediaImporterDocumentOpenRecord;

/* Handed to the document completion; param1 of selectors 5, 6 and 7. */
typedef struct MediaImporterDocumentRecord {
  int32_t clipCount;
  int32_t reserved;
} MediaImporterDocumentRecord;

/* Selector 6, param2. */
typedef struct MediaImporterClipDescriptionRecord {
  int32_t clipIndex; /* in */
  CvSDKString clipID;
  CvSDKString second;
  CvSDKString third;
} MediaImporterClipDescriptionRecord;

/* Selectors 7 and 26, param2: lives only as long as the call. */
typedef struct MediaImporterFileListingRecord {
  MediaImporterFileListingFunc callback;
  void* context;
} MediaImporterFileListingRecord;

/* Selector 20, param1; selector 27, param2. */
typedef struct MediaImporterClipOpenRecord {
  MediaImporterDocumentRecord document;
  CvSDKString clipID;
  int32_t streamFlags;
  int64_t operationID;
  MediaImporterCompletionFunc completion;
} MediaImporterClipOpenRecord;

/* Handed to the clip completion; param1 of selectors 22, 24, 26, 27, 40. */
typedef struct MediaImporterClipRecord {
  int32_t streamFlags;
  int32_t streamCount;
  int32_t reserved;
} MediaImporterClipRecord;

/* Selector 24, param2. */
typedef struct MediaImporterStreamDescriptionRecord {
  int32_t streamIndex; /* in */
  int32_t streamType;  /* 1 audio, anything else video */
  CvSDKString name;
  CvSDKString second;
} MediaImporterStreamDescriptionRecord;

/* Selectors 40 and 45, param2. */
typedef struct MediaImporterStreamOpenRecord {
  CvSDKString name;
  int32_t streamFlags;
  int64_t operationID;
  MediaImporterCompletionFunc completion;
} MediaImporterStreamOpenRecord;

/* A source's or stream's timing. */
typedef struct MediaImporterTimingBlock {
  int32_t hasRate;
  int64_t timeScale; /* ticks a second */
  int64_t rateValue; /* frame or sample duration in ticks */
  int32_t hasDuration;
  int64_t duration;
  int32_t hasFrameCount;
  int64_t frameCount;
} MediaImporterTimingBlock;

enum { kMediaImporterAudioBlockSize = 80, kMediaImporterVideoBlockSize = 52 };

/* Filled by the plug-in, handed to the stream completion; param1 of 42, 43,
 * 45. */
typedef struct MediaImporterStreamRecord {
  int32_t streamFlags; /* open now */
  int32_t sourceCount;
  uint8_t reserved[4];
  MediaImporterTimingBlock timing;
  uint8_t audio[kMediaImporterAudioBlockSize]; /* starts with the sample type code */
  uint8_t video[kMediaImporterVideoBlockSize];
} MediaImporterStreamRecord;

/* Selector 43, param2. */
typedef struct MediaImporterSourceDescriptionRecord {
  int32_t sourceIndex; /* in */
  CvSDKString name;
  CvSDKString second;
  int32_t zero;
} MediaImporterSourceDescriptionRecord;

/* Selector 60, param1. */
typedef struct MediaImporterSourceOpenRecord {
  MediaImporterStreamRecord stream;
  CvSDKString name;
  int32_t streamFlags;
  int64_t operationID;
  MediaImporterCompletionFunc completion;
} MediaImporterSourceOpenRecord;

/* Filled by the plug-in, handed to the source completion; param1 of 62,
 * 80-82, 90-92. */
typedef struct MediaImporterSourceRecord {
  uint8_t reserved[82];
  MediaImporterTimingBlock timing;
  uint8_t audio[kMediaImporterAudioBlockSize];
  uint8_t video[kMediaImporterVideoBlockSize];
} MediaImporterSourceRecord;

enum { kMediaImporterIDTextSize = 37 }; /* a Guid's 36 characters and a zero */

/* Selectors 80, 81 and 82, param2. */
typedef struct MediaImporterFrameRequestRecord {
  char frameID[kMediaImporterIDTextSize];
  int32_t pluginBuffer; /* non-zero: the plug-in supplies the frame */
  int32_t pixelFormat;
  int64_t timeValue;
  int64_t timeScale;
  int32_t width;
  int32_t height;
  int32_t aspectNumerator;
  int32_t aspectDenominator;
  void* cpix;
  int64_t operationID;
  MediaImporterFrameCompletionFunc completion;
} MediaImporterFrameRequestRecord;

/* Selectors 90, 91 and 92, param2. */
typedef struct MediaImporterAudioRequestRecord {
  char blockID[kMediaImporterIDTextSize];
  int64_t start; /* samples at the source's rate */
  int32_t sampleCount;
  int32_t zero;
  float** channels;
  int64_t operationID;
  MediaImporterAudioCompletionFunc completion;
} MediaImporterAudioRequestRecord;

#pragma pack(pop)

#define CV_MI_OFFSET(type, field, offset) \
  CV_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field)
#define CV_MI_SIZE(type, size) CV_STATIC_ASSERT(sizeof(type) == (size), #type)

#define CV_MI_PTR ((size_t)sizeof(void*))
CV_MI_OFFSET(MediaImporterStdParms, getBasicSuite, 8);
CV_MI_SIZE(MediaImporterStdParms, 8 + CV_MI_PTR);
CV_MI_OFFSET(MediaImporterInitRecord, priority, 37);
CV_MI_OFFSET(MediaImporterInitRecord, fileTypes, 41);
CV_MI_SIZE(MediaImporterInitRecord, 57);
CV_MI_OFFSET(MediaImporterIdentifyRecord, second, 16);
CV_MI_SIZE(MediaImporterIdentifyRecord, 32);
CV_MI_OFFSET(MediaImporterDocumentOpenRecord, operationID, 32);
CV_MI_OFFSET(MediaImporterDocumentOpenRecord, completion, 40);
CV_MI_SIZE(MediaImporterDocumentOpenRecord, 40 + CV_MI_PTR);
CV_MI_SIZE(MediaImporterDocumentRecord, 8);
CV_MI_OFFSET(MediaImporterClipDescriptionRecord, clipID, 4);
CV_MI_OFFSET(MediaImporterClipDescriptionRecord, second, 20);
CV_MI_OFFSET(MediaImporterClipDescriptionRecord, third, 36);
CV_MI_SIZE(MediaImporterClipDescriptionRecord, 52);
CV_MI_OFFSET(MediaImporterFileListingRecord, context, CV_MI_PTR);
CV_MI_SIZE(MediaImporterFileListingRecord, 2 * CV_MI_PTR);
CV_MI_OFFSET(MediaImporterClipOpenRecord, clipID, 8);
CV_MI_OFFSET(MediaImporterClipOpenRecord, streamFlags, 24);
CV_MI_OFFSET(MediaImporterClipOpenRecord, operationID, 28);
CV_MI_OFFSET(MediaImporterClipOpenRecord, completion, 36);
CV_MI_SIZE(MediaImporterClipOpenRecord, 36 + CV_MI_PTR);
CV_MI_SIZE(MediaImporterClipRecord, 12);
CV_MI_OFFSET(MediaImporterStreamDescriptionRecord, name, 8);
CV_MI_OFFSET(MediaImporterStreamDescriptionRecord, second, 24);
CV_MI_SIZE(MediaImporterStreamDescriptionRecord, 40);
CV_MI_OFFSET(MediaImporterStreamOpenRecord, streamFlags, 16);
CV_MI_OFFSET(MediaImporterStreamOpenRecord, operationID, 20);
CV_MI_OFFSET(MediaImporterStreamOpenRecord, completion, 28);
CV_MI_SIZE(MediaImporterStreamOpenRecord, 28 + CV_MI_PTR);
CV_MI_OFFSET(MediaImporterTimingBlock, timeScale, 4);
CV_MI_OFFSET(MediaImporterTimingBlock, rateValue, 12);
CV_MI_OFFSET(MediaImporterTimingBlock, hasDuration, 20);
CV_MI_OFFSET(MediaImporterTimingBlock, duration, 24);
CV_MI_OFFSET(MediaImporterTimingBlock, hasFrameCount, 32);
CV_MI_OFFSET(MediaImporterTimingBlock, frameCount, 36);
CV_MI_SIZE(MediaImporterTimingBlock, 44);
CV_MI_OFFSET(MediaImporterStreamRecord, sourceCount, 4);
CV_MI_OFFSET(MediaImporterStreamRecord, timing, 12);
CV_MI_OFFSET(MediaImporterStreamRecord, audio, 56);
CV_MI_OFFSET(MediaImporterStreamRecord, video, 136);
CV_MI_SIZE(MediaImporterStreamRecord, 188);
CV_MI_OFFSET(MediaImporterSourceDescriptionRecord, name, 4);
CV_MI_OFFSET(MediaImporterSourceDescriptionRecord, second, 20);
CV_MI_OFFSET(MediaImporterSourceDescriptionRecord, zero, 36);
CV_MI_SIZE(MediaImporterSourceDescriptionRecord, 40);
CV_MI_OFFSET(MediaImporterSourceOpenRecord, name, 188);
CV_MI_OFFSET(MediaImporterSourceOpenRecord, streamFlags, 204);
CV_MI_OFFSET(MediaImporterSourceOpenRecord, operationID, 208);
CV_MI_OFFSET(MediaImporterSourceOpenRecord, completion, 216);
CV_MI_SIZE(MediaImporterSourceOpenRecord, 216 + CV_MI_PTR);
CV_MI_OFFSET(MediaImporterSourceRecord, timing, 82);
CV_MI_OFFSET(MediaImporterSourceRecord, audio, 126);
CV_MI_OFFSET(MediaImporterSourceRecord, video, 206);
CV_MI_SIZE(MediaImporterSourceRecord, 258);
CV_MI_OFFSET(MediaImporterFrameRequestRecord, pluginBuffer, 37);
CV_MI_OFFSET(MediaImporterFrameRequestRecord, pixelFormat, 41);
CV_MI_OFFSET(MediaImporterFrameRequestRecord, timeValue, 45);
CV_MI_OFFSET(MediaImporterFrameRequestRecord, timeScale, 53);
CV_MI_OFFSET(MediaImporterFrameRequestRecord, width, 61);
CV_MI_OFFSET(MediaImporterFrameRequestRecord, aspectDenominator, 73);
CV_MI_OFFSET(MediaImporterFrameRequestRecord, cpix, 77);
CV_MI_OFFSET(MediaImporterFrameRequestRecord, operationID, 77 + CV_MI_PTR);
CV_MI_OFFSET(MediaImporterFrameRequestRecord, completion, 85 + CV_MI_PTR);
CV_MI_SIZE(MediaImporterFrameRequestRecord, 85 + 2 * CV_MI_PTR);
CV_MI_OFFSET(MediaImporterAudioRequestRecord, start, 37);
CV_MI_OFFSET(MediaImporterAudioRequestRecord, sampleCount, 45);
CV_MI_OFFSET(MediaImporterAudioRequestRecord, zero, 49);
CV_MI_OFFSET(MediaImporterAudioRequestRecord, channels, 53);
CV_MI_OFFSET(MediaImporterAudioRequestRecord, operationID, 53 + CV_MI_PTR);
CV_MI_OFFSET(MediaImporterAudioRequestRecord, completion, 61 + CV_MI_PTR);
CV_MI_SIZE(MediaImporterAudioRequestRecord, 61 + 2 * CV_MI_PTR);
#undef CV_MI_PTR
#undef CV_MI_OFFSET
#undef CV_MI_SIZE

#ifdef __cplusplus
}
#endif

#endif
