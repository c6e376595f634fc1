/* The render library's side of accelerated renderer plug-ins: the entry
   point a renderer module exports ("xRendererEntry"), its selectors and the
   records passed with them. C, naturally aligned; pointers are 8 bytes. */
#ifndef FRAMESMITH_RENDER_SDK_H
#define FRAMESMITH_RENDER_SDK_H

#include <stdbool.h>
#include <stdint.h>
#include <uchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The export a renderer module is known by. */
#define CV_RENDERER_ENTRY_NAME "xRendererEntry"

/* The version in every standard parameter record. */
#define CV_RENDERER_INTERFACE_VERSION 2

enum {
  RendererStartup = 0,         /* param1: RendererModuleInfo*; 0 loads the module */
  RendererShutdown = 1,        /* the module is let go */
  RendererSequenceSetup = 2,   /* param1: the sequence record */
  RendererSequenceRelease = 3, /* param1: the sequence record */
  RendererNextSegment = 4,     /* param1: the sequence record, param2: the segment record */
  RendererSegmentFormat = 5,   /* param1: the sequence record, param2: the format query */
  RendererRenderFrame = 6,     /* param1: the sequence record, param2: the render record */
  RendererCancelRender = 7     /* param1: the sequence record, param2: the request id */
};

/* What the host's standard parameter record points to for the suites. */
typedef const void* (*RendererGetSuitesFunc)(void);

/* Built afresh for every call. */
typedef struct RendererStandardParms {
  int32_t interfaceVersion; /* CV_RENDERER_INTERFACE_VERSION */
  int32_t instanceID;       /* the module's callback instance id */
  int32_t pluginID;         /* handed on as the plug-in loader gave it */
  int32_t privateData;      /* the module's word: set at start-up, kept by the host */
  RendererGetSuitesFunc getSuites;
} RendererStandardParms;

/* Filled by the module at start-up; zero on entry. */
#define CV_RENDERER_ID_CHARS 37
#define CV_RENDERER_NAME_UNITS 256
typedef struct RendererModuleInfo {
  /* The module's id as GUID text, 8-4-4-4-12 hexadecimal digits, terminated. */
  char id[CV_RENDERER_ID_CHARS];
  /* A higher value places the module earlier. */
  int32_t priority;
  /* The display name, UTF-16, terminated. */
  char16_t name[CV_RENDERER_NAME_UNITS];
} RendererModuleInfo;

typedef int32_t (*xRendererEntryFunc)(int32_t selector, RendererStandardParms* stdParms, intptr_t param1,
                                      intptr_t param2);

/* Results of the render suites offered to plug-ins. */
#define CV_SUITE_OK 0
#define CV_SUITE_FRAME_NOT_READY 0x00010000 /* the media is pending, or its frame is not read yet */
#define CV_SUITE_NO_FRAME 0x00010001        /* nothing found and nothing rendered */
#define CV_SUITE_GENERAL_ERROR ((int32_t)0x80000000u)
#define CV_SUITE_BAD_ARGUMENT ((int32_t)0x80000001u)
#define CV_SUITE_OUT_OF_MEMORY ((int32_t)0x80000002u)
#define CV_SUITE_UNKNOWN_ID ((int32_t)0x80000005u)
#define CV_SUITE_BAD_PIXEL_FORMAT ((int32_t)0x80010000u)
#define CV_SUITE_EXCEPTION ((int32_t)-1) /* the call raised inside the host */

/* The plug-in kit's pixel buffer, given out as a handle the plug-in owns. */
struct CPix;

/* A frame a plug-in asks for: pixel format (the plug-in code) and size. */
typedef struct ClipRenderRequest {
  uint32_t pixelFormat;
  int32_t width;
  int32_t height;
} ClipRenderRequest;

/* Reads a clip's media straight from its video source. Times are ticks.
   Versions 1, 2 and 3 share this table. */
