/*
 * Answers the host's import calls for a movie by dividing the work between two readers, a native
 * one and one backed by the movie server. Opening tries the native reader first; the information
 * call then judges picture and sound separately and records in videoNative_ and audioNative_ which
 * reader serves each. The later frame, audio, size and format calls follow those two flags, so
 * they depend on the information call having run. The path, importer id and file type kept at
 * opening are what new readers are made from, and a save changes the path before it opens the
 * readers again.
 */
#include "movreader.h"

#include <cstring>

#include "Asyncmovreader.h"
#include "ImporterFrame/CDVFrame.h"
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

// The table is built once, on the first call, and shared by reference afterwards. Value
// initialisation leaves selectors without an assignment below zeroed. An entry holds the route, a
// fixed answer, a static function, a member function, and then the helper that finds the instance
// in the call's parameters.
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
    // The Answer route names no function: the second field is itself what the host gets back.
    at(ImportSelector::QuerySupportsVersion7) = {ImportRoute::Answer, kImporterSupportsVersion7};
    at(ImportSelector::QuerySupportsVersion8) = {ImportRoute::Answer, kImporterSupportsVersion8};
    at(ImportSelector::QuietFile) = {ImportRoute::Instance, 0, nullptr, &movreader::QuietFile, &Param2Itself};
    at(ImportSelector::CloseFile) = {ImportRoute::Close, 0, nullptr, &movreader::CloseFile};
    at(ImportSelector::ImportAudio) = {ImportRoute::Instance, 0, nullptr, &movreader::ImportAudio,
                                       &PointerInParam2<offsetof(ImporterAudioRecord, privateData)>};
    at(ImportSelector::ResetSequentialAudio) = {ImportRoute::Instance, 0, nullptr,
                                                &movreader::ResetSequentialAudio,
                                                &PointerInParam2<offsetof(ImporterAudioRecord, privateData)>};
    at(ImportSelector::GetSequentialAudio) = {ImportRoute::Instance, 0, nullptr,
                                              &movreader::GetSequentialAudio,
                                              &PointerInParam2<offsetof(ImporterAudioRecord, privateData)>};
    at(ImportSelector::GetTimeInfo) = {ImportRoute::Instance, 0, nullptr, &movreader::GetTimeInfo,
                                       &PointerInParam2<offsetof(ImporterTimeInfoRecord, privatedata)>};
    // The instance is param2 itself here, because param1 carries the date record that
    // GetRecordDateTime fills.
    at(ImportSelector::GetRecordDateTime) = {ImportRoute::Instance, 0, nullptr, &movreader::GetRecordDateTime,
                                             &Param2Itself};
    // An offset of 0 relies on the record beginning with the instance pointer. A field put ahead
    // of it in such a record would make the call look for the instance in the wrong place.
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
    at(ImportSelector::CreateAsyncImporter) = {ImportRoute::Instance, 0, nullptr,
                                               &movreader::CreateAsyncImporter, &PointerInParam1<0>};
    at(ImportSelector::SaveFile) = {ImportRoute::Instance, 0, nullptr, &movreader::SaveFile,
                                    &PointerInParam1<0>};
    at(ImportSelector::CheckTrim) = {ImportRoute::Instance, 0, nullptr, &movreader::CheckTrim,
                                     &PointerInParam1<0>};
    at(ImportSelector::TrimFile) = {ImportRoute::Instance, 0, nullptr, &movreader::TrimFile,
                                    &PointerInParam1<0>};
    // The two on-demand routes leave the pointer helper null and give a slot helper instead, so
    // they work with the place where the instance pointer is kept rather than with a pointer
    // already stored there.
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

