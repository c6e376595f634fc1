/*
 * Plays a host's sequence by calling back into the host's suites. playmod_NewInstance makes an
 * Instance, and playmod_Play starts one thread that pulls sound and another that renders frames,
 * has the host draw them, or exports them to a deck. The threads count themselves out of
 * partsRunning or exportRunning, which playmod_GetPos reads, and then signal the counters on which
 * the RPlay wait functions block. EndPulling stops and joins them before a new play, a stop or the
 * freeing of the instance. Sinks, drawing, sound and quality are statics shared by the instances
 * and set without a lock, so set them before a play starts.
 */
#include "ReferencePlayer.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ImporterSDK.h"
#include "PlayerSDK.h"
#include "RenderSDK.h"
#include "hostsuites/HostSuiteTables.h"

#define PLAY_KIND 0x504C4159u /* 'PLAY' */

CV_PIPL_RESOURCE(referencePlayerPiPL, PLAY_KIND, 1, "Reference Player", "Kelvra Reference Player", "Test",
                 "xPlayEntry");

/* The host holds this as an opaque pointer and hands it back as param1. The threads borrow it, so
   what they read plainly is set before they start, and what changes while they run goes through
   atomics. */
typedef struct Instance {
  int32_t callbackID;
  int64_t ticksPerFrame; /* of the sequence played */
  PlayRect frameRect;
  int32_t aspectNum, aspectDen; /* the frames' pixel shape */
  const PlayRenderSuite3* render;
  pthread_t frameThread;
  /* Means that frameThread still has to be joined, not that it is still working. The drawing,
     rendering and export threads share this one handle, so a play has one of them at most. */
  int32_t frameThreadRunning;
  const PlayAudioSuite1* audio;
  PlayStartRecord range;
  pthread_t thread;
  int32_t threadRunning;
  int32_t stopRequested; /* read by the pulling thread */
  int32_t sampleSize;    /* of the instance's time base */
  const PlayCallbackFuncs* callbacks;
  PlayWindowRegion display; /* from playmod_SetDisplay */
  /* Zero until something is drawn, so an early playmod_Update shows the frame at tick 0. */
  int64_t shownTime;        /* the last frame drawn, in ticks */
  /* An export to tape (a play with extra1 1): its frames go out on the
     transmit output while the deck (extra2) records them. */
  int32_t exporting;
  int32_t exportRunning; /* read by GetPos */
  int64_t exportPosition;
  /* The threads of a play still running (its sound, its frames), read by
     GetPos: the host hears that the play runs until they have ended. */
  int32_t partsRunning;
  const PlayDeviceControlSuite1* deck;
  const CvCPixSuite* pix;
} Instance;

/* Guards the kept samples and the sound's outcome. Frames and exports use frameLock, put frames
   and segments use putLock. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t pulled = PTHREAD_COND_INITIALIZER;
static int32_t pullsEnded;
static float* samples;
static int64_t frameCount, frameCapacity;
static int32_t firstFailure;
static int64_t checks[4];

static void Fail(int32_t result) {
  pthread_mutex_lock(&lock);
  /* The first failure stays. A result of 0 changes nothing, which lets playmod_Play hand in its
     result without testing it. */
  if (firstFailure == 0 && result != 0) firstFailure = result;
  /* A play that fails to start has no Pull thread to raise pullsEnded, so RPlayWait has to be
     woken from here. */
  pthread_cond_broadcast(&pulled);
  pthread_mutex_unlock(&lock);
}

static void Keep(const float* left, const float* right, int32_t frames) {
  pthread_mutex_lock(&lock);
  /* Capacity is counted in stereo frames and doubles until the block fits: with 65536 kept and
     full, one more block grows it to 131072 frames, which is 262144 floats. */
  if (frameCount + frames > frameCapacity) {
    int64_t capacity = frameCapacity ? frameCapacity * 2 : 65536;
    while (capacity < frameCount + frames) capacity *= 2;
    float* grown = (float*)realloc(samples, (size_t)capacity * 2 * sizeof(float));
    /* A failed realloc leaves the old buffer valid, so this block is dropped and the earlier
       samples stay readable. */
    if (grown == NULL) {
      pthread_mutex_unlock(&lock);
      return;
    }
    samples = grown;
    frameCapacity = capacity;
  }
  for (int32_t i = 0; i < frames; ++i) {
    samples[2 * (frameCount + i)] = left[i];
    samples[2 * (frameCount + i) + 1] = right[i];
  }
  frameCount += frames;
  pthread_mutex_unlock(&lock);
}