#define CV_CLIP_RENDER_SUITE "Corvane Clip Render Suite"
typedef struct CvClipRenderSuite {
  int32_t (*GetClipAsyncSupport)(int32_t clipID, int32_t* hasAsyncReads, int32_t* asyncReadsEnabled);
  int32_t (*GetStandardPixelFormatCount)(int32_t clipID, int32_t* count);
  int32_t (*GetStandardPixelFormat)(int32_t clipID, int32_t index, uint32_t* pixelFormat);
  int32_t (*GetPreferredFrameSizeCount)(int32_t clipID, uint32_t pixelFormat, int32_t* count);
  int32_t (*GetPreferredFrameSize)(int32_t clipID, uint32_t pixelFormat, int32_t index, int32_t* width,
                                   int32_t* height);
  int32_t (*StartClipFrameRead)(int32_t clipID, const int64_t* time, const ClipRenderRequest* request);
  int32_t (*CancelClipFrameRead)(int32_t clipID, const int64_t* time, const ClipRenderRequest* request);
  int32_t (*GetClipFrame)(int32_t clipID, const int64_t* time, const ClipRenderRequest* requests,
                          int32_t requestCount, bool renderIfMissing, struct CPix*** frame);
  int32_t (*GetClipFieldType)(int32_t clipID, int32_t* fieldType);
  int32_t (*GetCustomPixelFormatCount)(int32_t clipID, int32_t* count);
  int32_t (*GetCustomPixelFormat)(int32_t clipID, int32_t index, uint32_t* pixelFormat);
} CvClipRenderSuite;

/* A clip's rolling or crawling titles. */
#define CV_ROLL_CRAWL_SUITE "Corvane RollCrawl Suite"
typedef struct RollCrawlInfo {
  int32_t flags; /* the source's four flags as 1, 8, 2 and 4 */
  int32_t values[5];
} RollCrawlInfo;
typedef struct CvRollCrawlSuite {
  int32_t (*GetRollCrawlInfo)(int32_t clipID, RollCrawlInfo* info);
  int32_t (*RenderRollCrawlFrame)(int32_t clipID, int32_t position, int32_t width, int32_t height,
                                  const uint32_t* formats, int32_t formatCount, uint32_t aspectNumerator,
                                  uint32_t aspectDenominator, struct CPix*** frame);
} CvRollCrawlSuite;

/* The six built-in still images, kinds 1 to 6. */
#define CV_STOCK_IMAGE_SUITE "Corvane Stock Image Suite"
typedef struct CvStockImageSuite {
  int32_t (*GetStockImage)(struct CPix*** image, int32_t kind, int32_t width, int32_t height,
                           uint32_t pixelFormat, uint32_t aspectNumerator, uint32_t aspectDenominator);
} CvStockImageSuite;

/* What a frame callback is handed with each rendered frame or error; valid
   during the call only. */
typedef struct PluginFrameResult {
  int32_t clientTag;  /* the queued request's tag; 0 for errors of synchronous renders */
  int32_t result;     /* 0, CV_FRAME_RENDER_ERROR or CV_FRAME_MEDIA_OFFLINE */
  int32_t holdFrames; /* frames the picture stays valid; 0 on error */
  int32_t reserved;
  struct CPix** pix; /* the frame again (owned by the receiver); null on error */
} PluginFrameResult;
#define CV_FRAME_RENDER_ERROR ((int32_t)0x80030004u)
#define CV_FRAME_MEDIA_OFFLINE ((int32_t)0x80030010u)

/* (0, context, time in ticks, the frame, the result record); the answer is
   ignored. */
typedef int32_t (*PluginFrameCallback)(int32_t zero, void* context, int64_t ticks, struct CPix** pix,
                                       const PluginFrameResult* result);

/* How a sequence frame is to be rendered. */
#define CV_SEQUENCE_RENDER_MAX_FORMATS 50
typedef struct SequenceRenderParams {
  const uint32_t* pixelFormats; /* acceptable formats, the preferred first */
  int32_t pixelFormatCount;
  int32_t width;
  int32_t height;
  int32_t pixelAspectNumerator;
  int32_t pixelAspectDenominator;
  int32_t renderQuality; /* 1 to 4; others count as 3 */
  int32_t fieldType;     /* the kit's field type */
  int32_t deinterlace;
  int32_t deinterlaceQuality;
  int32_t compositeOnBlack;
} SequenceRenderParams;

/* Renders whole frames of sequences. Renderers are named by ids this suite
   hands out; ids that name nothing answer CV_SUITE_EXCEPTION. Versions 2
   and 3 share this table. */