// Keeps the path, id and type for later calls, checks whether the accelerator file is current,
// then sees that a reader is ready. A file the native reader refuses still opens when a server
// reader can be made for it; with no server available, the native reader's own error code goes
// back to the host.
std::int32_t movreader::OpenFile(std::intptr_t param1, std::intptr_t param2) {
  const auto* open = reinterpret_cast<const ImporterOpenRecord*>(param2);
  // Both pointers are checked before the path is assigned, since a string cannot be built from a
  // null pointer.
  if (open == nullptr || open->fileinfo.filepath == nullptr) return kImporterUnsupported;
  path_ = open->fileinfo.filepath;
  importerId_ = open->openValue;
  fileType_ = static_cast<std::uint32_t>(open->fileinfo.filetype);
  // A nonzero param1 is taken as the address of a 32-bit integer, which is set to 1. Copying the
  // bytes makes no demand on how that address is aligned.
  if (param1 != 0) {
    const std::int32_t one = 1;
    std::memcpy(reinterpret_cast<void*>(param1), &one, sizeof one);
  }
  // Cleared first, so a missing suite, a failed read or a block of another version all leave it
  // false, and the next GetInfo writes a new block.
  acceleratorCurrent_ = false;
  {
    AcceleratorSuite suite(StandardParameters());
    std::vector<std::uint8_t> block;
    if (suite.Get() != nullptr && ImportAccelerator(suite.Get(), u"qtindex", path_).Read(&block) >= 0)
      acceleratorCurrent_ = QT::GetVersion(block) == static_cast<std::int32_t>(QT::kDataBlockVersion);
  }
  // Starts as done so that a native reader kept from an earlier opening counts as success. A new
  // reader goes into native_ after its Open succeeds, so a refusal leaves native_ null.
  std::int32_t nativeResult = kImporterDone;
  if (!native_) {
    auto reader = std::make_shared<QTNativeReader>(StandardParameters(), importerId_);
    nativeResult = reader->Open(path_, fileType_);
    if (nativeResult == kImporterDone) native_ = std::move(reader);
  }
  // Opened before, the native reader reopens its file when it reads; the
  // server serves a file the native reader refuses, and the halves an
  // earlier information call found it cannot read.
  const bool serverNeeded = nativeResult != kImporterDone || (infoDone_ && (!audioNative_ || !videoNative_));
  bool serverOpened = false;
  if (serverNeeded) {
    if (server_) {
      server_->Reopen();
    } else if (MovReaderFormats::ServerAvailable()) {
      // A server reader that fails to open ends the call with its own code, which takes the place
      // of the native reader's.
      if (const std::int32_t result = MakeServerReader(); result != kImporterDone) return result;
      serverOpened = true;
    }
  }
  return nativeResult == kImporterDone || serverOpened ? kImporterDone : nativeResult;
}

// Opens the file at path_, so path_ must be set before the call. The reader is built in a local
// and moved into server_ once it has opened; a failure leaves server_ as it was and returns the
// reader's code.
std::int32_t movreader::MakeServerReader() {
  auto reader = std::make_shared<QTServerReader>(StandardParameters(), importerId_);
  const std::int32_t result = reader->Open(path_);
  if (result == kImporterDone) server_ = std::move(reader);
  return result;
}

