#include "FileImporter.h"

#include <string_view>

#include "AudioImporterStream.h"
#include "ImporterSDK.h"
#include "KWBFoundation/File.h"
#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/MixHash.h"
#include "KWBFoundation/PathUtils.h"
#include "StringUtilities.h"
#include "VideoImporterStream.h"
#include "yulcore/Contract.h"

namespace QV {
namespace {

constexpr std::int32_t kBadFormat = static_cast<std::int32_t>(0xA0070066u);
constexpr std::int32_t kUnsupported = static_cast<std::int32_t>(0xA0070077u);

std::u16string ExtensionOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  const std::size_t dot = path.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return path.substr(dot);
}

}  // namespace

void FileImporter::RegisterCreator() {
  RegisterImporterObjectCreator(ImporterObjectKind::File, &FileImporter::Create);
}

KWB::InterfaceRef<IImporterObject> FileImporter::Create(const ImporterCreationArgs& args) {
  if (!args.module) yulcore::debug::ThrowInputContractViolation("inModule != NULL", "FileImporter", __LINE__);
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* importer = new FileImporter(args, holder);
  holder.Attach(static_cast<IImporterObject*>(importer));
  importer->AddRef();
  return KWB::InterfaceRef<IImporterObject>::Adopt(static_cast<IImporterObject*>(importer));
}

FileImporter::FileImporter(const ImporterCreationArgs& args, KWB::WeakReference holder)
    : holder_(std::move(holder)),
      module_(args.module),
      fileType_(static_cast<std::uint32_t>(args.fileType)),
      videoFrameRate_(args.interpretation.videoFrameRate),
      audioRate_(args.interpretation.audioRate),
      frameRect_(args.interpretation.frameRect),
      pixelAspectRatio_(args.interpretation.pixelAspectRatio),
      numberedStills_(args.numberedStillSequence) {
  files_.push_back(FileImporterInstance::Create(module_, fileType_));
  AddInstance(KWB::InterfaceRef<ImporterInstanceLink>(files_.back().Get()));
}

FileImporter::~FileImporter() { CloseAll(); }

std::int32_t FileImporter::Release() {
  const std::int32_t left = holder_.ReleaseStrong();
  if (left == 0) delete this;
  return left;
}

std::int32_t FileImporter::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == kIID_IImporterObject || iid == KWB::kIID_KWBUnknown)
    *object = static_cast<IImporterObject*>(this);
  else if (iid == JQ::Deprecated::kIID_IMediaInfo)
    *object = static_cast<JQ::Deprecated::IMediaInfo*>(this);
  else if (iid == KWB::kIID_IWeakReferenceCapable)
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  else if (iid == kCLSID_FileImporter)
    *object = this;
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

bool FileImporter::ExtensionMatches(const std::u16string& path, const std::vector<FileDesc>& formats) {
  const std::u16string extension = ExtensionOf(path);
  if (extension.empty()) return false;
  for (const FileDesc& format : formats) {
    // "*.mov;*.qt": the pieces between '*' and '.', each cut at its ';'.
    std::u16string_view filter(format.filter);
    std::size_t start = 0;
    while (start <= filter.size()) {
      const std::size_t end = filter.find_first_of(u"*.", start);
      std::u16string_view piece = filter.substr(start, end == std::u16string_view::npos ? end : end - start);
      piece = piece.substr(0, piece.find(u';'));
      if (!piece.empty() && EqualsIgnoreCase(u"." + std::u16string(piece), extension)) return true;
      if (end == std::u16string_view::npos) break;
      start = end + 1;
    }
  }
  return false;
}

yulcore::utility::Guid FileImporter::MediaStateGuid(const std::u16string& path) {
  static constexpr char kText[] = "This is a hash for Media State.";
  KWB::HashValue value;
  value.AddByteCount(sizeof kText - 1);
  KWB::MixHash::MixInData(value, kText, sizeof kText - 1);
  const std::int64_t modified = KWB::File::GetLastModificationTime(path);
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(modified) >> (8 * i));
  value.AddByteCount(8);
  KWB::MixHash::MixInData(value, bytes, 8);
  return yulcore::utility::Guid(value.AsGuid());
}

std::int32_t FileImporter::QueryContentStateGuid(const std::u16string& path, yulcore::utility::Guid* id) {
  const std::u16string normalized = KWB::PathUtils::ToNormalizedPath(path);
  struct {
    const char16_t* path;
    char text[37];
  } record{normalized.c_str(), {}};
  const std::string fresh = yulcore::utility::Guid::CreateUnique().Value().ToString();
  for (std::size_t i = 0; i < 36; ++i) record.text[i] = fresh[i + 1];  // without the braces
  const std::int32_t answer =
      module_->CallStaticSelector(static_cast<std::int32_t>(ImportSelector::QueryContentState),
                                  reinterpret_cast<std::intptr_t>(&record), 0);
  const std::int32_t result = ImporterErrorToKWBResult(answer);
  if (result < 0) return result;
  record.text[36] = 0;
  const auto parsed = com::GUID::FromString(std::string_view(record.text, 36));
  if (!parsed) return static_cast<std::int32_t>(0xA0070068u);
  *id = yulcore::utility::Guid(*parsed);
  return result;
}

void FileImporter::CloseAll() {
  for (const auto& file : files_) file->Close();
}

