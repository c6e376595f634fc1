#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBMessaging/ImmutableString.h"
#include "com/Guid.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// {9259E180-CF8D-11D5-8B22-9AE9C8671F94}
inline constexpr com::GUID kIID_IPlayer{
    0x9259E180, 0xCF8D, 0x11D5, {0x8B, 0x22, 0x9A, 0xE9, 0xC8, 0x67, 0x1F, 0x94}};

// Where a put frame or segment goes, as four-character codes.
inline constexpr std::uint32_t MediaOutput_VideoTransmit = 0x76786D74;  // 'vxmt'
inline constexpr std::uint32_t MediaOutput_VideoDesktop = 0x7664736B;   // 'vdsk'
using MediaOutputList = std::vector<std::uint32_t>;

// A display rectangle in window pixels: left, top, right, bottom.
using PlayerDisplayRect = std::array<std::int32_t, 4>;
// The part of the frame shown, as fractions: left, top, right, bottom.
using PlayerViewRect = std::array<float, 4>;
// A display-state record (mode, 1, scaling, quality bits) and the host's
// records by state kind.
using PlayerDisplayState = std::array<std::int32_t, 4>;
using PlayerDisplayStates = std::map<std::int32_t, PlayerDisplayState>;
// A video display type with its parameters: the type, a float parameter
// and four bytes.
struct PlayerVideoDisplayType {
  std::int32_t type = 8;
  float parameter = 0;
  std::uint32_t packed = 0;
};

// The one way a host drives a player. Requests that change playback are
// queued on the player work queue and return at once; getters read the
// player's last values. Arguments that break a slot's contract throw
// yulcore::debug::ContractViolation naming the expression. Made by the
// player factory.
class IPlayer : public KWB::KWBUnknown {
 public:
  using TickTime = yulmediatypes::TickTime;

  // Transport. A start needs an activated player; negative speeds play
  // backwards. The audio points and the loop flag go with the range.
  virtual void StartPlayback(const TickTime& startAt, const TickTime& inTime, const TickTime& outTime,
                             const TickTime& audioIn, const TickTime& audioOut, bool loop, float speed) = 0;
  virtual void StartRecord(const TickTime& startPlayAt, const TickTime& stopPlayAt,
                           const TickTime& startRecordAt, const TickTime& stopRecordAt) = 0;
  virtual void StartExportToTape(const TickTime& inTime, const TickTime& outTime, std::int32_t device,
                                 std::int32_t loop, KWB::InterfaceRef<KWB::KWBUnknown> deviceControl,
                                 const TickTime& deviceIn, const TickTime& deviceOut,
                                 KWB::InterfaceRef<KWB::KWBUnknown> audio) = 0;
  // Plays a range, then moves to `returnPosition`.
  virtual void StartPlayEdit(const TickTime& startAt, const TickTime& inTime, const TickTime& outTime,
                             const TickTime& audioIn, const TickTime& audioOut,
                             const TickTime& returnPosition, bool loop, float speed) = 0;
  virtual void AllowSetPositionDuringPlayback(bool allow) = 0;
  virtual void SetSecondaryPositionMode(bool on) = 0;
  virtual void EnterScrubMode() = 0;
  virtual void LeaveScrubMode() = 0;
  virtual void ChangePlaybackSpeed(float speed) = 0;
  virtual float GetPlaybackSpeed() = 0;
  virtual void Stop() = 0;
  // Makes this player the active output (deactivating the one that had it).
  virtual bool Activate() = 0;
  virtual bool IsActive() = 0;
  virtual void SetPosition(const TickTime& position) = 0;
  virtual TickTime GetCurrentPosition() = 0;
  virtual TickTime GetRequestedPosition() = 0;
  // 1 playing, 2 recording, 3 scrubbing or holding a step, 5 else.
  virtual std::int32_t GetPositionKind() = 0;
  // 1 prerolling or playing, 2 prerolling to record or recording, 5 else.
  virtual std::int32_t GetPublicState() = 0;
  virtual TickTime GetInPoint() = 0;
  virtual TickTime GetOutPoint() = 0;
  virtual TickTime GetAudioInPoint() = 0;
  virtual TickTime GetAudioOutPoint() = 0;
  virtual bool IsLooping() = 0;