// The native reader fills the record first and reports which halves it cannot serve; the server
// reader then fills those halves in the same record. For a movie whose picture is native but whose
// sound is not, audioNeedsServer comes back true, and the server is asked for the sound with
// (true, false).
std::int32_t movreader::GetInfo(std::intptr_t, std::intptr_t param2) {
  // OpenFile and Reopen read this to learn that the two native flags have been judged.
  infoDone_ = true;
  auto* info = reinterpret_cast<ImporterFileInfoRecord*>(param2);
  // Kept in the instance so that Reopen can describe the same stream to a new native reader.
  std::memcpy(&streamIndex_, info->bytes + kCvFileInfo_StreamIndex, sizeof streamIndex_);
  bool videoNeedsServer = false, audioNeedsServer = false;
  std::int32_t result = native_ ? native_->GetInfo(info, &videoNeedsServer, &audioNeedsServer)
                                : kImporterNoInstance;  // the native reader refused the file
  // Any result other than done or warning sends both halves to the server, whatever the native
  // reader reported. This also covers a null native_, where neither flag was touched.
  if (result != kImporterDone && result != kImporterWarning) videoNeedsServer = audioNeedsServer = true;
  // The picture is judged with stream 0 alone: a later sound stream's call
  // leaves the video where stream 0 put it (else describing a movie's
  // second sound track handed its server-read video to the native reader,
  // which then had no frame to give).
  if (streamIndex_ == 0 || !videoJudged_) videoNative_ = !videoNeedsServer;
  // Updated after the test above, so a first call for stream 1 still gives a provisional answer
  // for the picture. Calls for streams 1, 0, 2 set videoNative_ on the first two and leave it
  // alone on the third.
  videoJudged_ = videoJudged_ || streamIndex_ == 0;
  audioNative_ = !audioNeedsServer;
  // The server reader is made on demand, the first time a half needs it. If that fails and the
  // picture alone needed it, the call ends with the server's code; if the sound alone needed it,
  // the call goes on with what the native reader described.
  if ((!videoNative_ || !audioNative_) && !server_ && MovReaderFormats::ServerAvailable()) {
    const std::int32_t opened = MakeServerReader();
    if (opened != kImporterDone && audioNative_ && !videoNative_) return opened;
  }
  // Sound comes before picture in these arguments, the reverse of the native reader's order.
  const std::int32_t server =
      server_ ? server_->GetInfo(info, !audioNative_, !videoNative_) : kImporterNoInstance;
  // The server's result replaces a native failure. A native success stands even when the server
  // could not supply its half.
  if (result != kImporterDone && result != kImporterWarning && (!videoNative_ || !audioNative_))
    result = server;
  const bool hasVideo = info->bytes[kCvFileInfo_HasVideo] != 0;
  const bool hasAudio = info->bytes[kCvFileInfo_HasAudio] != 0;
  if (hasVideo && info->bytes[kCvFileInfo_IsStill] == 0) info->bytes[kCvFileInfo_HasDataRate] = 1;
  // A record with neither picture nor sound becomes kImporterNoMedia, whatever the readers
  // returned.
  if (!hasVideo && !hasAudio) {
    result = kImporterNoMedia;
  } else if (result == kImporterDone && hasVideo) {
    std::uint32_t codec = 0;
    std::int32_t rate = 0, sample = 0;
    std::memcpy(&codec, info->bytes + kCvFileInfo_Subtype, sizeof codec);
    std::memcpy(&rate, info->bytes + kCvFileInfo_TimeBaseRate, sizeof rate);
    std::memcpy(&sample, info->bytes + kCvFileInfo_TimeBaseSample, sizeof sample);
    // Applies to DV whose field type still reads 3 after the readers have filled the record: the
    // order is then derived from the codec and time base. Other field types stay as they are.
    if (CDVFrame::IsDVCodec(codec) && info->bytes[kCvFileInfo_FieldType] == 3)
      info->bytes[kCvFileInfo_FieldType] =
          static_cast<unsigned char>(CDVFrame::FieldOrderForDV(codec, rate, sample));
  }
  // One accelerator file per instance, however many streams are described.
  if (!acceleratorCurrent_) {
    AcceleratorSuite suite(StandardParameters());
    if (suite.Get() != nullptr) {
      // Written after both halves are judged, because the block stores those decisions along with
      // whether the call succeeded. Without a suite the flag stays false and the next information
      // call tries again.
      const std::vector<std::uint8_t> block =
          QT::WriteDataBlock(result == kImporterDone, videoNative_, audioNative_, false, -1, 0);
      ImportAccelerator(suite.Get(), u"qtindex", path_).Write(block.data(), block.size());
      acceleratorCurrent_ = true;
    }
  }
  return result;
}

// Both readers are kept, so later calls can still use them; CloseFile is the call that gives them
// up.
std::int32_t movreader::QuietFile(std::intptr_t, std::intptr_t) {
  if (native_) native_->Quiet();
  if (server_) server_->Quiet();
  return kImporterDone;
}

// Drops this instance's share of each reader. A reader with another shared owner lives until that
// owner lets go too.
std::int32_t movreader::CloseFile(std::intptr_t, std::intptr_t) {
  native_.reset();
  server_.reset();
  return kImporterDone;
}

// Audio goes through one of two ways, chosen by audioNative_: this call when the sound is native,
// and the sequential pair below when the server reads it. The way not in use answers
// kImporterUnsupported.
std::int32_t movreader::ImportAudio(std::intptr_t, std::intptr_t param2) {
  if (!audioNative_ || !native_) return kImporterUnsupported;
  return native_->ReadAudio(reinterpret_cast<ImporterAudioRecord*>(param2));
}

std::int32_t movreader::ResetSequentialAudio(std::intptr_t, std::intptr_t) {
  if (audioNative_ || !server_) return kImporterUnsupported;
  return server_->ResetSequentialAudio();
}

std::int32_t movreader::GetSequentialAudio(std::intptr_t, std::intptr_t param2) {
  if (audioNative_ || !server_) return kImporterUnsupported;
  return server_->ReadSequentialAudio(reinterpret_cast<ImporterAudioRecord*>(param2));
}

// Native time information is tried first if either half is native. When that does not succeed the
// server is asked, and without a server the native reader's code is returned.
std::int32_t movreader::GetTimeInfo(std::intptr_t, std::intptr_t param2) {
  if (!native_ && !server_) return kImporterUnsupported;
  auto* record = reinterpret_cast<ImporterTimeInfoRecord*>(param2);
  std::int32_t result = kImporterUnsupported;
  if ((videoNative_ || audioNative_) && native_) {
    result = native_->GetTimeInfo(record);
    if (result == kImporterDone) return result;
  }
  return server_ ? server_->GetTimeInfo(record) : result;
}

