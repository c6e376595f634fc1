/*
 * The entry point handles each call in a fixed order: it logs the call, applies the next queued
 * patch, lists files where the selector asks for them, and then runs the scripted completion,
 * hands it to a thread or holds it. The scripts, the log, the held completions and the thread
 * handles are static arrays behind one lock, which is released before a host callback runs so that
 * the host can call in again. Tests script the selectors through the HarnessMI* exports before the
 * calls and read the log afterwards.
 */
#include "LoggingMediaImporter.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "MediaImporterSDK.h"

CV_PIPL_RESOURCE(harnessPiPL, 0x504D494Du /* 'MIMP' */, 1, "Logging Media Importer",
                 "Kelvra Logging Media Importer", "Test", CV_MEDIA_IMPORTER_ENTRY_NAME);

#define SELECTORS 100
#define PATCHES 64

typedef struct Patch {
  int32_t which;
  int32_t offset;
  int32_t size;
  uint8_t bytes[HARNESS_MI_RECORD_MAX];
} Patch;

typedef struct Script {
  int32_t answer;
  int32_t mode;
  int32_t result;
  int32_t doubled;
  int32_t recordSize;
  uint8_t record[HARNESS_MI_RECORD_MAX];
  /* patchNext runs up to patchCount, and neither goes back before HarnessMIReset, so a selector
     takes at most 64 patches between resets, used ones included. */
  int32_t patchCount;
  int32_t patchNext;
  Patch patches[PATCHES];
} Script;

/* One completion to make: the callback of its kind with its arguments. */
typedef struct Completion {
  int32_t selector;
  void* callback;
  int64_t operation;
  int32_t result;
  /* Set for RequestFrame only, as the three fields below are for RequestAudio only. The pointers
     are the host's own, so the buffers must stay valid until the completion has run, even when it
     is held or on a thread. */
  void* cpix;
  float** channels;
  int64_t start;
  int32_t samples;
  uint8_t record[HARNESS_MI_RECORD_MAX];
} Completion;

#define HELD_MAX 256
#define THREADS_MAX 256

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static Script scripts[SELECTORS];
static HarnessMICall calls[HARNESS_MI_LOG_SIZE];
static int32_t callCount;
static Completion held[HELD_MAX];
static int32_t heldCount;
static pthread_t threads[THREADS_MAX];
static int32_t threadCount;
/* The audio completion writes this many channels without asking the request, so it must match the
   number of channel buffers the host passes. */
static int32_t audioChannels = 2;
#define FILES_MAX 64
/* The handles are stored as given. Nothing here disposes of them, and a reset merely forgets them,
   so they stay the test's to free. */
static CvSDKString files[FILES_MAX];
static int32_t fileCount;