/* Pulls the range as the player's own hardware would, block by block. */
static void* Pull(void* argument) {
  Instance* instance = (Instance*)argument;
  const PlayAudioSuite1* audio = instance->audio;
  /* Ticks run at 254016000000 a second; at a rate of 48000, for instance, one audio frame would be
     5292000 ticks. */
  const int64_t ticksPerFrame = 254016000000LL / RPLAY_RATE;
  /* Counted from `start`, not from `inPoint`, and once through: looping is left to the host. A
     rest shorter than one audio frame is dropped. */
  const int64_t total = (instance->range.outPoint - instance->range.start) / ticksPerFrame;
  float left[RPLAY_BLOCK], right[RPLAY_BLOCK];
  float* buffers[2] = {left, right};
  for (int64_t done = 0; done < total && !__atomic_load_n(&instance->stopRequested, __ATOMIC_ACQUIRE);) {
    /* The last block may be short: 2500 frames in blocks of 1024 would come as 1024, 1024 and 452. */
    const int32_t frames = (int32_t)(total - done < RPLAY_BLOCK ? total - done : RPLAY_BLOCK);
    const int32_t result = audio->FillAudioBuffers(instance->callbackID, 0, buffers, frames);
    if (result != 0) {
      Fail(result);
      break;
    }
    Keep(left, right, frames);
    done += frames;
  }
  /* Counted out before pullsEnded is raised, so whoever RPlayWait wakes for this end finds that
     playmod_GetPos no longer counts the sound as running. */
  __atomic_sub_fetch(&instance->partsRunning, 1, __ATOMIC_ACQ_REL);
  pthread_mutex_lock(&lock);
  ++pullsEnded;
  pthread_cond_broadcast(&pulled);
  pthread_mutex_unlock(&lock);
  return NULL;
}

/* Frames: rendered through the render suite as fast as the host gives
   them, at most RPLAY_FRAMES_AHEAD queued at once with the next ones read
   ahead in the same format, size and quality; a play stopped early cancels
   what it read ahead and did not ask for. A scrub (playmod_SetPos) renders
   at once. Each frame goes to the host's sink, which owns it. */
static RPlayFrameSink frameSink;
static int32_t frameSoundOn = 1;
static pthread_mutex_t frameLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t frameArrived = PTHREAD_COND_INITIALIZER;
/* framesOutstanding counts the requests not yet answered. The next three gather results until
   RPlayFramesWait takes and clears them, as it does frameFailure. */
static int32_t framesOutstanding, framesDelivered, framesMissing, framesEnded, frameFailure;
/* The render suite's quality of every frame asked for (0 to 4). */
static int32_t frameQuality = 4;
/* The frame a play waits before (-1: none), and whether it waits there. */
static int64_t holdBefore = -1;
static int32_t holding;

/* Takes the host's late answers as its callback, and is called by RenderFrames itself for requests
   answered at once, so both kinds are counted the same way. `context` is the frame number given
   with the request. */
static void FrameDone(int32_t context, int32_t zero, struct CPix** frame) {
  (void)zero;
  /* The sink runs outside frameLock and before the count goes down, so once framesOutstanding is 0
     the sink has returned for those frames. A missing frame reaches it as NULL. */
  if (frameSink != NULL) frameSink(context, 0, frame);
  pthread_mutex_lock(&frameLock);
  --framesOutstanding;
  if (frame != NULL)
    ++framesDelivered;
  else
    ++framesMissing;
  pthread_cond_broadcast(&frameArrived);
  pthread_mutex_unlock(&frameLock);
}

/* Gives NULL when the host offers no suites or refuses this one, and callers take that as the
   suite being absent. stdParms itself must not be null. */
static const void* Suite(const void* stdParms, const char* name, int32_t version) {
  const PlayStdParms* parms = (const PlayStdParms*)stdParms;
  const CvPluginSuites* suites = (const CvPluginSuites*)parms->piSuites;
  const void* table = NULL;
  if (suites == NULL || suites->utilFuncs == NULL || suites->utilFuncs->getSPBasicSuite == NULL) return NULL;
  if (suites->utilFuncs->getSPBasicSuite()->AcquireSuite(name, version, &table) != 0) return NULL;
  return table;
}

/* Drawing: while on, frames are drawn by the host into the display set
   with playmod_SetDisplay (callback [0], or the safe-area one when areas
   were given) instead of being rendered through the suite. */
static int32_t drawingOn;
static int32_t drawSafeAreas;
static PlaySafeAreasRecord safeAreas;

/* Turns ticks into the host's time units, rounding down to a whole frame. At 30000/1001 a frame is
   8475667200 ticks, so tick 84756672000 is frame 10 and the time passed is 10 * 1001 = 10010.
   Callers make sure that ticksPerFrame is above 0. */
static int32_t Draw(Instance* instance, int64_t ticks) {
  const int64_t frame = ticks / instance->ticksPerFrame;
  const int32_t time = (int32_t)(frame * instance->sampleSize);
  /* Kept even when there is no window yet, so that a playmod_Update after playmod_SetDisplay can
     show this frame. */
  instance->shownTime = ticks;
  if (instance->callbacks == NULL || instance->display.window == NULL) return 0;
  if (drawSafeAreas)
    instance->callbacks->displayFrameWithSafeAreas(instance->callbackID, time, &instance->display, NULL,
                                                   &safeAreas);
  else
    instance->callbacks->displayFrame(instance->callbackID, time, &instance->display, NULL);
  return 1;
}

