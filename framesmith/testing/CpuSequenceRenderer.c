/* A renderer module that renders on the processor: it claims every segment
   of a sequence's first segment list in 8-bit BGRA and renders each frame
   through the host's video segment suites (the segment's node, queued, its
   frame handed straight to the host's completion). What a graphics card's
   renderer would do with its own drawing, done with the host's. */
#include "framesmith/testing/CpuSequenceRenderer.h"

#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ImporterSDK.h"
#include "framesmith/Inc/RenderSDK.h"
#include "hostsuites/HostSuiteTables.h"

#define EXPORT __attribute__((visibility("default")))
#define TICKS_PER_SECOND 254016000000LL
#define BGRA_8U 0x41524742u /* "BGRA", first character in the lowest byte */

static const CvVideoSegmentSuite* segmentSuite;
static const CvVideoSegmentRenderSuite* renderSuite;
static const CvCPixSuite* pixSuite;
/* Frames taken to render, for tests that want to know which road a frame
   came by. */
static atomic_int framesTaken;

EXPORT int32_t CpuSequenceRendererFramesTaken(void) { return atomic_load(&framesTaken); }

static int AcquireSuites(RendererStandardParms* parms) {
  if (segmentSuite != NULL && renderSuite != NULL) return 1;
  const CvPluginSuites* suites = parms->getSuites != NULL ? (const CvPluginSuites*)parms->getSuites() : NULL;
  if (suites == NULL || suites->utilFuncs == NULL || suites->utilFuncs->getSPBasicSuite == NULL) return 0;
  const CvBasicSuite* basic = suites->utilFuncs->getSPBasicSuite();
  if (basic == NULL || basic->AcquireSuite == NULL) return 0;
  const void* segments = NULL;
  const void* render = NULL;
  const void* pix = NULL;
  if (basic->AcquireSuite(CV_VIDEO_SEGMENT_SUITE, 3, &segments) != 0 ||
      basic->AcquireSuite(CV_VIDEO_SEGMENT_RENDER_SUITE, 1, &render) != 0)
    return 0;
  /* Without the CPix suite the host's frames are left to the host. */
  if (basic->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion, &pix) != 0) pix = NULL;
  segmentSuite = (const CvVideoSegmentSuite*)segments;
  renderSuite = (const CvVideoSegmentRenderSuite*)render;
  pixSuite = (const CvCPixSuite*)pix;
  return 1;
}

/* The segment of the first list that ends after `ticks`: its index, times
   and node hash; 0 when there is none. */
typedef struct Found {
  int32_t segments;
  int64_t start, end, offset;
  cvPluginID hash;
  int32_t more; /* a segment follows */
} Found;

static int FindSegment(int32_t timelineID, int64_t ticks, Found* out) {
  int32_t segments = 0, count = 0;
  if (segmentSuite->AcquireSegmentsFirst(timelineID, &segments) != 0) return 0;
  if (segmentSuite->GetSegmentCount(segments, &count) != 0) count = 0;
  for (int32_t i = 0; i < count; ++i) {
    int64_t start = 0, end = 0, offset = 0;
    cvPluginID hash;
    if (segmentSuite->GetSegmentDetails(segments, i, &start, &end, &offset, &hash) != 0 || end <= ticks)
      continue;
    out->segments = segments;
    out->start = start;
    out->end = end;
    out->offset = offset;
    out->hash = hash;
    out->more = i + 1 < count;
    return 1;
  }
  segmentSuite->ReleaseSegments(segments);
  return 0;
}

/* What one queued render needs back: the host's completion. */
typedef struct Pending {
  RendererCompletionCallback callback;
  void* context;
  int32_t requestID;
} Pending;

static void Rendered(struct CPix** frame, int64_t context, int32_t status) {
  Pending* pending = (Pending*)(intptr_t)context;
  pending->callback(pending->context, pending->requestID, frame, status == 0 && frame != NULL ? 0 : -1);
  if (frame != NULL && pixSuite != NULL) pixSuite->Dispose((CvCPixHandle)frame);
  free(pending);
}