  // Display.
  virtual void ForceDisplayRedraw(std::int32_t quality) = 0;
  virtual void SetDisplay(void* window, const PlayerDisplayRect& rect) = 0;
  virtual void DisplayMoving(const PlayerDisplayRect& rect) = 0;
  virtual void SetView(const PlayerViewRect& view) = 0;
  virtual void SetViewAndDisplay(const PlayerViewRect& view, void* window, const PlayerDisplayRect& rect) = 0;
  // Runs on the work queue's thread while the caller waits.
  virtual void SetViewDisplayAndStateProperties(const PlayerViewRect& view, void* window,
                                                const PlayerDisplayRect& rect,
                                                const PlayerDisplayStates& states) = 0;
  virtual void Step(const TickTime& delta) = 0;
  virtual void SetOutputQuality(std::int32_t quality) = 0;
  virtual std::int32_t GetOutputQuality() = 0;
  virtual void SetUseFractionalResolution(bool use) = 0;
  virtual bool GetUseFractionalResolution() = 0;
  virtual bool SupportsUseFractionalResolution() = 0;
  virtual void SetFractionalResolution(std::int32_t resolution) = 0;
  virtual std::int32_t GetFractionalResolution() = 0;
  virtual bool SupportsDisplayStateProperties() = 0;
  virtual void SetDisplayStateProperties(std::int32_t kind, const PlayerDisplayState& record) = 0;
  virtual void PlayerSettingsHaveChanged(bool maxDepth) = 0;
  virtual void SuppressTransmit(bool suppress) = 0;

  // Put output: a segment source's frame or one frame, to the listed outputs.
  virtual void PutSegment(KWB::InterfaceRef<KWB::KWBUnknown> source, const TickTime& frameTime,
                          std::int32_t value, const MediaOutputList& destination) = 0;
  virtual void StopDisplayingPutSegment() = 0;
  virtual void PutFrame(KWB::InterfaceRef<KWB::KWBUnknown> frame, const MediaOutputList& destination) = 0;
  virtual bool CanPutFrame() = 0;
  // Width and height of the project's video frame; 0 and 0 before creation.
  virtual std::pair<std::int32_t, std::int32_t> GetPutFrameSize() = 0;

  virtual KWB::ImmutableString GetStationID() = 0;
  virtual yulcore::utility::Guid GetPlayerID() = 0;
  virtual bool SupportsCapability11() = 0;
  // Answers the previous value.
  virtual bool SetReportDroppedFrames(bool report) = 0;
  virtual void AdornSafeAreas(std::int32_t titleSafe, float titleWidthPercent, float titleHeightPercent,
                              std::int32_t actionSafe, float actionWidthPercent,
                              float actionHeightPercent) = 0;
  virtual bool SupportsCapability12() = 0;
  // A byte the host keeps on the player; the player never reads it.
  virtual std::uint8_t GetHostFlag() = 0;
  virtual void SetHostFlag(std::uint8_t flag) = 0;
  virtual bool SupportsCapability13() = 0;
  virtual bool SupportsCapability14() = 0;
  virtual bool SupportsCapability15() = 0;
  virtual bool SupportsCapability16() = 0;
  // Whether the module's first play format serves any format.
  virtual bool SupportsAnyFormat() = 0;
  // The module's preferences dialog for this player's files; true when the
  // preferences changed.
  virtual bool EditFilePrefs(std::int32_t first, std::int32_t second, bool flag,
                             const yulmediatypes::FrameRate& rate, std::vector<std::uint8_t>& prefs) = 0;
  virtual void SetVideoDisplayType(const PlayerVideoDisplayType& type) = 0;
  virtual std::int32_t GetVideoDisplayType() = 0;
  virtual void EnableDynamicPlayback(bool enable) = 0;
  virtual bool IsDynamicPlaybackEnabled() = 0;
  virtual void SyncToProjectSettings(KWB::InterfaceRef<KWB::KWBUnknown> settings, std::int32_t createFlags,
                                     bool maxDepth) = 0;
  // Releases the output and takes it again, when active.
  virtual void Reactivate() = 0;
  // Waits until the work queue has run everything queued so far.
  virtual void FlushDeferredCalls() = 0;
  virtual yulcore::utility::Guid GetModuleID() = 0;
};

}  // namespace QV