static void* DrawFrames(void* argument) {
  Instance* instance = (Instance*)argument;
  /* Both ends round down to whole frames and `last` is left out, so the frame that starts at
     outPoint is not drawn. */
  const int64_t first = instance->range.start / instance->ticksPerFrame;
  const int64_t last = instance->range.outPoint / instance->ticksPerFrame;
  int32_t drawn = 0;
  for (int64_t n = first; n < last && !__atomic_load_n(&instance->stopRequested, __ATOMIC_ACQUIRE); ++n)
    drawn += Draw(instance, n * instance->ticksPerFrame);
  __atomic_sub_fetch(&instance->partsRunning, 1, __ATOMIC_ACQ_REL);
  pthread_mutex_lock(&frameLock);
  /* Draw gives 0 when it had no callbacks or window, so frames that went nowhere are not counted
     as delivered. */
  framesDelivered += drawn;
  ++framesEnded;
  pthread_cond_broadcast(&frameArrived);
  pthread_mutex_unlock(&frameLock);
  return NULL;
}

static void* RenderFrames(void* argument) {
  Instance* instance = (Instance*)argument;
  const PlayRenderSuite3* render = instance->render;
  const uint32_t bgra = RPLAY_BGRA;
  const int64_t first = instance->range.start / instance->ticksPerFrame;
  const int64_t last = instance->range.outPoint / instance->ticksPerFrame;
  /* The callback has to be in place before the first request is queued. If this fails the loop is
     skipped, but the end of the thread is still reported below. */
  int32_t result = render->SetAsyncRenderCallback(instance->callbackID, FrameDone);
  /* Starting one before the first frame means "none", which leaves the cancelling loop empty if
     nothing was read ahead. */
  int64_t asked = first - 1, readAhead = first - 1;
  for (int64_t n = first;
       result == 0 && n < last && !__atomic_load_n(&instance->stopRequested, __ATOMIC_ACQUIRE); ++n) {
    const int64_t time = n * instance->ticksPerFrame;
    const int64_t ahead = (n + RPLAY_FRAMES_AHEAD) * instance->ticksPerFrame;
    struct CPix** frame = NULL;
    int32_t request = 0;
    pthread_mutex_lock(&frameLock);
    /* frameArrived is signalled for several reasons, so the hold is tested again after each wake.
       A stop ends it too, or EndPulling would wait for this thread forever. */
    while (holdBefore == n && !__atomic_load_n(&instance->stopRequested, __ATOMIC_ACQUIRE)) {
      holding = 1;
      pthread_cond_wait(&frameArrived, &frameLock);
    }
    holding = 0;
    /* Leaves before the request is counted, so framesOutstanding still matches the answers to
       come. */
    if (__atomic_load_n(&instance->stopRequested, __ATOMIC_ACQUIRE)) {
      pthread_mutex_unlock(&frameLock);
      break;
    }
    while (framesOutstanding >= RPLAY_FRAMES_AHEAD) pthread_cond_wait(&frameArrived, &frameLock);
    /* Counted before the request is made, because its answer may arrive through FrameDone before
       the call returns. */
    ++framesOutstanding;
    pthread_mutex_unlock(&frameLock);
    /* With 4 frames ahead, asking for frame 10 would read ahead frame 14, unless that lies at or
       past the out point. A refused read-ahead does not fail the play. */
    if (ahead < instance->range.outPoint &&
        render->PrefetchMediaWithRenderParameters(instance->callbackID, &ahead, &bgra, 1,
                                                  &instance->frameRect, instance->aspectNum,
                                                  instance->aspectDen, frameQuality, 0) == 0)
      readAhead = n + RPLAY_FRAMES_AHEAD;
    result = render->QueueAsyncVideoFrameRender(
        instance->callbackID, &time, (int32_t)n, &request, &frame, &bgra, 1, &instance->frameRect,
        instance->aspectNum, instance->aspectDen, frameQuality, PM_RENDER_SETTING_CACHED, 0);
    asked = n;
    /* A queued request is counted down later by the callback. One that is answered or refused here
       gets no such call, so FrameDone is called directly, or the wait for outstanding frames would
       not end. */
    if (result == PM_RENDER_QUEUED) {
      result = 0;
    } else {
      /* Answered at once (from the cache), or not at all. */
      FrameDone((int32_t)n, 0, result == 0 ? frame : NULL);
    }
  }
  /* Nothing read ahead stays queued for frames this play will not ask for. */
  for (int64_t n = asked + 1; n <= readAhead; ++n) {
    /* Stopped after asking for frame 10 with 14 read ahead, this cancels 11 to 14. The parameters
       repeat those of the read-ahead, so that the host can match them. */
    const int64_t ahead = n * instance->ticksPerFrame;
    render->CancelPrefetchMediaWithRenderParameters(instance->callbackID, &ahead, &bgra, 1,
                                                    &instance->frameRect, instance->aspectNum,
                                                    instance->aspectDen, frameQuality, 0);
  }
  /* The requests are drained before framesEnded is raised, so the totals RPlayFramesWait reads are
     complete and no callback is left to arrive after the join. */
  pthread_mutex_lock(&frameLock);
  while (framesOutstanding > 0) pthread_cond_wait(&frameArrived, &frameLock);
  __atomic_sub_fetch(&instance->partsRunning, 1, __ATOMIC_ACQ_REL);
  if (frameFailure == 0) frameFailure = result;
  ++framesEnded;
  pthread_cond_broadcast(&frameArrived);
  pthread_mutex_unlock(&frameLock);
  return NULL;
}

