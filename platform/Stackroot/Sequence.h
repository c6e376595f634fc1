#pragma once

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBMessaging/ImmutableString.h"
#include "Stackroot/MediaTypes.h"
#include "Stackroot/VideoSegments.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace JQ {

class ITrackGroup;

// {5C0E2A61-8F3B-4D27-A4E9-1B7C6D0F2E83}: answered by every sequence.
inline constexpr com::GUID kIID_ISequence{
    0x5C0E2A61, 0x8F3B, 0x4D27, {0xA4, 0xE9, 0x1B, 0x7C, 0x6D, 0x0F, 0x2E, 0x83}};

// A sequence of the back end: its tracks per media type (ProjectModel.h).
class ISequence : public KWB::KWBUnknown {
 public:
  // Empty when the sequence has no tracks of the type.
  virtual KWB::InterfaceRef<ITrackGroup> GetTrackGroup(const yulcore::utility::Guid& mediaType) = 0;
  // What renders the sequence's media of a type (its audio renderable for
  // the audio type); empty here.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetRenderableForMediaType(const yulcore::utility::Guid&) {
    return {};
  }
  // The sequence's length; 0 here.
  virtual yulmediatypes::TickTime GetSequenceDuration() { return 0; }
  // The rate of the sequence's video; the zero rate here.
  virtual yulmediatypes::FrameRate GetVideoFrameRate() { return yulmediatypes::kFrameRate_Zero; }
  // The frame, pixel shape and field order of the sequence's video: here
  // those of its video renderable's segments (an empty frame, square pixels
  // and progressive frames without one).
  virtual FrameRect GetVideoFrameRect() {
    const KWB::InterfaceRef<IVideoSegments> video = VideoSegments();
    return video ? video->GetBounds() : FrameRect{};
  }
  virtual yulmediatypes::PixelAspectRatio GetVideoPixelAspectRatio() {
    const KWB::InterfaceRef<IVideoSegments> video = VideoSegments();
    return video ? video->GetPixelAspectRatio() : yulmediatypes::kPixelAspectRatio_Square;
  }
  virtual yulmediatypes::FieldType GetVideoFieldType() {
    const KWB::InterfaceRef<IVideoSegments> video = VideoSegments();
    return video ? video->GetFieldType() : yulmediatypes::kFieldType_Progressive;
  }

 private:
  KWB::InterfaceRef<IVideoSegments> VideoSegments() {
    const KWB::InterfaceRef<KWB::KWBUnknown> renderable =
        GetRenderableForMediaType(yulcore::utility::Guid(kMediaType_Video));
    if (!renderable) return {};
    void* face = nullptr;
    if (renderable->QueryInterface(kIID_IVideoSegments, &face) != 0 || face == nullptr) return {};
    return KWB::InterfaceRef<IVideoSegments>::Adopt(static_cast<IVideoSegments*>(face));
  }
};

// {EC17FE2F-5FA5-4FFB-8199-ACE0812B077E}: answered by a sequence that players
// can play.
inline constexpr com::GUID kIID_IPlayableSequence{
    0xEC17FE2F, 0x5FA5, 0x4FFB, {0x81, 0x99, 0xAC, 0xE0, 0x81, 0x2B, 0x07, 0x7E}};

// What a player of a sequence is made with besides the sequence's media.
class IPlayableSequence : public KWB::KWBUnknown {
 public:
  // What the players of the sequence ask before each start, scrub start and
  // step (answers JQ::IPlayerStartGate); empty: every request goes on.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetPlayerStartGate() { return {}; }
};

// {66E4C8B0-23F6-4471-AECC-FC567D40FF1D}: answered by a sequence's video.
inline constexpr com::GUID kIID_ISequenceStation{
    0x66E4C8B0, 0x23F6, 0x4471, {0xAE, 0xCC, 0xFC, 0x56, 0x7D, 0x40, 0xFF, 0x1D}};

// The station a sequence's video posts its changes to (SequenceMessages.h).
class ISequenceStation : public KWB::KWBUnknown {
 public:
  virtual KWB::ImmutableString GetStationID() = 0;
};

}  // namespace JQ