std::int32_t movreader::GetMetaData(std::intptr_t, std::intptr_t param2) {
  if (!native_) return kImporterUnsupported;
  return native_->GetMetaData(reinterpret_cast<ImporterMetaDataRecord*>(param2));
}

// The file type kept by OpenFile is tested before any reader is made, so other types are turned
// away with native_ untouched.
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

// Either reader offers a single format: index 0 returns it and any other index ends the list. A
// native reader without video has none to offer.
std::int32_t movreader::GetIndPixelFormat(std::intptr_t param1, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterIndPixelFormatRecord*>(param2);
  if (videoNative_ && native_ && native_->HasVideo()) {
    if (param1 != 0) return kImporterNoMoreEntries;
    record->outPixelFormat = native_->DeliveredPixelFormat();
    return kImporterDone;
  }
  if (videoNative_ || !server_) return kImporterUnsupported;
  // The server draws 8-bit BGRA.
  if (param1 != 0) return kImporterNoMoreEntries;
  // Least significant byte first, the value lies in memory as 62 67 72 61, the letters b, g, r, a.
  record->outPixelFormat = 0x61726762;  // bytes "bgra"
  return kImporterDone;
}

// The native reader has one size, given whatever the index. For a server picture the host may ask
// again with a higher index: 1920x1080 ProRes answers index 0 with 1920x1080 and
// CV_FRAMESIZE_MORE, then index 1 with 960x540 and kImporterDone.
std::int32_t movreader::GetPreferredFrameSize(std::intptr_t param1, std::intptr_t) {
  auto* record = reinterpret_cast<ImporterFrameSizeRecord*>(param1);
  if (videoNative_ && native_ && native_->HasVideo()) {
    record->width = native_->Width();
    record->height = native_->Height();
    return kImporterDone;
  }
  if (videoNative_ || !server_) return kImporterUnsupported;
  const Movlink32Client::VideoInformation video = server_->Video();
  const std::uint32_t c = video.codec;
  // ProRes decodes at half size as well: the host may take the smaller.
  const bool proRes = (c == QT::FourCC("apch") || c == QT::FourCC("apcn") || c == QT::FourCC("apcs") ||
                       c == QT::FourCC("apco") || c == QT::FourCC("ap4h")) &&
                      video.width >= 640 && video.height >= 480;
  // ProRes below 640x480, and other codecs, finish at index 0 with the full size. A higher index
  // for them leaves the record as it came.
  if (record->index == 0) {
    record->width = video.width;
    record->height = video.height;
    return proRes ? CV_FRAMESIZE_MORE : kImporterDone;
  }
  if (proRes) {
    record->width = video.width / 2;
    record->height = video.height / 2;
  }
  return kImporterDone;
}

std::int32_t movreader::GetRecordDateTime(std::intptr_t param1, std::intptr_t) {
  auto* record = reinterpret_cast<ImporterRecordDateRecord*>(param1);
  if (videoNative_ && native_) return native_->GetRecordDateTime(record);
  if (!videoNative_ && server_) return server_->GetRecordDateTime(record);
  return kImporterUnsupported;
}

// The native reader is addressed by frame number, so the requested time is converted first; the
// server reader takes the whole record and gets the time from there. Neither stands in for the
// other when a frame fails.
std::int32_t movreader::GetSourceVideo(std::intptr_t, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterSourceVideoRecord*>(param2);
  if (record->outFrame == nullptr) return kImporterUnsupported;
  if (videoNative_ && native_ && native_->HasVideo())
    return native_->GetFrame(native_->FrameForTicks(record->inFrameTime), record->outFrame);
  if (!videoNative_ && server_) return server_->GetFrame(record);
  return kImporterUnsupported;
}

// The asynchronous importer is given the reader that serves the picture, not this instance, so the
// choice made by GetInfo has to be in place before this call.
std::int32_t movreader::CreateAsyncImporter(std::intptr_t param1, std::intptr_t) {
  auto* record = reinterpret_cast<ImporterAsyncRecord*>(param1);
  Asyncmovreader* made = nullptr;
  if (videoNative_) {
    if (!native_) return kImporterNoInstance;
    made = new Asyncmovreader(native_);
  } else {
    if (!server_) return kImporterNoInstance;
    made = new Asyncmovreader(server_);
  }
  // The host deletes it through the entry (selector 4).
  record->outAsyncImporter = static_cast<Importer::AsyncImporter*>(made);
  record->outAsyncEntry = &Importer::AsyncImporterEntry;
  return kImporterDone;
}