/* The sequence's rate as a kit rate (scale, sample size). */
static void Rate(int64_t ticksPerFrame, int32_t* scale, int32_t* sampleSize) {
  if (ticksPerFrame > 0 && TICKS_PER_SECOND % ticksPerFrame == 0) {
    *scale = (int32_t)(TICKS_PER_SECOND / ticksPerFrame);
    *sampleSize = 1;
  } else {
    *scale = ticksPerFrame > 0 ? (int32_t)((TICKS_PER_SECOND * 1001 + ticksPerFrame / 2) / ticksPerFrame) : 0;
    *sampleSize = 1001;
  }
}

static int32_t RenderFrame(const RendererSequenceInfo* sequence, const RendererFrameRequest* request) {
  Found found;
  if (!FindSegment(sequence->timelineID, request->ticks, &found) || request->ticks < found.start) return -1;
  int32_t node = 0;
  if (segmentSuite->AcquireNodeForSegment(found.segments, &found.hash, &node) != 0) {
    segmentSuite->ReleaseSegments(found.segments);
    return -1;
  }
  Pending* pending = (Pending*)malloc(sizeof *pending);
  if (pending == NULL) return -1;
  pending->callback = request->callback;
  pending->context = request->context;
  pending->requestID = request->requestID;
  const uint32_t format = request->pixelFormat;
  const int32_t quality =
      request->renderQuality >= 1 && request->renderQuality <= 4 ? request->renderQuality : 3;
  const SegmentRenderParams params = {&format,
                                      1,
                                      request->width,
                                      request->height,
                                      (int32_t)request->pixelAspectNumerator,
                                      (int32_t)request->pixelAspectDenominator,
                                      quality,
                                      sequence->fieldType,
                                      0,
                                      quality};
  int32_t scale = 0, sampleSize = 0, queued = 0;
  Rate(sequence->ticksPerFrame, &scale, &sampleSize);
  const int64_t nodeTime = request->ticks - found.start + found.offset;
  const int32_t answer =
      renderSuite->QueueNodeRender(sequence->timelineID, node, request->ticks, nodeTime, scale, sampleSize, 0,
                                   0, 0, 0, &params, Rendered, (int64_t)(intptr_t)pending, &queued);
  segmentSuite->ReleaseNode(node);
  segmentSuite->ReleaseSegments(found.segments);
  if (answer != 0) {
    free(pending);
    return -1;
  }
  atomic_fetch_add(&framesTaken, 1);
  return 0;
}

EXPORT int32_t xRendererEntry(int32_t selector, RendererStandardParms* parms, intptr_t param1,
                              intptr_t param2) {
  switch (selector) {
    case RendererStartup: {
      RendererModuleInfo* info = (RendererModuleInfo*)param1;
      memcpy(info->id, "0C9E5A1B-7D24-4F63-A8B0-3E6F1D2C4B59", 37);
      info->priority = 1;
      const char* name = "CPU Sequence Renderer";
      for (int i = 0; name[i] != 0; ++i) info->name[i] = (char16_t)name[i];
      return 0;
    }
    case RendererShutdown:
      return 0;
    case RendererSequenceSetup:
      return AcquireSuites(parms) ? 0 : -1;
    case RendererSequenceRelease:
      return 0;
    case RendererNextSegment: {
      const RendererSequenceInfo* sequence = (const RendererSequenceInfo*)param1;
      RendererSegmentInfo* segment = (RendererSegmentInfo*)param2;
      Found found;
      if (!FindSegment(sequence->timelineID, segment->start, &found)) return 0;
      segmentSuite->ReleaseSegments(found.segments);
      if (found.start > segment->start) {
        /* A gap before the next segment: not ours. */
        segment->end = found.start;
        segment->renderable = 0;
        return 2;
      }
      segment->end = found.end;
      segment->renderable = 1;
      return found.more ? 2 : 0;
    }
    case RendererSegmentFormat: {
      RendererFormatQuery* query = (RendererFormatQuery*)param2;
      if (query->index == 0) query->pixelFormat = BGRA_8U;
      return 0;
    }
    case RendererRenderFrame:
      return RenderFrame((const RendererSequenceInfo*)param1, (const RendererFrameRequest*)param2);
    case RendererCancelRender:
      /* Queued renders finish on their own; their completion reports
         nothing once the host has cancelled. */
      return 0;
    default:
      return -1;
  }
}