static void StartFrames(Instance* instance, const void* stdParms) {
  if (drawingOn) {
    /* Raised before the thread exists, since a short play could end and count itself out before
       pthread_create returns. It is taken back if no thread starts. */
    __atomic_add_fetch(&instance->partsRunning, 1, __ATOMIC_ACQ_REL);
    if (instance->ticksPerFrame > 0 &&
        pthread_create(&instance->frameThread, NULL, DrawFrames, instance) == 0)
      instance->frameThreadRunning = 1;
    else
      __atomic_sub_fetch(&instance->partsRunning, 1, __ATOMIC_ACQ_REL);
    return;
  }
  instance->render = (const PlayRenderSuite3*)Suite(stdParms, PM_RENDER_SUITE_NAME, 3);
  /* Without the suite, a frame rate or a size no frame thread starts, and the play goes on with
     its sound. */
  if (instance->render == NULL || instance->ticksPerFrame <= 0 || instance->frameRect.right <= 0) return;
  __atomic_add_fetch(&instance->partsRunning, 1, __ATOMIC_ACQ_REL);
  if (pthread_create(&instance->frameThread, NULL, RenderFrames, instance) == 0)
    instance->frameThreadRunning = 1;
  else
    __atomic_sub_fetch(&instance->partsRunning, 1, __ATOMIC_ACQ_REL);
}

/* Does not ask the thread to stop: unless stopRequested is already set, the join lasts until the
   range is through. */
static void EndFrames(Instance* instance) {
  if (instance->frameThreadRunning) {
    pthread_join(instance->frameThread, NULL);
    instance->frameThreadRunning = 0;
  }
}

static const PlayAudioSuite1* AudioSuite(const void* stdParms) {
  const PlayStdParms* parms = (const PlayStdParms*)stdParms;
  const CvPluginSuites* suites = (const CvPluginSuites*)parms->piSuites;
  const void* table = NULL;
  if (suites == NULL || suites->utilFuncs == NULL || suites->utilFuncs->getSPBasicSuite == NULL) return NULL;
  if (suites->utilFuncs->getSPBasicSuite()->AcquireSuite(PM_AUDIO_SUITE_NAME, 1, &table) != 0) return NULL;
  return (const PlayAudioSuite1*)table;
}

static int32_t StartSound(Instance* instance, const void* stdParms, const PlayStartRecord* range) {
  /* Sound switched off counts as success, so a play of frames alone still answers 0. */
  if (!frameSoundOn) return 0;
  PlayAudioFormatRecord1 format = {2, (float)RPLAY_RATE, 0, 0, 0};
  PlayAudioRangeRecord play = {range->inPoint, range->outPoint, range->start, range->loop};
  PlayAudioRangeRecord back;
  int64_t position = 0, seek = range->inPoint;
  int32_t result;
  instance->audio = AudioSuite(stdParms);
  if (instance->audio == NULL) return -1;
  if ((result = instance->audio->SetAudioFormat(instance->callbackID, 0, &format)) != 0) return result;
  /* Before the start: a seek, a range read back, a position read. */
  if ((result = instance->audio->SetAudioPosition(instance->callbackID, &seek, &position)) != 0)
    return result;
  if ((result = instance->audio->SetAudioRange(instance->callbackID, &play, &back)) != 0) return result;
  if ((result = instance->audio->GetAudioPosition(instance->callbackID, &checks[3])) != 0) return result;
  /* For RPlayChecks: where the seek landed, the in and out points read back, and in [3] the
     position after the range was set. */
  checks[0] = position;
  checks[1] = back.inPoint;
  checks[2] = back.outPoint;
  if ((result = instance->audio->StartAudio(instance->callbackID, &play, 1.0f, 0)) != 0) return result;
  if ((result = instance->audio->SetAudioSpeed(instance->callbackID, 1.0f)) != 0) return result;
  __atomic_add_fetch(&instance->partsRunning, 1, __ATOMIC_ACQ_REL);
  if (pthread_create(&instance->thread, NULL, Pull, instance) != 0) {
    __atomic_sub_fetch(&instance->partsRunning, 1, __ATOMIC_ACQ_REL);
    return -1;
  }
  instance->threadRunning = 1;
  return 0;
}

/* Stops whatever the instance runs and returns once its threads are gone; with none running it
   does nothing lasting. Here the order matters: set the flag, wake a held play, join, clear the
   flag. */
static void EndPulling(Instance* instance) {
  __atomic_store_n(&instance->stopRequested, 1, __ATOMIC_RELEASE);
  /* A play waiting at its hold stops there. */
  pthread_mutex_lock(&frameLock);
  /* Broadcasting under frameLock closes a gap: the render thread either sees the flag before it
     waits or is already waiting and gets the wake. */
  pthread_cond_broadcast(&frameArrived);
  pthread_mutex_unlock(&frameLock);
  if (instance->threadRunning) {
    pthread_join(instance->thread, NULL);
    instance->threadRunning = 0;
  }
  EndFrames(instance);
  /* Cleared only after the joins, since a thread that had not looked yet would miss the stop. The
     next play's threads need it at 0. */
  instance->stopRequested = 0;
}

/* The outputs of put frames and exports. */
static RPlayTransmitSink transmitSink;
static pthread_mutex_t putLock = PTHREAD_MUTEX_INITIALIZER;
static int32_t putsShown, putsTransmitted, putsRefused;
static int32_t exportResult, exportsEnded;