/* The bytes of the records a selector's params point at. */
static void RecordSizes(int32_t selector, int32_t* size1, int32_t* size2) {
  *size1 = *size2 = 0;
  /* A size left at 0 tells the entry point not to read through that param. The frame and audio
     selectors give a size for param2 only, so their param1 is logged as a bare value. */
  switch (selector) {
    case kMediaImporterSelector_Init:
      *size1 = sizeof(MediaImporterInitRecord);
      break;
    case kMediaImporterSelector_IdentifyFile:
      *size1 = sizeof(CvSDKString);
      *size2 = sizeof(MediaImporterIdentifyRecord);
      break;
    case kMediaImporterSelector_OpenDocument:
      *size1 = sizeof(MediaImporterDocumentOpenRecord);
      break;
    case kMediaImporterSelector_CloseDocument:
      *size1 = sizeof(MediaImporterDocumentRecord);
      break;
    case kMediaImporterSelector_GetClipDescription:
      *size1 = sizeof(MediaImporterDocumentRecord);
      *size2 = sizeof(MediaImporterClipDescriptionRecord);
      break;
    case kMediaImporterSelector_GetDocumentFiles:
      *size1 = sizeof(MediaImporterDocumentRecord);
      *size2 = sizeof(MediaImporterFileListingRecord);
      break;
    case kMediaImporterSelector_OpenClip:
      *size1 = sizeof(MediaImporterClipOpenRecord);
      break;
    case kMediaImporterSelector_CloseClip:
      *size1 = sizeof(MediaImporterClipRecord);
      break;
    case kMediaImporterSelector_GetStreamDescription:
      *size1 = sizeof(MediaImporterClipRecord);
      *size2 = sizeof(MediaImporterStreamDescriptionRecord);
      break;
    case kMediaImporterSelector_GetClipFiles:
      *size1 = sizeof(MediaImporterClipRecord);
      *size2 = sizeof(MediaImporterFileListingRecord);
      break;
    case kMediaImporterSelector_ExtendClipOpen:
      *size1 = sizeof(MediaImporterClipRecord);
      *size2 = sizeof(MediaImporterClipOpenRecord);
      break;
    case kMediaImporterSelector_OpenStream:
      *size1 = sizeof(MediaImporterClipRecord);
      *size2 = sizeof(MediaImporterStreamOpenRecord);
      break;
    case kMediaImporterSelector_CloseStream:
      *size1 = sizeof(MediaImporterStreamRecord);
      break;
    case kMediaImporterSelector_GetSourceDescription:
      *size1 = sizeof(MediaImporterStreamRecord);
      *size2 = sizeof(MediaImporterSourceDescriptionRecord);
      break;
    case kMediaImporterSelector_ExtendStreamOpen:
      *size1 = sizeof(MediaImporterStreamRecord);
      *size2 = sizeof(MediaImporterStreamOpenRecord);
      break;
    case kMediaImporterSelector_OpenSource:
      *size1 = sizeof(MediaImporterSourceOpenRecord);
      break;
    case kMediaImporterSelector_CloseSource:
      *size1 = sizeof(MediaImporterSourceRecord);
      break;
    case kMediaImporterSelector_GetFrameID:
    case kMediaImporterSelector_RequestFrame:
    case kMediaImporterSelector_CancelFrame:
      *size2 = sizeof(MediaImporterFrameRequestRecord);
      break;
    case kMediaImporterSelector_GetAudioBlockID:
    case kMediaImporterSelector_RequestAudio:
    case kMediaImporterSelector_CancelAudio:
      *size2 = sizeof(MediaImporterAudioRequestRecord);
      break;
    default:
      break;
  }
  /* The log has room for 512 bytes of each record, so a larger one is cut: 600 bytes would be
     logged as the first 512, with 512 as the size. */
  if (*size1 > HARNESS_MI_RECORD_MAX) *size1 = HARNESS_MI_RECORD_MAX;
  if (*size2 > HARNESS_MI_RECORD_MAX) *size2 = HARNESS_MI_RECORD_MAX;
}

/* Call this without the lock, since the callback may enter the plug-in again. Because each run
   works on a fresh copy, whatever the host writes into the record during the first callback of a
   doubled completion is gone by the second. */
static void RunCompletion(const Completion* completion) {
  Completion copy = *completion; /* the callback gets a record of its own */
  /* The callbacks take the 64-bit id as two halves: 0x100000002 goes out as low 2 and high 1. The
     cast to unsigned comes before the shift so that a negative id splits cleanly too, -1 giving
     0xFFFFFFFF twice. */
  const uint32_t low = (uint32_t)((uint64_t)copy.operation & 0xFFFFFFFFu);
  const uint32_t high = (uint32_t)((uint64_t)copy.operation >> 32);
  if (copy.selector == kMediaImporterSelector_RequestFrame) {
    ((MediaImporterFrameCompletionFunc)copy.callback)(low, high, copy.cpix, copy.result);
  } else if (copy.selector == kMediaImporterSelector_RequestAudio) {
    /* Without channel buffers the fill is skipped, but the callback is still made. */
    if (copy.channels != NULL) {
      /* The samples are written before the callback, as the host may read them once it is told.
         With start 16384, the first sample of channel 1 is 16384 / 65536 + 1 = 1.25. */
      for (int32_t c = 0; c < audioChannels; ++c)
        for (int32_t i = 0; i < copy.samples; ++i)
          copy.channels[c][i] = (float)(copy.start + i) / 65536.0f + (float)c;
    }
    ((MediaImporterAudioCompletionFunc)copy.callback)(low, high, copy.result);
  } else {
    ((MediaImporterCompletionFunc)copy.callback)(copy.record, low, high, copy.result);
  }
}

