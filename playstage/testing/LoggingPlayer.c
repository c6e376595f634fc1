/*
 * Answers a host's calls from a script and keeps a log of them. xPlayEntry logs the call first,
 * then does what is built in for the selector, then lets the scripted record and answer override
 * that, and faults last if asked to. The setters fill the same statics under the same mutex, and
 * EnsureScript loads the defaults before the first call or setting takes effect. LPlayReset puts
 * the defaults back and empties the log, so it belongs before a test's setters.
 */
#include "LoggingPlayer.h"

#include <pthread.h>
#include <string.h>

#include "ImporterSDK.h"
#include "PlayerSDK.h"

#define SELECTORS 128
#define PLAY_KIND 0x504C4159u /* 'PLAY' */

CV_PIPL_RESOURCE(loggingPlayerPiPL, PLAY_KIND, 1, "Logging Player", "Kelvra Logging Player", "Test",
                 "xPlayEntry");

/* One slot per selector. A zeroed slot overrides nothing; `answered` is kept apart from `answer`
   so that a scripted 0 can be told from no script. */
typedef struct Script {
  int32_t answered;
  int32_t answer;
  int32_t fault;
  int32_t recordSize;
  unsigned char record[512];
} Script;

/* The size of the record an instance selector's param2 points at. */
static int32_t RecordSizeOf(int32_t selector, intptr_t param2) {
  if (param2 == 0) return 0;
  switch (selector) {
    case playmod_NewInstance:
      return (int32_t)sizeof(PlayInstanceRecord);
    case playmod_NegotiateFrameSize:
      return (int32_t)sizeof(PlayNegotiateFrameSizeRecord);
    case playmod_SetDisplay:
      return (int32_t)sizeof(PlayDisplayRecord);
    case playmod_Play:
    case playmod_Preroll:
      return (int32_t)sizeof(PlayStartRecord);
    case playmod_SetPos:
    case playmod_Step:
      return 8;
    case playmod_SetPlaybackSpeed:
      return (int32_t)sizeof(float);
    case playmod_GetPos:
      return (int32_t)sizeof(PlayPositionAnswer);
    case playmod_AdornSafeAreas:
      return (int32_t)sizeof(PlaySafeAreasRecord);
    case playmod_SetActive:
      return (int32_t)sizeof(PlayActivationRecord);
    case playmod_SetView:
      return (int32_t)sizeof(PlayViewRecord);
    case playmod_GetFrameSize:
      return (int32_t)sizeof(PlayFrameSizeRecord);
    case playmod_SetVideoDisplayType:
      return (int32_t)sizeof(PlayVideoDisplayTypeRecord);
    case playmod_DisplayMoving:
      return (int32_t)sizeof(PlayRect);
    case playmod_PushProjectSettings:
      return (int32_t)sizeof(PlayProjectSettingsRecord);
    case playmod_GetRTStatusForTime:
      return (int32_t)sizeof(PlayRTStatusRecord);
    case playmod_SetDisplayStateProperties:
      return (int32_t)sizeof(PlayDisplayStateRecord);
    case playmod_PutFrame:
      return (int32_t)sizeof(PlayPutFrameRecord);
    case playmod_PutSegment:
      return (int32_t)sizeof(PlayPutSegmentRecord);
    default:
      /* For these selectors param2 may be a plain number, such as the index of
         playmod_GetIndFormat, so a size of 0 keeps it from being read as an address. */
      return 0;
  }
}

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static Script scripts[SELECTORS];
static unsigned char startup[PM_STARTUP_RECORD_SIZE];
static int32_t startupSize;
static int32_t startupAnswer;
static unsigned char formats[LPLAY_MAX_FORMATS][PM_FORMAT_RECORD_SIZE];
static int32_t formatCount;
static int32_t formatsAnswered;
static unsigned char prefsEdit[256];
/* Negative leaves the host's preferences alone; 0 or more is the number of bytes to write. */
static int32_t prefsEditSize = -1;
static LPlayCall calls[LPLAY_LOG_SIZE];
static int32_t callCount;