#define CV_SEQUENCE_RENDER_SUITE "Corebay Sequence Render Suite"
typedef struct CvSequenceRenderSuite {
  int32_t (*CreateSequenceRenderer)(int32_t pluginID, uint32_t* rendererID, int64_t ticksPerFrame);
  int32_t (*ReleaseSequenceRenderer)(int32_t pluginID, uint32_t rendererID);
  int32_t (*RenderSequenceFrame)(uint32_t rendererID, int64_t time, const SequenceRenderParams* params,
                                 int32_t unused, PluginFrameResult* result);
  int32_t (*QueueSequenceFrameRender)(uint32_t rendererID, int64_t time, int32_t* requestID,
                                      const SequenceRenderParams* params, int32_t unused, int32_t clientTag);
  int32_t (*SetSequenceRenderCallback)(uint32_t rendererID, PluginFrameCallback callback, void* context);
  int32_t (*GetSequenceFrameHoldCount)(uint32_t rendererID, int64_t time, int32_t* holdFrames);
  int32_t (*ReservedSequenceCallA)(uint32_t rendererID, int64_t time);
  int32_t (*ReservedSequenceCallB)(uint32_t rendererID, int64_t time, const SequenceRenderParams* params);
  int32_t (*ReservedSequenceCallC)(uint32_t rendererID);
  int32_t (*ReservedSequenceQuery)(uint32_t rendererID, int64_t time, int32_t* answer);
  int32_t (*CreateTimelineRenderer)(int32_t timelineID, uint32_t* rendererID);
  int32_t (*CreateTimelineRendererWithFrameRate)(int32_t timelineID, int64_t ticksPerFrame,
                                                 uint32_t* rendererID);
  int32_t (*ReleaseTimelineRenderer)(uint32_t rendererID);
} CvSequenceRenderSuite;

/* An id record of the kit: upper-case 8-4-4-4-12 GUID text, terminated. */
#define CV_PLUGIN_ID_CHARS 37
typedef struct cvPluginID {
  char text[CV_PLUGIN_ID_CHARS];
} cvPluginID;

/* A keyframed parameter's value at a time: the kind, then the value from
   the next 32-bit word on (kind 1 a byte, 2 16 bits, 3 32 bits, 4 64 bits
   low word first, 5 float, 6 double, 7 a byte 0 or 1, 8 two doubles x then
   y, 9 a cvPluginID, 10 a pointer to a block of plug-in memory the plug-in
   frees: UTF-16 text with a zero unit, or the bytes). */
typedef struct CvKeyframeValue {
  int32_t kind;
  uint8_t value[40];
} CvKeyframeValue;

#define CV_SUITE_NO_KEYFRAME ((int32_t)0x800B0000u)

/* (context, name, value); a nonzero answer stops the walk. */
typedef int32_t (*CvNodePropertyCallback)(void* context, const char* name, const char* value);

/* Walks the video of a sequence: its segment lists, the node tree of each
   segment, and each node's type, hash, flags, inputs, operators,
   properties, keyframed parameters and time mapping. Segment lists and
   nodes are handed out as handles; versions 2 and 3 share this table. */
#define CV_VIDEO_SEGMENT_SUITE "Corebay Video Segment Suite"
#define CV_NODE_TYPE_NAME_BYTES 256
typedef struct CvVideoSegmentSuite {
  int32_t (*AcquireSegmentsFirst)(int32_t timelineID, int32_t* segments);
  int32_t (*AcquireSegmentsSecond)(int32_t timelineID, int32_t* segments);
  int32_t (*AcquireSegmentsThird)(int32_t timelineID, int32_t* segments);
  int32_t (*ReleaseSegments)(int32_t segments);
  int32_t (*GetSegmentsHash)(int32_t segments, cvPluginID* hash);
  int32_t (*GetSegmentCount)(int32_t segments, int32_t* count);
  int32_t (*GetSegmentDetails)(int32_t segments, int32_t index, int64_t* start, int64_t* end, int64_t* offset,
                               cvPluginID* hash);
  int32_t (*AcquireNodeForSegment)(int32_t segments, const cvPluginID* hash, int32_t* node);
  int32_t (*ReleaseNode)(int32_t node);
  int32_t (*GetNodeInfo)(int32_t node, char typeName[CV_NODE_TYPE_NAME_BYTES], cvPluginID* hash,
                         int32_t* flags);
  int32_t (*GetNodeInputCount)(int32_t node, int32_t* count);
  int32_t (*AcquireInputNode)(int32_t node, int32_t index, int64_t* offset, int32_t* input);
  int32_t (*GetNodeOperatorCount)(int32_t node, int32_t* count);
  int32_t (*AcquireOperatorNode)(int32_t node, int32_t index, int32_t* op);
  int32_t (*IterateNodeProperties)(int32_t node, CvNodePropertyCallback callback, void* context);
  int32_t (*GetNodeProperty)(int32_t node, const char* name, char** value);
  int32_t (*GetParamCount)(int32_t node, int32_t* count);
  int32_t (*GetParamValue)(int32_t node, int32_t index, int64_t time, CvKeyframeValue* value);
  int32_t (*FindParamKeyframe)(int32_t node, int32_t index, int64_t time, int64_t* keyframeTime,
                               int32_t* keyframeMode);
  int32_t (*TransformNodeTime)(int32_t node, int64_t time, int64_t* mapped);
  int32_t (*GetSequenceVideoProperties)(int32_t timelineID, int32_t (*frameRect)[4], int32_t* aspectNumerator,
                                        int32_t* aspectDenominator, int64_t* ticksPerFrame,
                                        int32_t* fieldType);
} CvVideoSegmentSuite;

