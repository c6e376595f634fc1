/* A player plug-in's side of the render suite, in C: it acquires the three
   versions through the basic suite by name and version and calls every
   function with good and bad arguments, and the scope render suite's one.
   The host's test judges the answers. */
#ifndef PLAYSTAGE_RENDER_SUITE_CALLS_H
#define PLAYSTAGE_RENDER_SUITE_CALLS_H

#include <stdint.h>

#include "ImporterSDK.h"
#include "PlayerSDK.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RENDER_SUITE_CALLS_MAX 64

typedef struct RenderSuiteCall {
  const char* what;
  int32_t result;
} RenderSuiteCall;

typedef struct RenderSuiteRun {
  RenderSuiteCall calls[RENDER_SUITE_CALLS_MAX];
  int32_t count;
  /* What RenderVideoFrame of frame 0 gave (owned by the caller then). */
  struct CPix** frame;
  int32_t requestID;
  uint8_t ready;
} RenderSuiteRun;

/* 0 when all three versions and the scope suite were acquired; -1 otherwise
   (nothing called).
   `id` is the player's callback instance id; `rect` the frame asked for. */
int32_t RenderSuiteCallEverything(const CvBasicSuite* basic, int32_t id, const PlayRect* rect,
                                  uint32_t format, RenderSuiteRun* run);

/* The queued renders the callback heard of since the last
   RenderSuiteCallEverything began, oldest first. */
typedef struct RenderSuiteDelivery {
  int32_t context;
  int32_t zero;
  struct CPix** frame;
} RenderSuiteDelivery;
int32_t RenderSuiteDeliveries(RenderSuiteDelivery* out, int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
