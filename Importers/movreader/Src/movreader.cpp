#include "movreader.h"

#include <cstring>

#include "ImporterFrame/HostSuite.h"
#include "ImporterFrame/ImportAccelerator.h"
#include "KWBFoundation/File.h"
#include "KWBFoundation/PathUtils.h"
#include "MovReaderFormats.h"
#include "Movlink32Client/Trim.h"
#include "Movscan/DataBlock.h"
#include "Movscan/Movie.h"
#include "yulcore/StringUtils.h"

using namespace ImporterFrame;

namespace {

// The host's media-accelerator suite for one use.
class AcceleratorSuite : public HostSuite<MediaAcceleratorSuite> {
 public:
  explicit AcceleratorSuite(const ImporterStdParms* stdParms)
      : HostSuite(stdParms, kMediaAcceleratorSuiteName, kMediaAcceleratorSuiteVersion) {}
};

}  // namespace

const ImportSelectorTable<movreader>& movreader::SelectorTable() {
  static const ImportSelectorTable<movreader> table = [] {
    ImportSelectorTable<movreader> t{};
    const auto at = [&t](ImportSelector s) -> ImportSelectorEntry<movreader>& {
      return t[static_cast<std::size_t>(s)];
    };
    at(ImportSelector::Init) = {ImportRoute::Static, 0, &MovReaderFormats::Init};
    at(ImportSelector::Shutdown) = {ImportRoute::Static, 0, &MovReaderFormats::Shutdown};
    at(ImportSelector::GetIndFormat) = {ImportRoute::Static, 0, &MovReaderFormats::GetIndFormat};
    at(ImportSelector::GetSubTypeNames) = {ImportRoute::Static, 0, &MovReaderFormats::GetSubTypeNames};
    at(ImportSelector::QuerySupportsVersion7) = {ImportRoute::Answer, kImporterSupportsVersion7};
    at(ImportSelector::QuerySupportsVersion8) = {ImportRoute::Answer, kImporterSupportsVersion8};
    at(ImportSelector::QuietFile) = {ImportRoute::Instance, 0, nullptr, &movreader::QuietFile, &Param2Itself};
    at(ImportSelector::CloseFile) = {ImportRoute::Close, 0, nullptr, &movreader::CloseFile};
    at(ImportSelector::ImportAudio) = {ImportRoute::Instance, 0, nullptr, &movreader::ImportAudio,
                                       &PointerInParam2<offsetof(ImporterAudioRecord, privateData)>};
    at(ImportSelector::GetTimeInfo) = {ImportRoute::Instance, 0, nullptr, &movreader::GetTimeInfo,
                                       &PointerInParam2<offsetof(ImporterTimeInfoRecord, privatedata)>};
    at(ImportSelector::GetRecordDateTime) = {ImportRoute::Instance, 0, nullptr, &movreader::GetRecordDateTime,
                                             &Param2Itself};
    at(ImportSelector::GetMetaData) = {ImportRoute::Instance, 0, nullptr, &movreader::GetMetaData,
                                       &PointerInParam2<0>};
    at(ImportSelector::GetAnalysisText) = {ImportRoute::Instance, 0, nullptr, &movreader::GetAnalysisText,
                                           &PointerInParam2<0>};
    at(ImportSelector::GetDataRateAnalysis) = {ImportRoute::Instance, 0, nullptr,
                                               &movreader::GetDataRateAnalysis, &PointerInParam2<0>};
    at(ImportSelector::GetIndPixelFormat) = {ImportRoute::InstanceOrNone, 0, nullptr,
                                             &movreader::GetIndPixelFormat, &PointerInParam2<0>};
    at(ImportSelector::GetPreferredFrameSize) = {ImportRoute::Instance, 0, nullptr,
                                                 &movreader::GetPreferredFrameSize, &PointerInParam1<0>};
    at(ImportSelector::GetSourceVideo) = {ImportRoute::Instance, 0, nullptr, &movreader::GetSourceVideo,
                                          &PointerInParam2<offsetof(ImporterSourceVideoRecord, privatedata)>};
    at(ImportSelector::SaveFile) = {ImportRoute::Instance, 0, nullptr, &movreader::SaveFile,
                                    &PointerInParam1<0>};
    at(ImportSelector::CheckTrim) = {ImportRoute::Instance, 0, nullptr, &movreader::CheckTrim,
                                     &PointerInParam1<0>};
    at(ImportSelector::TrimFile) = {ImportRoute::Instance, 0, nullptr, &movreader::TrimFile,
                                    &PointerInParam1<0>};
    at(ImportSelector::GetInfo) = {
        ImportRoute::InfoOnDemand, 0,       nullptr,
        &movreader::GetInfo,       nullptr, &SlotInParam2<offsetof(ImporterFileInfoRecord, privatedata)>};
    at(ImportSelector::OpenFile) = {
        ImportRoute::OpenOnDemand, 0,       nullptr,
        &movreader::OpenFile,      nullptr, &SlotInParam2<offsetof(ImporterOpenRecord, privatedata)>};
    return t;
  }();
  return table;
}

