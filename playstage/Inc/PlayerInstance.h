#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "PlayerSDK.h"
#include "PlaystageExport.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelFormat.h"

namespace QV {

class PlayerModule;
class IPlayerModule;

// What a new plug-in instance is told of the player it serves.
struct PlayerInstanceCreation {
  std::int32_t timeScale = 0;
  std::int32_t sampleSize = 0;
  std::int32_t durationFrames = 0;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t callbackID = 0;
  std::int32_t timelineCallbackID = 0;
  std::int32_t audioChannelType = 0;  // the plug-in kit's code
  // The rate of the sound the instance is made for; the plug-in's record
  // has no field for it.
  yulmediatypes::FrameRate audioFrameRate = yulmediatypes::kFrameRate_Zero;
  std::int32_t secondWidth = 0, secondHeight = 0;
  std::int32_t pixelAspectNum = 1, pixelAspectDen = 1;
  yulmediatypes::FieldType fieldType = yulmediatypes::kFieldType_Progressive;
  float frameRate = 0;
  std::int32_t creationValue = 0;
  // The project's player preferences go to the plug-in only when it
  // declares this format type.
  std::uint32_t formatType = 0;
  std::vector<std::uint8_t> playerPrefs;
};

// One instance of a player plug-in and the selectors the host sends it.
// Every call but the few the plug-in takes without an instance answers -1
// without reaching the plug-in until Create succeeded and after Dispose.
// Calls are traced to "qv.playmodule.selectors". Runs on the work queue's
// thread; not locked.
class PLAYSTAGE_API PlayerInstance {
 public:
  // The module whose class id is `moduleID`; without one every call answers -1.
  explicit PlayerInstance(const yulcore::utility::Guid& moduleID);
  ~PlayerInstance();
  PlayerInstance(const PlayerInstance&) = delete;
  PlayerInstance& operator=(const PlayerInstance&) = delete;

  bool HasModule() const;
  KWB::InterfaceRef<IPlayerModule> GetPlayerModule() const;
  bool IsCreated() const { return created_; }
  // Bit `bit` of the module's first format's capability bits.
  bool HasCapability(int bit) const;

  std::int32_t Create(const PlayerInstanceCreation& creation);
  std::int32_t Dispose();

  std::int32_t NegotiateFrameSize(std::int32_t width, std::int32_t height, bool* flagA, bool* flagB,
                                  std::int32_t pixelAspectNum, std::int32_t pixelAspectDen);
  std::int32_t SetDisplay(void* window, std::int32_t top, std::int32_t left, std::int32_t width,
                          std::int32_t height);
  std::int32_t Update();
  std::int32_t Stop();
  std::int32_t PlayIdle();
  // Hands the plug-in its file preferences, then keeps their summary.
  std::int32_t SetFilePrefs(const std::vector<std::uint8_t>& prefs);
  std::int32_t SetQuality(std::int32_t quality);
  std::int32_t SetPlaybackSpeed(float* speed);
  std::int32_t Play(const PlayStartRecord& start);
  std::int32_t Preroll(const PlayStartRecord& start);
  std::int32_t SetPos(std::int64_t ticks);
  // The plug-in's position and play status. A call the plug-in fails hands
  // back the last position it answered.
  std::int32_t GetPos(std::int64_t* ticks, std::int32_t* status);
  std::int32_t Step(std::int64_t ticks);
  std::int32_t AdornSafeAreas(bool titleSafe, float titleWidth, float titleHeight, bool actionSafe,
                              float actionWidth, float actionHeight);
  std::int32_t SetActive(bool activate, std::int32_t mode);
  std::int32_t StartScrub();
  std::int32_t EndScrub();
  std::int32_t SetView(float left, float top, float right, float bottom);
  std::int32_t SetVideoDisplayType(std::int32_t hostType, float parameter, std::uint32_t packed);
  std::int32_t GetFrameSize(std::int32_t value, std::int32_t* width, std::int32_t* height,
                            std::vector<yulmediatypes::PixelFormat>* formats, std::int32_t* fieldMode);
  std::int32_t DisplayMoving(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  std::int32_t DisplayChanged();
  std::int32_t PushProjectSettings(std::int32_t first, std::int32_t second);
  std::int32_t EnableDynamicPlayback(bool enable);
  std::int32_t AllowSetPositionDuringPlayback(bool allow);
  std::int32_t SegmentsChanged();
  // Shows `frame` (a CPix handle) on the outputs of `flags` (PM_PUT_*).
  std::int32_t PutFrame(void* frame, std::int32_t flags);
  // The segment named by the timeline `timelineID`, at `ticks`.
  std::int32_t PutSegment(std::int32_t timelineID, std::int64_t ticks);
  std::int32_t GetRTStatusForTime(std::int64_t ticks, std::int64_t* endTicks, std::int32_t* playCode);
  std::int32_t SetUseFractionalResolution(bool use);
  std::int32_t SetFractionalResolution(std::int32_t resolution);
  std::int32_t SetDisplayStateProperties(std::int32_t kind, std::int32_t first, std::int32_t second,
                                         std::int32_t third, std::int32_t fourth);

  // What the plug-in said of its file preferences at the last SetFilePrefs.
  std::int32_t PrefsSummaryA() const { return summaryA_; }
  std::int32_t PrefsSummaryB() const { return summaryB_; }
  const std::u16string& PrefsSummaryText() const { return summaryText_; }

  // The name of a result code in trace lines.
  static const char* ResultName(std::int32_t result);

 private:
  std::int32_t ModuleCall(std::int32_t selector, std::intptr_t parameter);
  std::int32_t InstanceCall(std::int32_t selector, std::intptr_t parameter);

  KWB::InterfaceRef<PlayerModule> module_;
  bool created_ = false;
  std::intptr_t instanceData_ = 0;
  void* window_ = nullptr;
  std::int64_t lastPosition_ = 0;
  std::int32_t lastStatus_ = 0;
  std::int32_t summaryA_ = 0;
  std::int32_t summaryB_ = 0;
  std::u16string summaryText_;
};

}  // namespace QV