/* Owns the heap copy it is started with and frees it after the callback. */
static void* CompletionThread(void* context) {
  Completion* completion = (Completion*)context;
  RunCompletion(completion);
  free(completion);
  return NULL;
}

/* Where a selector's record carries its operation id and callback. */
static int FindOperation(int32_t selector, intptr_t param1, intptr_t param2, Completion* out) {
  /* Clears what a selector doesn't fill in. The result and the record bytes stay zero until the
     entry point adds them from the script. */
  memset(out, 0, sizeof *out);
  out->selector = selector;
  switch (selector) {
    case kMediaImporterSelector_OpenDocument: {
      const MediaImporterDocumentOpenRecord* r = (const MediaImporterDocumentOpenRecord*)param1;
      out->operation = r->operationID;
      out->callback = (void*)r->completion;
      return 1;
    }
    /* OpenClip has its open record in param1; ExtendClipOpen has the clip in param1 and the open
       record in param2. */
    case kMediaImporterSelector_OpenClip:
    case kMediaImporterSelector_ExtendClipOpen: {
      const MediaImporterClipOpenRecord* r =
          (const MediaImporterClipOpenRecord*)(selector == kMediaImporterSelector_OpenClip ? param1 : param2);
      out->operation = r->operationID;
      out->callback = (void*)r->completion;
      return 1;
    }
    /* Both stream selectors carry the open record in param2, so no choice is needed here. */
    case kMediaImporterSelector_OpenStream:
    case kMediaImporterSelector_ExtendStreamOpen: {
      const MediaImporterStreamOpenRecord* r = (const MediaImporterStreamOpenRecord*)param2;
      out->operation = r->operationID;
      out->callback = (void*)r->completion;
      return 1;
    }
    case kMediaImporterSelector_OpenSource: {
      const MediaImporterSourceOpenRecord* r = (const MediaImporterSourceOpenRecord*)param1;
      out->operation = r->operationID;
      out->callback = (void*)r->completion;
      return 1;
    }
    case kMediaImporterSelector_RequestFrame: {
      const MediaImporterFrameRequestRecord* r = (const MediaImporterFrameRequestRecord*)param2;
      out->operation = r->operationID;
      out->callback = (void*)r->completion;
      out->cpix = r->cpix;
      return 1;
    }
    case kMediaImporterSelector_RequestAudio: {
      const MediaImporterAudioRequestRecord* r = (const MediaImporterAudioRequestRecord*)param2;
      out->operation = r->operationID;
      out->callback = (void*)r->completion;
      out->channels = r->channels;
      out->start = r->start;
      out->samples = r->sampleCount;
      return 1;
    }
    /* Other selectors have no operation to finish, so a completion mode set for one of them has no
       effect. */
    default:
      return 0;
  }
}