std::int32_t movreader::OpenFile(std::intptr_t param1, std::intptr_t param2) {
  const auto* open = reinterpret_cast<const ImporterOpenRecord*>(param2);
  if (open == nullptr || open->fileinfo.filepath == nullptr) return kImporterUnsupported;
  path_ = open->fileinfo.filepath;
  importerId_ = open->openValue;
  fileType_ = static_cast<std::uint32_t>(open->fileinfo.filetype);
  if (param1 != 0) {
    const std::int32_t one = 1;
    std::memcpy(reinterpret_cast<void*>(param1), &one, sizeof one);
  }
  acceleratorCurrent_ = false;
  {
    AcceleratorSuite suite(StandardParameters());
    std::vector<std::uint8_t> block;
    if (suite.Get() != nullptr && ImportAccelerator(suite.Get(), u"qtindex", path_).Read(&block) >= 0)
      acceleratorCurrent_ = QT::GetVersion(block) == static_cast<std::int32_t>(QT::kDataBlockVersion);
  }
  if (native_) return kImporterDone;  // opened before: the reader reopens its file when it reads
  auto reader = std::make_shared<QTNativeReader>(StandardParameters(), importerId_);
  const std::int32_t result = reader->Open(path_, fileType_);
  // No QuickTime server here to take over a file the native reader refuses.
  if (result == kImporterDone) native_ = std::move(reader);
  return result;
}

std::int32_t movreader::GetInfo(std::intptr_t, std::intptr_t param2) {
  infoDone_ = true;
  if (!native_) return kImporterNoInstance;  // never opened
  auto* info = reinterpret_cast<ImporterFileInfoRecord*>(param2);
  std::memcpy(&streamIndex_, info->bytes + kCvFileInfo_StreamIndex, sizeof streamIndex_);
  bool videoNeedsServer = false, audioNeedsServer = false;
  std::int32_t result = native_->GetInfo(info, &videoNeedsServer, &audioNeedsServer);
  if (result != kImporterDone && result != kImporterWarning) videoNeedsServer = audioNeedsServer = true;
  videoNative_ = !videoNeedsServer;
  audioNative_ = !audioNeedsServer;
  if (result != kImporterDone && result != kImporterWarning && (!videoNative_ || !audioNative_))
    result = kImporterNoInstance;  // the server would have been asked
  const bool hasVideo = info->bytes[kCvFileInfo_HasVideo] != 0;
  const bool hasAudio = info->bytes[kCvFileInfo_HasAudio] != 0;
  if (!hasVideo && !hasAudio) result = kImporterNoMedia;
  // One accelerator file per instance, however many streams are described.
  if (!acceleratorCurrent_) {
    AcceleratorSuite suite(StandardParameters());
    if (suite.Get() != nullptr) {
      const std::vector<std::uint8_t> block =
          QT::WriteDataBlock(result == kImporterDone, videoNative_, audioNative_, false, -1, 0);
      ImportAccelerator(suite.Get(), u"qtindex", path_).Write(block.data(), block.size());
      acceleratorCurrent_ = true;
    }
  }
  return result;
}

std::int32_t movreader::QuietFile(std::intptr_t, std::intptr_t) {
  if (native_) native_->Quiet();
  return kImporterDone;
}

std::int32_t movreader::CloseFile(std::intptr_t, std::intptr_t) {
  native_.reset();
  return kImporterDone;
}

std::int32_t movreader::ImportAudio(std::intptr_t, std::intptr_t param2) {
  if (!audioNative_ || !native_) return kImporterUnsupported;
  return native_->ReadAudio(reinterpret_cast<ImporterAudioRecord*>(param2));
}

std::int32_t movreader::GetTimeInfo(std::intptr_t, std::intptr_t param2) {
  if (!native_) return kImporterUnsupported;
  return native_->GetTimeInfo(reinterpret_cast<ImporterTimeInfoRecord*>(param2));
}

std::int32_t movreader::GetMetaData(std::intptr_t, std::intptr_t param2) {
  if (!native_) return kImporterUnsupported;
  return native_->GetMetaData(reinterpret_cast<ImporterMetaDataRecord*>(param2));
}

std::int32_t movreader::GetAnalysisText(std::intptr_t, std::intptr_t param2) {
  if (fileType_ != QT::FourCC("MooV")) return kImporterUnsupported;
  if (!native_) native_ = std::make_shared<QTNativeReader>(StandardParameters(), importerId_);
  return native_->GetAnalysisText(reinterpret_cast<ImporterAnalysisRecord*>(param2));
}

std::int32_t movreader::GetDataRateAnalysis(std::intptr_t, std::intptr_t param2) {
  if (fileType_ != QT::FourCC("MooV")) return kImporterUnsupported;
  if (!native_) native_ = std::make_shared<QTNativeReader>(StandardParameters(), importerId_);
  return native_->GetDataRate(reinterpret_cast<ImporterAnalysisRecord*>(param2));
}

