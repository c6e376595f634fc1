/* C11: the calls a player plug-in makes of the host's render suite. */
#include "RenderSuiteCalls.h"

#include <pthread.h>
#include <stddef.h>
#include <string.h>

/* Drives the host's render suite the way a plug-in would and records what comes back, leaving the
   judging to the caller. One long run acquires the suites, then makes its calls in a fixed order
   through the tables of all three versions, storing each answer with a label. Queued renders come
   back separately through a callback, which fills a shared static list that a reader copies out
   later. The lock guards that list and its count, since a delivery may arrive on another thread
   than the one reading. */
static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static RenderSuiteDelivery gDelivered[RENDER_SUITE_CALLS_MAX];
static int32_t gDeliveredCount = 0;

/* Stores only the frame pointer, not the pixels. Once the list is full, further deliveries go
   unrecorded, so the index stays inside the array. */
static void Delivered(int32_t context, int32_t zero, struct CPix** frame) {
  pthread_mutex_lock(&gLock);
  if (gDeliveredCount < RENDER_SUITE_CALLS_MAX) {
    gDelivered[gDeliveredCount].context = context;
    gDelivered[gDeliveredCount].zero = zero;
    gDelivered[gDeliveredCount].frame = frame;
    ++gDeliveredCount;
  }
  pthread_mutex_unlock(&gLock);
}

/* Copies the oldest entries and leaves the list as it was, so asking again gives them again. With
   three deliveries and a capacity of 2 it copies the first two and answers 2. The capacity must
   not be negative, because the count is converted to size_t for the copy. */
int32_t RenderSuiteDeliveries(RenderSuiteDelivery* out, int32_t capacity) {
  pthread_mutex_lock(&gLock);
  int32_t n = gDeliveredCount < capacity ? gDeliveredCount : capacity;
  memcpy(out, gDelivered, sizeof(RenderSuiteDelivery) * (size_t)n);
  pthread_mutex_unlock(&gLock);
  return n;
}

/* Keeps the label's pointer rather than its text, so labels must outlive the run; string literals
   do. The suite call is an argument and has already been made by the time a full list turns its
   result away. */
static void Note(RenderSuiteRun* run, const char* what, int32_t result) {
  if (run->count >= RENDER_SUITE_CALLS_MAX) return;
  run->calls[run->count].what = what;
  run->calls[run->count].result = result;
  ++run->count;
}