static int32_t PutFrame(Instance* instance, const void* stdParms, const PlayPutFrameRecord* record) {
  const CvCPixSuite* pix = (const CvCPixSuite*)Suite(stdParms, kCvCPixSuite, kCvCPixSuiteVersion);
  CvCPixHandle frame;
  char* pixels = NULL;
  int32_t rowBytes = 0, shown = 0, sent = 0;
  uint32_t size = 0;
  const CvCPix2Suite* sizes = (const CvCPix2Suite*)Suite(stdParms, kCvCPix2Suite, kCvCPix2SuiteVersion);
  if (record == NULL || record->recordSize < (int32_t)sizeof(PlayPutFrameRecord) || record->frame == NULL ||
      pix == NULL || sizes == NULL)
    return -1;
  frame = (CvCPixHandle)record->frame;
  if (pix->GetPixels(frame, 0, &pixels) != 0 || pix->GetRowBytes(frame, &rowBytes) != 0 ||
      sizes->GetSize(frame, &size) != 0 || pixels == NULL || rowBytes < 4) {
    pthread_mutex_lock(&putLock);
    ++putsRefused;
    pthread_mutex_unlock(&putLock);
    return -1;
  }
  {
    /* BGRA rows, top first; the width is what a row holds. */
    const int32_t width = rowBytes / 4, height = (int32_t)(size / (uint32_t)rowBytes);
    if ((record->flags & PM_PUT_DESKTOP) && instance->display.window != NULL)
      shown = RPlayDrawToWindow(&instance->display, pixels, rowBytes, width, height);
    if (record->flags & PM_PUT_TRANSMIT) {
      /* Put frames carry no frame number, so the sink gets -1 where ExportFrames passes the number
         of the frame. */
      if (transmitSink != NULL) transmitSink(-1, (const uint8_t*)pixels, rowBytes, width, height);
      sent = 1;
    }
  }
  pthread_mutex_lock(&putLock);
  putsShown += shown;
  putsTransmitted += sent;
  pthread_mutex_unlock(&putLock);
  return 0;
}

/* Put segments: the timeline they come as, read through the video segment
   suite; the answer tells the host whether to render the frame. */
static int32_t putSegmentAnswer = playmod_RenderAndPutFrame;
static RPlayTimelineSeen timelineSeen;

static int32_t PutSegment(const void* stdParms, const PlayPutSegmentRecord* record) {
  const CvVideoSegmentSuite* segments =
      (const CvVideoSegmentSuite*)Suite(stdParms, CV_VIDEO_SEGMENT_SUITE, 3);
  RPlayTimelineSeen seen;
  int32_t list = 0, count = 0;
  memset(&seen, 0, sizeof seen);
  /* The size must match exactly here, while PutFrame also takes a larger record. */
  if (record == NULL || record->recordSize != (int32_t)sizeof(PlayPutSegmentRecord) || segments == NULL)
    return -1;
  seen.version = record->recordVersion;
  seen.ticks = record->ticks;
  seen.propertiesResult =
      segments->GetSequenceVideoProperties(record->timelineID, &seen.frameRect, &seen.aspectNumerator,
                                           &seen.aspectDenominator, &seen.ticksPerFrame, &seen.fieldType);
  /* Stays -1 when no segment covers the time, which tells a gap from segment 0. */
  seen.segmentIndex = -1;
  if (segments->AcquireSegmentsSecond(record->timelineID, &list) == 0) {
    if (segments->GetSegmentCount(list, &count) == 0) seen.segmentCount = count;
    for (int32_t i = 0; i < count; ++i) {
      int64_t start = 0, end = 0, offset = 0;
      cvPluginID hash;
      /* The end is exclusive: with segments 0 to 100 and 100 to 200, tick 100 belongs to the
         second. If segments overlap, the last match is kept. */
      if (segments->GetSegmentDetails(list, i, &start, &end, &offset, &hash) == 0 && start <= record->ticks &&
          record->ticks < end) {
        seen.segmentIndex = i;
        seen.segmentOffset = offset;
      }
    }
    segments->ReleaseSegments(list);
  }
  pthread_mutex_lock(&putLock);
  timelineSeen = seen;
  ++timelineSeen.puts;
  pthread_mutex_unlock(&putLock);
  return putSegmentAnswer;
}

/* Renders the range frame by frame onto the transmit output while the deck
   records: operation 1 starts it, 3 asks whether it still records after
   each frame, 2 stops it, also after a failure. */