CV_PLUGIN_EXPORT int32_t xMediaImporterEntry(int32_t selector, MediaImporterStdParms* stdParms,
                                             intptr_t param1, intptr_t param2) {
  int32_t size1 = 0, size2 = 0;
  RecordSizes(selector, &size1, &size2);
  /* A selector outside 0 to 99 has no script: its call is logged and answered with 0. */
  Script* script = selector >= 0 && selector < SELECTORS ? &scripts[selector] : NULL;
  Patch patch;
  int patched = 0;
  int32_t answer = 0, mode = kHarnessMIComplete_Never, doubled = 0;
  Completion completion;

  pthread_mutex_lock(&lock);
  if (callCount < HARNESS_MI_LOG_SIZE) {
    HarnessMICall* call = &calls[callCount];
    memset(call, 0, sizeof *call);
    call->selector = selector;
    call->thread = (uint64_t)pthread_self();
    call->param1 = param1;
    call->param2 = param2;
    call->stdParms = stdParms;
    /* A null param keeps the size 0 from the memset, so a reader of the log can tell that nothing
       was copied. */
    if (param1 != 0 && size1 > 0) {
      call->size1 = size1;
      memcpy(call->record1, (const void*)param1, (size_t)size1);
    }
    if (param2 != 0 && size2 > 0) {
      call->size2 = size2;
      memcpy(call->record2, (const void*)param2, (size_t)size2);
    }
  }
  ++callCount;
  if (script != NULL) {
    answer = script->answer;
    mode = script->mode;
    doubled = script->doubled;
    /* The patch is taken under the lock, so two calls at once can't get the same one. When the
       queue has run out, the record is left as the host sent it. */
    if (script->patchNext < script->patchCount) {
      patch = script->patches[script->patchNext++];
      patched = 1;
    }
  }
  pthread_mutex_unlock(&lock);

  /* This comes before the file listing and FindOperation, which both read the record afterwards. A
     patch can therefore change the operation id or callback that they see. */
  if (patched) {
    void* record = (void*)(patch.which == 2 ? param2 : param1);
    if (record != NULL) memcpy((uint8_t*)record + patch.offset, patch.bytes, (size_t)patch.size);
  }
  if ((selector == kMediaImporterSelector_GetDocumentFiles ||
       selector == kMediaImporterSelector_GetClipFiles) &&
      param2 != 0 && answer >= 0) {
    const MediaImporterFileListingRecord* listing = (const MediaImporterFileListingRecord*)param2;
    pthread_mutex_lock(&lock);
    /* The list is copied so that the callbacks below run without the lock and aren't disturbed if
       files are added meanwhile. */
    CvSDKString listed[FILES_MAX];
    const int32_t count = fileCount;
    memcpy(listed, files, sizeof listed);
    pthread_mutex_unlock(&lock);
    /* Each callback gets a zero-based index and the total: two files give 0 of 2, then 1 of 2.
       With no files the callback isn't made at all. */
    for (int32_t i = 0; i < count && listing->callback != NULL; ++i)
      listing->callback(&listed[i], i, count, listing->context);
  }
  /* A negative answer starts no operation, so nothing is completed even if a mode is set.
     FindOperation is tested late because it reads through the params; completion is filled in only
     when it returns 1. */
  if (answer < 0 || mode == kHarnessMIComplete_Never || script == NULL ||
      !FindOperation(selector, param1, param2, &completion) || completion.callback == NULL)
    return answer;

  pthread_mutex_lock(&lock);
  /* Result and record are read here and not with the answer and mode above, so a script changed
     during the file listing or by another thread still counts. HarnessMISetCompletion keeps
     recordSize within 512; bytes past it stay zero. */
  completion.result = script->result;
  memcpy(completion.record, script->record, (size_t)script->recordSize);
  pthread_mutex_unlock(&lock);

  /* Doubling works in every mode that completes: two callbacks in a row, two threads in no fixed
     order, or two places among the held ones. */
  for (int32_t n = 0; n < (doubled ? 2 : 1); ++n) {
    if (mode == kHarnessMIComplete_Inline) {
      /* The host gets this callback before it has the answer to its call. */
      RunCompletion(&completion);
    } else if (mode == kHarnessMIComplete_Thread) {
      /* The thread may outlast this call, so it gets a heap copy and not the completion on this
         stack. */
      Completion* copy = (Completion*)malloc(sizeof *copy);
      *copy = completion;
      pthread_mutex_lock(&lock);
      /* The handle and the count change together under the lock, so HarnessMIJoinThreads finds
         each started thread. If 256 handles are waiting to be joined, or the thread can't be
         started, the copy is freed and that completion is not made. */
      if (threadCount < THREADS_MAX &&
          pthread_create(&threads[threadCount], NULL, CompletionThread, copy) == 0)
        ++threadCount;
      else
        free(copy);
      pthread_mutex_unlock(&lock);
    } else if (mode == kHarnessMIComplete_Held) {
      pthread_mutex_lock(&lock);
      /* Past 256 held completions, further ones are dropped. */
      if (heldCount < HELD_MAX) held[heldCount++] = completion;
      pthread_mutex_unlock(&lock);
    }
  }
  return answer;
}

CV_PLUGIN_EXPORT void HarnessMIJoinThreads(void) {
  for (;;) {
    pthread_mutex_lock(&lock);
    if (threadCount == 0) {
      pthread_mutex_unlock(&lock);
      return;
    }
    /* One handle is taken off under the lock and joined after the unlock. The thread's callback
       may itself need the lock to finish, so joining while holding it could wait forever. Going
       round again also picks up threads started in the meantime. */
    pthread_t thread = threads[--threadCount];
    pthread_mutex_unlock(&lock);
    pthread_join(thread, NULL);
  }
}