static void DefaultScript(void) {
  static const char id[] = "6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70";
  memset(scripts, 0, sizeof scripts);
  memset(startup, 0, sizeof startup);
  memcpy(startup, id, sizeof id);
  {
    static const char name[] = "Logging Player";
    /* The name is stored as 16-bit units, low byte first: 'L' at offset 0 of the name, 'o' at 2.
       The high bytes and the end mark come from the memset above. */
    for (size_t i = 0; i + 1 < sizeof name; ++i)
      startup[PM_STARTUP_CLASSID_SIZE + 2 * i] = (unsigned char)name[i];
  }
  startupSize = PM_STARTUP_RECORD_SIZE;
  startupAnswer = pmIsCacheable;
  memset(formats, 0, sizeof formats);
  {
    PlayFormatRecord record;
    memset(&record, 0, sizeof record);
    record.formatSubtype = PM_CODE_WILDCARD;
    record.formatVariant = PM_CODE_MANY;
    record.formatType = PM_CODE_WILDCARD;
    record.formatFlags = PM_FORMAT_SELECTABLE;
    record.formatAnswer = 1;
    record.formatVersion = 700;
    memcpy(formats[0], &record, sizeof record);
  }
  formatCount = 1;
  formatsAnswered = 1;
  prefsEditSize = -1;
  callCount = 0;
}

static int initialised;

static void EnsureScript(void) {
  /* The caller holds `lock`, which is why a plain flag is enough. */
  if (!initialised) {
    DefaultScript();
    initialised = 1;
  }
}

CV_PLUGIN_EXPORT int32_t xPlayEntry(int32_t selector, void* stdParms, intptr_t param1, intptr_t param2) {
  Script script;
  int32_t answer = 0;
  /* Selectors outside the table keep this zeroed script and so act as unscripted. */
  memset(&script, 0, sizeof script);
  pthread_mutex_lock(&lock);
  EnsureScript();
  if (callCount < LPLAY_LOG_SIZE) {
    LPlayCall* call = &calls[callCount];
    call->selector = selector;
    call->thread = (uint64_t)pthread_self();
    call->param1 = param1;
    call->param2 = param2;
    call->stdParms = stdParms;
    call->recordSize = RecordSizeOf(selector, param2);
    /* Copied before anything below writes through param2, so the log shows what the host passed.
       recordSize keeps the full size even when the copy is cut: a 200-byte record logs 200 but
       holds its first 96 bytes. */
    if (call->recordSize > 0)
      memcpy(call->record, (const void*)param2,
             (size_t)(call->recordSize < LPLAY_RECORD_MAX ? call->recordSize : LPLAY_RECORD_MAX));
  }
  /* Counts on after the log is full, so the count may exceed the number of entries that can be
     read. */
  ++callCount;
  if (selector >= 0 && selector < SELECTORS) script = scripts[selector];

  if (selector == playmod_Startup) {
    memcpy((void*)param1, startup, (size_t)startupSize);
    answer = startupAnswer;
  } else if (selector == playmod_GetIndFormat) {
    /* With 2 records and 5 answered, indices 0 and 1 get their own record, 2 to 4 get record 1
       again, and 5 ends the list. With no records, index 0 ends it. */
    if (param2 < formatsAnswered && formatCount > 0) {
      const int32_t which = param2 < formatCount ? (int32_t)param2 : formatCount - 1;
      memcpy((void*)param1, formats[which], PM_FORMAT_RECORD_SIZE);
      answer = 0;
    } else {
      answer = 1;
    }
  } else if (selector == playmod_EditFilePrefs && prefsEditSize >= 0) {
    PlayEditPrefsRecord* record = (PlayEditPrefsRecord*)param2;
    if (record->prefs != NULL) memcpy(record->prefs, prefsEdit, (size_t)prefsEditSize);
  } else if (selector == playmod_GetFilePrefsSummary) {
    PlayPrefsSummaryRecord* record = (PlayPrefsSummaryRecord*)param1;
    record->resultA = record->prefsSize;
    /* The results echo the block's size and first byte, or -1 without a block, so a test can tell
       which preferences reached the player. */
    record->resultB = record->prefs != NULL ? ((unsigned char*)record->prefs)[0] : -1;
    record->text[0] = 'O';
    record->text[1] = 'K';
  } else if (selector == playmod_NewInstance) {
    *(intptr_t*)param1 = LPLAY_INSTANCE_DATA;
  }
  /* A scripted record larger than the one pointed at is left out whole, not cut: 16 bytes scripted
     for playmod_SetPos, whose record is 8, write nothing. */
  if (script.recordSize > 0 && RecordSizeOf(selector, param2) >= script.recordSize)
    memcpy((void*)param2, script.record, (size_t)script.recordSize);
  if (script.answered) answer = script.answer;
  pthread_mutex_unlock(&lock);

  /* Faulting after the unlock, from the local copy of the script, leaves the mutex free if the
     host survives the fault and goes on calling. */
  if (script.fault == kLPlayFault_NullWrite) {
    /* The volatile qualifiers keep the compiler from dropping the store or reasoning from the null
       pointer. */
    volatile int* volatile nowhere = NULL;
    *nowhere = 1;
  }
  return answer;
}

