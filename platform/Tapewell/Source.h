#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace YW {

// The kinds of media a source delivers.
// {1B4D9F31-6A4C-4E0B-9C61-7D2F0A3E5B11}
inline constexpr com::GUID kMediaType_Video{
    0x1B4D9F31, 0x6A4C, 0x4E0B, {0x9C, 0x61, 0x7D, 0x2F, 0x0A, 0x3E, 0x5B, 0x11}};
// {1B4D9F32-6A4C-4E0B-9C61-7D2F0A3E5B11}
inline constexpr com::GUID kMediaType_Audio{
    0x1B4D9F32, 0x6A4C, 0x4E0B, {0x9C, 0x61, 0x7D, 0x2F, 0x0A, 0x3E, 0x5B, 0x11}};

// {AE9C4047-8A9C-479E-A8B7-DFCC8E97538C}
inline constexpr com::GUID kIID_ISource{
    0xAE9C4047, 0x8A9C, 0x479E, {0xA8, 0xB7, 0xDF, 0xCC, 0x8E, 0x97, 0x53, 0x8C}};

// The source state word: 0 a movie, 1 a still, 5 a stream whose length is
// not known yet.
inline constexpr std::uint32_t kSourceState_Normal = 0;
inline constexpr std::uint32_t kSourceState_Still = 1;
inline constexpr std::uint32_t kSourceState_Growing = 5;

// A source of media: what every stream of an importer answers.
class ISource : public KWB::KWBUnknown {
 public:
  virtual yulmediatypes::TickTime GetDuration() = 0;
  virtual std::uint32_t GetSourceState() = 0;
  // The object behind the source, with a reference added.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() = 0;
  // Video sources tell their rate and take a field order; audio sources
  // have neither.
  virtual yulmediatypes::FrameRate GetFrameRate() { return yulmediatypes::kFrameRate_Zero; }
  virtual void SetFieldType(yulmediatypes::FieldType) {}
  // The kind of media: 1 a still image, anything else moves (the source
  // state word, by default).
  virtual std::uint32_t GetSourceKind() { return GetSourceState(); }
};

}  // namespace YW