/* How a segment's node is to be rendered. */
#define CV_SEGMENT_RENDER_MAX_FORMATS 75
typedef struct SegmentRenderParams {
  const uint32_t* pixelFormats; /* acceptable formats, the preferred first */
  int32_t pixelFormatCount;
  int32_t width;
  int32_t height;
  int32_t pixelAspectNumerator;
  int32_t pixelAspectDenominator;
  int32_t renderQuality; /* 1 to 4; others count as 3 */
  int32_t fieldType;     /* the kit's field type */
  int32_t deinterlace;   /* nonzero: the field the time falls in, made a frame */
  int32_t deinterlaceQuality;
} SegmentRenderParams;

/* A clip frame as asked for, or as the clip's source will give it. */
typedef struct ClipRenderParams {
  uint32_t pixelFormat;
  int32_t width;
  int32_t height;
  int32_t pixelAspectNumerator;
  int32_t pixelAspectDenominator;
  int32_t fieldType;
  int32_t renderQuality;
} ClipRenderParams;

/* (the frame, owned by the receiver, or null; the request's context; 0,
   CV_SUITE_OUT_OF_MEMORY when no frame could be handed over, or
   CV_SUITE_NOT_RENDERED for a failed or cancelled render). Called once per
   queued request, on a render thread, perhaps before the queuing call
   returns. */
#define CV_SUITE_NOT_RENDERED 99
typedef void (*CvSegmentRenderCallback)(struct CPix** frame, int64_t context, int32_t status);

/* Renders single nodes that the video segment suite hands out, and clip
   frames, asynchronously; and the frame hashes those renders have. Times are
   ticks; a rate is (scale, sample size). Version 1. */
#define CV_VIDEO_SEGMENT_RENDER_SUITE "Corebay Video Segment Render Suite"
typedef struct CvVideoSegmentRenderSuite {
  int32_t (*QueueNodeRender)(int32_t timelineID, int32_t node, int64_t time, int64_t nodeTime,
                             int32_t rateScale, int32_t rateSampleSize, int32_t sourceWidth,
                             int32_t sourceHeight, int32_t sourceAspectNumerator,
                             int32_t sourceAspectDenominator, const SegmentRenderParams* params,
                             CvSegmentRenderCallback callback, int64_t context, int32_t* requestID);
  int32_t (*GetNodeFrameHash)(int32_t timelineID, int32_t node, int64_t time, int64_t nodeTime,
                              int32_t rateScale, int32_t rateSampleSize, int32_t sourceWidth,
                              int32_t sourceHeight, int32_t sourceAspectNumerator,
                              int32_t sourceAspectDenominator, const SegmentRenderParams* params,
                              cvPluginID* hash);
  int32_t (*QueueOperatorsRender)(int32_t timelineID, int32_t node, int32_t firstOperator,
                                  int32_t operatorCount, int64_t time, int64_t nodeTime, int32_t rateScale,
                                  int32_t rateSampleSize, int32_t sourceWidth, int32_t sourceHeight,
                                  int32_t sourceAspectNumerator, int32_t sourceAspectDenominator,
                                  struct CPix** input, const SegmentRenderParams* params,
                                  CvSegmentRenderCallback callback, int64_t context, int32_t* requestID);
  int32_t (*GetOperatorsFrameHash)(int32_t timelineID, int32_t node, int32_t firstOperator,
                                   int32_t operatorCount, int64_t time, int64_t nodeTime, int32_t rateScale,
                                   int32_t rateSampleSize, int32_t sourceWidth, int32_t sourceHeight,
                                   int32_t sourceAspectNumerator, int32_t sourceAspectDenominator,
                                   struct CPix** input, const SegmentRenderParams* params, cvPluginID* hash);
  int32_t (*QueueTransitionRender)(int32_t timelineID, int32_t node, int64_t time, int64_t nodeTime,
                                   int32_t rateScale, int32_t rateSampleSize, struct CPix** first,
                                   struct CPix** second, const SegmentRenderParams* params,
                                   CvSegmentRenderCallback callback, int64_t context, int32_t* requestID);
  int32_t (*GetTransitionFrameHash)(int32_t timelineID, int32_t node, int64_t time, int64_t nodeTime,
                                    int32_t rateScale, int32_t rateSampleSize, struct CPix** first,
                                    struct CPix** second, const SegmentRenderParams* params,
                                    cvPluginID* hash);
  int32_t (*ConformClipRenderParams)(int32_t clipID, int64_t time, const ClipRenderParams* requested,
                                     ClipRenderParams* delivered);
  int32_t (*QueueClipFrameRender)(int32_t clipID, const ClipRenderParams* params, int64_t time,
                                  CvSegmentRenderCallback callback, int64_t context, int32_t* requestID);
  int32_t (*GetClipFrameHash)(int32_t clipID, const ClipRenderParams* params, int64_t time, cvPluginID* hash);
  int32_t (*CancelQueuedRender)(int32_t requestID);
} CvVideoSegmentRenderSuite;

