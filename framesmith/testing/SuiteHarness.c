/* The argument tables of the render library's plug-in suites, called as a
   plug-in calls them: each suite acquired by its name and version through
   the suite registry's basic suite, the timeline entries through the suite
   record. Every row is one call and the code it must answer; frames that a
   call hands over go back through the host's CPix suite. */
#include "SuiteHarness.h"

#include <stdbool.h>
#include <stddef.h>
#include <string.h>

#include "Hookwell/TimelineFuncs.h"
#include "ImporterSDK.h"
#include "framesmith/Inc/RenderSDK.h"
#include "hostsuites/HostSuiteTables.h"

/* Default visibility keeps the symbol findable by a loader even when the library is built with
   hidden symbols. */
#define EXPORT __attribute__((visibility("default")))

/* These short names keep each row on one line, with the expected code first and the call after it. */
#define OK 0
#define FAILED CV_SUITE_GENERAL_ERROR
#define BAD CV_SUITE_BAD_ARGUMENT
#define NO_ROOM CV_SUITE_OUT_OF_MEMORY
#define UNKNOWN CV_SUITE_UNKNOWN_ID
#define BAD_FORMAT CV_SUITE_BAD_PIXEL_FORMAT
#define RAISED CV_SUITE_EXCEPTION
#define UNAVAILABLE CV_SUITE_NOT_RENDERED

/* Ids and handles nobody was given. */
#define FORGED_ID 0x7FFF1234
/* Like FORGED_ID this is positive as an int32_t, so a row that passes it tests the lookup and not
   a sign check. Zero and negative handles have rows of their own. */
#define FORGED_HANDLE 0x7FFF0000
#define NOT_A_FORMAT 0xDEADBEEFu
#define TICKS_PER_NTSC_FRAME 8475667200LL /* 254016000000 * 1001 / 30000 */

/* Borrowed from the caller of SuiteHarnessRunAll, which sets it before the first row. Note and
   Acquire write through it without a null check, so neither may run earlier. There is one such
   pointer for the process, so two runs must not overlap. */
static SuiteHarnessRun* gRun;
/* Stays NULL when the host does not supply the suite. The rows still run then, but GiveBack leaves
   the frames where they are. */
static const CvCPixSuite* gPix;

/* Every row ends here, matched or not, so `cases` is the number of calls judged. Only a mismatch
   leaves a record. */
static void Note(int32_t line, const char* call, int32_t expected, int32_t got) {
  ++gRun->cases;
  if (got == expected) return;
  /* Details are kept for the first SUITE_HARNESS_MISSES misses only. missCount serves as the index
     before it is raised, so this test is also the bound on the array. */
  if (gRun->missCount < SUITE_HARNESS_MISSES) {
    SuiteHarnessMiss* miss = &gRun->misses[gRun->missCount];
    miss->line = line;
    miss->expected = expected;
    miss->got = got;
    /* strncpy writes no terminator when the text fills the space it is given, so the last byte is
       set by hand below. A long call is simply cut short in the record. */
    strncpy(miss->call, call, sizeof miss->call - 1);
    miss->call[sizeof miss->call - 1] = '\0';
  }
  /* Raised even when no slot was left, so the total stays true. Whoever reads the misses must
     therefore stop at the smaller of missCount and SUITE_HARNESS_MISSES. */
  ++gRun->missCount;
}

/* The call runs once, because its other use is only as text. That text is the source as written,
   with macro names and variables unexpanded: a row in a loop shows `id` or `kind`, not the value
   it had. Both sides are cut to int32_t, so a comparison such as `x != NULL` can be a row too,
   expected to be 1. */
#define CASE(expected, call) Note(__LINE__, #call, (int32_t)(expected), (int32_t)(call))

/* A frame handed over goes back; none is no loss. */
static void GiveBack(struct CPix** pix) {
  /* The null test on the frame lets callers hand over whatever a refused call left behind, as long
     as they cleared the variable first. */
  if (pix != NULL && gPix != NULL && gPix->Dispose != NULL) gPix->Dispose((CvCPixHandle)pix);
}

/* A call that hands over a frame: its code, and the frame must be there
   exactly on success. */
