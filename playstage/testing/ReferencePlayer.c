#include "ReferencePlayer.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "ImporterSDK.h"
#include "PlayerSDK.h"

#define PLAY_KIND 0x504C4159u /* 'PLAY' */

CV_PIPL_RESOURCE(referencePlayerPiPL, PLAY_KIND, 1, "Reference Player", "Kelvra Reference Player", "Test",
                 "xPlayEntry");

typedef struct Instance {
  int32_t callbackID;
  const PlayAudioSuite1* audio;
  PlayStartRecord range;
  pthread_t thread;
  int32_t threadRunning;
  int32_t stopRequested; /* read by the pulling thread */
} Instance;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t pulled = PTHREAD_COND_INITIALIZER;
static int32_t pullsEnded;
static float* samples;
static int64_t frameCount, frameCapacity;
static int32_t firstFailure;
static int64_t checks[4];

static void Fail(int32_t result) {
  pthread_mutex_lock(&lock);
  if (firstFailure == 0 && result != 0) firstFailure = result;
  pthread_cond_broadcast(&pulled);
  pthread_mutex_unlock(&lock);
}

static void Keep(const float* left, const float* right, int32_t frames) {
  pthread_mutex_lock(&lock);
  if (frameCount + frames > frameCapacity) {
    int64_t capacity = frameCapacity ? frameCapacity * 2 : 65536;
    while (capacity < frameCount + frames) capacity *= 2;
    float* grown = (float*)realloc(samples, (size_t)capacity * 2 * sizeof(float));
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
  const int64_t ticksPerFrame = 254016000000LL / RPLAY_RATE;
  const int64_t total = (instance->range.outPoint - instance->range.start) / ticksPerFrame;
  float left[RPLAY_BLOCK], right[RPLAY_BLOCK];
  float* buffers[2] = {left, right};
  for (int64_t done = 0; done < total && !__atomic_load_n(&instance->stopRequested, __ATOMIC_ACQUIRE);) {
    const int32_t frames = (int32_t)(total - done < RPLAY_BLOCK ? total - done : RPLAY_BLOCK);
    const int32_t result = audio->FillAudioBuffers(instance->callbackID, 0, buffers, frames);
    if (result != 0) {
      Fail(result);
      break;
    }
    Keep(left, right, frames);
    done += frames;
  }
  pthread_mutex_lock(&lock);
  ++pullsEnded;
  pthread_cond_broadcast(&pulled);
  pthread_mutex_unlock(&lock);
  return NULL;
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
  PlayAudioFormatRecord1 format = {2, (float)RPLAY_RATE, 0, 0, 0};
  PlayAudioRangeRecord play = {range->inPoint, range->outPoint, range->start, range->loop};
  PlayAudioRangeRecord back;
  int64_t position = 0, seek = range->inPoint;
  int32_t result;
  instance->audio = AudioSuite(stdParms);
  if (instance->audio == NULL) return -1;
  instance->range = *range;
  if ((result = instance->audio->SetAudioFormat(instance->callbackID, 0, &format)) != 0) return result;
  /* Before the start: a seek, a range read back, a position read. */
  if ((result = instance->audio->SetAudioPosition(instance->callbackID, &seek, &position)) != 0)
    return result;
  if ((result = instance->audio->SetAudioRange(instance->callbackID, &play, &back)) != 0) return result;
  if ((result = instance->audio->GetAudioPosition(instance->callbackID, &checks[3])) != 0) return result;
  checks[0] = position;
  checks[1] = back.inPoint;
  checks[2] = back.outPoint;
  if ((result = instance->audio->StartAudio(instance->callbackID, &play, 1.0f, 0)) != 0) return result;
  if ((result = instance->audio->SetAudioSpeed(instance->callbackID, 1.0f)) != 0) return result;
  if (pthread_create(&instance->thread, NULL, Pull, instance) != 0) return -1;
  instance->threadRunning = 1;
  return 0;
}

static void EndPulling(Instance* instance) {
  if (instance->threadRunning) {
    __atomic_store_n(&instance->stopRequested, 1, __ATOMIC_RELEASE);
    pthread_join(instance->thread, NULL);
    instance->threadRunning = 0;
    instance->stopRequested = 0;
  }
}

CV_PLUGIN_EXPORT int32_t xPlayEntry(int32_t selector, void* stdParms, intptr_t param1, intptr_t param2) {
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
      if (param2 != 0) return 1;
      memset(&format, 0, sizeof format);
      format.formatType = PM_CODE_WILDCARD;
      format.formatSubtype = PM_CODE_WILDCARD;
      format.formatFlags = PM_FORMAT_SELECTABLE;
      format.formatAnswer = 1;
      format.formatVersion = PM_FORMAT_MIN_VERSION;
      memcpy((void*)param1, &format, sizeof format);
      return 0;
    }
    case playmod_NewInstance: {
      Instance* created = (Instance*)calloc(1, sizeof(Instance));
      if (created == NULL) return -1;
      created->callbackID = ((const PlayInstanceRecord*)param2)->callbackID;
      *(intptr_t*)param1 = (intptr_t)created;
      return 0;
    }
    case playmod_DisposeInstance:
      if (instance != NULL) {
        EndPulling(instance);
        free(instance);
      }
      return 0;
    case playmod_Play: {
      int32_t result;
      if (instance == NULL || param2 == 0) return -1;
      EndPulling(instance);
      result = StartSound(instance, stdParms, (const PlayStartRecord*)param2);
      Fail(result);
      return result;
    }
    case playmod_Stop:
      if (instance != NULL && instance->audio != NULL) {
        EndPulling(instance);
        instance->audio->StopAudio(instance->callbackID);
      }
      return 0;
    default:
      return 0;
  }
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