int32_t RenderSuiteCallEverything(const CvBasicSuite* basic, int32_t id, const PlayRect* rect,
                                  uint32_t format, RenderSuiteRun* run) {
  /* Each acquire overwrites this one variable, so its value is moved to a typed pointer before the
     next. */
  const void* table = NULL;
  /* Done before anything can fail, so a run that answers -1 still has a count of 0 and a null
     frame. */
  memset(run, 0, sizeof *run);
  /* The deliveries heard of belong to one run: a run after another in the
     same process must not find the earlier run's frame (disposed by then). */
  pthread_mutex_lock(&gLock);
  gDeliveredCount = 0;
  pthread_mutex_unlock(&gLock);
  if (basic->AcquireSuite(PM_RENDER_SUITE_NAME, 3, &table) != 0 || table == NULL) return -1;
  const PlayRenderSuite3* v3 = (const PlayRenderSuite3*)table;
  if (basic->AcquireSuite(PM_RENDER_SUITE_NAME, 2, &table) != 0 || table == NULL) return -1;
  const PlayRenderSuite2* v2 = (const PlayRenderSuite2*)table;
  if (basic->AcquireSuite(PM_RENDER_SUITE_NAME_V1, 1, &table) != 0 || table == NULL) return -1;
  const PlayRenderSuite1* v1 = (const PlayRenderSuite1*)table;
  if (basic->AcquireSuite(PM_SCOPE_RENDER_SUITE_NAME, 2, &table) != 0 || table == NULL) return -1;
  const PlayScopeRenderSuite2* scope = (const PlayScopeRenderSuite2*)table;

  const int64_t zero = 0;
  const int64_t before = -1;
  /* 254016000000 / 25 is 10160640000 ticks, and three of those make 30481920000. */
  const int64_t later = 254016000000LL / 25 * 3;
  /* The second entry is the unknown format; calls given a count of 1 from the start of the array
     never reach it. */
  const uint32_t formats[2] = {format, 0xDEADBEEFu};
  const PlayRect empty = {0, 0, 0, 0};
  /* Sizes nothing rendered yet: a black frame's key holds its size alone. */
  const PlayRect half = {0, 0, rect->right / 2, rect->bottom / 2};
  const PlayRect quarter = {0, 0, rect->right / 4, rect->bottom / 4};
  /* Relies on the host having no instance at this offset from the real id. */
  const int32_t stranger = id + 100000;
  struct CPix** frame = NULL;
  int32_t request = 0;
  /* Neither 0 nor 1, so a value still at 0x55 at the end shows that the host never wrote an
     answer. */
  uint8_t ready = 0x55;

  /* Frames now. */
  Note(run, "render: null time", v3->RenderVideoFrame(id, NULL, &frame, formats, 1, rect, 1, 1, 4, 0, 0));
  Note(run, "render: time -1", v3->RenderVideoFrame(id, &before, &frame, formats, 1, rect, 1, 1, 4, 0, 0));
  Note(run, "render: id names nothing",
       v3->RenderVideoFrame(stranger, &zero, &frame, formats, 1, rect, 1, 1, 4, 0, 0));
  Note(run, "render: id 0", v3->RenderVideoFrame(0, &zero, &frame, formats, 1, rect, 1, 1, 4, 0, 0));
  Note(run, "render: null formats", v3->RenderVideoFrame(id, &zero, &frame, NULL, 1, rect, 1, 1, 4, 0, 0));
  Note(run, "render: zero formats", v3->RenderVideoFrame(id, &zero, &frame, formats, 0, rect, 1, 1, 4, 0, 0));
  /* Starting one entry in with a count of 1 offers the bad format alone, with no good one to fall
     back on. */
  Note(run, "render: unknown format",
       v3->RenderVideoFrame(id, &zero, &frame, formats + 1, 1, rect, 1, 1, 4, 0, 0));
  Note(run, "render: null rectangle",
       v3->RenderVideoFrame(id, &zero, &frame, formats, 1, NULL, 1, 1, 4, 0, 0));
  Note(run, "render: empty rectangle",
       v3->RenderVideoFrame(id, &zero, &frame, formats, 1, &empty, 1, 1, 4, 0, 0));
  Note(run, "render: aspect 0", v3->RenderVideoFrame(id, &zero, &frame, formats, 1, rect, 0, 1, 4, 0, 0));
  Note(run, "render: quality 5", v3->RenderVideoFrame(id, &zero, &frame, formats, 1, rect, 1, 1, 5, 0, 0));
  Note(run, "render: null frame out", v3->RenderVideoFrame(id, &zero, NULL, formats, 1, rect, 1, 1, 4, 0, 0));
  /* The valid call comes last because the calls before it share the same output variable; the
     pointer kept next is then this call's. */
  Note(run, "render: frame 0", v3->RenderVideoFrame(id, &zero, &frame, formats, 1, rect, 1, 1, 4, 0, 0));
  run->frame = frame;

  /* Queued frames. */
  frame = NULL;
  /* Has to stay ahead of the successful registration below, or it would no longer test queueing
     without a callback. */
  Note(run, "queue: no callback yet",
       v3->QueueAsyncVideoFrameRender(id, &later, 77, &request, &frame, formats, 1, rect, 1, 1, 4, 0, 0));
  Note(run, "callback: id names nothing", v3->SetAsyncRenderCallback(stranger, Delivered));
  Note(run, "callback", v2->SetAsyncRenderCallback(id, Delivered));
  Note(run, "queue: null time",
       v3->QueueAsyncVideoFrameRender(id, NULL, 77, &request, &frame, formats, 1, rect, 1, 1, 4, 0, 0));
  Note(run, "queue: null request out",
       v3->QueueAsyncVideoFrameRender(id, &later, 77, NULL, &frame, formats, 1, rect, 1, 1, 4, 0, 0));
  /* Uses the half-size rectangle so that no frame rendered earlier in this run matches it. */
  Note(run, "queue: frame 3, context 77",
       v3->QueueAsyncVideoFrameRender(id, &later, 77, &request, &frame, formats, 1, &half, 1, 1, 4, 0, 0));
  /* Read straight after the valid queue call, since the earlier ones were given the same variable. */
  run->requestID = request;
  /* The cancels pair a real request with a foreign id, or the real id with a request never issued,
     so none names the queued render and its delivery can still arrive. */
  Note(run, "cancel one: id names nothing", v3->CancelOneOutstandingAsyncRequest(stranger, request));
  Note(run, "cancel one: never issued", v3->CancelOneOutstandingAsyncRequest(id, -5));
  Note(run, "cancel all: id names nothing", v1->CancelAllOutstandingAsyncRequests(stranger));

  /* The cache and read-ahead. */
  frame = NULL;
  Note(run, "cache: null time", v3->FetchRenderedFrameFromCache(id, NULL, &frame, formats, 1, rect, 1, 1, 4));
  /* Quarter size at quality 2 matches no other request in this run. */
  Note(run, "cache: frame 9",
       v3->FetchRenderedFrameFromCache(id, &later, &frame, formats, 1, &quarter, 1, 1, 2));
  Note(run, "prefetch: null time", v3->PrefetchMedia(id, NULL));
  Note(run, "prefetch: time -1", v3->PrefetchMedia(id, &before));
  Note(run, "prefetch", v1->PrefetchMedia(id, &zero));
  Note(run, "prefetch with parameters: null formats",
       v3->PrefetchMediaWithRenderParameters(id, &zero, NULL, 1, rect, 1, 1, 4, 0));
  Note(run, "prefetch with parameters: zero formats",
       v3->PrefetchMediaWithRenderParameters(id, &zero, formats, 0, rect, 1, 1, 4, 0));
  Note(run, "prefetch with parameters: null rectangle",
       v2->PrefetchMediaWithRenderParameters(id, &zero, formats, 1, NULL, 1, 1, 4, 0));
  Note(run, "prefetch with parameters",
       v2->PrefetchMediaWithRenderParameters(id, &zero, formats, 1, rect, 1, 1, 4, 0));
  Note(run, "cancel prefetch: null rectangle",
       v3->CancelPrefetchMediaWithRenderParameters(id, &zero, formats, 1, NULL, 1, 1, 4, 0));
  /* Repeats the time, format, rectangle and quality of the prefetch just made, so that it names
     the same one. */
  Note(run, "cancel prefetch",
       v3->CancelPrefetchMediaWithRenderParameters(id, &zero, formats, 1, rect, 1, 1, 4, 0));
  Note(run, "segments prefetch", v1->RequestSegmentsPrefetch(id));
  Note(run, "ready: null time", v3->IsFrameReady(id, NULL, &ready));
  Note(run, "ready: id names nothing", v2->IsFrameReady(stranger, &zero, &ready));
  Note(run, "ready", v3->IsFrameReady(id, &zero, &ready));
  /* Holds whatever the last of the three calls left, as all of them share the variable. */
  run->ready = ready;
  Note(run, "unsupported", v1->Unsupported(id, 1, 2));
  Note(run, "unsupported v3", v3->Unsupported(id, 1, 2));
  Note(run, "option flag", v1->SetRenderOptionFlag(id, 1));
  /* Follows the call with 1, so the run leaves the flag last set to 0. */
  Note(run, "option flag off", v3->SetRenderOptionFlag(id, 0));
  Note(run, "refresh real-time status", v3->RefreshRealTimeStatusAll(id));
  Note(run, "refresh: id names nothing", v3->RefreshRealTimeStatusAll(stranger));
  {
    /* A scope frame of 2 x 2 pixels; the host may have no scope renderer. */
    static const uint8_t pixels[16] = {0};
    const PlayScopeSettingsRecord settings = {3, 0.5f, {1, 0, 0, 1}};
    /* Two pixels of 4 bytes make a row of 8, and two rows fill the 16-byte array. */
    Note(run, "scope render",
         scope->RenderScope(0, 0, 2, 2, pixels, 8, 0.0f, 0.0f, 1.0f, 1.0f, format, &settings, NULL, 0, 0, 2,
                            2));
    Note(run, "scope render: no settings",
         scope->RenderScope(0, 0, 2, 2, pixels, 8, 0.0f, 0.0f, 1.0f, 1.0f, format, NULL, NULL, 0, 0, 2, 2));
  }
  /* Says only that the suites were acquired; calls that failed show up in the recorded results
     alone. */
  return 0;
}