std::int32_t FileImporter::Open(const std::u16string& path, std::uint8_t*, YW::BinaryData& data,
                                ImporterOptions&, bool noSetup) {
  if (path.empty())
    yulcore::debug::ThrowInputContractViolation("!inFilePath.empty()", "FileImporter", __LINE__);
  std::vector<FileDesc> formats;
  module_->GetSupportedFileTypes(&formats);
  bool accepted = ExtensionMatches(path, formats);
  if (!accepted) {
    const std::uint32_t type = KWB::File::GetOSFileType(path);
    for (const FileDesc& format : formats)
      if (type != 0 && static_cast<std::uint32_t>(format.fileType) == type) accepted = true;
  }
  if (!accepted) return kBadFormat;

  KWB::CriticalSection::Lock lock(files_[0]->GetLock());
  path_ = path;
  std::int32_t result = files_[0]->Open(path);
  if (result < 0) return result;

  ImporterInterpretation interpretation{videoFrameRate_, audioRate_, frameRect_, pixelAspectRatio_};
  JQ::DependencyMap dependencies;
  bool moreFiles = true;
  while (moreFiles) {
    moreFiles = false;
    bool multipleSequences = false;
    yulmediatypes::FieldType field = yulmediatypes::kFieldType_Unknown;
    const auto fileIndex = static_cast<std::int32_t>(GetStreamFileCount());
    const std::int32_t numbered = 0;
    result = AddFileStreams(data, dependencies, fileIndex, interpretation,
                            yulmediatypes::kPixelAspectRatio_Unknown, &field, &moreFiles, &multipleSequences,
                            false, numbered);
    (void)noSetup;
    if (result < 0) {
      CloseAll();
      return result;
    }
    if (moreFiles) {
      files_.push_back(FileImporterInstance::Create(module_, fileType_));
      AddInstance(KWB::InterfaceRef<ImporterInstanceLink>(files_.back().Get()));
      const std::int32_t opened = files_.back()->Open(path);
      if (opened < 0) {
        CloseAll();
        return opened;
      }
    }
  }
  if (QueryContentStateGuid(path, &contentID_) < 0) contentID_ = MediaStateGuid(path);
  return result;
}

yulcore::utility::Guid FileImporter::GetContentState(std::int32_t) {
  if (contentID_ == yulcore::utility::Guid()) {
    if (QueryContentStateGuid(path_, &contentID_) < 0) contentID_ = MediaStateGuid(path_);
  }
  return contentID_;
}

std::int32_t FileImporter::GetStreamCount(const yulcore::utility::Guid& mediaType) {
  return Importer::GetStreamCount(mediaType.Value() == JQ::kMediaType_Video   ? YW::kMediaType_Video
                                  : mediaType.Value() == JQ::kMediaType_Audio ? YW::kMediaType_Audio
                                                                              : mediaType.Value());
}

KWB::InterfaceRef<KWB::KWBUnknown> FileImporter::GetStream(const yulcore::utility::Guid& mediaType,
                                                           std::int32_t index) {
  const com::GUID type = mediaType.Value() == JQ::kMediaType_Video   ? YW::kMediaType_Video
                         : mediaType.Value() == JQ::kMediaType_Audio ? YW::kMediaType_Audio
                                                                     : mediaType.Value();
  KWB::InterfaceRef<YW::ISource> stream = Importer::GetStream(type, index);
  return KWB::InterfaceRef<KWB::KWBUnknown>(stream.Get());
}

YW::BinaryData FileImporter::GetSourceKey() {
  const std::u16string text = GetContentState(0).AsString();
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes.empty() ? YW::BinaryData()
                       : YW::BinaryData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

std::int32_t FileImporter::GetSource(const yulcore::utility::Guid& mediaType, std::int32_t index,
                                     const YW::BinaryData&, const yulmediatypes::FrameRate&,
                                     const std::u16string&, KWB::InterfaceRef<KWB::KWBUnknown>& source) {
  const com::GUID type = mediaType.Value();
  if (type == YW::kMediaType_Video || type == JQ::kMediaType_Video) {
    if (index < 0 || index >= Importer::GetStreamCount(YW::kMediaType_Video))
      yulcore::debug::ThrowInputContractViolation("inIndex < mVideoStreams.size()", "FileImporter", __LINE__);
    source = KWB::InterfaceRef<KWB::KWBUnknown>(Importer::GetStream(YW::kMediaType_Video, index).Get());
  } else if (type == YW::kMediaType_Audio || type == JQ::kMediaType_Audio) {
    if (index < 0 || index >= Importer::GetStreamCount(YW::kMediaType_Audio))
      yulcore::debug::ThrowInputContractViolation("inIndex < mAudioStreams.size()", "FileImporter", __LINE__);
    // The stream is read straight from the plug-in until the audio sources
    // and their pool stand between.
    source = KWB::InterfaceRef<KWB::KWBUnknown>(Importer::GetStream(YW::kMediaType_Audio, index).Get());
  }
  return 0x20070000;
}

std::int32_t FileImporter::GetMediaInfoReference(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& self) {
  self = KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(static_cast<JQ::Deprecated::IMediaInfo*>(this));
  return 0;
}

std::int32_t FileImporter::CreateNewFileForSequence(const YW::BinaryData&, JQ::DependencyMap&, std::int32_t,
                                                    const KWB::InterfaceRef<JQ::ISequence>&,
                                                    yulmediatypes::TickTime, std::int32_t, std::u16string*) {
  return kUnsupported;
}

void FileImporter::CopyRecordData(const void* record, YW::BinaryData& data) {
  struct Record {
    void* first;
    YW::BinaryData second;
  };
  data = static_cast<const Record*>(record)->second;
}

}  // namespace QV
