#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/KWBUnknown.h"
#include "KWBFoundation/RefCounted.h"
#include "Tapewell/Rect.h"
#include "com/Guid.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace JQ {

// {10D6DBCB-D95C-4E45-A886-6A8844FC3476}
inline constexpr com::GUID kIID_IProjectSettings{
    0x10D6DBCB, 0xD95C, 0x4E45, {0xA8, 0x86, 0x6A, 0x88, 0x44, 0xFC, 0x34, 0x76}};

// What a player takes of a project's settings: the video frame with its
// pixel shape and field order, the playback format the project plays in
// with its player preferences, and the two project values players are told.
class IProjectSettings : public KWB::KWBUnknown {
 public:
  virtual YW::Rect GetVideoFrameRect() = 0;
  virtual yulmediatypes::PixelAspectRatio GetPixelAspectRatio() = 0;
  virtual yulmediatypes::FieldType GetFieldType() = 0;
  virtual std::uint32_t GetPlaybackFormatType() = 0;
  virtual std::vector<std::uint8_t> GetPlayerPreferences() = 0;
  virtual void GetPlayerValues(std::int32_t* first, std::int32_t* second) = 0;
};

// A project's settings as plain values, for hosts that keep them themselves.
class ProjectSettings final : public KWB::RefCounted<IProjectSettings> {
 public:
  YW::Rect frame;
  yulmediatypes::PixelAspectRatio pixelAspect = yulmediatypes::kPixelAspectRatio_Square;
  yulmediatypes::FieldType fieldType = yulmediatypes::kFieldType_Progressive;
  std::uint32_t playbackFormatType = 0;
  std::vector<std::uint8_t> playerPreferences;
  std::int32_t firstValue = 0, secondValue = 0;

  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != KWB::kIID_KWBUnknown && iid != kIID_IProjectSettings) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    *object = static_cast<IProjectSettings*>(this);
    AddRef();
    return 0;
  }
  YW::Rect GetVideoFrameRect() override { return frame; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override { return pixelAspect; }
  yulmediatypes::FieldType GetFieldType() override { return fieldType; }
  std::uint32_t GetPlaybackFormatType() override { return playbackFormatType; }
  std::vector<std::uint8_t> GetPlayerPreferences() override { return playerPreferences; }
  void GetPlayerValues(std::int32_t* first, std::int32_t* second) override {
    *first = firstValue;
    *second = secondValue;
  }
};

}  // namespace JQ