static void* ExportFrames(void* argument) {
  Instance* instance = (Instance*)argument;
  const PlayRenderSuite3* render = instance->render;
  const uint32_t bgra = RPLAY_BGRA;
  const int32_t deck = instance->range.extra2;
  const int64_t first = instance->range.start / instance->ticksPerFrame;
  const int64_t last = instance->range.outPoint / instance->ticksPerFrame;
  /* A deck of 0 means there is none: the frames go out all the same, and the operations are
     skipped. */
  int32_t result = deck != 0 ? instance->deck->Operation1(deck) : 0;
  for (int64_t n = first; result == 0 && n < last; ++n) {
    const int64_t time = n * instance->ticksPerFrame;
    struct CPix** frame = NULL;
    char* pixels = NULL;
    int32_t rowBytes = 0;
    /* A stop leaves `result` at 0, so an export cut short counts as a success if the deck also
       stops without an error. */
    if (__atomic_load_n(&instance->stopRequested, __ATOMIC_ACQUIRE)) break;
    result = render->RenderVideoFrame(instance->callbackID, &time, &frame, &bgra, 1, &instance->frameRect,
                                      instance->aspectNum, instance->aspectDen, frameQuality,
                                      PM_RENDER_SETTING_CACHED, 0);
    if (result != 0 || frame == NULL) {
      /* Success without a frame is turned into a failure, so that the export is not reported as
         complete. */
      if (result == 0) result = -1;
      break;
    }
    if (instance->pix->GetPixels((CvCPixHandle)frame, 0, &pixels) == 0 &&
        instance->pix->GetRowBytes((CvCPixHandle)frame, &rowBytes) == 0 && transmitSink != NULL)
      transmitSink(n, (const uint8_t*)pixels, rowBytes, instance->frameRect.right,
                   instance->frameRect.bottom);
    /* The frame belongs to this thread and goes away once the sink returns, so a transmit sink has
       to copy the pixels it wants to keep. The frame sink, by contrast, takes its frames over. */
    instance->pix->Dispose((CvCPixHandle)frame);
    __atomic_store_n(&instance->exportPosition, time, __ATOMIC_RELEASE);
    if (deck != 0) result = instance->deck->Operation3(deck);
  }
  /* The deck's stop finishes its recording; its failure is the export's. */
  if (deck != 0) {
    const int32_t stopped = instance->deck->Operation2(deck);
    if (result == 0) result = stopped;
  }
  /* Cleared after the deck has stopped, so playmod_GetPos reports the export as running until the
     recording is finished. */
  __atomic_store_n(&instance->exportRunning, 0, __ATOMIC_RELEASE);
  pthread_mutex_lock(&frameLock);
  exportResult = result;
  ++exportsEnded;
  pthread_cond_broadcast(&frameArrived);
  pthread_mutex_unlock(&frameLock);
  return NULL;
}

static int32_t StartExport(Instance* instance, const void* stdParms) {
  instance->exporting = 1;
  instance->render = (const PlayRenderSuite3*)Suite(stdParms, PM_RENDER_SUITE_NAME, 3);
  instance->pix = (const CvCPixSuite*)Suite(stdParms, kCvCPixSuite, kCvCPixSuiteVersion);
  instance->deck = (const PlayDeviceControlSuite1*)Suite(stdParms, PM_DEVICE_CONTROL_SUITE_NAME, 1);
  if (instance->render == NULL || instance->pix == NULL || instance->deck == NULL ||
      instance->ticksPerFrame <= 0 || instance->frameRect.right <= 0)
    return -1;
  /* Set before the thread starts, so playmod_GetPos answers the start of the range until the first
     frame has gone out. */
  instance->exportPosition = instance->range.start;
  instance->exportRunning = 1;
  if (pthread_create(&instance->frameThread, NULL, ExportFrames, instance) != 0) {
    instance->exportRunning = 0;
    return -1;
  }
  instance->frameThreadRunning = 1;
  return 0;
}

