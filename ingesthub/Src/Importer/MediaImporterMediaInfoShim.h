#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "KWBMessaging/ImmutableString.h"
#include "MediaDocuments.h"
#include "Stackroot/MediaInfo.h"

namespace QV {

// One opened clip of a media-importer plug-in as classic media information:
// its streams are handed out through the stream shims, its files are listed
// as (audio, video) pairs of stream indices.
class INGESTHUB_API MediaImporterMediaInfoShim final : public JQ::Deprecated::IMediaInfo,
                                                       public KWB::IWeakReferenceCapable {
 public:
  // Holds `clip` (and with it its document) while it lives.
  static KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> Create(
      const KWB::InterfaceRef<ingesthub::IMediaClip>& clip, const std::u16string& path);

  // The clip's streams paired in order: an audio stream closes a pair that
  // already has one, a stream of any other type (video) likewise; -1 for
  // none. A V A V gives (0, 1), (2, 3); A A V gives (0, -1), (1, 2).
  static std::vector<std::pair<std::int32_t, std::int32_t>> PairStreams(const std::vector<bool>& isAudio);

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::WeakReference GetWeakReference() override { return holder_; }

  std::int32_t GetStreamCount(const yulcore::utility::Guid& mediaType) override;
  // A new stream shim over the clip's stream `index` (audio for the audio
  // type, video for every other); empty for an index the clip has not.
  KWB::InterfaceRef<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid& mediaType,
                                               std::int32_t index) override;
  std::int32_t GetStreamFileCount() override { return static_cast<std::int32_t>(streamTable_.size()); }
  void GetStreamIndices(std::int32_t fileIndex, std::int32_t* audioIndex, std::int32_t* videoIndex) override;
  yulcore::utility::Guid GetImplementationID() override;
  std::u16string GetMediaPath() override { return mediaPath_; }
  std::u16string GetFilePath(std::int32_t) override { return {}; }
  KWB::ImmutableString GetStation() override { return station_; }
  // The clip carries no content id in this object model: an empty key.
  YW::BinaryData GetSourceKey() override { return {}; }
  std::int32_t GetSource(const yulcore::utility::Guid& mediaType, std::int32_t index,
                         const YW::BinaryData& settings, const yulmediatypes::FrameRate& frameRate,
                         const std::u16string& audioFilePath,
                         KWB::InterfaceRef<KWB::KWBUnknown>& source) override;
  std::int32_t GetMediaInfoReference(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& self) override;
  bool HasSetup() override { return false; }
  bool CanValidatePrefs() override { return false; }
  bool CanSetupOnDblClick() override { return false; }
  std::int32_t CreateNewFileForSequence(const YW::BinaryData&, JQ::DependencyMap&, std::int32_t,
                                        const KWB::InterfaceRef<JQ::ISequence>&, yulmediatypes::TickTime,
                                        std::int32_t, std::u16string*) override {
    return static_cast<std::int32_t>(0xA0070077u);
  }
  bool IsPending() override { return false; }
  bool IsValid() override { return true; }
  void CopyRecordData(const void*, YW::BinaryData&) override {}
  YW::BinaryData GetStreamSourceKey() override { return {}; }
  std::u16string GetFileDescription(std::int32_t) override { return {}; }
  std::int32_t GetStreamGroupCount() override { return 0; }

 private:
  explicit MediaImporterMediaInfoShim(KWB::WeakReference holder);
  ~MediaImporterMediaInfoShim() override;
  void Init(const KWB::InterfaceRef<ingesthub::IMediaClip>& clip, const std::u16string& path);

  KWB::WeakReference holder_;
  KWB::InterfaceRef<ingesthub::IMediaClip> clip_;
  std::u16string mediaPath_;
  KWB::ImmutableString station_;
  std::vector<std::pair<std::int32_t, std::int32_t>> streamTable_;
};

}  // namespace QV
