#pragma once

#include <cstdint>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBMessaging/ImmutableString.h"
#include "Stackroot/MediaTypes.h"
#include "Tapewell/BinaryData.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace JQ::Deprecated {

// {44223F44-5A92-4FD9-8D08-2A9599CC5531}
inline constexpr com::GUID kIID_IMediaInfo{
    0x44223F44, 0x5A92, 0x4FD9, {0x8D, 0x08, 0x2A, 0x95, 0x99, 0xCC, 0x55, 0x31}};

// The media information of one opened medium (its files and streams), as an
// importer implements it. After the four members of KWBUnknown, in this
// order, the interface's twenty further members.
class IMediaInfo : public KWB::KWBUnknown {
 public:
  // Streams of a media type (video or audio Guid).
  virtual std::int32_t GetStreamCount(const yulcore::utility::Guid& mediaType) = 0;
  // That stream (its YW::ISource face, seen as the KWBUnknown it is);
  // empty when there is none.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid& mediaType,
                                                       std::int32_t index) = 0;
  // Files of the medium, each with one audio and one video stream index.
  virtual std::int32_t GetStreamFileCount() = 0;
  // Outputs untouched for a file index out of range.
  virtual void GetStreamIndices(std::int32_t fileIndex, std::int32_t* audioIndex,
                                std::int32_t* videoIndex) = 0;
  // The id of the implementing class.
  virtual yulcore::utility::Guid GetImplementationID() = 0;
  virtual std::u16string GetMediaPath() = 0;
  virtual std::u16string GetFilePath(std::int32_t fileIndex) = 0;
  // The station the medium posts its messages to.
  virtual KWB::ImmutableString GetStation() = 0;
  // The content-state key of the medium's sources.
  virtual YW::BinaryData GetSourceKey() = 0;
  // A source of the medium for a stream, read with these settings.
  virtual std::int32_t GetSource(const yulcore::utility::Guid& mediaType, std::int32_t index,
                                 const YW::BinaryData& settings, const yulmediatypes::FrameRate& frameRate,
                                 const std::u16string& audioFilePath,
                                 KWB::InterfaceRef<KWB::KWBUnknown>& source) = 0;
  // A new reference to the object itself in `self`.
  virtual std::int32_t GetMediaInfoReference(KWB::InterfaceRef<IMediaInfo>& self) = 0;
  virtual bool HasSetup() = 0;
  virtual bool CanValidatePrefs() = 0;
  virtual bool CanSetupOnDblClick() = 0;
  // Makes a new file of the medium's kind for a sequence; its path in `*path`.
  virtual std::int32_t CreateNewFileForSequence(const YW::BinaryData& settings, DependencyMap& dependencies,
                                                std::int32_t fileIndex,
                                                const KWB::InterfaceRef<ISequence>& sequence,
                                                yulmediatypes::TickTime start, std::int32_t trackIndex,
                                                std::u16string* path) = 0;
  // True while the importer still prepares the file.
  virtual bool IsPending() = 0;
  // True for every medium that exists.
  virtual bool IsValid() = 0;
  // Copies the settings block held by a media record into `data`.
  virtual void CopyRecordData(const void* record, YW::BinaryData& data) = 0;
  // The key of the medium's streams (the content-state key again).
  virtual YW::BinaryData GetStreamSourceKey() = 0;
  virtual std::u16string GetFileDescription(std::int32_t fileIndex) = 0;

  // Entries of the medium's stream-group list.
  virtual std::int32_t GetStreamGroupCount() = 0;

  // What media made in memory (no file, no importer) answer besides, with
  // the answers of a medium that says nothing more. `GetStream` is also
  // called `GetSource`, `GetStation` `GetStationID`.
  virtual bool HasMediaType(const yulcore::utility::Guid& mediaType) { return GetStreamCount(mediaType) > 0; }
  // Both outputs 0 for a group with nothing to tell.
  virtual void GetStreamGroupInfo(std::int32_t /*group*/, std::int32_t* first, std::int32_t* second) {
    if (first != nullptr) *first = 0;
    if (second != nullptr) *second = 0;
  }
  virtual std::u16string GetName() { return GetMediaPath(); }
  virtual std::u16string GetStreamGroupName(std::int32_t /*group*/) { return GetMediaPath(); }
  // The bytes that change whenever the medium's pictures may have changed.
  virtual void GetIdentity(YW::BinaryData& identity) { identity = GetSourceKey(); }
  // A new source of a stream in `source`; 0 or a failure.
  virtual std::int32_t CreateSource(const yulcore::utility::Guid& /*mediaType*/, std::int32_t /*index*/,
                                    std::int32_t, std::int32_t, std::int32_t,
                                    KWB::InterfaceRef<KWB::KWBUnknown>& /*source*/) {
    return static_cast<std::int32_t>(0xA00F0001u);
  }
  // A separate medium made like this one.
  virtual std::int32_t Clone(KWB::InterfaceRef<IMediaInfo>& /*copy*/, std::int32_t) {
    return static_cast<std::int32_t>(0xA00F0001u);
  }
  // True when every frame of the medium is one picture.
  virtual bool HasFixedFrame() { return false; }
};

}  // namespace JQ::Deprecated