#define FRAME_CASE(expected, out, call)                \
  do {                                                 \
    (out) = NULL;                                      \
    int32_t got_ = (int32_t)(call);                    \
    if (got_ == 0 && (out) == NULL) got_ = 0x7E000001; \
    if (got_ != 0 && (out) != NULL) got_ = 0x7E000002; \
    Note(__LINE__, #call, (int32_t)(expected), got_);  \
    GiveBack(out);                                     \
  } while (0)

/* ---------------------------------------------------------------- stock */

static void StockImageTable(const CvStockImageSuite* s, const SuiteHarnessWorld* w) {
  /* FRAME_CASE sets this to NULL before each call, so a frame already given back by the row before
     is not mistaken for a new one. A recorded answer of 0x7E000001 means success without a frame,
     and 0x7E000002 means a refusal that still handed one over; neither equals a code expected
     here, so both count as misses. */
  struct CPix** pix = NULL;
  /* A plain CASE, since with no place to put a frame there is nothing for FRAME_CASE to look at or
     give back. */
  CASE(BAD, s->GetStockImage(NULL, 1, 16, 16, w->bgra, 1, 1));
  /* Kinds 0, 7 and -1 lie just outside or below the range 1 to 6, all of which the loop further
     down expects to work. */
  FRAME_CASE(BAD, pix, s->GetStockImage(&pix, 0, 16, 16, w->bgra, 1, 1));
  FRAME_CASE(BAD, pix, s->GetStockImage(&pix, 7, 16, 16, w->bgra, 1, 1));
  FRAME_CASE(BAD, pix, s->GetStockImage(&pix, -1, 16, 16, w->bgra, 1, 1));
  FRAME_CASE(BAD, pix, s->GetStockImage(&pix, 1, 0, 16, w->bgra, 1, 1));
  FRAME_CASE(BAD, pix, s->GetStockImage(&pix, 1, 16, -4, w->bgra, 1, 1));
  /* An unknown format is a plain bad argument in this suite. The clip and sequence suites answer
     BAD_FORMAT for the same mistake. */
  FRAME_CASE(BAD, pix, s->GetStockImage(&pix, 1, 16, 16, NOT_A_FORMAT, 1, 1));
  FRAME_CASE(BAD, pix, s->GetStockImage(&pix, 1, 16, 16, 0, 1, 1));
  /* The six rows share one line number and one text, so a miss here does not say which kind it
     was; the number of misses on this line tells how many kinds failed. */
  for (int32_t kind = 1; kind <= 6; ++kind)
    FRAME_CASE(OK, pix, s->GetStockImage(&pix, kind, 16, 8, w->bgra, 1, 1));
  /* One success with the second format and a last pair other than 1, 1. */
  FRAME_CASE(OK, pix, s->GetStockImage(&pix, 5, 16, 8, w->vuya, 10, 11));
}

/* ----------------------------------------------------------- clip render */

static void ClipRenderTable(const CvClipRenderSuite* s, const SuiteHarnessWorld* w) {
  /* `clip` is the world's clip of media, the one id the successful rows of this table use. */
  const int32_t clip = w->clipID;
  int32_t a = 0, b = 0;
  uint32_t format = 0;
  /* `later` is three frames, 3 * 8475667200 = 25427001600 ticks, which needs more than 32 bits.
     `before` is one tick ahead of the start, the nearest time that must be refused. */
  const int64_t zero = 0, before = -1, later = 3 * TICKS_PER_NTSC_FRAME;
  const ClipRenderRequest good = {w->bgra, 64, 32};
  const ClipRenderRequest badFormat = {NOT_A_FORMAT, 64, 32};
  /* Only the third entry has a bad format, so the count passed along decides the outcome: 3
     reaches it and is refused for the format, 2 stops short of it. */
  const ClipRenderRequest list[3] = {{w->bgra, 64, 32}, {w->bgra, 32, 16}, {NOT_A_FORMAT, 8, 8}};
  struct CPix** pix = NULL;

  /* The pattern for ids in this suite: 0 is a bad argument, while an id that names no clip is
     UNKNOWN. The timeline's id is real but of another kind, and is answered like a forged one. */
  CASE(BAD, s->GetClipAsyncSupport(0, &a, &b));
  CASE(BAD, s->GetClipAsyncSupport(clip, NULL, &b));
  /* The second result is optional, so NULL is accepted here, unlike the first result in the row
     above. */
  CASE(OK, s->GetClipAsyncSupport(clip, &a, NULL));
  CASE(UNKNOWN, s->GetClipAsyncSupport(FORGED_ID, &a, &b));
  CASE(UNKNOWN, s->GetClipAsyncSupport(w->timelineID, &a, &b));

  CASE(BAD, s->GetStandardPixelFormatCount(0, &a));
  CASE(BAD, s->GetStandardPixelFormatCount(clip, NULL));
  CASE(UNKNOWN, s->GetStandardPixelFormatCount(FORGED_ID, &a));
  CASE(OK, s->GetStandardPixelFormatCount(clip, &a));
  /* Kept apart because `a` is overwritten by the later counts. The rows below need at least one
     standard format, since index 0 must succeed, and the count itself is the first index past the
     end: with 2 formats, 0 and 1 are in range and 2 is refused. */
  const int32_t standard = a;
  CASE(OK, s->GetStandardPixelFormat(clip, 0, &format));
  CASE(BAD, s->GetStandardPixelFormat(clip, standard, &format));
  CASE(BAD, s->GetStandardPixelFormat(clip, -1, &format));
  /* The largest index catches a range check that adds to the index and wraps round to a negative
     number. */
  CASE(BAD, s->GetStandardPixelFormat(clip, 0x7FFFFFFF, &format));
  CASE(BAD, s->GetStandardPixelFormat(clip, 0, NULL));
  CASE(UNKNOWN, s->GetStandardPixelFormat(FORGED_ID, 0, &format));

  /* The number of custom formats is left open, and it may be zero. For that reason no row expects
     a custom format to be read; the next one asks only for the index equal to the count, which is
     out of range for any count. */
  CASE(OK, s->GetCustomPixelFormatCount(clip, &a));
  CASE(BAD, s->GetCustomPixelFormatCount(clip, NULL));
  CASE(BAD, s->GetCustomPixelFormat(clip, a, &format));
  CASE(BAD, s->GetCustomPixelFormat(clip, -1, &format));
  CASE(BAD, s->GetCustomPixelFormat(clip, 0, NULL));
  CASE(UNKNOWN, s->GetCustomPixelFormat(FORGED_ID, 0, &format));

  CASE(OK, s->GetPreferredFrameSizeCount(clip, w->bgra, &a));
  /* The count is answered even for a format nobody knows, so a caller cannot use this call to find
     out whether a format is supported. */
  CASE(OK, s->GetPreferredFrameSizeCount(clip, NOT_A_FORMAT, &a));
  CASE(BAD, s->GetPreferredFrameSizeCount(clip, w->bgra, NULL));
  CASE(UNKNOWN, s->GetPreferredFrameSizeCount(FORGED_ID, w->bgra, &a));
  /* Index 0 works and index 1 does not, so the clip must offer exactly one preferred size for this
     format. */
  CASE(OK, s->GetPreferredFrameSize(clip, w->bgra, 0, &a, &b));
  CASE(BAD, s->GetPreferredFrameSize(clip, w->bgra, 1, &a, &b));
  CASE(BAD, s->GetPreferredFrameSize(clip, w->bgra, -1, &a, &b));
  CASE(BAD, s->GetPreferredFrameSize(clip, w->bgra, 0, NULL, &b));
  CASE(BAD, s->GetPreferredFrameSize(clip, w->bgra, 0, &a, NULL));
  CASE(UNKNOWN, s->GetPreferredFrameSize(FORGED_ID, w->bgra, 0, &a, &b));

  /* Each refused row spoils one argument and leaves the others good, so the code can be traced to
     that argument. A time before the start is a bad argument, but a bad format has its own code. */
  CASE(BAD, s->StartClipFrameRead(0, &zero, &good));
  CASE(BAD, s->StartClipFrameRead(clip, NULL, &good));
  CASE(BAD, s->StartClipFrameRead(clip, &before, &good));
  CASE(BAD, s->StartClipFrameRead(clip, &zero, NULL));
  CASE(UNKNOWN, s->StartClipFrameRead(FORGED_ID, &zero, &good));
  CASE(BAD_FORMAT, s->StartClipFrameRead(clip, &zero, &badFormat));
  /* The one read that is really started. The last cancel row names it again by the same clip, time
     and request. */
  CASE(OK, s->StartClipFrameRead(clip, &later, &good));
  /* Cancelling checks its arguments with the same codes as starting, row for row, so a request
     that could not have been started cannot be cancelled either. */
  CASE(BAD, s->CancelClipFrameRead(0, &zero, &good));
  CASE(BAD, s->CancelClipFrameRead(clip, NULL, &good));
  CASE(BAD, s->CancelClipFrameRead(clip, &before, &good));
  CASE(BAD, s->CancelClipFrameRead(clip, &zero, NULL));
  CASE(UNKNOWN, s->CancelClipFrameRead(FORGED_ID, &zero, &good));
  CASE(BAD_FORMAT, s->CancelClipFrameRead(clip, &zero, &badFormat));
  CASE(OK, s->CancelClipFrameRead(clip, &later, &good));

  /* A missing request list with a count of 1 is refused among these rows, while further down the
     same NULL with a count of 0 is allowed. */
  FRAME_CASE(BAD, pix, s->GetClipFrame(0, &zero, &good, 1, true, &pix));
  FRAME_CASE(BAD, pix, s->GetClipFrame(clip, NULL, &good, 1, true, &pix));
  FRAME_CASE(BAD, pix, s->GetClipFrame(clip, &before, &good, 1, true, &pix));
  FRAME_CASE(BAD, pix, s->GetClipFrame(clip, &zero, NULL, 1, true, &pix));
  CASE(BAD, s->GetClipFrame(clip, &zero, &good, 1, true, NULL));
  FRAME_CASE(UNKNOWN, pix, s->GetClipFrame(FORGED_ID, &zero, &good, 1, true, &pix));
  FRAME_CASE(BAD_FORMAT, pix, s->GetClipFrame(clip, &zero, &badFormat, 1, true, &pix));
  /* The third request's format is refused though the first found a frame. */
  FRAME_CASE(BAD_FORMAT, pix, s->GetClipFrame(clip, &zero, list, 3, true, &pix));
  /* The source has no frames: nothing found, and a render fails. */
  FRAME_CASE(FAILED, pix, s->GetClipFrame(clip, &zero, list, 2, true, &pix));
  /* An empty list is legal. With the flag true a render is tried and fails; the next row passes
     false and gets CV_SUITE_NO_FRAME, so the caller can tell a frame that is not there from one
     that could not be made. */
  FRAME_CASE(FAILED, pix, s->GetClipFrame(clip, &zero, NULL, 0, true, &pix));
  FRAME_CASE(CV_SUITE_NO_FRAME, pix, s->GetClipFrame(clip, &zero, NULL, 0, false, &pix));
  /* A negative count is not treated as an empty list, although the pointer is NULL as in the two
     rows above. */
  FRAME_CASE(BAD, pix, s->GetClipFrame(clip, &zero, NULL, -5, false, &pix));

  CASE(BAD, s->GetClipFieldType(0, &a));
  CASE(BAD, s->GetClipFieldType(clip, NULL));
  CASE(UNKNOWN, s->GetClipFieldType(FORGED_ID, &a));
  CASE(OK, s->GetClipFieldType(clip, &a));

  /* A clip that shows a sequence has no media to read. */
  const int32_t nested = w->nestedClipID;
  /* This id is a real clip, so UNKNOWN here means that the clip has no media, not that the id is
     forged. A sample of the calls stands for the suite. */
  CASE(UNKNOWN, s->GetClipAsyncSupport(nested, &a, &b));
  CASE(UNKNOWN, s->GetStandardPixelFormatCount(nested, &a));
  CASE(UNKNOWN, s->GetPreferredFrameSize(nested, w->bgra, 0, &a, &b));
  CASE(UNKNOWN, s->StartClipFrameRead(nested, &zero, &good));
  FRAME_CASE(UNKNOWN, pix, s->GetClipFrame(nested, &zero, &good, 1, true, &pix));
  CASE(UNKNOWN, s->GetClipFieldType(nested, &a));
}

/* ------------------------------------------------------- sequence render */

static void SequenceRenderTable(const CvSequenceRenderSuite* s, const SuiteHarnessWorld* w) {
  /* One entry more than the limit, filled by the `<=` loop, so that a call told of one format too
     many would still read valid memory if it looked at them all. */
  uint32_t formats[CV_SEQUENCE_RENDER_MAX_FORMATS + 1];
  for (int32_t i = 0; i <= CV_SEQUENCE_RENDER_MAX_FORMATS; ++i) formats[i] = w->bgra;
  /* Exactly at the limit, and a later row expects it to render, so the limit itself is allowed.
     The variants below are copies that share the same format array and change one thing each,
     apart from oddQuality. */
  SequenceRenderParams fifty = {formats, CV_SEQUENCE_RENDER_MAX_FORMATS, 48, 20, 1, 1, 4, 0, 0, 4, 1};
  SequenceRenderParams fiftyOne = fifty;
  fiftyOne.pixelFormatCount = CV_SEQUENCE_RENDER_MAX_FORMATS + 1;
  SequenceRenderParams negative = fifty;
  negative.pixelFormatCount = -1;
  SequenceRenderParams missing = fifty;
  missing.pixelFormats = NULL;
  SequenceRenderParams noFormats = fifty;
  noFormats.pixelFormatCount = 0;
  SequenceRenderParams zeroSize = fifty;
  zeroSize.width = 0;
  /* Changes the width as well as the quality. It is expected to render, so a quality outside the
     known range must not be refused. */
  SequenceRenderParams oddQuality = fifty;
  oddQuality.renderQuality = 77;
  oddQuality.width = 24;
  PluginFrameResult result;
  int32_t value = 0;
  /* Starts at a value other than 0 so that the check two rows into the table proves the call wrote
     0 and did not just leave the variable alone. */
  uint32_t renderer = 99;
  const int64_t frame = TICKS_PER_NTSC_FRAME;

  /* This call succeeds for a forged id and hands out renderer 0. Its code alone does not tell a
     caller that there is a renderer to use; the id has to be looked at. */
  CASE(OK, s->CreateSequenceRenderer(FORGED_ID, &renderer, frame));
  CASE(0, (int32_t)renderer);
  CASE(BAD, s->CreateSequenceRenderer(FORGED_ID, NULL, frame));
  /* Release answers OK whatever it is given, 0 and forged ids included. */
  CASE(OK, s->ReleaseSequenceRenderer(FORGED_ID, FORGED_ID));
  CASE(OK, s->ReleaseSequenceRenderer(0, 0));

  /* Unlike the clip suite, this one answers BAD both for 0 and for ids that name no timeline. A
     timeline without a sequence is refused too when no frame rate is given. */
  CASE(BAD, s->CreateTimelineRenderer(w->timelineID, NULL));
  CASE(BAD, s->CreateTimelineRenderer(0, &renderer));
  CASE(BAD, s->CreateTimelineRenderer(FORGED_ID, &renderer));
  CASE(BAD, s->CreateTimelineRenderer(w->bareTimelineID, &renderer));
  CASE(BAD, s->CreateTimelineRenderer(w->clipID, &renderer));
  CASE(BAD, s->CreateTimelineRendererWithFrameRate(w->timelineID, frame, NULL));
  CASE(BAD, s->CreateTimelineRendererWithFrameRate(FORGED_ID, frame, &renderer));
  /* A timeline without a sequence, at a rate of its own: a renderer that
     renders nothing. */
  renderer = 0;
  /* The same timeline that CreateTimelineRenderer refused is accepted once the caller supplies the
     rate. */
  CASE(OK, s->CreateTimelineRendererWithFrameRate(w->bareTimelineID, frame, &renderer));
  CASE(RAISED, s->RenderSequenceFrame(renderer, 0, &fifty, 0, &result));
  CASE(OK, s->ReleaseTimelineRenderer(renderer));
  /* Releasing twice is harmless and still OK. Segment lists and nodes differ: there a second
     release answers UNKNOWN. */
  CASE(OK, s->ReleaseTimelineRenderer(renderer));

  /* Ids that name no renderer. */
  const uint32_t forged[3] = {0, FORGED_ID, (uint32_t)w->timelineID};
  /* Nine rows for each of three ids, 27 cases in all. The ids are zero, a forged one and a real
     timeline id; with each, every call answers RAISED except the release, which answers OK. The
     params are good throughout, so the id is what is refused. */
  for (int32_t i = 0; i < 3; ++i) {
    const uint32_t id = forged[i];
    CASE(RAISED, s->RenderSequenceFrame(id, 0, &fifty, 0, &result));
    CASE(RAISED, s->QueueSequenceFrameRender(id, 0, &value, &fifty, 0, 1));
    CASE(RAISED, s->SetSequenceRenderCallback(id, NULL, NULL));
    CASE(RAISED, s->GetSequenceFrameHoldCount(id, 0, &value));
    CASE(RAISED, s->ReservedSequenceCallA(id, 0));
    CASE(RAISED, s->ReservedSequenceCallB(id, 0, &fifty));
    CASE(RAISED, s->ReservedSequenceCallC(id));
    CASE(RAISED, s->ReservedSequenceQuery(id, 0, &value));
    CASE(OK, s->ReleaseTimelineRenderer(id));
  }

  renderer = 0;
  CASE(OK, s->CreateTimelineRenderer(w->timelineID, &renderer));
  /* From here on the renderer is a live one, so these answers are about the params. Too many
     formats is BAD_FORMAT, a negative count or a missing array is BAD, and a count of zero or a
     width of zero gets as far as RAISED. */
  CASE(BAD, s->RenderSequenceFrame(renderer, 0, NULL, 0, &result));
  CASE(BAD, s->RenderSequenceFrame(renderer, 0, &fifty, 0, NULL));
  CASE(BAD_FORMAT, s->RenderSequenceFrame(renderer, 0, &fiftyOne, 0, &result));
  CASE(BAD, s->RenderSequenceFrame(renderer, 0, &negative, 0, &result));
  CASE(BAD, s->RenderSequenceFrame(renderer, 0, &missing, 0, &result));
  CASE(RAISED, s->RenderSequenceFrame(renderer, 0, &noFormats, 0, &result));
  CASE(RAISED, s->RenderSequenceFrame(renderer, 0, &zeroSize, 0, &result));
  /* `result` has no set value before this. Clearing it makes the check for a frame below depend on
     this call alone, not on what the refused rows left. */
  memset(&result, 0, sizeof result);
  CASE(OK, s->RenderSequenceFrame(renderer, 0, &fifty, 0, &result));
  CASE(1, result.pix != NULL);
  GiveBack(result.pix);
  /* Without this, a call that failed and left `result` untouched would have the first frame given
     back a second time. */
  memset(&result, 0, sizeof result);
  CASE(OK, s->RenderSequenceFrame(renderer, frame, &oddQuality, 0, &result));
  GiveBack(result.pix);
  /* Only refusals are tried for queueing on a live renderer, so no queued frame is outstanding
     when the renderer is released at the end. */
  CASE(BAD, s->QueueSequenceFrameRender(renderer, 0, &value, NULL, 0, 1));
  CASE(BAD_FORMAT, s->QueueSequenceFrameRender(renderer, 0, &value, &fiftyOne, 0, 1));
  CASE(BAD, s->QueueSequenceFrameRender(renderer, 0, &value, &missing, 0, 1));
  CASE(BAD, s->GetSequenceFrameHoldCount(renderer, 0, NULL));
  CASE(OK, s->GetSequenceFrameHoldCount(renderer, 0, &value));
  CASE(BAD, s->ReservedSequenceCallB(renderer, 0, NULL));
  CASE(BAD, s->ReservedSequenceQuery(renderer, 0, NULL));
  /* Any value but 0 would do: the row after the call expects 0, which must then have been written
     by it. */
  value = 7;
  CASE(OK, s->ReservedSequenceQuery(renderer, 0, &value));
  CASE(0, value);
  CASE(OK, s->ReservedSequenceCallA(renderer, -1));
  CASE(OK, s->ReservedSequenceCallC(renderer));
  /* Even this call checks the number of formats, with the same code as a render. */
  CASE(BAD_FORMAT, s->ReservedSequenceCallB(renderer, 0, &fiftyOne));
  CASE(OK, s->ReleaseTimelineRenderer(renderer));
  /* After the release the id is worth no more than a forged one, which the loop above showed to
     answer RAISED. */
  CASE(RAISED, s->ReservedSequenceCallC(renderer));
}

/* --------------------------------------------------------- video segment */

static int32_t StopAtOnce(void* context, const char* name, const char* value) {
  (void)name;
  (void)value;
  /* The context is the caller's counter. Returning non-zero must end the walk, so the count has to
     be exactly 1 afterwards: 0 would mean no property was reported, and 2 or more that the answer
     was ignored. */
  ++*(int32_t*)context;
  return 1;
}

/* The first segment's node of the timeline's first list; 0 when there is
   none. */
static int32_t FirstNode(const CvVideoSegmentSuite* s, int32_t timelineID, int32_t* segments) {
  /* The steps depend on one another: the timeline gives the list, the list's first entry gives the
     hash, and the hash finds the node. The list stays acquired in `*segments`, also when a later
     step fails, and the caller releases both it and the node. Failures are not recorded here;
     callers turn a result of 0 into a row. */
  int32_t node = 0;
  int64_t start, end, offset;
  cvPluginID hash;
  *segments = 0;
  if (s->AcquireSegmentsFirst(timelineID, segments) != 0) return 0;
  if (s->GetSegmentDetails(*segments, 0, &start, &end, &offset, &hash) != 0) return 0;
  if (s->AcquireNodeForSegment(*segments, &hash, &node) != 0) return 0;
  return node;
}

/* Run once for each version of the suite. The wrong codes follow a pattern: 0 or a missing pointer
   is BAD, and a handle or id that names nothing of the right kind is UNKNOWN. */
static void VideoSegmentTable(const CvVideoSegmentSuite* s, const SuiteHarnessWorld* w) {
  int32_t segments = 0, count = 0, handle = 0, flags = 0, mode = 0, stops = 0;
  int64_t t = 0, start = 0, end = 0, offset = 0, ticks = 0;
  int32_t rect[4];
  int32_t num = 0, den = 0;
  cvPluginID hash;
  char type[CV_NODE_TYPE_NAME_BYTES];
  char* text = NULL;
  CvKeyframeValue value;
  /* Ids of the kit with no terminator inside the record, and text that is
     no id at all. */
  cvPluginID unterminated;
  /* Every byte of the text is filled, so a lookup that searched for a terminator would read past
     the record. It has to stop at the record's size. */
  memset(unterminated.text, 'F', sizeof unterminated.text);
  cvPluginID garbage;
  memset(&garbage, 0, sizeof garbage);
  strcpy(garbage.text, "not a hash");

  /* The three acquire calls share the same rows through a function pointer. A miss shows only
     `acquire(...)`, so it does not tell which of the three it was. */
  for (int32_t which = 0; which < 3; ++which) {
    int32_t (*acquire)(int32_t, int32_t*) = which == 0   ? s->AcquireSegmentsFirst
                                            : which == 1 ? s->AcquireSegmentsSecond
                                                         : s->AcquireSegmentsThird;
    CASE(BAD, acquire(0, &segments));
    CASE(BAD, acquire(w->timelineID, NULL));
    CASE(UNKNOWN, acquire(FORGED_ID, &segments));
    CASE(UNKNOWN, acquire(w->bareTimelineID, &segments));
    CASE(UNKNOWN, acquire(w->clipID, &segments));
    /* Cleared so that the release below can only succeed with a handle from this very acquire. */
    segments = 0;
    CASE(OK, acquire(w->timelineID, &segments));
    CASE(OK, s->ReleaseSegments(segments));
    /* The handle is dead after its first release, so a second one has to be noticed. */
    CASE(UNKNOWN, s->ReleaseSegments(segments));
  }
  CASE(BAD, s->ReleaseSegments(0));
  CASE(UNKNOWN, s->ReleaseSegments(FORGED_HANDLE));
  CASE(BAD, s->ReleaseNode(0));
  CASE(UNKNOWN, s->ReleaseNode(-5));

  /* Both handles serve all the rows below and are released at the end of the table. The list must
     outlive the rows that look it up, so the order at the end matters. */
  const int32_t node = FirstNode(s, w->timelineID, &segments);
  /* Most later rows need a node. With 0 they would get the answer for a zero handle instead, so
     this row is the one to look at first when many fail together. */
  CASE(1, node != 0);
  CASE(BAD, s->GetSegmentsHash(segments, NULL));
  CASE(BAD, s->GetSegmentsHash(0, &hash));
  CASE(UNKNOWN, s->GetSegmentsHash(FORGED_HANDLE, &hash));
  CASE(OK, s->GetSegmentsHash(segments, &hash));
  /* A node handle is no segment list. */
  CASE(UNKNOWN, s->GetSegmentsHash(node, &hash));
  CASE(BAD, s->GetSegmentCount(segments, NULL));
  CASE(UNKNOWN, s->GetSegmentCount(FORGED_HANDLE, &count));
  CASE(OK, s->GetSegmentCount(segments, &count));
  /* An index out of range is UNKNOWN here, at either end, where the clip suite calls it BAD. The
     count is the first index past the end. */
  CASE(UNKNOWN, s->GetSegmentDetails(segments, count, &start, &end, &offset, &hash));
  CASE(UNKNOWN, s->GetSegmentDetails(segments, -1, &start, &end, &offset, &hash));
  CASE(UNKNOWN, s->GetSegmentDetails(segments, 0x7FFFFFFF, &start, &end, &offset, &hash));
  /* One result pointer after another is left out; all four are required. */
  CASE(BAD, s->GetSegmentDetails(segments, 0, NULL, &end, &offset, &hash));
  CASE(BAD, s->GetSegmentDetails(segments, 0, &start, NULL, &offset, &hash));
  CASE(BAD, s->GetSegmentDetails(segments, 0, &start, &end, NULL, &hash));
  CASE(BAD, s->GetSegmentDetails(segments, 0, &start, &end, &offset, NULL));
  CASE(UNKNOWN, s->GetSegmentDetails(FORGED_HANDLE, 0, &start, &end, &offset, &hash));
  CASE(BAD, s->AcquireNodeForSegment(segments, NULL, &handle));
  CASE(BAD, s->AcquireNodeForSegment(segments, &hash, NULL));
  CASE(UNKNOWN, s->AcquireNodeForSegment(segments, &unterminated, &handle));
  CASE(UNKNOWN, s->AcquireNodeForSegment(segments, &garbage, &handle));
  CASE(UNKNOWN, s->AcquireNodeForSegment(FORGED_HANDLE, &hash, &handle));

  CASE(BAD, s->GetNodeInfo(node, NULL, &hash, &flags));
  CASE(BAD, s->GetNodeInfo(node, type, NULL, &flags));
  CASE(BAD, s->GetNodeInfo(node, type, &hash, NULL));
  CASE(BAD, s->GetNodeInfo(0, type, &hash, &flags));
  CASE(UNKNOWN, s->GetNodeInfo(FORGED_HANDLE, type, &hash, &flags));
  /* The reverse of the check made earlier with a node in place of a list: handles of one kind must
     not be accepted as the other. */
  CASE(UNKNOWN, s->GetNodeInfo(segments, type, &hash, &flags));
  CASE(OK, s->GetNodeInfo(node, type, &hash, &flags));

  CASE(BAD, s->GetNodeInputCount(node, NULL));
  CASE(UNKNOWN, s->GetNodeInputCount(FORGED_HANDLE, &count));
  CASE(OK, s->GetNodeInputCount(node, &count));
  /* Uses the input count just read, so it must stay directly after that row: `count` is reused for
     operators and parameters below. */
  CASE(UNKNOWN, s->AcquireInputNode(node, count, &offset, &handle));
  CASE(UNKNOWN, s->AcquireInputNode(node, -1, &offset, &handle));
  CASE(BAD, s->AcquireInputNode(node, 0, &offset, NULL));
  CASE(BAD, s->AcquireInputNode(0, 0, &offset, &handle));
  CASE(UNKNOWN, s->AcquireInputNode(FORGED_HANDLE, 0, &offset, &handle));
  handle = 0;
  /* Needs a node with at least one input. The input comes with a handle of its own, which is
     released separately from the parent. */
  CASE(OK, s->AcquireInputNode(node, 0, &offset, &handle));
  CASE(OK, s->ReleaseNode(handle));
  CASE(BAD, s->GetNodeOperatorCount(node, NULL));
  CASE(OK, s->GetNodeOperatorCount(node, &count));
  /* Works for any number of operators, none included, because it asks for the index equal to the
     count. No row expects an operator to be there. */
  CASE(UNKNOWN, s->AcquireOperatorNode(node, count, &handle));
  CASE(UNKNOWN, s->AcquireOperatorNode(node, -1, &handle));
  CASE(BAD, s->AcquireOperatorNode(node, 0, NULL));
  CASE(UNKNOWN, s->AcquireOperatorNode(FORGED_HANDLE, 0, &handle));

  CASE(BAD, s->IterateNodeProperties(node, NULL, &stops));
  CASE(BAD, s->IterateNodeProperties(0, StopAtOnce, &stops));
  CASE(UNKNOWN, s->IterateNodeProperties(FORGED_HANDLE, StopAtOnce, &stops));
  /* `stops` is still 0 here, as long as the refused rows above did not call the function. */
  CASE(OK, s->IterateNodeProperties(node, StopAtOnce, &stops));
  CASE(1, stops);
  CASE(BAD, s->GetNodeProperty(node, NULL, &text));
  CASE(BAD, s->GetNodeProperty(node, "ClipNode::TrackID", NULL));
  CASE(BAD, s->GetNodeProperty(0, "ClipNode::TrackID", &text));
  CASE(UNKNOWN, s->GetNodeProperty(node, "No::SuchProperty", &text));
  CASE(UNKNOWN, s->GetNodeProperty(node, "", &text));
  CASE(UNKNOWN, s->GetNodeProperty(FORGED_HANDLE, "ClipNode::TrackID", &text));

  CASE(BAD, s->GetParamCount(node, NULL));
  CASE(BAD, s->GetParamCount(0, &count));
  CASE(UNKNOWN, s->GetParamCount(FORGED_HANDLE, &count));
  CASE(OK, s->GetParamCount(node, &count));
  /* The two ends of the parameter range have different codes: a negative index is BAD, an index at
     or past the count is UNKNOWN. */
  CASE(BAD, s->GetParamValue(node, -1, 0, &value));
  CASE(BAD, s->GetParamValue(node, 0, 0, NULL));
  CASE(BAD, s->GetParamValue(0, 0, 0, &value));
  CASE(UNKNOWN, s->GetParamValue(node, count, 0, &value));
  CASE(UNKNOWN, s->GetParamValue(node, 0x7FFFFFFF, 0, &value));
  CASE(UNKNOWN, s->GetParamValue(FORGED_HANDLE, 0, 0, &value));
  /* A time well before the start is accepted for a parameter, and the node must have at least one
     parameter for index 0 to work. */
  CASE(OK, s->GetParamValue(node, 0, -1000, &value));
  CASE(BAD, s->FindParamKeyframe(node, -1, 0, &t, &mode));
  CASE(BAD, s->FindParamKeyframe(node, 0, 0, NULL, &mode));
  CASE(BAD, s->FindParamKeyframe(node, 0, 0, &t, NULL));
  CASE(UNKNOWN, s->FindParamKeyframe(node, count, 0, &t, &mode));
  CASE(UNKNOWN, s->FindParamKeyframe(FORGED_HANDLE, 0, 0, &t, &mode));

  CASE(BAD, s->TransformNodeTime(node, 0, NULL));
  CASE(BAD, s->TransformNodeTime(0, 0, &t));
  CASE(UNKNOWN, s->TransformNodeTime(FORGED_HANDLE, 0, &t));
  CASE(UNKNOWN, s->TransformNodeTime(segments, 0, &t));
  /* Node times may be negative too, in contrast to the clip reads, which refuse -1. */
  CASE(OK, s->TransformNodeTime(node, -1, &t));

  /* All five results are required, and the rows leave them out one by one. The timeline without a
     sequence is UNKNOWN, since it has no video properties to give. */
  CASE(BAD, s->GetSequenceVideoProperties(0, &rect, &num, &den, &ticks, &flags));
  CASE(BAD, s->GetSequenceVideoProperties(w->timelineID, NULL, &num, &den, &ticks, &flags));
  CASE(BAD, s->GetSequenceVideoProperties(w->timelineID, &rect, NULL, &den, &ticks, &flags));
  CASE(BAD, s->GetSequenceVideoProperties(w->timelineID, &rect, &num, NULL, &ticks, &flags));
  CASE(BAD, s->GetSequenceVideoProperties(w->timelineID, &rect, &num, &den, NULL, &flags));
  CASE(BAD, s->GetSequenceVideoProperties(w->timelineID, &rect, &num, &den, &ticks, NULL));
  CASE(UNKNOWN, s->GetSequenceVideoProperties(FORGED_ID, &rect, &num, &den, &ticks, &flags));
  CASE(UNKNOWN, s->GetSequenceVideoProperties(w->bareTimelineID, &rect, &num, &den, &ticks, &flags));
  CASE(OK, s->GetSequenceVideoProperties(w->timelineID, &rect, &num, &den, &ticks, &flags));

  /* The node goes first, and the next row shows that its handle is dead while the list is still
     held. */
  CASE(OK, s->ReleaseNode(node));
  CASE(UNKNOWN, s->GetNodeInputCount(node, &count));
  CASE(OK, s->ReleaseSegments(segments));
}

/* -------------------------------------------------- video segment render */

static void NeverHeard(struct CPix** frame, int64_t context, int32_t status) {
  (void)context;
  (void)status;
  /* Each queued request in the table is expected to be refused, so this should not be called.
     Should a host call it after all, the frame is returned and not lost. */
  GiveBack(frame);
}

/* The segment suite is needed only to obtain a node and to release it and its list. The rows check
   codes and never wait for a render, because none of the queue calls is meant to be accepted. */
static void VideoSegmentRenderTable(const CvVideoSegmentRenderSuite* s,
                                    const CvVideoSegmentSuite* segmentSuite, const SuiteHarnessWorld* w) {
  /* One more than the limit, for the same reason as in the sequence table: a count over the limit
     still points at real entries. */
  uint32_t formats[CV_SEGMENT_RENDER_MAX_FORMATS + 1];
  for (int32_t i = 0; i <= CV_SEGMENT_RENDER_MAX_FORMATS; ++i) formats[i] = w->bgra;
  const SegmentRenderParams full = {formats, CV_SEGMENT_RENDER_MAX_FORMATS, 48, 20, 1, 1, 4, 0, 0, 4};
  SegmentRenderParams tooMany = full;
  tooMany.pixelFormatCount = CV_SEGMENT_RENDER_MAX_FORMATS + 1;
  SegmentRenderParams noFormats = full;
  noFormats.pixelFormatCount = 0;
  SegmentRenderParams noWidth = full;
  noWidth.width = 0;
  SegmentRenderParams missing = full;
  missing.pixelFormats = NULL;
  SegmentRenderParams negative = full;
  negative.pixelFormatCount = -3;
  const ClipRenderParams clipParams = {w->bgra, 64, 32, 1, 1, 0, 4};
  ClipRenderParams delivered;
  cvPluginID hash;
  int32_t request = 0;
  /* A handle is a pointer to a pointer, so it can be wrong at two levels. `empty` is a handle that
     is not NULL but has NULL behind it. */
  struct CPix* nothing = NULL;
  struct CPix** empty = &nothing;
  /* A pixel buffer handle the host never made. */
  uint64_t fake[8] = {0};
  /* Points at zeroed memory of the test's own, so the host can look at it without faulting but
     must recognise that it is not one of its frames. */
  struct CPix* fakePointer = (struct CPix*)(void*)fake;
  struct CPix** forgedPix = &fakePointer;
  const int32_t tl = w->timelineID;

  int32_t segments = 0;
  const int32_t node = FirstNode(segmentSuite, tl, &segments);
  CASE(1, node != 0);

  /* 1 and 2: a node. */
  CASE(BAD, s->QueueNodeRender(tl, 0, 0, 0, 30000, 1001, 48, 20, 1, 1, &full, NeverHeard, 0, &request));
  CASE(BAD, s->QueueNodeRender(tl, node, 0, 0, 30000, 1001, 48, 20, 1, 1, NULL, NeverHeard, 0, &request));
  CASE(BAD, s->QueueNodeRender(tl, node, 0, 0, 30000, 1001, 48, 20, 1, 1, &full, NULL, 0, &request));
  CASE(BAD, s->QueueNodeRender(tl, node, 0, 0, 30000, 1001, 48, 20, 1, 1, &full, NeverHeard, 0, NULL));
  CASE(BAD, s->QueueNodeRender(tl, FORGED_HANDLE, 0, 0, 30000, 1001, 48, 20, 1, 1, &full, NeverHeard, 0,
                               &request));
  CASE(BAD,
       s->QueueNodeRender(tl, segments, 0, 0, 30000, 1001, 48, 20, 1, 1, &full, NeverHeard, 0, &request));
  /* A size to take from the sequence without a timeline to take it from. */
  CASE(BAD, s->QueueNodeRender(0, node, 0, 0, 30000, 1001, 0, 20, 1, 1, &full, NeverHeard, 0, &request));
  /* The height is missing this time, and the timeline is forged instead of zero. Either dimension
     alone is enough to need the sequence. */
  CASE(BAD,
       s->QueueNodeRender(FORGED_ID, node, 0, 0, 30000, 1001, 48, 0, 1, 1, &full, NeverHeard, 0, &request));
  CASE(BAD_FORMAT,
       s->QueueNodeRender(tl, node, 0, 0, 30000, 1001, 48, 20, 1, 1, &tooMany, NeverHeard, 0, &request));
  /* No formats to render in: the request cannot be built. */
  CASE(RAISED,
       s->QueueNodeRender(tl, node, 0, 0, 30000, 1001, 48, 20, 1, 1, &missing, NeverHeard, 0, &request));
  /* A negative count and a missing array are RAISED here, while the sequence suite answers BAD for
     both. */
  CASE(RAISED,
       s->QueueNodeRender(tl, node, 0, 0, 30000, 1001, 48, 20, 1, 1, &negative, NeverHeard, 0, &request));
  CASE(RAISED,
       s->QueueNodeRender(tl, node, 0, 0, 30000, 1001, 48, 20, 1, 1, &noFormats, NeverHeard, 0, &request));
  CASE(RAISED,
       s->QueueNodeRender(tl, node, 0, 0, 30000, 1001, 48, 20, 1, 1, &noWidth, NeverHeard, 0, &request));
  /* The hash calls check their arguments as the queue calls do, but finish at once, so success can
     be tried here without a frame or a callback. */
  CASE(BAD, s->GetNodeFrameHash(tl, node, 0, 0, 30000, 1001, 48, 20, 1, 1, &full, NULL));
  CASE(BAD, s->GetNodeFrameHash(tl, node, 0, 0, 30000, 1001, 48, 20, 1, 1, NULL, &hash));
  CASE(BAD, s->GetNodeFrameHash(tl, 0, 0, 0, 30000, 1001, 48, 20, 1, 1, &full, &hash));
  CASE(BAD_FORMAT, s->GetNodeFrameHash(tl, node, 0, 0, 30000, 1001, 48, 20, 1, 1, &tooMany, &hash));
  CASE(OK, s->GetNodeFrameHash(tl, node, 0, 0, 30000, 1001, 48, 20, 1, 1, &full, &hash));
  /* A frame rate of 0 over 0 is accepted, and so are -7 over -7 and sizes of 0 in the next row.
     That works there because a real timeline is given, from which the size can be taken. Only the
     code is checked, not the hash. */
  CASE(OK, s->GetNodeFrameHash(tl, node, 0, 0, 0, 0, 48, 20, 1, 1, &full, &hash));
  CASE(OK, s->GetNodeFrameHash(tl, node, 0, 0, -7, -7, 0, 0, 0, 0, &full, &hash));

  /* 3 and 4: operators of a clip node over the plug-in's frame. */
  CASE(BAD, s->QueueOperatorsRender(tl, node, -1, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, w->livePix, &full,
                                    NeverHeard, 0, &request));
  /* The operators are given by a first index and a count, the two numbers after the node. The row
     above starts at -1; this one has no node. */
  CASE(BAD, s->QueueOperatorsRender(tl, 0, 0, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, w->livePix, &full,
                                    NeverHeard, 0, &request));
  CASE(BAD, s->QueueOperatorsRender(tl, node, 0, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, w->livePix, NULL,
                                    NeverHeard, 0, &request));
  CASE(BAD, s->QueueOperatorsRender(tl, node, 0, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, w->livePix, &full, NULL,
                                    0, &request));
  CASE(BAD, s->QueueOperatorsRender(tl, node, 0, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, w->livePix, &full,
                                    NeverHeard, 0, NULL));
  CASE(BAD_FORMAT, s->QueueOperatorsRender(tl, node, 0, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, w->livePix,
                                           &tooMany, NeverHeard, 0, &request));
  /* Without a frame behind the handle only the first operator may lead. */
  CASE(BAD, s->QueueOperatorsRender(tl, node, 1, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, forgedPix, &full,
                                    NeverHeard, 0, &request));
  /* A frame that was once real but has been disposed counts as no frame, like the forged one above
     and the empty and NULL handles below. */
  CASE(BAD, s->QueueOperatorsRender(tl, node, 1, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, w->disposedPix, &full,
                                    NeverHeard, 0, &request));
  CASE(BAD, s->QueueOperatorsRender(tl, node, 1, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, empty, &full, NeverHeard,
                                    0, &request));
  CASE(BAD, s->QueueOperatorsRender(tl, node, 1, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, NULL, &full, NeverHeard,
                                    0, &request));
  /* More operators than the clip has: no producer. */
  CASE(UNAVAILABLE, s->QueueOperatorsRender(tl, node, 0, 50, 0, 0, 30000, 1001, 48, 20, 1, 1, w->livePix,
                                            &full, NeverHeard, 0, &request));
  /* The first index and the count must not be added in 32 bits: 2147483647 + 2147483647 wraps to
     -2, which would look like a range that ends inside the clip's operators. The answer has to be
     the same as for 50 operators. */
  CASE(UNAVAILABLE, s->QueueOperatorsRender(tl, node, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 30000, 1001, 48, 20, 1, 1,
                                            w->livePix, &full, NeverHeard, 0, &request));
  CASE(BAD,
       s->GetOperatorsFrameHash(tl, node, -1, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, w->livePix, &full, &hash));
  CASE(BAD,
       s->GetOperatorsFrameHash(tl, node, 0, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, w->livePix, NULL, &hash));
  CASE(BAD, s->GetOperatorsFrameHash(tl, FORGED_HANDLE, 0, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, w->livePix,
                                     &full, &hash));
  /* The rule about a missing frame also holds for the hash, here with a first operator of 2. */
  CASE(BAD,
       s->GetOperatorsFrameHash(tl, node, 2, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, forgedPix, &full, &hash));
  CASE(BAD_FORMAT, s->GetOperatorsFrameHash(tl, node, 0, 1, 0, 0, 30000, 1001, 48, 20, 1, 1, w->livePix,
                                            &tooMany, &hash));

  /* 5 and 6: a transition between two of the plug-in's frames. */
  CASE(BAD, s->QueueTransitionRender(0, node, 0, 0, 30000, 1001, w->livePix, w->livePix, &full, NeverHeard, 0,
                                     &request));
  /* The node used in this group is the clip node or no node at all, never a transition, so BAD is
     the answer throughout and no request gets as far as rendering. */
  CASE(BAD, s->QueueTransitionRender(tl, 0, 0, 0, 30000, 1001, w->livePix, w->livePix, &full, NeverHeard, 0,
                                     &request));
  CASE(BAD, s->QueueTransitionRender(tl, node, 0, 0, 30000, 1001, w->livePix, w->livePix, NULL, NeverHeard, 0,
                                     &request));
  CASE(BAD, s->QueueTransitionRender(tl, node, 0, 0, 30000, 1001, w->livePix, w->livePix, &full, NULL, 0,
                                     &request));
  CASE(BAD, s->QueueTransitionRender(tl, node, 0, 0, 30000, 1001, w->livePix, w->livePix, &full, NeverHeard,
                                     0, NULL));
  CASE(BAD, s->QueueTransitionRender(FORGED_ID, node, 0, 0, 30000, 1001, w->livePix, w->livePix, &full,
                                     NeverHeard, 0, &request));
  /* The clip node is no transition. */
  CASE(BAD, s->QueueTransitionRender(tl, node, 0, 0, 30000, 1001, forgedPix, w->disposedPix, &full,
                                     NeverHeard, 0, &request));
  CASE(BAD, s->QueueTransitionRender(tl, FORGED_HANDLE, 0, 0, 30000, 1001, w->livePix, w->livePix, &full,
                                     NeverHeard, 0, &request));
  /* The node is looked at before the formats. */
  CASE(BAD, s->QueueTransitionRender(tl, node, 0, 0, 30000, 1001, w->livePix, w->livePix, &tooMany,
                                     NeverHeard, 0, &request));
  CASE(BAD, s->GetTransitionFrameHash(0, node, 0, 0, 30000, 1001, w->livePix, w->livePix, &full, &hash));
  CASE(BAD, s->GetTransitionFrameHash(tl, 0, 0, 0, 30000, 1001, w->livePix, w->livePix, &full, &hash));
  CASE(BAD, s->GetTransitionFrameHash(tl, node, 0, 0, 30000, 1001, w->livePix, w->livePix, NULL, &hash));
  /* Neither handle has a frame behind it, and the answer is no different. */
  CASE(BAD, s->GetTransitionFrameHash(tl, node, 0, 0, 30000, 1001, forgedPix, empty, &full, &hash));

  /* 7 to 9: clips. */
  CASE(BAD, s->ConformClipRenderParams(0, 0, &clipParams, &delivered));
  CASE(BAD, s->ConformClipRenderParams(w->clipID, 0, NULL, &delivered));
  CASE(BAD, s->ConformClipRenderParams(w->clipID, 0, &clipParams, NULL));
  CASE(UNKNOWN, s->ConformClipRenderParams(FORGED_ID, 0, &clipParams, &delivered));
  CASE(UNKNOWN, s->ConformClipRenderParams(w->timelineID, 0, &clipParams, &delivered));
  /* A second argument of -1 is accepted when conforming. */
  CASE(OK, s->ConformClipRenderParams(w->clipID, -1, &clipParams, &delivered));
  CASE(BAD, s->QueueClipFrameRender(0, &clipParams, 0, NeverHeard, 0, &request));
  CASE(BAD, s->QueueClipFrameRender(w->clipID, NULL, 0, NeverHeard, 0, &request));
  CASE(BAD, s->QueueClipFrameRender(w->clipID, &clipParams, 0, NeverHeard, 0, NULL));
  CASE(UNKNOWN, s->QueueClipFrameRender(FORGED_ID, &clipParams, 0, NeverHeard, 0, &request));
  CASE(BAD, s->GetClipFrameHash(0, &clipParams, 0, &hash));
  CASE(BAD, s->GetClipFrameHash(w->clipID, NULL, 0, &hash));
  CASE(BAD, s->GetClipFrameHash(w->clipID, &clipParams, 0, NULL));
  CASE(UNKNOWN, s->GetClipFrameHash(FORGED_ID, &clipParams, 0, &hash));
  /* As in the clip suite, a clip that shows a sequence is UNKNOWN to all three calls that need
     media. */
  CASE(UNKNOWN, s->ConformClipRenderParams(w->nestedClipID, 0, &clipParams, &delivered));
  CASE(UNKNOWN, s->QueueClipFrameRender(w->nestedClipID, &clipParams, 0, NeverHeard, 0, &request));
  CASE(UNKNOWN, s->GetClipFrameHash(w->nestedClipID, &clipParams, 0, &hash));

  /* 10 */
  CASE(BAD, s->CancelQueuedRender(0));
  /* An id that names no waiting request is not an error, even a negative one. Only 0 is refused. */
  CASE(OK, s->CancelQueuedRender(FORGED_ID));
  CASE(OK, s->CancelQueuedRender(-1));

  /* Plain calls, not rows: they tidy up, and their codes are already judged in the segment table. */
  segmentSuite->ReleaseNode(node);
  segmentSuite->ReleaseSegments(segments);
}

/* ------------------------------------------------------------ roll/crawl */

static void RollCrawlTable(const CvRollCrawlSuite* s, const SuiteHarnessWorld* w) {
  uint32_t formats[CV_SEQUENCE_RENDER_MAX_FORMATS];
  for (int32_t i = 0; i < CV_SEQUENCE_RENDER_MAX_FORMATS; ++i) formats[i] = w->bgra;
  /* Two ways for a list to be wrong. In the first the last format is good and the first is not, so
     looking at the last alone is not enough. In the second both are formats the stock image rows
     accept, but the list does not end in w->bgra. */
  const uint32_t badFirst[2] = {NOT_A_FORMAT, w->bgra};
  const uint32_t notLastBgra[2] = {w->bgra, w->vuya};
  RollCrawlInfo info;
  struct CPix** pix = NULL;
  const int32_t clip = w->clipID;

  /* An id of 0 is UNKNOWN in this suite, where the clip suite answers BAD. */
  CASE(BAD, s->GetRollCrawlInfo(clip, NULL));
  CASE(UNKNOWN, s->GetRollCrawlInfo(0, &info));
  CASE(UNKNOWN, s->GetRollCrawlInfo(FORGED_ID, &info));
  CASE(UNKNOWN, s->GetRollCrawlInfo(w->timelineID, &info));
  /* The clip's source has no roll or crawl to tell of. */
  CASE(FAILED, s->GetRollCrawlInfo(clip, &info));
  CASE(UNKNOWN, s->GetRollCrawlInfo(w->nestedClipID, &info));
  FRAME_CASE(UNKNOWN, pix, s->RenderRollCrawlFrame(w->nestedClipID, 0, 64, 32, formats, 1, 1, 1, &pix));

  /* A zero in either of the two numbers before the frame's place is refused, although everything
     else is in order. */
  FRAME_CASE(BAD, pix, s->RenderRollCrawlFrame(clip, 0, 64, 32, formats, 1, 0, 1, &pix));
  FRAME_CASE(BAD, pix, s->RenderRollCrawlFrame(clip, 0, 64, 32, formats, 1, 1, 0, &pix));
  CASE(BAD, s->RenderRollCrawlFrame(clip, 0, 64, 32, formats, 1, 1, 1, NULL));
  FRAME_CASE(UNKNOWN, pix, s->RenderRollCrawlFrame(0, 0, 64, 32, formats, 1, 1, 1, &pix));
  FRAME_CASE(UNKNOWN, pix, s->RenderRollCrawlFrame(FORGED_ID, 0, 64, 32, formats, 1, 1, 1, &pix));
  FRAME_CASE(BAD, pix, s->RenderRollCrawlFrame(clip, 0, 64, 32, NULL, 1, 1, 1, &pix));
  FRAME_CASE(BAD, pix, s->RenderRollCrawlFrame(clip, 0, 64, 32, formats, 0, 1, 1, &pix));
  FRAME_CASE(BAD, pix, s->RenderRollCrawlFrame(clip, 0, 64, 32, formats, -1, 1, 1, &pix));
  /* The limit for this call lies between 49 and 50: the row with 50 is refused, while 49 passes
     the check in the last row and fails only later. */
  FRAME_CASE(BAD, pix, s->RenderRollCrawlFrame(clip, 0, 64, 32, formats, 50, 1, 1, &pix));
  FRAME_CASE(BAD_FORMAT, pix, s->RenderRollCrawlFrame(clip, 0, 64, 32, badFirst, 2, 1, 1, &pix));
  FRAME_CASE(BAD_FORMAT, pix, s->RenderRollCrawlFrame(clip, 0, 64, 32, notLastBgra, 2, 1, 1, &pix));
  /* The formats are good, so what fails is making a frame of no width, and in the next row one of
     negative height. This is NO_ROOM and not BAD. */
  FRAME_CASE(NO_ROOM, pix, s->RenderRollCrawlFrame(clip, 0, 0, 32, formats, 49, 1, 1, &pix));
  FRAME_CASE(NO_ROOM, pix, s->RenderRollCrawlFrame(clip, 0, 64, -1, formats, 1, 1, 1, &pix));
  /* All arguments are good. The call fails because the source has nothing to roll or crawl, and it
     must not leave a frame behind. */
  FRAME_CASE(FAILED, pix, s->RenderRollCrawlFrame(clip, 0, 64, 32, formats, 49, 1, 1, &pix));
}

/* ------------------------------------------------- accelerated rendering */

static int32_t NoCompletion(void* context, int32_t requestID, struct CPix** frame, int32_t result) {
  (void)context;
  (void)requestID;
  (void)frame;
  (void)result;
  /* Only fills the request's callback field. The rows below hand the request to handles that are
     refused, so no completion is expected. */
  return 0;
}

/* No accelerated renderer is created in this table: the rows cover the id lookup and the handles
   that must be refused. */
static void InvocationTable(const CvAcceleratedRenderInvocationSuite* s, const SuiteHarnessWorld* w) {
  cvPluginID id;
  int32_t handle = 0;
  RendererFrameRequest request;
  /* Gives every field a known value before the ones that matter are filled in. The finished
     request is good, so a refusal below is due to the handle. */
  memset(&request, 0, sizeof request);
  request.width = 48;
  request.height = 20;
  request.pixelAspectNumerator = request.pixelAspectDenominator = 1;
  request.pixelFormat = w->bgra;
  request.renderQuality = 4;
  request.callback = NoCompletion;
  /* Id text that never ends within the record a kit id has. */
  char endless[64];
  memset(endless, 'A', sizeof endless);
  /* This one is terminated, 63 characters long. The array after it has no terminator in any of its
     40 bytes, so the reader must stop by length. */
  endless[sizeof endless - 1] = '\0';
  char unterminated[40];
  memset(unterminated, '1', sizeof unterminated);

  CASE(BAD, s->GetCurrentAcceleratedRendererID(NULL));
  CASE(OK, s->GetCurrentAcceleratedRendererID(&id));
  CASE(BAD, s->CreateAcceleratedRenderer(NULL, w->timelineID, 1, &handle));
  /* The missing pointer is noticed before the id is looked up: the same id with a place for the
     handle answers UNKNOWN in the next row. */
  CASE(BAD, s->CreateAcceleratedRenderer("0C9E5A1B-7D24-4F63-A8B0-3E6F1D2C4B59", w->timelineID, 1, NULL));
  /* No module of that id is loaded. */
  CASE(UNKNOWN,
       s->CreateAcceleratedRenderer("0C9E5A1B-7D24-4F63-A8B0-3E6F1D2C4B59", w->timelineID, 1, &handle));
  CASE(UNKNOWN, s->CreateAcceleratedRenderer("", FORGED_ID, 0, &handle));
  CASE(UNKNOWN, s->CreateAcceleratedRenderer("not an id at all", 0, 1, &handle));
  CASE(UNKNOWN, s->CreateAcceleratedRenderer(endless, w->timelineID, 1, &handle));
  CASE(UNKNOWN, s->CreateAcceleratedRenderer(unterminated, w->timelineID, 7, &handle));
  /* The variable started at 0, so this shows that none of the refused calls wrote a handle. */
  CASE(0, handle);
  CASE(BAD, s->DisposeAcceleratedRenderer(0));
  CASE(UNKNOWN, s->DisposeAcceleratedRenderer(FORGED_HANDLE));
  CASE(UNKNOWN, s->DisposeAcceleratedRenderer(-1));
  CASE(BAD, s->RenderFrameAccelerated(0, &request));
  /* The request is checked before the handle. Otherwise the forged handle would have made this
     UNKNOWN, as it does in the next row. The zero request id further down is caught in the same
     way. */
  CASE(BAD, s->RenderFrameAccelerated(FORGED_HANDLE, NULL));
  CASE(UNKNOWN, s->RenderFrameAccelerated(FORGED_HANDLE, &request));
  CASE(BAD, s->CancelRenderFrameAccelerated(0, 5));
  CASE(BAD, s->CancelRenderFrameAccelerated(FORGED_HANDLE, 0));
  CASE(UNKNOWN, s->CancelRenderFrameAccelerated(FORGED_HANDLE, 5));
}

/* ------------------------------------------------------- timeline hooks */

static void TimelineHookTable(const CvTimelineFuncs* t, const SuiteHarnessWorld* w) {
  /* The good rectangle has the same 48 by 20 size as the renders in the other tables. The empty
     one must be refused, and not give a frame without pixels. */
  const int32_t rect[4] = {0, 0, 48, 20};
  const int32_t emptyRect[4] = {0, 0, 0, 0};
  const uint32_t formats[2] = {w->vuya, w->bgra};
  const uint32_t notAFormat = NOT_A_FORMAT;
  int32_t bounds[4];
  uint32_t num = 0, den = 0;
  struct CPix** pix = NULL;
  struct CPix* nothing = NULL;
  uint64_t fake[8] = {0};
  struct CPix* fakePointer = (struct CPix*)(void*)fake;

  /* The rows below call these four entries directly, so their presence is a row of its own,
     expected to be 1. */
  CASE(1, t->getClipVideoBounds != NULL && t->renderClipVideo != NULL &&
              t->renderClipVideoIntoFrame != NULL && t->renderSequenceVideo != NULL);
  CASE(BAD, t->getClipVideoBounds(w->clipID, NULL, &num, &den));
  CASE(BAD, t->getClipVideoBounds(w->clipID, bounds, NULL, &den));
  CASE(BAD, t->getClipVideoBounds(w->clipID, bounds, &num, NULL));
  /* Zero is UNKNOWN in the timeline entries, like any other id that names no clip. */
  CASE(UNKNOWN, t->getClipVideoBounds(0, bounds, &num, &den));
  CASE(UNKNOWN, t->getClipVideoBounds(FORGED_ID, bounds, &num, &den));
  CASE(UNKNOWN, t->getClipVideoBounds(w->timelineID, bounds, &num, &den));
  /* A clip of media has no stream facts for the timeline to read. */
  CASE(UNKNOWN, t->getClipVideoBounds(w->clipID, bounds, &num, &den));
  /* The first table's rules turned round: here the clip that shows a sequence is the good one, and
     the clip of media is UNKNOWN. */
  CASE(OK, t->getClipVideoBounds(w->nestedClipID, bounds, &num, &den));

  FRAME_CASE(BAD, pix, t->renderClipVideo(0, &pix, NULL, formats, 2, 1, 1, w->nestedClipID));
  CASE(BAD, t->renderClipVideo(0, NULL, rect, formats, 2, 1, 1, w->nestedClipID));
  FRAME_CASE(BAD, pix, t->renderClipVideo(0, &pix, rect, formats, 2, 0, 1, w->nestedClipID));
  FRAME_CASE(BAD, pix, t->renderClipVideo(0, &pix, rect, formats, 2, 1, 0, w->nestedClipID));
  /* Trouble with the formats is RAISED here, whether there are none, the array is missing, one is
     unknown or the count is negative. A missing rectangle or a zero in the pair after the count is
     BAD. */
  FRAME_CASE(RAISED, pix, t->renderClipVideo(0, &pix, rect, formats, 0, 1, 1, w->nestedClipID));
  FRAME_CASE(RAISED, pix, t->renderClipVideo(0, &pix, rect, NULL, 2, 1, 1, w->nestedClipID));
  FRAME_CASE(RAISED, pix, t->renderClipVideo(0, &pix, rect, &notAFormat, 1, 1, 1, w->nestedClipID));
  FRAME_CASE(RAISED, pix, t->renderClipVideo(0, &pix, rect, formats, -2, 1, 1, w->nestedClipID));
  FRAME_CASE(UNKNOWN, pix, t->renderClipVideo(0, &pix, rect, formats, 2, 1, 1, FORGED_ID));
  FRAME_CASE(UNKNOWN, pix, t->renderClipVideo(0, &pix, rect, formats, 2, 1, 1, 0));
  FRAME_CASE(UNKNOWN, pix, t->renderClipVideo(0, &pix, rect, formats, 2, 1, 1, w->clipID));
  FRAME_CASE(RAISED, pix, t->renderClipVideo(0, &pix, emptyRect, formats, 2, 1, 1, w->nestedClipID));
  /* The first argument may be positive or negative: 7 here and -7 in the next row both give a
     frame. */
  FRAME_CASE(OK, pix, t->renderClipVideo(7, &pix, rect, formats, 2, 1, 1, w->nestedClipID));
  FRAME_CASE(OK, pix, t->renderClipVideo(-7, &pix, rect, formats, 2, 10, 11, w->nestedClipID));

  /* This entry draws into a frame the caller already has. The live frame belongs to the world, so
     it is not given back after the rows that succeed. */
  CASE(BAD, t->renderClipVideoIntoFrame(0, w->livePix, NULL, 0, w->nestedClipID));
  CASE(UNKNOWN, t->renderClipVideoIntoFrame(0, w->livePix, rect, 0, FORGED_ID));
  CASE(UNKNOWN, t->renderClipVideoIntoFrame(0, w->livePix, rect, 0, w->clipID));
  /* Four handles without a usable frame, disposed, forged, empty and NULL, have the same answer.
     The clip is good in each. */
  CASE(RAISED, t->renderClipVideoIntoFrame(0, w->disposedPix, rect, 0, w->nestedClipID));
  CASE(RAISED, t->renderClipVideoIntoFrame(0, &fakePointer, rect, 1, w->nestedClipID));
  CASE(RAISED, t->renderClipVideoIntoFrame(0, &nothing, rect, 0, w->nestedClipID));
  CASE(RAISED, t->renderClipVideoIntoFrame(0, NULL, rect, 0, w->nestedClipID));
  CASE(OK, t->renderClipVideoIntoFrame(0, w->livePix, rect, 0, w->nestedClipID));
  CASE(OK, t->renderClipVideoIntoFrame(3, w->livePix, rect, 1, w->nestedClipID));

  /* Timeline 0 fails, but the last row shows that a forged id does not: it falls back to the
     active sequence. So 0 must not be treated as just another unknown id. */
  FRAME_CASE(RAISED, pix, t->renderSequenceVideo(0, 0, &pix, rect, formats, 2, 1, 1, false));
  FRAME_CASE(RAISED, pix, t->renderSequenceVideo(w->timelineID, 0, &pix, rect, formats, 0, 1, 1, false));
  CASE(BAD, t->renderSequenceVideo(w->timelineID, 0, NULL, rect, formats, 2, 1, 1, false));
  FRAME_CASE(BAD, pix, t->renderSequenceVideo(w->timelineID, 0, &pix, NULL, formats, 2, 1, 1, false));
  FRAME_CASE(BAD, pix, t->renderSequenceVideo(w->timelineID, 0, &pix, rect, formats, 2, 0, 1, false));
  FRAME_CASE(BAD, pix, t->renderSequenceVideo(w->timelineID, 0, &pix, rect, formats, 2, 1, 0, false));
  FRAME_CASE(RAISED, pix, t->renderSequenceVideo(w->timelineID, 0, &pix, rect, &notAFormat, 1, 1, 1, false));
  FRAME_CASE(RAISED, pix, t->renderSequenceVideo(w->timelineID, 0, &pix, rect, NULL, 2, 1, 1, false));
  FRAME_CASE(OK, pix, t->renderSequenceVideo(w->timelineID, 3003, &pix, rect, formats, 2, 1, 1, false));
  /* The same call with the last flag set; both settings have to give a frame. */
  FRAME_CASE(OK, pix, t->renderSequenceVideo(w->timelineID, 3003, &pix, rect, formats, 2, 1, 1, true));
  /* Calling context 4: a fresh frame, nothing rendered. */
  FRAME_CASE(OK, pix, t->renderSequenceVideo(w->noSequenceID, 0, &pix, rect, formats, 2, 1, 1, false));
  /* Although nothing is rendered in this case, a frame still has to be made, and an empty
     rectangle cannot give one. */
  FRAME_CASE(RAISED, pix,
             t->renderSequenceVideo(w->noSequenceID, 0, &pix, emptyRect, formats, 2, 1, 1, false));
  /* An id that names no timeline: the active sequence. */
  FRAME_CASE(OK, pix, t->renderSequenceVideo(FORGED_ID, 99, &pix, rect, formats, 2, 1, 1, false));
}

/* ------------------------------------------------------------------ run */

static const void* Acquire(const CvBasicSuite* basic, const char* name, int32_t version) {
  /* Returns NULL both when the host refuses and when it agrees but leaves the table empty, so
     callers have one thing to test. Only real tables are counted, and gRun must already be set. */
  const void* table = NULL;
  if (basic->AcquireSuite(name, version, &table) != 0) return NULL;
  if (table != NULL) ++gRun->tablesAcquired;
  return table;
}

/* Returns -1 when the tables could not be run, otherwise the number of misses, so 0 means every
   row matched. After -1 the record may still hold the few cases judged before the stop. */
EXPORT int32_t SuiteHarnessRunAll(const SuiteHarnessWorld* world, SuiteHarnessRun* run) {
  /* Must come before the first row and the first Acquire, since both add to the counters. */
  memset(run, 0, sizeof *run);
  gRun = run;
  const CvPluginSuites* suites = world->suites;
  /* Each step is tested before the next one is taken through it, so a host without a registry ends
     in -1 and not in a fault. */
  if (suites == NULL || suites->utilFuncs == NULL || suites->utilFuncs->getSPBasicSuite == NULL) return -1;
  const CvBasicSuite* basic = suites->utilFuncs->getSPBasicSuite();
  if (basic == NULL) return -1;
  const void* pix = NULL;
  /* Acquired directly, not through Acquire, so the helper suite does not count among the tables
     under test. Its absence does not stop the run. */
  gPix = basic->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion, &pix) == 0 ? (const CvCPixSuite*)pix : NULL;

  const CvStockImageSuite* stock = (const CvStockImageSuite*)Acquire(basic, CV_STOCK_IMAGE_SUITE, 1);
  /* Each version is acquired separately, so the rows run against the table that really belongs to
     it, even if the host were to use one for all. */
  const CvClipRenderSuite* clip[3] = {(const CvClipRenderSuite*)Acquire(basic, CV_CLIP_RENDER_SUITE, 1),
                                      (const CvClipRenderSuite*)Acquire(basic, CV_CLIP_RENDER_SUITE, 2),
                                      (const CvClipRenderSuite*)Acquire(basic, CV_CLIP_RENDER_SUITE, 3)};
  const CvSequenceRenderSuite* sequence[2] = {
      (const CvSequenceRenderSuite*)Acquire(basic, CV_SEQUENCE_RENDER_SUITE, 2),
      (const CvSequenceRenderSuite*)Acquire(basic, CV_SEQUENCE_RENDER_SUITE, 3)};
  const CvRollCrawlSuite* rollCrawl = (const CvRollCrawlSuite*)Acquire(basic, CV_ROLL_CRAWL_SUITE, 1);
  const CvVideoSegmentSuite* segment[2] = {
      (const CvVideoSegmentSuite*)Acquire(basic, CV_VIDEO_SEGMENT_SUITE, 2),
      (const CvVideoSegmentSuite*)Acquire(basic, CV_VIDEO_SEGMENT_SUITE, 3)};
  const CvVideoSegmentRenderSuite* segmentRender =
      (const CvVideoSegmentRenderSuite*)Acquire(basic, CV_VIDEO_SEGMENT_RENDER_SUITE, 1);
  const CvAcceleratedRenderInvocationSuite* invocation =
      (const CvAcceleratedRenderInvocationSuite*)Acquire(basic, CV_ACCELERATED_RENDER_INVOCATION_SUITE, 1);
  /* Versions the suites do not have. */
  const void* none = NULL;
  /* The first version past the last one, and in the next row the one before the first. The host
     must refuse and also leave the pointer alone. */
  CASE(1, basic->AcquireSuite(CV_CLIP_RENDER_SUITE, 4, &none) != 0 && none == NULL);
  CASE(1, basic->AcquireSuite(CV_VIDEO_SEGMENT_SUITE, 1, &none) != 0 && none == NULL);
  /* All or nothing: no table runs unless every one is there. A complete set brings tablesAcquired
     to 11, that is 1 + 3 + 2 + 1 + 2 + 1 + 1, so a lower number after -1 shows that some are
     absent. */
  if (stock == NULL || clip[0] == NULL || clip[1] == NULL || clip[2] == NULL || sequence[0] == NULL ||
      sequence[1] == NULL || rollCrawl == NULL || segment[0] == NULL || segment[1] == NULL ||
      segmentRender == NULL || invocation == NULL || suites->timelineFuncs == NULL)
    return -1;

  StockImageTable(stock, world);
  /* The versions share their rows and line numbers, so a miss found in all three is recorded three
     times. */
  for (int32_t i = 0; i < 3; ++i) ClipRenderTable(clip[i], world);
  for (int32_t i = 0; i < 2; ++i) SequenceRenderTable(sequence[i], world);
  RollCrawlTable(rollCrawl, world);
  for (int32_t i = 0; i < 2; ++i) VideoSegmentTable(segment[i], world);
  /* Takes the newer of the two segment tables as its source of nodes. */
  VideoSegmentRenderTable(segmentRender, segment[1], world);
  InvocationTable(invocation, world);
  TimelineHookTable((const CvTimelineFuncs*)suites->timelineFuncs, world);
  /* May be larger than the number of misses kept in detail. */
  return run->missCount;
}