/* The records of a module's sequence renderers (selectors 2 to 7). */

/* One per sequence renderer: parameter 1 of selectors 2 to 7. */
typedef struct RendererSequenceInfo {
  int32_t timelineID;    /* the timeline the plug-in reaches the sequence through */
  int32_t sequenceFlag;  /* 1 when the renderer was made with the flag set */
  int64_t ticksPerFrame; /* of the sequence's frame rate */
  int32_t width;         /* of the sequence's frame */
  int32_t height;
  uint32_t pixelAspectNumerator;
  uint32_t pixelAspectDenominator;
  int32_t fieldType;   /* the kit's field type */
  int32_t privateData; /* the plug-in's word for the sequence, 0 at first; set in selector 2 */
} RendererSequenceInfo;

/* Parameter 2 of selector 4: a segment starting at `start`; the plug-in
   answers where it ends and whether it renders it (1). An answer of 2 asks
   for the next segment. */
typedef struct RendererSegmentInfo {
  int64_t start;
  int64_t end;
  int32_t renderable;
} RendererSegmentInfo;

/* Parameter 2 of selector 5: the segment as answered, the index of the
   format asked for, and the format (preset to "badf": none). An answer of 5
   asks for the next index. */
typedef struct RendererFormatQuery {
  RendererSegmentInfo segment;
  int32_t index;
  uint32_t pixelFormat;
} RendererFormatQuery;

/* Called once for each request selector 6 (or RenderFrameAccelerated)
   accepted, cancelled or not: (the context, the request id, the frame or
   null, 0 ready, -1 failed, anything else nothing to report). The frame is
   the caller's only during the call. */
typedef int32_t (*RendererCompletionCallback)(void* context, int32_t requestID, struct CPix** frame,
                                              int32_t result);

/* Parameter 2 of selector 6, and what a plug-in hands the accelerated
   render invocation suite. */
typedef struct RendererFrameRequest {
  int64_t ticks;
  int32_t width;
  int32_t height;
  uint32_t pixelAspectNumerator;
  uint32_t pixelAspectDenominator;
  uint32_t pixelFormat;  /* the kit's code */
  int32_t renderQuality; /* 1 to 4 (qualities 2 to 5); 0 for the others */
  uint8_t prefetchOnly;
  RendererCompletionCallback callback;
  void* context;
  int32_t requestID; /* out of the invocation suite once the render is accepted */
} RendererFrameRequest;

/* Renders frames of a timeline through the accelerated renderer the
   application chose, asynchronously, each frame back through the request's
   callback (statuses 0 a frame, -1 failed, -2 cancelled or aborted).
   Version 1. */
