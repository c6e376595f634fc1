/* The timeline table of the plug-in suite record (its sixth entry): 17
   entries that plug-ins call with the callback instance ids of clips and
   timelines. The host's render library fills the entries it serves; the
   others stay null. Rectangles are left, top, right, bottom. C. */
#ifndef HOOKWELL_TIMELINE_FUNCS_H
#define HOOKWELL_TIMELINE_FUNCS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPix;

typedef struct CvTimelineFuncs {
  void* reserved00;
  void* reserved01;
  /* Renders a clip's nested sequence into the frame of `pix`; flags bit 0
     keeps the sequence's pixel shape. */
  int32_t (*renderClipVideoIntoFrame)(int32_t position, struct CPix** pix, const int32_t* rect, int32_t flags,
                                      int32_t clipID);
  void* reserved03;
  void* reserved04;
  void* reserved05;
  void* reserved06;
  void* reserved07;
  void* reserved08;
  void* reserved09;
  void* reserved10;
  void* reserved11;
  void* reserved12;
  void* reserved13;
  int32_t (*renderSequenceVideo)(int32_t timelineID, int32_t position, struct CPix*** frame,
                                 const int32_t* rect, const uint32_t* formats, int32_t formatCount,
                                 uint32_t aspectNumerator, uint32_t aspectDenominator, bool uncached);
  int32_t (*getClipVideoBounds)(int32_t clipID, int32_t* rect, uint32_t* aspectNumerator,
                                uint32_t* aspectDenominator);
  int32_t (*renderClipVideo)(int32_t position, struct CPix*** frame, const int32_t* rect,
                             const uint32_t* formats, int32_t formatCount, uint32_t aspectNumerator,
                             uint32_t aspectDenominator, int32_t clipID);
} CvTimelineFuncs;

#ifdef __cplusplus
}
static_assert(sizeof(CvTimelineFuncs) == 17 * 8);
#endif

#endif