CV_PLUGIN_EXPORT int32_t xPlayEntry(int32_t selector, void* stdParms, intptr_t param1, intptr_t param2) {
  /* Valid for selectors that act on an instance. At start-up, format listing and creation param1
     is the place for the answer, so it must not be read as an Instance before the switch. */
  Instance* instance = (Instance*)param1;
  switch (selector) {
    case playmod_Startup: {
      static const char id[] = "8E2B6F1D-3C4A-4B7E-9D1F-5A6C7E8B9D01";
      static const char name[] = "Reference Player";
      unsigned char* record = (unsigned char*)param1;
      memcpy(record, id, sizeof id);
      for (size_t i = 0; i + 1 < sizeof name; ++i)
        record[PM_STARTUP_CLASSID_SIZE + 2 * i] = (unsigned char)name[i];
      return pmIsCacheable;
    }
    case playmod_GetIndFormat: {
      PlayFormatRecord format;
      /* There is one format, so index 1 ends the host's listing. */
      if (param2 != 0) return 1;
      memset(&format, 0, sizeof format);
      format.formatType = PM_CODE_WILDCARD;
      format.formatSubtype = PM_CODE_WILDCARD;
      format.formatFlags = PM_FORMAT_SELECTABLE;
      format.formatAnswer = 1;
      format.capabilityBits = 1u << 7 | 1u << 20; /* puts frames, takes timeline segments */
      format.formatVersion = PM_FORMAT_MIN_VERSION;
      memcpy((void*)param1, &format, sizeof format);
      return 0;
    }
    case playmod_NewInstance: {
      /* Zeroed memory is the idle state the rest relies on: no threads to join, no window, no
         suites. */
      Instance* created = (Instance*)calloc(1, sizeof(Instance));
      if (created == NULL) return -1;
      const PlayInstanceRecord* record = (const PlayInstanceRecord*)param2;
      created->callbackID = record->callbackID;
      /* A time base of 30000/1001 gives 8467200 * 1001 = 8475667200 ticks a frame. An unusable one
         leaves 0, which the frame code tests for before it divides. */
      if (record->timeScale > 0 && record->sampleSize > 0)
        created->ticksPerFrame = 254016000000LL / record->timeScale * record->sampleSize;
      created->sampleSize = record->sampleSize;
      if (stdParms != NULL && ((const PlayStdParms*)stdParms)->funcs != NULL)
        created->callbacks = ((const PlayStdParms*)stdParms)->funcs->callbacks;
      /* Frames at the sequence's own size and pixel shape. */
      created->frameRect.right = record->secondWidth;
      created->frameRect.bottom = record->secondHeight;
      created->aspectNum = record->pixelAspectNum > 0 ? record->pixelAspectNum : 1;
      created->aspectDen = record->pixelAspectDen > 0 ? record->pixelAspectDen : 1;
      *(intptr_t*)param1 = (intptr_t)created;
      return 0;
    }
    case playmod_DisposeInstance:
      if (instance != NULL) {
        /* The threads hold this pointer, so they have to be joined before the memory goes. */
        EndPulling(instance);
        free(instance);
      }
      return 0;
    case playmod_Play: {
      int32_t result;
      if (instance == NULL || param2 == 0) return -1;
      /* The threads of an earlier play read `range`, so they must be gone before it is
         overwritten. */
      EndPulling(instance);
      instance->range = *(const PlayStartRecord*)param2;
      instance->exporting = 0;
      if (instance->range.extra1 == 1) {
        /* The sound goes out with the frames. */
        result = StartExport(instance, stdParms);
        if (result == 0) result = StartSound(instance, stdParms, (const PlayStartRecord*)param2);
        Fail(result);
        return result;
      }
      StartFrames(instance, stdParms);
      result = StartSound(instance, stdParms, (const PlayStartRecord*)param2);
      Fail(result);
      return result;
    }
    case playmod_SetDisplay:
      if (instance != NULL && param2 != 0) {
        const PlayDisplayRecord* display = (const PlayDisplayRecord*)param2;
        instance->display.window = display->window;
        instance->display.top = display->top;
        instance->display.left = display->left;
        instance->display.width = display->width;
        instance->display.height = display->height;
      }
      return 0;
    case playmod_Update:
      if (instance != NULL && drawingOn && instance->ticksPerFrame > 0) Draw(instance, instance->shownTime);
      return 0;
    case playmod_SetPos: {
      if (drawingOn && instance != NULL && param2 != 0 && instance->ticksPerFrame > 0) {
        Draw(instance, *(const int64_t*)param2);
        return 0;
      }
      /* Scrubbing: the frame at the position, at once. */
      const PlayRenderSuite3* render = (const PlayRenderSuite3*)Suite(stdParms, PM_RENDER_SUITE_NAME, 3);
      const uint32_t bgra = RPLAY_BGRA;
      struct CPix** frame = NULL;
      int32_t result;
      /* Answers 0 even when nothing can be rendered; the sink is then not called. */
      if (instance == NULL || param2 == 0 || render == NULL || instance->ticksPerFrame <= 0) return 0;
      result = render->RenderVideoFrame(instance->callbackID, (const int64_t*)param2, &frame, &bgra, 1,
                                        &instance->frameRect, instance->aspectNum, instance->aspectDen,
                                        frameQuality, PM_RENDER_SETTING_CACHED, 0);
      /* The 1 marks a scrub, where FrameDone passes 0. Scrubbed frames are not added to the
         delivered or missing counts. */
      if (frameSink != NULL)
        frameSink((int32_t)(*(const int64_t*)param2 / instance->ticksPerFrame), 1,
                  result == 0 ? frame : NULL);
      return 0;
    }
    case playmod_Stop:
      if (instance != NULL) {
        EndPulling(instance);
        /* Stopped after the join, so Pull is no longer asking the host for buffers at that point. */
        if (instance->audio != NULL) instance->audio->StopAudio(instance->callbackID);
      }
      return 0;
    case playmod_GetPos:
      /* When nothing runs and the last play was no export, the answer stays as the host filled it. */
      if (instance != NULL && param2 != 0) {
        PlayPositionAnswer* answer = (PlayPositionAnswer*)param2;
        /* Stays set after the export ends, so the host goes on hearing the last position, with
           status 0, until the next play. */
        if (instance->exporting) {
          /* An export is where its last frame went out. */
          answer->position = __atomic_load_n(&instance->exportPosition, __ATOMIC_ACQUIRE);
          answer->status = __atomic_load_n(&instance->exportRunning, __ATOMIC_ACQUIRE);
        } else if (__atomic_load_n(&instance->partsRunning, __ATOMIC_ACQUIRE) > 0) {
          /* A play runs until its sound and frames are through; it is
             where its sound is. */
          int64_t position = instance->range.start;
          if (instance->audio != NULL) instance->audio->GetAudioPosition(instance->callbackID, &position);
          answer->position = position;
          answer->status = 1;
        }
      }
      return 0;
    case playmod_PutSegment:
      if (instance == NULL) return -1;
      return PutSegment(stdParms, (const PlayPutSegmentRecord*)param2);
    case playmod_PutFrame:
      if (instance == NULL) return -1;
      return PutFrame(instance, stdParms, (const PlayPutFrameRecord*)param2);
    case playmod_GetFrameSize:
      /* Frames at the display's size, in 8-bit BGRA. */
      if (param2 != 0) {
        PlayFrameSizeRecord* sizes = (PlayFrameSizeRecord*)param2;
        sizes->pixelFormats[0] = RPLAY_BGRA;
        sizes->count = 1;
      }
      return 0;
    default:
      return 0;
  }
}

