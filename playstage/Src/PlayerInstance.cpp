/*
 * Drives one instance of a plug-in player module by turning typed C++ calls into selector calls
 * that carry a single integer or record address. The constructor looks up the module, Create has
 * it make an instance, and the opaque value it hands back goes along with later calls until
 * Dispose clears it. InstanceCall refuses with -1 until Create has succeeded, while ModuleCall
 * needs only a module, so a few selectors can go out with instance data 0. Records live on the
 * stack for the length of one call, and answers are copied out of them afterwards. Some state is
 * kept between calls: the window that Update requires, the last good position, and a summary of
 * the file preferences.
 */
#include "PlayerInstance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Heapwell/Heapwell.h"
#include "Hookwell/Conversions.h"
#include "Pictline/PixelFormatMaps.h"
#include "PlayerFactory.h"
#include "PlayerModule.h"
#include "SelectorTrace.h"
#include "Stackroot/PreferenceStore.h"

namespace QV {

namespace {

// A call site's trace: "<text><result name>" at the site's level.
#define PM_TRACE_RESULT(level, text, result)                                                \
  do {                                                                                      \
    static SelectorTraceSite site(level);                                                   \
    if (site.Enabled()) site.Write(std::string(text) + PlayerInstance::ResultName(result)); \
  } while (0)
// The text argument is expanded inside the Enabled() test, so strings built with std::to_string
// cost nothing while the site is off. The static site belongs to the place of expansion and is
// shared by every PlayerInstance that passes through it.
#define PM_TRACE_TEXT(level, text)        \
  do {                                    \
    static SelectorTraceSite site(level); \
    if (site.Enabled()) site.Write(text); \
  } while (0)

// Returns a block the caller must release with CvDisposePtr. Null means either that there were no
// bytes or that the allocation failed; callers don't tell the two apart and pass the null on to
// the plug-in.
char* CopyToClearedBlock(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return nullptr;
  char* block = CvNewPtrClear(static_cast<std::int32_t>(bytes.size()));
  if (block != nullptr) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

// Shifts 2..5 down to 1..4 and folds everything else to 0, so 2 gives 1, 5 gives 4, and both 1 and
// 6 give 0.
std::int32_t MapDisplayStateValue(std::int32_t value) { return value >= 2 && value <= 5 ? value - 1 : 0; }

}  // namespace

// The lookup may leave module_ empty, which is why the other methods test it. No plug-in instance
// exists yet; that takes Create.
PlayerInstance::PlayerInstance(const yulcore::utility::Guid& moduleID) {
  module_ = PlayerFactory::Instance()->FindModuleForPlayer(moduleID);
}

// Disposes only what Create made and Dispose has not already released. The catch is needed because
// an exception leaving a destructor ends the process.
PlayerInstance::~PlayerInstance() {
  if (!created_) return;
  try {
    Dispose();
  } catch (...) {
    // A plug-in failing on its way out leaves nothing for the host to do.
  }
}

bool PlayerInstance::HasModule() const { return static_cast<bool>(module_); }

// Hands out a new reference to the module, or an empty one when the lookup found none, so callers
// must test it before use.
KWB::InterfaceRef<IPlayerModule> PlayerInstance::GetPlayerModule() const {
  return module_ ? KWB::InterfaceRef<IPlayerModule>(static_cast<IPlayerModule*>(module_.Get()))
                 : KWB::InterfaceRef<IPlayerModule>();
}

bool PlayerInstance::HasCapability(int bit) const { return module_ && module_->HasCapability(bit); }

// Used for trace text only. Codes without a case, such as 15 or the -1 this class returns when it
// makes no call, come out as the unknown name.
const char* PlayerInstance::ResultName(std::int32_t result) {
  switch (result) {
    case 0:
      return "playmod_ErrNone";
    case 1:
      return "playmod_ErrBadFile";
    case 2:
      return "playmod_ErrDriver";
    case 3:
      return "playmod_ErrNotPreferred";
    case 4:
      return "playmod_BadFormatIndex";
    case 5:
      return "playmod_DeclinePlay";
    case 6:
      return "playmod_ListWrongType";
    case 7:
      return "playmod_ListBadSpeed";
    case 8:
      return "playmod_CantAddSegment";
    case 9:
      return "playmod_Unsupported";
    case 10:
      return "playmod_AudioOverload";
    case 11:
      return "playmod_OutOfRange";
    case 12:
      return "playmod_CannotRender";
    case 13:
      return "playmod_RebuildCutlist";
    case 14:
      return "playmod_CannotShiftLayer";
    case 16:
      return "playmod_UnsupportedPlaybackSpeed";
    case 17:
      return "playmod_BroadcastPrefs";
    case 18:
      return "playmod_CannotRecord";
    case 19:
      return "playmod_RenderAndPutFrame";
    case 400:
      return "pmIsCacheable";
    default:
      return "Unknown_playmod_result";
  }
}

// Lowest common path to the plug-in. It checks for a module but not for an instance, so before
// Create and after Dispose the plug-in receives instance data 0. A -1 from here means nothing was
// called.
std::int32_t PlayerInstance::ModuleCall(std::int32_t selector, std::intptr_t parameter) {
  if (!module_) return -1;
  return module_->Call(selector, instanceData_, parameter);
}

// The path for selectors that make sense only on a live instance; without one the plug-in is never
// entered and the result is -1.
std::int32_t PlayerInstance::InstanceCall(std::int32_t selector, std::intptr_t parameter) {
  if (!created_) return -1;
  return ModuleCall(selector, parameter);
}

// Builds the creation record, sends it with playmod_NewInstance and keeps the returned instance
// data only when the result is 0. A missing module throws here, where most other methods return
// -1. On any other result the object stays uncreated, and InstanceCall goes on refusing.
std::int32_t PlayerInstance::Create(const PlayerInstanceCreation& creation) {
  if (!module_) throw KWB::NullInterfaceException();
  PlayInstanceRecord record;
  // Clears the whole record so that fields not assigned below, including prefs when no block is
  // attached, reach the plug-in as zero.
  std::memset(&record, 0, sizeof record);
  record.timeScale = creation.timeScale;
  record.sampleSize = creation.sampleSize;
  record.durationFrames = creation.durationFrames;
  record.top = creation.top;
  record.left = creation.left;
  // The caller gives edges but the record wants a size: left 10 and right 650 become left 10 and
  // width 640.
  record.width = creation.right - creation.left;
  record.height = creation.bottom - creation.top;
  record.callbackID = creation.callbackID;
  record.timelineCallbackID = creation.timelineCallbackID;
  record.audioChannelType = creation.audioChannelType;
  // Preferences go along only if there are some and the module declares the format type they come
  // with; otherwise the plug-in sees a null prefs pointer.
  if (!creation.playerPrefs.empty() && module_->DeclaresType(creation.formatType, PM_CODE_MANY))
    record.prefs = CopyToClearedBlock(creation.playerPrefs);
  record.secondWidth = creation.secondWidth;
  record.secondHeight = creation.secondHeight;
  record.pixelAspectNum = creation.pixelAspectNum;
  record.pixelAspectDen = creation.pixelAspectDen;
  record.fieldType = JQToSDKFieldType(creation.fieldType);
  record.frameRate = creation.frameRate;
  record.creationValue = creation.creationValue;

  std::intptr_t data = 0;
  std::int32_t result = -1;
  try {
    // For this selector the instance argument is the address of data, which the plug-in fills in,
    // rather than an instance value as in ModuleCall.
    result = module_->Call(playmod_NewInstance, reinterpret_cast<std::intptr_t>(&data),
                           reinterpret_cast<std::intptr_t>(&record));
  } catch (...) {
    // The block belongs to this function on both ways out, so it is released before rethrowing as
    // well as after a normal return. A plug-in that wants the preferences later has to copy them
    // during the call.
    if (record.prefs != nullptr) CvDisposePtr(record.prefs);
    throw;
  }
  if (record.prefs != nullptr) CvDisposePtr(record.prefs);
  if (result == 0) {
    instanceData_ = data;
    created_ = true;
  }
  return result;
}

// Once the call returns, local state is reset whatever the result, so a plug-in that reports an
// error is not asked to dispose again by the destructor. Clearing window_ also makes Update refuse
// until the next SetDisplay.
std::int32_t PlayerInstance::Dispose() {
  const std::int32_t result = ModuleCall(playmod_DisposeInstance, 0);
  created_ = false;
  instanceData_ = 0;
  window_ = nullptr;
  return result;
}

// The flags are both input and output, and are overwritten only on result 0. The size is placed in
// the record twice, as the first and second pair, and neither pair is copied back to the caller.
std::int32_t PlayerInstance::NegotiateFrameSize(std::int32_t width, std::int32_t height, bool* flagA,
                                                bool* flagB, std::int32_t pixelAspectNum,
                                                std::int32_t pixelAspectDen) {
  PlayNegotiateFrameSizeRecord record{width, height, *flagA ? 1 : 0, *flagB ? 1 : 0,
                                      width, height, pixelAspectNum, pixelAspectDen};
  const std::int32_t result =
      InstanceCall(playmod_NegotiateFrameSize, reinterpret_cast<std::intptr_t>(&record));
  if (result == 0) {
    *flagA = record.flagA != 0;
    *flagB = record.flagB != 0;
  }
  return result;
}

std::int32_t PlayerInstance::SetDisplay(void* window, std::int32_t top, std::int32_t left, std::int32_t width,
                                        std::int32_t height) {
  PlayDisplayRecord record{window, top, left, width, height};
  const std::int32_t result = InstanceCall(playmod_SetDisplay, reinterpret_cast<std::intptr_t>(&record));
  // The window is remembered even if the plug-in returned an error, but not when there is no
  // instance. Update relies on it as the sign that a display has been set.
  if (created_) window_ = window;
  return result;
}

std::int32_t PlayerInstance::Update() {
  // Without a window there is nothing to draw into, so the plug-in is not called and no trace is
  // written.
  if (window_ == nullptr) return -1;
  const std::int32_t result = InstanceCall(playmod_Update, 0);
  PM_TRACE_RESULT(7, "playmod_Update() returned ", result);
  return result;
}

std::int32_t PlayerInstance::Stop() {
  const std::int32_t result = InstanceCall(playmod_Stop, 0);
  PM_TRACE_RESULT(6, "playmod_Stop returned ", result);
  return result;
}

std::int32_t PlayerInstance::PlayIdle() {
  const std::int32_t result = InstanceCall(playmod_PlayIdle, 0);
  PM_TRACE_RESULT(11, "playmod_PlayIdle() returned ", result);
  return result;
}

// Sends the plug-in a temporary copy of the preferences, then asks the module for a summary of the
// same bytes and caches it. The returned result is that of the first call alone; a failed summary
// leaves the earlier cached one in place. Empty preferences are sent as a null pointer.
std::int32_t PlayerInstance::SetFilePrefs(const std::vector<std::uint8_t>& prefs) {
  if (!created_) return -1;
  char* block = CopyToClearedBlock(prefs);
  std::int32_t result = -1;
  try {
    result = ModuleCall(playmod_SetFilePrefs, reinterpret_cast<std::intptr_t>(block));
  } catch (...) {
    if (block != nullptr) CvDisposePtr(block);
    throw;
  }
  if (block != nullptr) CvDisposePtr(block);
  PM_TRACE_RESULT(11, "playmod_SetFilePrefs() returned ", result);
  if (!module_) throw KWB::NullInterfaceException();
  std::int32_t a = 0, b = 0;
  std::u16string text;
  if (module_->GetFilePrefsSummary(prefs, &a, &b, &text) == 0) {
    summaryA_ = a;
    summaryB_ = b;
    summaryText_ = text;
  }
  return result;
}

// The quality travels as the parameter itself, not as the address of a record.
std::int32_t PlayerInstance::SetQuality(std::int32_t quality) {
  const std::int32_t result = InstanceCall(playmod_SetQuality, quality);
  PM_TRACE_RESULT(7, "playmod_SetQuality(quality:" + std::to_string(quality) + ") returned ", result);
  return result;
}

// Passes the caller's own pointer through, so the float must stay valid for the call and the
// plug-in can write to it. The trace shows the address, not the speed.
std::int32_t PlayerInstance::SetPlaybackSpeed(float* speed) {
  const std::int32_t result = InstanceCall(playmod_SetPlaybackSpeed, reinterpret_cast<std::intptr_t>(speed));
  char pointer[32];
  std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(speed));
  PM_TRACE_RESULT(7, std::string("playmod_SetPlaybackSpeed(speed:") + pointer + ") returned ", result);
  return result;
}

// The plug-in gets a writable pointer, so it is given a copy; whatever it changes there is dropped
// and the caller's record stays as it was. Preroll does the same.
std::int32_t PlayerInstance::Play(const PlayStartRecord& start) {
  PlayStartRecord record = start;
  const std::int32_t result = InstanceCall(playmod_Play, reinterpret_cast<std::intptr_t>(&record));
  PM_TRACE_RESULT(6, "playmod_Play() returned ", result);
  return result;
}

std::int32_t PlayerInstance::Preroll(const PlayStartRecord& start) {
  PlayStartRecord record = start;
  const std::int32_t result = InstanceCall(playmod_Preroll, reinterpret_cast<std::intptr_t>(&record));
  PM_TRACE_RESULT(6, "playmod_Preroll() returned ", result);
  return result;
}

// The 64-bit position goes by address of a local copy, so the plug-in must read it before
// returning and cannot alter the caller's value.
std::int32_t PlayerInstance::SetPos(std::int64_t ticks) {
  std::int64_t record = ticks;
  const std::int32_t result = InstanceCall(playmod_SetPos, reinterpret_cast<std::intptr_t>(&record));
  PM_TRACE_RESULT(7, "playmod_SetPos(position=" + std::to_string(ticks) + ") returned ", result);
  return result;
}

// On failure the caller still gets an answer: the position and status from the last successful
// query. The result code is thus the only sign that they are stale. Without an instance the
// outputs are not touched at all.
std::int32_t PlayerInstance::GetPos(std::int64_t* ticks, std::int32_t* status) {
  if (!created_) return -1;
  // Zeroed, so a plug-in that writes nothing hands back no stack bytes.
  PlayPositionAnswer record;
  std::memset(&record, 0, sizeof record);
  const std::int32_t result = ModuleCall(playmod_GetPos, reinterpret_cast<std::intptr_t>(&record));
  if (result == 0) {
    lastPosition_ = record.position;
    lastStatus_ = record.status;
  }
  *ticks = lastPosition_;
  *status = lastStatus_;
  {
    static SelectorTraceSite site(10);
    if (site.Enabled())
      site.Write(std::string("playmod_GetPos returned ") + ResultName(result) +
                 ", pos=" + std::to_string(lastPosition_));
  }
  return result;
}

std::int32_t PlayerInstance::Step(std::int64_t ticks) {
  std::int64_t record = ticks;
  const std::int32_t result = InstanceCall(playmod_Step, reinterpret_cast<std::intptr_t>(&record));
  PM_TRACE_RESULT(7, "playmod_Step returned ", result);
  return result;
}

std::int32_t PlayerInstance::AdornSafeAreas(bool titleSafe, float titleWidth, float titleHeight,
                                            bool actionSafe, float actionWidth, float actionHeight) {
  PlaySafeAreasRecord record{titleSafe ? 1 : 0,  titleWidth,  titleHeight,
                             actionSafe ? 1 : 0, actionWidth, actionHeight};
  const std::int32_t result = InstanceCall(playmod_AdornSafeAreas, reinterpret_cast<std::intptr_t>(&record));
  PM_TRACE_RESULT(7, "playmod_AdornSafeAreas returned ", result);
  return result;
}

// A refused activation is tried once more with parameter 0, and the second result is the one
// returned. Deactivation is never retried.
std::int32_t PlayerInstance::SetActive(bool activate, std::int32_t mode) {
  PlayActivationRecord record{activate ? 1 : 0, mode, 0, 0};
  std::int32_t result = InstanceCall(playmod_SetActive, reinterpret_cast<std::intptr_t>(&record));
  // Older plug-ins take the activation without a record.
  if (activate && result != 0 && created_) result = InstanceCall(playmod_SetActive, 0);
  return result;
}

std::int32_t PlayerInstance::StartScrub() {
  if (!created_) return -1;
  const bool audioScrubbing = JQ::GetBoolPreference(JQ::kPrefsAudioScrubbing, true);
  // The parameter is inverted: 0 when audio scrubbing is on, 1 when it is off.
  return ModuleCall(playmod_StartScrub, audioScrubbing ? 0 : 1);
}

std::int32_t PlayerInstance::EndScrub() { return InstanceCall(playmod_EndScrub, 0); }

std::int32_t PlayerInstance::SetView(float left, float top, float right, float bottom) {
  PlayViewRecord record{left, top, right, bottom};
  return InstanceCall(playmod_SetView, reinterpret_cast<std::intptr_t>(&record));
}

// Translates one host type into two plug-in numbers and sends them in two calls, mode first. The
// result of the mode call is ignored; the caller sees only that of the second. Host type 6 gives
// mode 2 and type 6, 9 gives mode 0 and type 8, and 8, which has no case in either chain, gives
// the defaults, mode 1 and type 10. Both calls use ModuleCall, so they don't require an instance.
std::int32_t PlayerInstance::SetVideoDisplayType(std::int32_t hostType, float parameter,
                                                 std::uint32_t packed) {
  std::int32_t mode = 1;
  if ((hostType >= 0 && hostType <= 5) || hostType == 7)
    mode = 3;
  else if (hostType == 6)
    mode = 2;
  else if (hostType == 9)
    mode = 0;
  else if (hostType == 10)
    mode = 4;
  else if (hostType == 13)
    mode = 5;
  PM_TRACE_TEXT(7, "playmod_SetDisplayMode, mode = " + std::to_string(mode));
  ModuleCall(playmod_SetDisplayMode, mode);

  std::int32_t type = 10;
  if (hostType >= 0 && hostType <= 7)
    type = hostType;
  else if (hostType == 9)
    type = 8;
  else if (hostType == 10)
    type = 9;
  else if (hostType == 13)
    type = 11;
  // The packed value is split into bytes from the lowest up: 0x11223344 becomes 0x44, 0x33, 0x22,
  // 0x11.
  PlayVideoDisplayTypeRecord record{
      type,
      parameter,
      {static_cast<std::int32_t>(packed & 0xFF), static_cast<std::int32_t>(packed >> 8 & 0xFF),
       static_cast<std::int32_t>(packed >> 16 & 0xFF), static_cast<std::int32_t>(packed >> 24 & 0xFF)}};
  // The number traced here is the host's type, not the translated one in the record; for host type
  // 9 the trace says 9 while the plug-in receives 8.
  PM_TRACE_TEXT(7, "playmod_SetVideoDisplayType, type = " + std::to_string(hostType));
  return ModuleCall(playmod_SetVideoDisplayType, reinterpret_cast<std::intptr_t>(&record));
}

// Width and height go in as the caller's proposal and come back as the plug-in's preference. On a
// nonzero result none of the outputs change, though the trace still prints what the record holds.
// It goes through ModuleCall, so it can be asked before an instance exists.
std::int32_t PlayerInstance::GetFrameSize(std::int32_t value, std::int32_t* width, std::int32_t* height,
                                          std::vector<yulmediatypes::PixelFormat>* formats,
                                          std::int32_t* fieldMode) {
  PlayFrameSizeRecord record;
  std::memset(&record, 0, sizeof record);
  record.size = sizeof record;
  record.version = 700;
  record.value = value;
  record.width = *width;
  record.height = *height;
  // One format is offered up front with a count of 1, so a plug-in that succeeds without touching
  // the list yields exactly that format.
  record.pixelFormats[0] = 0x61726762;  // "bgra" in memory order
  record.count = 1;
  record.fieldMode = 2;
  const std::int32_t result = ModuleCall(playmod_GetFrameSize, reinterpret_cast<std::intptr_t>(&record));
  if (result == 0) {
    *width = record.width;
    *height = record.height;
    // The count is the plug-in's word: never read past the record's codes.
    const std::int32_t count = std::clamp<std::int32_t>(record.count, 0, PM_FRAME_SIZE_CODES);
    // Formats are appended, so anything already in the caller's vector stays. The field mode that
    // follows is shifted from 0..3 to 1..4, and a value outside that range becomes 1: an untouched
    // 2 comes back as 3.
    for (std::int32_t i = 0; i < count; ++i)
      formats->push_back(PQ::SDKToJQPixelFormat(record.pixelFormats[i]));
    *fieldMode = record.fieldMode >= 0 && record.fieldMode <= 3 ? record.fieldMode + 1 : 1;
  }
  {
    static SelectorTraceSite site(7);
    if (site.Enabled())
      site.Write(std::string("playmod_GetFrameSize returned:") + ResultName(result) + " outPrefWidth:" +
                 std::to_string(record.width) + " outPrefHeight:" + std::to_string(record.height));
  }
  return result;
}

std::int32_t PlayerInstance::DisplayMoving(std::int32_t left, std::int32_t top, std::int32_t right,
                                           std::int32_t bottom) {
  PlayRect record{left, top, right, bottom};
  return InstanceCall(playmod_DisplayMoving, reinterpret_cast<std::intptr_t>(&record));
}

std::int32_t PlayerInstance::DisplayChanged() { return InstanceCall(playmod_DisplayChanged, 0); }

std::int32_t PlayerInstance::PushProjectSettings(std::int32_t first, std::int32_t second) {
  PlayProjectSettingsRecord record{first, second};
  const std::int32_t result =
      InstanceCall(playmod_PushProjectSettings, reinterpret_cast<std::intptr_t>(&record));
  PM_TRACE_RESULT(11, "playmod_PushProjectSettings() returned ", result);
  return result;
}

std::int32_t PlayerInstance::EnableDynamicPlayback(bool enable) {
  return InstanceCall(playmod_EnableDynamicPlayback, enable ? 1 : 0);
}

// Goes through ModuleCall, so unlike EnableDynamicPlayback it reaches the plug-in even when no
// instance has been created.
std::int32_t PlayerInstance::AllowSetPositionDuringPlayback(bool allow) {
  PM_TRACE_TEXT(7, "playmod_AllowSetPositionDuringPlayback, allow = " + std::to_string(allow ? 1 : 0));
  return ModuleCall(playmod_AllowSetPositionDuringPlayback, allow ? 1 : 0);
}

std::int32_t PlayerInstance::SegmentsChanged() { return ModuleCall(playmod_SegmentsChanged, 0); }

// Only the frame pointer is put in the record; this method neither copies nor releases the frame.
// Size and version are filled in so the plug-in can tell which layout it was given.
std::int32_t PlayerInstance::PutFrame(void* frame, std::int32_t flags) {
  PlayPutFrameRecord record{};
  record.recordSize = static_cast<std::int32_t>(sizeof record);
  record.recordVersion = 1;
  record.frame = frame;
  record.flags = flags;
  return InstanceCall(playmod_PutFrame, reinterpret_cast<std::intptr_t>(&record));
}

std::int32_t PlayerInstance::PutSegment(std::int32_t timelineID, std::int64_t ticks) {
  PlayPutSegmentRecord record{};
  record.recordSize = static_cast<std::int32_t>(sizeof record);
  record.recordVersion = PM_PUT_SEGMENT_VERSION;
  record.timelineID = timelineID;
  record.ticks = ticks;
  return InstanceCall(playmod_PutSegment, reinterpret_cast<std::intptr_t>(&record));
}

// Unlike GetPos, this copies the outputs even when the plug-in reports an error, as long as an
// instance exists. Without one they are left alone.
std::int32_t PlayerInstance::GetRTStatusForTime(std::int64_t ticks, std::int64_t* endTicks,
                                                std::int32_t* playCode) {
  PlayRTStatusRecord record;
  std::memset(&record, 0, sizeof record);
  // The size sent is a literal, so it does not follow changes to the struct as the sizeof used in
  // PutFrame does.
  record.size = 28;
  record.version = 1;
  record.position = ticks;
  // Starting value for a plug-in that writes nothing: the caller then sees play code 1 and an end
  // time of 0 from the clearing above.
  record.playCode = 1;
  const std::int32_t result =
      InstanceCall(playmod_GetRTStatusForTime, reinterpret_cast<std::intptr_t>(&record));
  if (!created_) return result;
  *endTicks = record.endTime;
  *playCode = record.playCode;
  {
    static SelectorTraceSite site(10);
    if (site.Enabled())
      site.Write(std::string("playmod_GetRTStatusForTime() returned: ") + ResultName(result) +
                 " pos:" + std::to_string(ticks) + ", outTime:" + std::to_string(record.endTime) +
                 " playcode:" + std::to_string(record.playCode));
  }
  return result;
}

std::int32_t PlayerInstance::SetUseFractionalResolution(bool use) {
  const std::int32_t result = InstanceCall(playmod_SetUseFractionalResolution, use ? 1 : 0);
  PM_TRACE_RESULT(7,
                  "playmod_SetUseFractionalResolution(useFractionalResolution:" +
                      std::to_string(use ? 1 : 0) + ") returned ",
                  result);
  return result;
}

std::int32_t PlayerInstance::SetFractionalResolution(std::int32_t resolution) {
  const std::int32_t result = InstanceCall(playmod_SetFractionalResolution, resolution);
  PM_TRACE_RESULT(
      7, "playmod_SetFractionalResolution(fractionalResolution:" + std::to_string(resolution) + ") returned ",
      result);
  return result;
}

// Translates the host's numbering into the plug-in's before the call. For kind 3, first 5, second
// 1 and third 7, the record holds code 2, then 4, 0 and 2; fourth passes through unchanged.
std::int32_t PlayerInstance::SetDisplayStateProperties(std::int32_t kind, std::int32_t first,
                                                       std::int32_t second, std::int32_t third,
                                                       std::int32_t fourth) {
  std::int32_t code = 0;
  // Host kinds 1, 3 and 5 map to codes 1, 2 and 0. Any other kind returns -1 without calling the
  // plug-in or writing a trace.
  switch (kind) {
    case 1:
      code = 1;
      break;
    case 3:
      code = 2;
      break;
    case 5:
      code = 0;
      break;
    default:
      return -1;
  }
  PlayDisplayStateRecord record{code, MapDisplayStateValue(first), MapDisplayStateValue(second),
                                third == 0 ? 0 : (third == 1 ? 1 : 2), fourth};
  const std::int32_t result =
      InstanceCall(playmod_SetDisplayStateProperties, reinterpret_cast<std::intptr_t>(&record));
  PM_TRACE_RESULT(7, "playmod_SetDisplayStateProperties returned ", result);
  return result;
}

}  // namespace QV