std::int32_t movreader::GetIndPixelFormat(std::intptr_t param1, std::intptr_t param2) {
  // Without the QuickTime server only the native reader delivers frames.
  if (!videoNative_ || !native_ || !native_->HasVideo()) return kImporterUnsupported;
  if (param1 != 0) return kImporterNoMoreEntries;
  reinterpret_cast<ImporterIndPixelFormatRecord*>(param2)->outPixelFormat = native_->DeliveredPixelFormat();
  return kImporterDone;
}

std::int32_t movreader::GetPreferredFrameSize(std::intptr_t param1, std::intptr_t) {
  if (!videoNative_ || !native_ || !native_->HasVideo()) return kImporterUnsupported;
  auto* record = reinterpret_cast<ImporterFrameSizeRecord*>(param1);
  record->width = native_->Width();
  record->height = native_->Height();
  return kImporterDone;
}

std::int32_t movreader::GetRecordDateTime(std::intptr_t param1, std::intptr_t) {
  if (!videoNative_ || !native_) return kImporterUnsupported;
  return native_->GetRecordDateTime(reinterpret_cast<ImporterRecordDateRecord*>(param1));
}

std::int32_t movreader::GetSourceVideo(std::intptr_t, std::intptr_t param2) {
  // Without the QuickTime server only the native reader delivers frames.
  if (!videoNative_ || !native_ || !native_->HasVideo()) return kImporterUnsupported;
  auto* record = reinterpret_cast<ImporterSourceVideoRecord*>(param2);
  if (record->outFrame == nullptr) return kImporterUnsupported;
  return native_->GetFrame(native_->FrameForTicks(record->inFrameTime), record->outFrame);
}

std::int32_t movreader::Reopen() {
  auto reader = std::make_shared<QTNativeReader>(StandardParameters(), importerId_);
  const std::int32_t result = reader->Open(path_, fileType_);
  if (result == kImporterDone && infoDone_) {
    ImporterFileInfoRecord scratch{};
    std::memcpy(scratch.bytes + kCvFileInfo_StreamIndex, &streamIndex_, sizeof streamIndex_);
    bool videoNeedsServer = false, audioNeedsServer = false;
    reader->GetInfo(&scratch, &videoNeedsServer, &audioNeedsServer);
  }
  native_ = result == kImporterDone ? std::move(reader) : nullptr;
  return result;
}

std::int32_t movreader::SaveFile(std::intptr_t param1, std::intptr_t) {
  const auto* record = reinterpret_cast<const ImporterSaveRecord*>(param1);
  if (!native_ || record->sourcePath == nullptr || record->destinationPath == nullptr)
    return kImporterSaveFailed;
  const std::u16string source = record->sourcePath, destination = record->destinationPath;
  bool moved = false, copied = false;
  if (record->move != 0) {
    // The file must not be open while it moves. A destination that exists
    // is never replaced.
    native_.reset();
    moved = KWB::File::Move(source, destination);
  } else {
    // The copy is made whole beside the destination before it replaces it,
    // so a failed copy leaves the destination as it was.
    copied = KWB::File::CopyWithProgress(source, destination, nullptr, nullptr) == 0;
  }
  if (moved || copied) {
    path_ = destination;
    if (Reopen() == kImporterDone) return kImporterDone;
    // The saved file does not open: the copy is this save's own, the moved
    // file goes back where it was.
    if (copied) KWB::File::Delete(destination);
    if (moved && !KWB::File::Move(destination, source)) {
      // It cannot go back: the media stays where it now is, and so does the
      // instance.
      Reopen();
      return kImporterSaveFailed;
    }
  }
  path_ = source;
  Reopen();
  return kImporterSaveFailed;
}

std::int32_t movreader::CheckTrim(std::intptr_t, std::intptr_t) {
  if (path_.empty()) return kImporterDone;
  const std::u16string extension = KWB::PathUtils::GetExtensionPart(path_);
  if (extension.empty()) return kImporterDone;
  const std::u16string folded = yulcore::utility::FoldCase(extension);
  return folded == yulcore::utility::FoldCase(u".3gp") || folded == yulcore::utility::FoldCase(u".mp4")
             ? kImporterCannotTrim
             : kImporterDone;
}

std::int32_t movreader::TrimFile(std::intptr_t param1, std::intptr_t) {
  const auto* record = reinterpret_cast<const ImporterTrimRecord*>(param1);
  if (record->destinationPath == nullptr) return kImportResult_TrimIOError;
  Movlink32Server::TrimMovieParams params;
  params.inPoint = record->inPoint;
  params.duration = record->duration;
  params.rateScale = record->rateScale;
  params.rateValue = record->rateValue;
  params.sourcePath = path_;
  params.destinationPath = record->destinationPath;
  return static_cast<std::int32_t>(Movlink32Client::TrimFile(params));
}