#define CV_ACCELERATED_RENDER_INVOCATION_SUITE "Corebay Accelerated Render Invocation Suite"
typedef struct CvAcceleratedRenderInvocationSuite {
  int32_t (*GetCurrentAcceleratedRendererID)(cvPluginID* id);
  int32_t (*CreateAcceleratedRenderer)(const char* rendererID, int32_t timelineID, int32_t mode,
                                       int32_t* handle);
  int32_t (*DisposeAcceleratedRenderer)(int32_t handle);
  int32_t (*RenderFrameAccelerated)(int32_t handle, RendererFrameRequest* request);
  int32_t (*CancelRenderFrameAccelerated)(int32_t handle, int32_t requestID);
} CvAcceleratedRenderInvocationSuite;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(RendererStandardParms) == 24 && offsetof(RendererStandardParms, getSuites) == 16);
static_assert(offsetof(RendererModuleInfo, priority) == 40 && offsetof(RendererModuleInfo, name) == 44 &&
              sizeof(RendererModuleInfo) == 556);
static_assert(sizeof(ClipRenderRequest) == 12 && sizeof(CvClipRenderSuite) == 11 * 8);
static_assert(sizeof(PluginFrameResult) == 24 && offsetof(PluginFrameResult, pix) == 16);
static_assert(sizeof(SequenceRenderParams) == 48 && offsetof(SequenceRenderParams, compositeOnBlack) == 44);
static_assert(sizeof(CvSequenceRenderSuite) == 13 * 8);
static_assert(sizeof(RollCrawlInfo) == 24 && sizeof(CvRollCrawlSuite) == 16 &&
              sizeof(CvStockImageSuite) == 8);
static_assert(sizeof(cvPluginID) == 37 && offsetof(CvKeyframeValue, value) == 4 &&
              sizeof(CvKeyframeValue) == 44);
static_assert(sizeof(CvVideoSegmentSuite) == 21 * 8);
static_assert(sizeof(SegmentRenderParams) == 48 && offsetof(SegmentRenderParams, deinterlaceQuality) == 40);
static_assert(sizeof(ClipRenderParams) == 28 && sizeof(CvVideoSegmentRenderSuite) == 10 * 8);
static_assert(sizeof(RendererSequenceInfo) == 40 && offsetof(RendererSequenceInfo, ticksPerFrame) == 8 &&
              offsetof(RendererSequenceInfo, fieldType) == 32 &&
              offsetof(RendererSequenceInfo, privateData) == 36);
static_assert(sizeof(RendererSegmentInfo) == 24 && offsetof(RendererSegmentInfo, renderable) == 16);
static_assert(sizeof(RendererFormatQuery) == 32 && offsetof(RendererFormatQuery, index) == 24 &&
              offsetof(RendererFormatQuery, pixelFormat) == 28);
static_assert(sizeof(RendererFrameRequest) == 64 && offsetof(RendererFrameRequest, pixelFormat) == 24 &&
              offsetof(RendererFrameRequest, prefetchOnly) == 32 &&
              offsetof(RendererFrameRequest, callback) == 40 &&
              offsetof(RendererFrameRequest, context) == 48 &&
              offsetof(RendererFrameRequest, requestID) == 56);
static_assert(sizeof(CvAcceleratedRenderInvocationSuite) == 5 * 8);
#else
_Static_assert(sizeof(RendererStandardParms) == 24, "standard parameter record");
_Static_assert(sizeof(RendererModuleInfo) == 556, "module information record");
_Static_assert(sizeof(ClipRenderRequest) == 12 && sizeof(CvClipRenderSuite) == 11 * 8, "clip render suite");
_Static_assert(sizeof(PluginFrameResult) == 24, "frame result record");
_Static_assert(sizeof(SequenceRenderParams) == 48, "sequence render parameters");
_Static_assert(sizeof(CvSequenceRenderSuite) == 13 * 8, "sequence render suite");
_Static_assert(sizeof(RollCrawlInfo) == 24, "roll/crawl information");
_Static_assert(sizeof(cvPluginID) == 37 && sizeof(CvKeyframeValue) == 44, "id and keyframe records");
_Static_assert(sizeof(CvVideoSegmentSuite) == 21 * 8, "video segment suite");
_Static_assert(sizeof(SegmentRenderParams) == 48 && sizeof(ClipRenderParams) == 28, "render records");
_Static_assert(sizeof(CvVideoSegmentRenderSuite) == 10 * 8, "video segment render suite");
_Static_assert(sizeof(RendererSequenceInfo) == 40 && sizeof(RendererSegmentInfo) == 24 &&
                   sizeof(RendererFormatQuery) == 32 && sizeof(RendererFrameRequest) == 64,
               "sequence renderer records");
_Static_assert(sizeof(CvAcceleratedRenderInvocationSuite) == 5 * 8, "accelerated render invocation suite");
#endif

#endif