CV_PLUGIN_EXPORT void HarnessMIReset(void) {
  /* The join comes first, and outside the lock, so that no completion from before the reset calls
     the host after it. */
  HarnessMIJoinThreads();
  pthread_mutex_lock(&lock);
  memset(scripts, 0, sizeof scripts);
  /* The old log entries can stay: HarnessMILogEntry reads only below callCount, and an entry is
     zeroed before it is reused. */
  callCount = 0;
  /* Held completions are dropped here without their callbacks being made. */
  heldCount = 0;
  fileCount = 0;
  audioChannels = 2;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void HarnessMISetAnswer(int32_t selector, int32_t answer) {
  if (selector < 0 || selector >= SELECTORS) return;
  pthread_mutex_lock(&lock);
  scripts[selector].answer = answer;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void HarnessMIQueuePatch(int32_t selector, int32_t which, int32_t offset, const void* bytes,
                                          int32_t size) {
  if (selector < 0 || selector >= SELECTORS || offset < 0 || size < 0 || size > HARNESS_MI_RECORD_MAX) return;
  pthread_mutex_lock(&lock);
  Script* script = &scripts[selector];
  /* A patch beyond the 64th since the last reset is dropped, and the caller isn't told. */
  if (script->patchCount < PATCHES) {
    Patch* patch = &script->patches[script->patchCount++];
    patch->which = which;
    patch->offset = offset;
    patch->size = size;
    if (size > 0) memcpy(patch->bytes, bytes, (size_t)size);
  }
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void HarnessMISetCompletion(int32_t selector, int32_t mode, int32_t result, int32_t doubled,
                                             const void* record, int32_t size) {
  if (selector < 0 || selector >= SELECTORS || size < 0 || size > HARNESS_MI_RECORD_MAX) return;
  pthread_mutex_lock(&lock);
  Script* script = &scripts[selector];
  script->mode = mode;
  script->result = result;
  script->doubled = doubled;
  script->recordSize = size;
  memset(script->record, 0, sizeof script->record);
  if (size > 0) memcpy(script->record, record, (size_t)size);
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void HarnessMIAddFile(CvSDKString path) {
  pthread_mutex_lock(&lock);
  /* From the 65th file on, paths are ignored. */
  if (fileCount < FILES_MAX) files[fileCount++] = path;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void HarnessMISetAudioChannels(int32_t channels) {
  pthread_mutex_lock(&lock);
  audioChannels = channels;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT int32_t HarnessMIRunHeld(void) {
  pthread_mutex_lock(&lock);
  const int32_t count = heldCount;
  /* At least one element is asked for, because malloc of 0 bytes may return null and memcpy wants
     valid pointers even when it copies nothing. */
  Completion* copies = (Completion*)malloc(sizeof(Completion) * (size_t)(count > 0 ? count : 1));
  memcpy(copies, held, sizeof(Completion) * (size_t)count);
  /* Emptied before the callbacks run. A completion that gets held during one of them waits for the
     next HarnessMIRunHeld and isn't in this count. */
  heldCount = 0;
  pthread_mutex_unlock(&lock);
  for (int32_t i = 0; i < count; ++i) RunCompletion(&copies[i]);
  free(copies);
  return count;
}

CV_PLUGIN_EXPORT int32_t HarnessMIHeldCount(void) {
  pthread_mutex_lock(&lock);
  const int32_t count = heldCount;
  pthread_mutex_unlock(&lock);
  return count;
}

CV_PLUGIN_EXPORT int32_t HarnessMICallCount(void) {
  pthread_mutex_lock(&lock);
  const int32_t count = callCount;
  pthread_mutex_unlock(&lock);
  return count;
}

CV_PLUGIN_EXPORT int32_t HarnessMILogEntry(int32_t index, HarnessMICall* call) {
  int32_t found = 0;
  pthread_mutex_lock(&lock);
  /* callCount also counts calls that were not stored, so the index is checked against the log size
     as well. */
  if (index >= 0 && index < callCount && index < HARNESS_MI_LOG_SIZE) {
    *call = calls[index];
    found = 1;
  }
  pthread_mutex_unlock(&lock);
  return found;
}