// Replaces the readers with new ones on the present path_, which the caller sets beforehand.
// Success of the native reader decides the result; if it fails and a server reader was in use, the
// server's result is returned instead.
std::int32_t movreader::Reopen() {
  auto reader = std::make_shared<QTNativeReader>(StandardParameters(), importerId_);
  const std::int32_t result = reader->Open(path_, fileType_);
  if (result == kImporterDone && infoDone_) {
    // A new native reader has not described its stream yet, so it is asked to do so into a scratch
    // record. What it reports about needing the server is dropped, and videoNative_ and
    // audioNative_ keep their earlier values.
    ImporterFileInfoRecord scratch{};
    std::memcpy(scratch.bytes + kCvFileInfo_StreamIndex, &streamIndex_, sizeof streamIndex_);
    bool videoNeedsServer = false, audioNeedsServer = false;
    reader->GetInfo(&scratch, &videoNeedsServer, &audioNeedsServer);
  }
  native_ = result == kImporterDone ? std::move(reader) : nullptr;
  // The server reads the same file anew when it read any of it.
  const bool hadServer = server_ != nullptr;
  server_.reset();
  if (hadServer && MovReaderFormats::ServerAvailable()) {
    // The server reader is made anew even when the native one opened, since it may serve the other
    // half of the movie.
    const std::int32_t opened = MakeServerReader();
    if (result != kImporterDone) return opened;
  }
  return result;
}

// Moves or copies the file, then points the instance at the result and opens it there. If any step
// fails, the code tries to return both the files and the instance to where they were, and reports
// kImporterSaveFailed.
std::int32_t movreader::SaveFile(std::intptr_t param1, std::intptr_t) {
  const auto* record = reinterpret_cast<const ImporterSaveRecord*>(param1);
  if ((!native_ && !server_) || record->sourcePath == nullptr || record->destinationPath == nullptr)
    return kImporterSaveFailed;
  const std::u16string source = record->sourcePath, destination = record->destinationPath;
  bool moved = false, copied = false;
  if (record->move != 0) {
    // The file must not be open while it moves. A destination that exists
    // is never replaced.
    native_.reset();
    // The server reader is quieted rather than reset, because Reopen makes a new one just when
    // server_ is still set.
    if (server_) server_->Quiet();
    moved = KWB::File::Move(source, destination);
  } else {
    // The copy is made whole beside the destination before it replaces it,
    // so a failed copy leaves the destination as it was.
    copied = KWB::File::CopyWithProgress(source, destination, nullptr, nullptr) == 0;
  }
  // path_ has to change before Reopen, which opens whatever path_ names.
  if (moved || copied) {
    path_ = destination;
    if (Reopen() == kImporterDone) return kImporterDone;
    // The saved file does not open: the copy is this save's own, the moved
    // file goes back where it was.
    if (copied) KWB::File::Delete(destination);
    // The move back is attempted when the moved file would not open. If it succeeds, control falls
    // through to the common ending below, which restores the source path.
    if (moved && !KWB::File::Move(destination, source)) {
      // It cannot go back: the media stays where it now is, and so does the
      // instance.
      Reopen();
      return kImporterSaveFailed;
    }
  }
  // Failed moves and copies end here too. Reopening is needed even if nothing moved, since the
  // move branch has already given up the native reader.
  path_ = source;
  Reopen();
  return kImporterSaveFailed;
}

// Judges by extension alone, without opening the file: clip.mp4 and clip.3gp cannot be trimmed,
// while clip.mov can. An empty path or a name without an extension gives kImporterDone.
std::int32_t movreader::CheckTrim(std::intptr_t, std::intptr_t) {
  if (path_.empty()) return kImporterDone;
  const std::u16string extension = KWB::PathUtils::GetExtensionPart(path_);
  if (extension.empty()) return kImporterDone;
  // Both sides of the comparison are folded, so .MP4 matches .mp4.
  const std::u16string folded = yulcore::utility::FoldCase(extension);
  return folded == yulcore::utility::FoldCase(u".3gp") || folded == yulcore::utility::FoldCase(u".mp4")
             ? kImporterCannotTrim
             : kImporterDone;
}

// Trims the file at path_, which after a successful save is the saved file, into the destination
// named by the record. The work goes through the server's client and uses neither reader; the
// client's result is passed to the host as a number, unchanged.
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