CV_PLUGIN_EXPORT void RPlaySetFrameSink(RPlayFrameSink sink, int32_t withSound) {
  /* With `withSound` 0 no Pull thread starts, so such a play is awaited with RPlayFramesWait, not
     RPlayWait. */
  frameSink = sink;
  frameSoundOn = withSound;
}

CV_PLUGIN_EXPORT void RPlaySetDrawing(int32_t on, const PlaySafeAreasRecord* areas) {
  drawingOn = on;
  drawSafeAreas = areas != NULL;
  /* Copied, so the caller's record need not outlive the call. */
  if (areas != NULL) safeAreas = *areas;
}

/* Read anew for each request, so changing it during a play would make a cancel differ from its
   read-ahead. */
CV_PLUGIN_EXPORT void RPlaySetQuality(int32_t quality) { frameQuality = quality; }

CV_PLUGIN_EXPORT void RPlayHoldBefore(int64_t frame) {
  pthread_mutex_lock(&frameLock);
  holdBefore = frame;
  /* Wakes a held play to compare again; it goes on if its frame is no longer the one named, for
     example after -1. */
  pthread_cond_broadcast(&frameArrived);
  pthread_mutex_unlock(&frameLock);
}

CV_PLUGIN_EXPORT int32_t RPlayHolding(void) {
  int32_t waiting;
  pthread_mutex_lock(&frameLock);
  waiting = holding;
  pthread_mutex_unlock(&frameLock);
  return waiting;
}

CV_PLUGIN_EXPORT int32_t RPlayFramesWait(int32_t* delivered, int32_t* missing) {
  int32_t result;
  pthread_mutex_lock(&frameLock);
  while (framesEnded == 0) pthread_cond_wait(&frameArrived, &frameLock);
  *delivered = framesDelivered;
  *missing = framesMissing;
  result = frameFailure;
  /* Cleared so that the next call waits for the next play's frames. Exports are counted apart, in
     exportsEnded. */
  framesEnded = framesDelivered = framesMissing = frameFailure = 0;
  pthread_mutex_unlock(&frameLock);
  return result;
}

CV_PLUGIN_EXPORT int32_t RPlayWait(void) {
  /* The thread is joined by Stop and Dispose; here its end is waited for. */
  int32_t result;
  pthread_mutex_lock(&lock);
  while (pullsEnded == 0 && firstFailure == 0) pthread_cond_wait(&pulled, &lock);
  result = firstFailure;
  pthread_mutex_unlock(&lock);
  return result;
}

/* Hands out the buffer itself, two floats for each frame counted. Keep may move it while it grows,
   so read it once the sound has ended, and do not free it. */
CV_PLUGIN_EXPORT const float* RPlaySamples(int64_t* frames) {
  const float* kept;
  pthread_mutex_lock(&lock);
  *frames = frameCount;
  kept = samples;
  pthread_mutex_unlock(&lock);
  return kept;
}

CV_PLUGIN_EXPORT void RPlayChecks(int64_t* values, int32_t count) {
  for (int32_t i = 0; i < count && i < 4; ++i) values[i] = checks[i];
}

CV_PLUGIN_EXPORT void RPlaySetTransmitSink(RPlayTransmitSink sink) { transmitSink = sink; }

CV_PLUGIN_EXPORT void RPlayPutCounts(int32_t* shown, int32_t* transmitted, int32_t* refused) {
  pthread_mutex_lock(&putLock);
  *shown = putsShown;
  *transmitted = putsTransmitted;
  *refused = putsRefused;
  /* The counts run from one call to the next. */
  putsShown = putsTransmitted = putsRefused = 0;
  pthread_mutex_unlock(&putLock);
}

CV_PLUGIN_EXPORT void RPlaySetPutSegmentAnswer(int32_t answer) { putSegmentAnswer = answer; }

CV_PLUGIN_EXPORT void RPlayTimeline(RPlayTimelineSeen* seen) {
  pthread_mutex_lock(&putLock);
  *seen = timelineSeen;
  /* Taking the record clears it, so a second call without a new segment in between reads zeros. */
  memset(&timelineSeen, 0, sizeof timelineSeen);
  pthread_mutex_unlock(&putLock);
}

CV_PLUGIN_EXPORT int32_t RPlayExportWait(int32_t seconds, int32_t* result) {
  struct timespec until;
  int32_t ended;
  /* The wait takes an absolute time on this clock, so wakes meant for other waiters do not
     lengthen it. */
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += seconds;
  pthread_mutex_lock(&frameLock);
  while (exportsEnded == 0 && pthread_cond_timedwait(&frameArrived, &frameLock, &until) == 0) {
  }
  ended = exportsEnded != 0;
  /* On a timeout `result` is left untouched and the answer is 0; the export can still be waited
     for again. */
  if (ended) {
    *result = exportResult;
    exportsEnded = 0;
    exportResult = 0;
  }
  pthread_mutex_unlock(&frameLock);
  return ended;
}