CV_PLUGIN_EXPORT void LPlayReset(void) {
  pthread_mutex_lock(&lock);
  DefaultScript();
  initialised = 1;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void LPlaySetStartup(const void* record, int32_t size, int32_t answer) {
  pthread_mutex_lock(&lock);
  EnsureScript();
  if (size < 0) size = 0;
  if (size > PM_STARTUP_RECORD_SIZE) size = PM_STARTUP_RECORD_SIZE;
  memset(startup, 0, sizeof startup);
  memcpy(startup, record, (size_t)size);
  /* The full size is copied out even for a shorter scripted record; its tail is the zeros set
     above. */
  startupSize = PM_STARTUP_RECORD_SIZE;
  startupAnswer = answer;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void LPlaySetFormats(const void* records, int32_t count, int32_t answered) {
  pthread_mutex_lock(&lock);
  EnsureScript();
  if (count < 0) count = 0;
  if (count > LPLAY_MAX_FORMATS) count = LPLAY_MAX_FORMATS;
  memcpy(formats, records, (size_t)count * PM_FORMAT_RECORD_SIZE);
  formatCount = count;
  formatsAnswered = answered;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void LPlaySetAnswer(int32_t selector, int32_t answer) {
  if (selector < 0 || selector >= SELECTORS) return;
  pthread_mutex_lock(&lock);
  EnsureScript();
  scripts[selector].answered = 1;
  scripts[selector].answer = answer;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void LPlaySetFault(int32_t selector, int32_t kind) {
  if (selector < 0 || selector >= SELECTORS) return;
  pthread_mutex_lock(&lock);
  EnsureScript();
  scripts[selector].fault = kind;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void LPlaySetPrefsEdit(const void* bytes, int32_t size) {
  pthread_mutex_lock(&lock);
  EnsureScript();
  if (size > (int32_t)sizeof prefsEdit) size = (int32_t)sizeof prefsEdit;
  /* A size of 0 still counts as an edit, one that writes nothing; a negative size turns the edit
     off. */
  if (size >= 0) memcpy(prefsEdit, bytes, (size_t)size);
  prefsEditSize = size;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT void LPlaySetRecord(int32_t selector, const void* bytes, int32_t size) {
  if (selector < 0 || selector >= SELECTORS) return;
  if (size < 0) size = 0;
  if (size > (int32_t)sizeof scripts[0].record) size = (int32_t)sizeof scripts[0].record;
  pthread_mutex_lock(&lock);
  EnsureScript();
  memcpy(scripts[selector].record, bytes, (size_t)size);
  /* A size of 0 takes an earlier scripted record back. */
  scripts[selector].recordSize = size;
  pthread_mutex_unlock(&lock);
}

CV_PLUGIN_EXPORT int32_t LPlayCallCount(void) {
  int32_t count;
  pthread_mutex_lock(&lock);
  count = callCount;
  pthread_mutex_unlock(&lock);
  return count;
}

CV_PLUGIN_EXPORT int32_t LPlayLogEntry(int32_t index, LPlayCall* call) {
  int32_t found = 0;
  pthread_mutex_lock(&lock);
  /* Both upper bounds are needed, as callCount can run past the end of `calls`. */
  if (index >= 0 && index < callCount && index < LPLAY_LOG_SIZE) {
    *call = calls[index];
    found = 1;
  }
  pthread_mutex_unlock(&lock);
  return found;
}
