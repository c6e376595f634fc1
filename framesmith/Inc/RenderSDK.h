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
#else
_Static_assert(sizeof(RendererStandardParms) == 24, "standard parameter record");
_Static_assert(sizeof(RendererModuleInfo) == 556, "module information record");
_Static_assert(sizeof(ClipRenderRequest) == 12 && sizeof(CvClipRenderSuite) == 11 * 8, "clip render suite");
_Static_assert(sizeof(PluginFrameResult) == 24, "frame result record");
_Static_assert(sizeof(SequenceRenderParams) == 48, "sequence render parameters");
_Static_assert(sizeof(CvSequenceRenderSuite) == 13 * 8, "sequence render suite");
_Static_assert(sizeof(RollCrawlInfo) == 24, "roll/crawl information");
#endif

#endif
