#pragma once

#include <string>

#include "Importer/Importer.h"
#include "Importer/ImporterObject.h"
#include "ImporterServiceFaces.h"
#include "IngesthubExport.h"
#include "KWBFoundation/WeakReference.h"
#include "PooledInstanceLink.h"
#include "Stackroot/MediaInfo.h"

namespace QV {

// {42008E7A-DE6F-4270-96DE-7E287ABB9B4B}
inline constexpr com::GUID kSyntheticImporterImplementationID{
    0x42008E7A, 0xDE6F, 0x4270, {0x96, 0xDE, 0x7E, 0x28, 0x7A, 0xBB, 0x9B, 0x4B}};
INGESTHUB_API com::GUID GetSyntheticImporterImplementationID();

// The importer object of media a plug-in makes instead of reading a file
// (bars and tone, a colour matte, a countdown): its module synthesises
// media. One plug-in instance, which the module opens itself with the
// interpretation values, so no file is opened; its file information makes
// the streams as a file's would. Its media path is its file type as a
// decimal number, its content key empty, and its sound comes straight from
// the plug-in.
class INGESTHUB_API SyntheticImporter final : public Importer,
                                              public IImporterObject,
                                              public JQ::Deprecated::IMediaInfo,
                                              public KWB::IWeakReferenceCapable,
                                              public ImporterServiceFaces<SyntheticImporter> {
 public:
  // The creator the importer modules call (one reference).
  static KWB::InterfaceRef<IImporterObject> Create(const ImporterCreationArgs& args);
  // Registers Create as the creator of synthetic importers (the library's
  // start is to call it).
  static void RegisterCreator();

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // IImporterObject. The path means nothing to made media: the module
  // opens the instance with the settings and the interpretation values.
  void SetMediaPath(const std::u16string&) override {}
  std::int32_t Setup(YW::BinaryData&, ImporterOptions&, std::int32_t,
                     const KWB::InterfaceRef<KWB::KWBUnknown>&, std::int64_t,
                     const std::u16string&) override {
    return 0;
  }
  std::int32_t Open(const std::u16string& path, std::uint8_t* outByte, YW::BinaryData& data,
                    ImporterOptions& options, bool noSetup) override;
  bool IsNumberedStillSequence() override { return false; }
  void SetUniqueID(std::int32_t id) override { uniqueID_ = id; }

  // IMediaInfo
  std::int32_t GetStreamCount(const yulcore::utility::Guid& mediaType) override;
  KWB::InterfaceRef<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid& mediaType,
                                               std::int32_t index) override;
  std::int32_t GetStreamFileCount() override { return Importer::GetStreamFileCount(); }
  void GetStreamIndices(std::int32_t fileIndex, std::int32_t* audioIndex, std::int32_t* videoIndex) override {
    Importer::GetStreamIndices(fileIndex, audioIndex, videoIndex);
  }
  yulcore::utility::Guid GetImplementationID() override {
    return yulcore::utility::Guid(kSyntheticImporterImplementationID);
  }
  // The file type as a signed decimal number.
  std::u16string GetMediaPath() override;
  std::u16string GetFilePath(std::int32_t fileIndex) override { return Importer::GetFilePath(fileIndex); }
  KWB::ImmutableString GetStation() override { return GetStationName(); }
  YW::BinaryData GetSourceKey() override { return {}; }
  // Video: the stream itself. Audio (at a rate above zero): a synthetic
  // audio source over the stream. Always 0x20070000.
  std::int32_t GetSource(const yulcore::utility::Guid& mediaType, std::int32_t index,
                         const YW::BinaryData& settings, const yulmediatypes::FrameRate& frameRate,
                         const std::u16string& audioFilePath,
                         KWB::InterfaceRef<KWB::KWBUnknown>& source) override;
  std::int32_t GetMediaInfoReference(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& self) override;
  bool HasSetup() override { return module_->HasSetup(); }
  bool CanValidatePrefs() override { return module_->CanValidatePrefs(); }
  bool CanSetupOnDblClick() override { return module_->CanSetupOnDblClick(); }
  std::int32_t CreateNewFileForSequence(const YW::BinaryData&, JQ::DependencyMap&, std::int32_t,
                                        const KWB::InterfaceRef<JQ::ISequence>&, yulmediatypes::TickTime,
                                        std::int32_t, std::u16string*) override {
    return ImporterResult::kUnsupported;
  }
  bool IsPending() override { return GetIsPending(); }
  bool IsValid() override { return true; }
  void CopyRecordData(const void*, YW::BinaryData&) override {}
  // The module's match name in multi-byte text, without its terminator.
  YW::BinaryData GetStreamSourceKey() override;
  std::u16string GetFileDescription(std::int32_t) override { return {}; }
  std::int32_t GetStreamGroupCount() override { return 0; }

  // KWB::IWeakReferenceCapable
  KWB::WeakReference GetWeakReference() override { return holder_; }

  // The streams of the made media from the plug-in's file information, as
  // a file's are read, the instance's periods of use left alone.
  std::int32_t OpenStreamFile(YW::BinaryData& data, JQ::DependencyMap& dependencies, std::int32_t fileIndex,
                              bool* moreFiles, bool* multipleSequences);

 protected:
  // The common lines alone, the path that of the plug-in's instance.
  void AppendPropertiesText(std::int32_t fileIndex, const yulmediatypes::FrameRate& projectAudioRate,
                            std::vector<std::u16string>& lines, bool showInterpretedAspect,
                            const yulmediatypes::PixelAspectRatio& interpretedAspect,
                            std::int32_t videoTimeDisplay, std::int32_t audioTimeDisplay,
                            bool hasPulldown) override {
    AppendMediaPropertiesText(fileIndex, projectAudioRate, lines, showInterpretedAspect, interpretedAspect,
                              instance_->GetFilePath(), videoTimeDisplay, audioTimeDisplay, hasPulldown);
  }
  std::int32_t GuessPixelAspectRatio(const YW::BinaryData& binaryData, const JQ::FrameRect& rect,
                                     yulmediatypes::PixelAspectRatio* ratio, bool* guessed) override;
  std::int32_t GuessFieldType(const YW::BinaryData& binaryData, yulmediatypes::FieldType* fieldType,
                              bool* absent) override;
  std::int32_t GetAlphaInfo(const YW::BinaryData& binaryData, yulmediatypes::AlphaChannel* kind,
                            std::uint32_t* matte, bool* inverted, bool* absent) override;

 private:
  SyntheticImporter(const ImporterCreationArgs& args, KWB::WeakReference holder);
  ~SyntheticImporter() override;

  KWB::WeakReference holder_;
  KWB::InterfaceRef<ImporterModule> module_;
  std::int32_t fileType_;
  yulmediatypes::FrameRate videoFrameRate_;
  yulmediatypes::FrameRate audioRate_;
  YW::Rect frameRect_;
  yulmediatypes::PixelAspectRatio pixelAspectRatio_;
  std::int32_t uniqueID_ = -1;
  KWB::InterfaceRef<PooledInstanceLink> instance_;
};

}  // namespace QV
