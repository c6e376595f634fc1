/*
 * Opens a media file through a plug-in module and hands out its streams, sound sources, metadata
 * and logging. Open checks the file type, then makes one pass for each stream file the plug-in
 * reports, adding a pooled instance to files_ for each further one. Instance 0 exists from
 * construction, and its lock serialises opening, refreshing, deleting and metadata reads, while
 * recordLock_ guards the logging data. contentID_ names the state of the file: Refresh compares it
 * to decide whether to open again, and sound sources are pooled under it.
 */
#include "FileImporter.h"

#include <filesystem>
#include <memory>
#include <string_view>

#include "AudioImporterStream.h"
#include "Hookwell/Conversions.h"
#include "Importer/ImporterPool.h"
#include "Importer/InterpretationRules.h"
#include "ImporterSDK.h"
#include "KWBFoundation/File.h"
#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/MixHash.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/Timecode.h"
#include "KWBMessaging/Station.h"
#include "NumberedStills.h"
#include "Soundmill/AudioResampler.h"
#include "Source/AudioSourceMessages.h"
#include "Source/AudioSourcePool.h"
#include "Source/ConformedAudioSourceFile.h"
#include "Source/ImportedAudioSource.h"
#include "Source/NullAudioSource.h"
#include "Stackroot/MediaMessages.h"
#include "StringUtilities.h"
#include "VideoImporterStream.h"
#include "xmp/XMP.h"
#include "yulcore/Contract.h"
#include "yulcore/Utf16.h"

namespace QV {
namespace {

// The top bit is set, so the cast gives a negative number and the `result < 0` tests take it as a
// failure. Codes such as 0x20070000 stay positive and count as success.
constexpr std::int32_t kBadFormat = static_cast<std::int32_t>(0xA0070066u);
constexpr std::int32_t kUnsupported = static_cast<std::int32_t>(0xA0070077u);

// The extension keeps its dot: "/a/clip.mov" gives ".mov". A dot before the last separator belongs
// to a folder, so "/a.b/clip" gives an empty string.
std::u16string ExtensionOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  const std::size_t dot = path.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return path.substr(dot);
}

// The generic source face of an audio source.
KWB::InterfaceRef<KWB::KWBUnknown> SourceFace(const KWB::InterfaceRef<KZ::IAudioSource>& audio) {
  void* face = nullptr;
  // QueryInterface has already added a reference, which Adopt takes over. The void pointer was
  // made from an ISource pointer and must be cast back to exactly that type.
  if (!audio || audio->QueryInterface(YW::kIID_ISource, &face) != 0 || face == nullptr) return {};
  return KWB::InterfaceRef<KWB::KWBUnknown>::Adopt(static_cast<YW::ISource*>(face));
}

}  // namespace

void FileImporter::RegisterCreator() {
  RegisterImporterObjectCreator(ImporterObjectKind::File, &FileImporter::Create);
}

KWB::InterfaceRef<IImporterObject> FileImporter::Create(const ImporterCreationArgs& args) {
  if (!args.module) yulcore::debug::ThrowInputContractViolation("inModule != NULL", "FileImporter", __LINE__);
  // The reference block is made before the importer because the constructor registers it. Attach
  // can only follow once the object exists.
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* importer = new FileImporter(args, holder);
  holder.Attach(static_cast<IImporterObject*>(importer));  // the creator's reference
  // Adopt takes over the reference Attach set up. Adding another one would keep the importer alive
  // after its last user let go.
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
  // Registered before the callback ID is read for the first instance. That instance is created but
  // not opened here; from now on files_ has at least one entry, which each use of files_[0] relies
  // on.
  RegisterCallbackInstance(holder_);
  files_.push_back(PooledInstanceLink::Create(module_, fileType_, GetCallbackInstanceID()));
  AddInstance(KWB::InterfaceRef<ImporterInstanceLink>(files_.back().Get()));
}

FileImporter::~FileImporter() { CloseAll(); }

std::int32_t FileImporter::Release() {
  // The strong count lives in the reference block and not in the object, so weak holders can still
  // ask the block after the importer is deleted.
  const std::int32_t left = holder_.ReleaseStrong();
  if (left == 0) delete this;
  return left;
}

std::int32_t FileImporter::QueryInterface(const com::GUID& iid, void** object) {
  // Each base has its own address within the object, so each answer is cast to the very type its
  // ID names. Only the class ID yields the FileImporter pointer itself, and a caller must cast the
  // void pointer back to the matching type.
  if (iid == kIID_IImporterObject || iid == KWB::kIID_KWBUnknown)
    *object = static_cast<IImporterObject*>(this);
  else if (iid == JQ::Deprecated::kIID_IMediaInfo)
    *object = static_cast<JQ::Deprecated::IMediaInfo*>(this);
  else if (iid == JQ::Deprecated::kIID_IMediaFile)
    *object = static_cast<JQ::Deprecated::IMediaFile*>(this);
  else if (iid == JQ::Deprecated::kIID_IMediaMetaData)
    *object = static_cast<JQ::Deprecated::IMediaMetaData*>(this);
  else if (iid == KWB::kIID_IWeakReferenceCapable)
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  else if (iid == kIID_IDeferredProcessing)
    *object = static_cast<IDeferredProcessing*>(this);
  else if (iid == JQ::Deprecated::kIID_IMediaAnalysis)
    *object = static_cast<JQ::Deprecated::IMediaAnalysis*>(this);
  else if (iid == kCLSID_FileImporter)
    *object = this;
  else if (iid == kImporterImplementationID)
    *object = static_cast<Importer*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

// Compares the path's extension, without regard to case, with each one named in the formats'
// filters. A path without an extension matches nothing, and Open then falls back on the system's
// file type.
bool FileImporter::ExtensionMatches(const std::u16string& path, const std::vector<FileDesc>& formats) {
  const std::u16string extension = ExtensionOf(path);
  if (extension.empty()) return false;
  for (const FileDesc& format : formats) {
    // "*.mov;*.qt": the pieces between '*' and '.', each cut at its ';'.
    std::u16string_view filter(format.filter);
    std::size_t start = 0;
    // For "*.mov;*.qt" the pieces are empty, empty, "mov;", empty and "qt"; the empty ones are
    // skipped. `start` may equal the size when a filter ends in '*' or '.', and the search then
    // finds nothing and ends the loop. "*.*" gives only empty pieces and so matches no extension.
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

// Stands in for a content ID when the plug-in gives none. It hashes a fixed text and the
// modification time, so the same time gives the same ID and the file's contents are not read.
yulcore::utility::Guid FileImporter::MediaStateGuid(const std::u16string& path) {
  static constexpr char kText[] = "This is a hash for Media State.";
  KWB::HashValue value;
  value.AddByteCount(sizeof kText - 1);
  KWB::MixHash::MixInData(value, kText, sizeof kText - 1);
  const std::int64_t modified = KWB::File::GetLastModificationTime(path);
  std::uint8_t bytes[8];
  // The time is split low byte first by shifting, so the hash does not depend on the machine's
  // byte order: 0x0102 is mixed in as 02 01 and six zeros. The unsigned cast keeps a negative time
  // from being shifted as a signed number.
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(modified) >> (8 * i));
  value.AddByteCount(8);
  KWB::MixHash::MixInData(value, bytes, 8);
  return yulcore::utility::Guid(value.AsGuid());
}

// Asks the module for an ID of the file's present content. `*id` is written only on success, and
// `rawAnswer`, when given, receives the plug-in's own code before conversion, which Refresh needs
// to tell a missing file from an unsupported query.
std::int32_t FileImporter::QueryContentStateGuid(const std::u16string& path, yulcore::utility::Guid* id,
                                                 std::int32_t* rawAnswer) {
  // Kept in a variable of its own because the record points into its characters during the call.
  const std::u16string normalized = KWB::PathUtils::ToNormalizedPath(path);
  struct {
    const char16_t* path;
    char text[37];
  } record{normalized.c_str(), {}};
  // The text field starts out as a new unique ID. A plug-in that reports success but leaves the
  // field alone therefore gives a value that matches no earlier one.
  const std::string fresh = yulcore::utility::Guid::CreateUnique().Value().ToString();
  for (std::size_t i = 0; i < 36; ++i) record.text[i] = fresh[i + 1];  // without the braces
  const std::int32_t answer =
      module_->CallStaticSelector(static_cast<std::int32_t>(ImportSelector::QueryContentState),
                                  reinterpret_cast<std::intptr_t>(&record), 0);
  if (rawAnswer != nullptr) *rawAnswer = answer;
  const std::int32_t result = ImporterErrorToKWBResult(answer);
  if (result < 0) return result;
  // The plug-in could have written over the last byte, so the terminator is set again before the
  // 36 characters are parsed.
  record.text[36] = 0;
  const auto parsed = com::GUID::FromString(std::string_view(record.text, 36));
  if (!parsed) return static_cast<std::int32_t>(0xA0070068u);
  *id = yulcore::utility::Guid(*parsed);
  return result;
}

// Closes the instances but keeps their links in files_, so the first can be opened again. Callers
// that start afresh also shrink files_ and reset the streams.
void FileImporter::CloseAll() {
  for (const auto& file : files_) file->Close();
}

// Opens the path on instance 0, then loops until the plug-in reports no further stream file. A
// failure inside the loop closes every instance before it is returned. The content ID is set last,
// once all files are open.
std::int32_t FileImporter::Open(const std::u16string& path, std::uint8_t*, YW::BinaryData& data,
                                ImporterOptions&, bool noSetup) {
  if (path.empty())
    yulcore::debug::ThrowInputContractViolation("!inFilePath.empty()", "FileImporter", __LINE__);
  std::vector<FileDesc> formats;
  module_->GetSupportedFileTypes(&formats);
  bool accepted = ExtensionMatches(path, formats);
  // The system's file type is asked only when the extension did not match. A type of 0 means none
  // is known and must not match a format whose own type is 0.
  if (!accepted) {
    const std::uint32_t type = KWB::File::GetOSFileType(path);
    for (const FileDesc& format : formats)
      if (type != 0 && static_cast<std::uint32_t>(format.fileType) == type) accepted = true;
  }
  if (!accepted) return kBadFormat;

  // Held until the open is finished. Refresh calls in with this lock already taken, and
  // ReadMetadataBlock takes it again further down, so the lock must allow re-entry by the same
  // thread.
  KWB::CriticalSection::Lock lock(files_[0]->GetLock());
  SetPath(path);
  std::int32_t result = files_[0]->Open(path);
  if (result < 0) return result;
  // Has to come before the loop, which reads the aspect and field order found in the XMP, and
  // before ReadTimeInfo, which looks there for a timecode first.
  LoadXMPAtOpen();

  ImporterInterpretation interpretation{videoFrameRate_, audioRate_, frameRect_, pixelAspectRatio_};
  JQ::DependencyMap dependencies;
  bool moreFiles = true;
  while (moreFiles) {
    moreFiles = false;
    bool multipleSequences = false;
    // What the file's XMP says of its pixels and fields interprets it.
    yulmediatypes::PixelAspectRatio interpretedAspect = yulmediatypes::kPixelAspectRatio_Unknown;
    yulmediatypes::FieldType field = yulmediatypes::kFieldType_Unknown;
    {
      // The record lock is held only while the two values are copied, not during the plug-in calls
      // that follow.
      KWB::CriticalSection::Lock hold(recordLock_);
      interpretedAspect = xmpAspect_;
      // Only 0 to 3 are cast to a field type; any other stored value leaves the type unknown.
      if (fieldOrder_ >= 0 && fieldOrder_ <= 3) field = static_cast<yulmediatypes::FieldType>(fieldOrder_);
    }
    // Taken before this pass adds its streams, so it is the index the new file gets. ReadTimeInfo
    // uses the same number for files_ and for the stream indices, so the two must grow in step.
    const auto fileIndex = static_cast<std::int32_t>(GetStreamFileCount());
    // A numbered still sequence counts its files from this one on.
    const std::int32_t numbered = numberedStills_ && NumberedStills::IsIncrementalFilePath(path)
                                      ? NumberedStills::CountNumberedStillsFrames(path)
                                      : 0;
    result = AddFileStreams(data, dependencies, fileIndex, interpretation, interpretedAspect, &field,
                            &moreFiles, &multipleSequences, false, numbered);
    (void)noSetup;
    if (result < 0) {
      CloseAll();
      return result;
    }
    // The ranges are read only after the time information succeeded. Neither result changes what
    // Open returns, so a file without a timecode still opens.
    if (ReadTimeInfo(data, videoFrameRate_, fileIndex) >= 0) ReadTimeRanges(data);
    SetCreateDateFromRecording(fileIndex);
    // Bounds the loop for a plug-in that keeps reporting more files. The importer returns to a
    // single closed instance without streams, the state a later Open expects.
    if (moreFiles && files_.size() >= kMaxStreamFiles) {
      CloseAll();
      ResetStreams();
      files_.resize(1);
      return ImporterResult::kRecognizedButFailed;
    }
    if (moreFiles) {
      // A further stream file gets an instance of its own, opened on the same path. It is appended
      // before it is opened, so CloseAll reaches it too if the open fails.
      files_.push_back(PooledInstanceLink::Create(module_, fileType_, GetCallbackInstanceID()));
      AddInstance(KWB::InterfaceRef<ImporterInstanceLink>(files_.back().Get()));
      const std::int32_t opened = files_.back()->Open(path);
      if (opened < 0) {
        CloseAll();
        return opened;
      }
    }
  }
  // The plug-in's own ID is preferred. The modification time decides only when the query fails.
  if (QueryContentStateGuid(path, &contentID_) < 0) contentID_ = MediaStateGuid(path);
  return result;
}

// Finds out whether the file is gone, changed or the same, and opens it again only if its content
// ID differs. Another path than the open one is answered with 0 and no message.
std::int32_t FileImporter::Refresh(const std::u16string& path, const YW::BinaryData& settings,
                                   JQ::DependencyMap&) {
  if (path != Path()) return 0;
  yulcore::utility::Guid fresh;
  std::int32_t answer = 0;
  QueryContentStateGuid(path, &fresh, &answer);
  constexpr std::int32_t kGone = 38, kNotSupported = 3;
  std::error_code error;
  // The file is gone if the plug-in says so, or if it cannot answer and the path no longer exists.
  // The form of exists that takes an error code is used, so a file system error does not throw.
  if (answer == kGone ||
      (answer == kNotSupported && !std::filesystem::exists(yulcore::ToUTF8(path), error))) {
    ImporterPool::Instance()->Remove(path);
    KWB::StationUtils::PostMessageToUIThread(GetStationName(), JQ::Deprecated::MediaInfoDeletedMessage(),
                                             true);
    return static_cast<std::int32_t>(0xA00C012Du);
  }
  // Made the same way as in Open, so the comparison below sets like against like: an unchanged
  // modification time gives an equal ID and no reopening.
  if (answer == kNotSupported) fresh = MediaStateGuid(path);
  std::int32_t result = 0;
  if (fresh != contentID_) {
    contentID_ = fresh;
    KWB::CriticalSection::Lock lock(files_[0]->GetLock());
    // Instance 0 stays: it is closed and opened again on the changed file.
    CloseAll();
    // Further instances and the old streams go before Open runs, so that its first pass counts
    // from file index 0 and belongs to instance 0.
    files_.resize(1);
    ResetStreams();
    YW::BinaryData data = settings;
    ImporterOptions options;
    std::uint8_t outByte = 0;
    result = Open(path, &outByte, data, options, true);
    if (result == static_cast<std::int32_t>(0xA0070081u)) result = static_cast<std::int32_t>(0xA00C012Eu);
    // A failed reopening returns here, so neither of the messages below is sent for it.
    if (result < 0) return result;
    KWB::StationUtils::PostMessageToUIThread(GetStationName(), JQ::Deprecated::MediaInfoChangedMessage(),
                                             true);
  }
  // Sent even when the content ID is the same, since metadata may differ without it.
  KWB::StationUtils::PostMessageToUIThread(GetStationName(), JQ::Deprecated::MediaMetaDataChangedMessage(),
                                           true);
  return result;
}

// Deletes the open file, or every frame of a numbered still sequence, through the plug-in if it
// can delete and else from the file system. A path that is not the open one is reported as success
// with nothing deleted.
std::int32_t FileImporter::DeleteMedia(const std::u16string& path) {
  KWB::CriticalSection::Lock lock(files_[0]->GetLock());
  if (path != Path()) return 0x20070000;
  if (IsNumberedStillSequence()) {
    // Every file of the sequence goes, each as a file of its own.
    const std::int32_t count = GetVideoStream(0)->GetStillCount();
    std::vector<std::u16string> frames;
    for (std::int32_t i = 0; i < count; ++i) {
      std::u16string frame;
      // `i` is the distance from the opened file, so 0 gives that file itself and a count of 3
      // gives offsets 0, 1 and 2.
      NumberedStills::IncrementFilePath(path, frame, i);
      frames.push_back(KWB::PathUtils::ToNormalizedPath(frame));
    }
    CloseAll();
    std::int32_t result = 0x20070000;
    // A frame that fails does not stop the others. The result is that of the last failure, or
    // success if there was none.
    for (const std::u16string& frame : frames) {
      if (module_->CanDelete()) {
        struct {
          std::int32_t fileType;
          const char16_t* path;
        } record{static_cast<std::int32_t>(fileType_), frame.c_str()};
        const std::int32_t answer =
            module_->CallStaticSelector(static_cast<std::int32_t>(ImportSelector::DeleteFile),
                                        reinterpret_cast<std::intptr_t>(&record), 0);
        if (answer != 0) result = ImporterErrorToKWBResult(answer);
      } else if (std::error_code error; !std::filesystem::remove(yulcore::ToUTF8(frame), error)) {
        result = static_cast<std::int32_t>(0xA00F0003u);
      }
    }
    return result;
  }
  if (module_->CanDelete()) {
    const std::u16string normalized = KWB::PathUtils::ToNormalizedPath(path);
    struct {
      std::int32_t fileType;
      const char16_t* path;
    } record{static_cast<std::int32_t>(fileType_), normalized.c_str()};
    const std::int32_t answer = module_->CallStaticSelector(
        static_cast<std::int32_t>(ImportSelector::DeleteFile), reinterpret_cast<std::intptr_t>(&record), 0);
    // When the plug-in refuses, its error is returned and the instances stay open, so the importer
    // can still be used.
    if (answer != 0) return ImporterErrorToKWBResult(answer);
    CloseAll();
    return 0x20070000;
  }
  CloseAll();
  std::error_code error;
  if (!std::filesystem::remove(yulcore::ToUTF8(path), error)) return static_cast<std::int32_t>(0xA00F0003u);
  return 0x20070000;
}

// Makes a second importer on the same module, file and interpretation, with plug-in instances of
// its own, so its work does not share the lock of this one.
KWB::InterfaceRef<KWB::KWBUnknown> FileImporter::CreateProcessingCopy() {
  yulmediatypes::FrameRate video = videoFrameRate_, audio = audioRate_;
  YW::Rect rect = frameRect_;
  yulmediatypes::PixelAspectRatio aspect = pixelAspectRatio_;
  KWB::InterfaceRef<IImporterObject> copy =
      Create(ImporterCreationArgs{module_, static_cast<std::int32_t>(fileType_),
                                  ImporterInterpretation{video, audio, rect, aspect}, numberedStills_});
  auto* importer = static_cast<FileImporter*>(copy.Get());
  // Set before Open so that the mark is already there while the streams are made.
  importer->SetIsProcessingCopy(true);
  YW::BinaryData data;
  ImporterOptions options;
  std::uint8_t outByte = 0;
  // On failure the empty reference is returned and `copy` drops the only reference, which deletes
  // the new importer.
  if (importer->Open(Path(), &outByte, data, options, true) < 0) return {};
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IImporterObject*>(importer));
}

// Passes empty settings and drops the result; listeners learn of a change through the messages
// Refresh posts.
void FileImporter::RefreshMedia() {
  JQ::DependencyMap dependencies;
  Refresh(Path(), {}, dependencies);
}

yulcore::utility::Guid FileImporter::GetContentState(std::int32_t) {
  // An all-default ID means none has been found yet. It is then asked for once and kept, with the
  // same fallback as in Open; the index plays no part.
  if (contentID_ == yulcore::utility::Guid()) {
    if (QueryContentStateGuid(Path(), &contentID_) < 0) contentID_ = MediaStateGuid(Path());
  }
  return contentID_;
}

// Callers may name video and audio by either of two sets of IDs. The base class is asked with the
// YW ones, and any other type is passed on as it is.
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
  // An index out of range skips the conformed path and is left to the base class, because
  // GetSource would raise a contract violation for it.
  if (type == YW::kMediaType_Audio && index >= 0 && index < Importer::GetStreamCount(YW::kMediaType_Audio)) {
    // Sound that must be conformed before it plays is handed out as its
    // conformed source at the stream's own rate, which the caller prepares
    // on the audio source queue.
    KWB::InterfaceRef<AudioImporterStream> audio = GetAudioStream(index);
    // The rate is tested because GetSource also refuses a rate of zero.
    if (audio && audio->RequiresConform() && audio->GetSampleRate() > yulmediatypes::kFrameRate_Zero) {
      KWB::InterfaceRef<KWB::KWBUnknown> source;
      // Both the result and `source` are tested, since GetSource can return a success code without
      // setting a source. In either case the plain stream is returned below.
      if (GetSource(yulcore::utility::Guid(YW::kMediaType_Audio), index, {}, audio->GetSampleRate(), u"",
                    source) >= 0 &&
          source)
        return source;
    }
  }
  KWB::InterfaceRef<YW::ISource> stream = Importer::GetStream(type, index);
  return KWB::InterfaceRef<KWB::KWBUnknown>(stream.Get());
}

// The key is the content ID's text as bytes, so it changes when the file's content state does.
YW::BinaryData FileImporter::GetSourceKey() {
  const std::u16string text = GetContentState(0).AsString();
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : text) {
    // Each UTF-16 unit is written low byte first whatever the machine's order: 'A' becomes 41 00.
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes.empty() ? YW::BinaryData()
                       : YW::BinaryData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Video is answered with the stream itself. Sound passes through up to four stages: silence while
// the file is pending, a pooled source, one played straight from the plug-in, or one conformed to
// a file. The last two are put in the pool for the next caller.
std::int32_t FileImporter::GetSource(const yulcore::utility::Guid& mediaType, std::int32_t index,
                                     const YW::BinaryData& settings,
                                     const yulmediatypes::FrameRate& frameRate,
                                     const std::u16string& audioFilePath,
                                     KWB::InterfaceRef<KWB::KWBUnknown>& source) {
  const com::GUID type = mediaType.Value();
  if (type == YW::kMediaType_Video || type == JQ::kMediaType_Video) {
    if (index < 0 || index >= Importer::GetStreamCount(YW::kMediaType_Video))
      yulcore::debug::ThrowInputContractViolation("inIndex < mVideoStreams.size()", "FileImporter", __LINE__);
    source = KWB::InterfaceRef<KWB::KWBUnknown>(Importer::GetStream(YW::kMediaType_Video, index).Get());
  } else if (type == YW::kMediaType_Audio || type == JQ::kMediaType_Audio) {
    if (index < 0 || index >= Importer::GetStreamCount(YW::kMediaType_Audio))
      yulcore::debug::ThrowInputContractViolation("inIndex < mAudioStreams.size()", "FileImporter", __LINE__);
    if (frameRate <= yulmediatypes::kFrameRate_Zero)
      yulcore::debug::ThrowInputContractViolation("inFrameRate > yulmediatypes::kFrameRate_Zero",
                                                  "FileImporter", __LINE__);
    KWB::InterfaceRef<AudioImporterStream> stream = GetAudioStream(index);
    const KWB::InterfaceRef<KZ::IAudioSource> streamSource(static_cast<KZ::IAudioSource*>(stream.Get()));
    if (GetIsPending()) {
      // Silence while the plug-in prepares the file; nothing is pooled.
      KWB::InterfaceRef<KZ::IAudioSource> silent;
      // Without a station of its own the importer uses the shared one for conformed audio, so that
      // messages about the source still have somewhere to go.
      const KWB::ImmutableString station =
          GetStationName().empty() ? ConformedAudioStation() : GetStationName();
      const std::int32_t result = NullAudioSource::Create(streamSource, settings, frameRate, &silent, Path(),
                                                          Path(), static_cast<std::uint32_t>(index), station);
      if (result < 0) return result;
      source = SourceFace(silent);
      return 0x20070000;
    }
    // The key holds everything that shapes the sound. Since the content state is part of it, a
    // file that has changed does not find the source made from its old content, and the same
    // stream at another rate gets another source.
    AudioSourcePool::Key key;
    key.documentID = GetDocumentID();
    key.streamIndex = index;
    key.rate = frameRate;
    key.duration = stream->GetDuration();
    key.contentStateID = GetContentState(0);
    key.settings = settings.Bytes();
    KWB::InterfaceRef<KZ::IAudioSource> audioSource = AudioSourcePool::Instance().Find(key);
    if (audioSource) {
      source = SourceFace(audioSource);
      return 0x20070000;
    }
    // Played straight from the plug-in when its module reads sound at any
    // position on its own, at the stream's rate or one the specialised
    // resampler makes from it; otherwise conformed to an audio file first.
    const bool direct =
        module_->AvoidAudioConform() && !stream->RequiresConform() &&
        (frameRate == stream->GetSampleRate() ||
         KZ::AudioResamplerFactory::IsSpecializedResamplerAvailable(stream->GetSampleRate(), frameRate));
    // The file the stream belongs to: the first whose audio index is it.
    std::int32_t file = 0;
    // Both indices are filled for each file in turn. With one audio stream in each of three files,
    // index 2 stops the loop at file 2.
    for (std::int32_t audioIndex = -1, videoIndex = -1; file < GetStreamFileCount(); ++file) {
      Importer::GetStreamIndices(file, &audioIndex, &videoIndex);
      if (audioIndex == index) break;
    }
    const std::u16string filePath = Importer::GetFilePath(file);
    const KWB::ImmutableString station =
        GetStationName().empty() ? ConformedAudioStation() : GetStationName();
    const auto streamIndex = static_cast<std::uint32_t>(index);
    if (direct) {
      // The source's identity finds (or makes) its peak file; a path the
      // caller gives is tried first.
      const std::int32_t result =
          audioFilePath.empty()
              ? ImportedAudioSource::Create(streamSource, settings, frameRate, &audioSource, filePath,
                                            GetContentState(0), GetDocumentID(), Path(), streamIndex, station)
              : ImportedAudioSource::CreateWithPeakFile(streamSource, settings, audioFilePath, frameRate,
                                                        &audioSource, filePath, GetContentState(0),
                                                        GetDocumentID(), Path(), streamIndex, station);
      // Returned before the pool is reached, so a source that could not be made is not found by a
      // later caller.
      if (result < 0) return result;
      // A peak file still to be filled is filled on the audio source queue,
      // one block a step, while the sound plays.
      void* face = nullptr;
      // Not every source is backed by a file; one that is not simply has nothing to fill. Adopt
      // takes over the reference QueryInterface added.
      if (audioSource->QueryInterface(KZ::kIID_IAudioSourceFile, &face) == 0 && face != nullptr) {
        const auto peaks =
            KWB::InterfaceRef<KZ::IAudioSourceFile>::Adopt(static_cast<KZ::IAudioSourceFile*>(face));
        if (!peaks->IsFinished(false)) peaks->Enqueue();
      }
    } else {
      audioSource = audioFilePath.empty()
                        ? ConformedAudioSourceFile::Create(streamSource, settings, frameRate, filePath,
                                                           GetContentState(0), GetDocumentID(), Path(),
                                                           streamIndex, station)
                        : ConformedAudioSourceFile::Create(audioFilePath, streamSource, settings, frameRate,
                                                           filePath, GetContentState(0), GetDocumentID(),
                                                           Path(), streamIndex, station);
      if (!audioSource) return 0x20070000;
    }
    AudioSourcePool::Instance().Add(audioSource, key);
    source = SourceFace(audioSource);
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

// Fetches a block in two calls of the same selector: the first, with no buffer, learns the size,
// and the second fills the bytes. A block of size 0 is a success with `bytes` empty, so callers
// must check the length before reading fields.
std::int32_t FileImporter::ReadMetadataBlock(const YW::BinaryData& fileRecords, std::uint32_t blockID,
                                             std::vector<std::uint8_t>* bytes) {
  KWB::CriticalSection::Lock lock(files_[0]->GetLock());
  // Cleared the first time the plug-in answers that it has no such selector. Later requests then
  // end here without a plug-in call.
  if (!metaDataSupported_) return kUnsupported;
  bytes->clear();
  // Every instance is held in an unquiet period, although only the first is called, and all the
  // periods last until the method returns. The pointers let the vector grow without moving a
  // scope.
  std::vector<std::unique_ptr<UnquietScope>> periods;
  for (const auto& file : files_) {
    periods.push_back(std::make_unique<UnquietScope>(*file));
    if (periods.back()->Result() < 0) return periods.back()->Result();
  }
  ImporterMetaDataRecord record{};
  record.privateData = files_[0]->GetInstanceData();
  record.fileRecords = fileRecords.Size() == 0 ? nullptr : fileRecords.Data();
  record.blockID = blockID;
  const auto selector = static_cast<std::int32_t>(ImportSelector::GetMetaData);
  std::int32_t result = files_[0]->CallSelector(selector, reinterpret_cast<std::intptr_t>(&record));
  if (result == kUnsupported) metaDataSupported_ = false;
  if (result < 0) return result;
  if (record.size == 0) return 0x20070000;
  // A plug-in's size is not trusted with the memory: no block is that large.
  if (record.size > kMaxMetadataBlock) return static_cast<std::int32_t>(0xA00F0006u);
  bytes->resize(record.size);
  // The plug-in may overwrite the size in its second answer, so the size allocated is kept apart:
  // 100 asked and 80 answered leaves 80 bytes.
  const std::uint32_t asked = record.size;
  record.buffer = bytes->data();
  result = files_[0]->CallSelector(selector, reinterpret_cast<std::intptr_t>(&record));
  // A second answer naming a smaller block shortens it; a larger one is not
  // read past the buffer.
  if (result >= 0 && record.size < asked) bytes->resize(record.size);
  if (result < 0) bytes->clear();
  return result;
}

namespace {

// Reads four bytes, low byte first: 01 02 00 00 gives 513. There is no bounds check, so the caller
// must have made sure that offset + 4 lies within the block. The bytes are widened to unsigned
// before the shift because a high byte shifted by 24 could overflow an int.
std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// Each ID is its four letters in ASCII, the first in the highest byte. Fiel and FIEL differ only
// in case, but they are separate blocks with different layouts.
constexpr std::uint32_t kBlockFiel = 0x4669656Cu, kBlockFIEL = 0x4649454Cu, kBlockFXTC = 0x46585443u,
                        kBlockALFA = 0x414C4641u, kBlockADsc = 0x41447363u;

// A text of the time record: its bytes up to the terminator, which must lie
// within the field; no control characters.
bool FieldText(const std::uint8_t* record, std::size_t offset, std::size_t size, std::string* text) {
  text->clear();
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = record[offset + i];
    if (byte == 0) return true;
    // Only codes below 32 are refused. Bytes of 128 and above pass, since their coding is settled
    // later, when the text is converted.
    if (byte < 32) return false;
    text->push_back(static_cast<char>(byte));
  }
  return false;
}

}  // namespace

std::int32_t FileImporter::GuessPixelAspectRatio(const YW::BinaryData&, const JQ::FrameRect& rect,
                                                 yulmediatypes::PixelAspectRatio* ratio, bool* guessed) {
  KWB::CriticalSection::Lock lock(files_[0]->GetLock());
  // GuessAspectFromRules takes no lock of its own and needs only the frame's size, so the plug-in
  // is not asked.
  return GuessAspectFromRules(rect, ratio, guessed);
}

std::int32_t FileImporter::GuessAspectFromRules(const JQ::FrameRect& rect,
                                                yulmediatypes::PixelAspectRatio* ratio, bool* guessed) {
  const InterpretationRules rules;
  // Square pixels are the starting value for the lookup, which goes by the width and height of the
  // rectangle.
  std::uint32_t numerator = 1, denominator = 1;
  rules.LookupAspect(rect.right - rect.left, rect.bottom - rect.top, &numerator, &denominator);
  *ratio = {static_cast<std::int32_t>(numerator), static_cast<std::int32_t>(denominator)};
  *guessed = true;
  return 0;
}

// Tries three blocks in turn and stops at the first that can be used. `absent` tells whether any
// was found; the returned code is only that of the last block asked for.
std::int32_t FileImporter::GuessFieldType(const YW::BinaryData& binaryData,
                                          yulmediatypes::FieldType* fieldType, bool* absent) {
  *fieldType = yulmediatypes::kFieldType_Unknown;
  *absent = true;
  std::vector<std::uint8_t> block;
  std::int32_t result = ReadMetadataBlock(binaryData, kBlockFiel, &block);
  // The word at offset 2 takes bytes 2 to 5, hence at least 6 bytes. A shorter block counts as
  // absent and the next one is tried.
  if (result >= 0 && block.size() >= 6) {
    *absent = false;
    // 0 is progressive, 1 is upper field first, and any other value is taken as lower field first.
    const std::uint32_t value = Word(block, 2);
    *fieldType = value == 0   ? yulmediatypes::kFieldType_Progressive
                 : value == 1 ? yulmediatypes::kFieldType_UpperFirst
                              : yulmediatypes::kFieldType_LowerFirst;
  }
  if (*absent) {
    result = ReadMetadataBlock(binaryData, kBlockFIEL, &block);
    // The second word lies in bytes 10 to 13, so 14 bytes are needed.
    if (result >= 0 && block.size() >= 14) {
      *absent = false;
      // `a` tells whether there are fields and `b` which comes first: 1 and 0 give upper first, 1
      // and 6 give lower first, and any `a` other than 1 gives progressive whatever `b` is.
      const std::uint32_t a = Word(block, 6), b = Word(block, 10);
      *fieldType =
          a == 1 ? (b != 0 ? yulmediatypes::kFieldType_LowerFirst : yulmediatypes::kFieldType_UpperFirst)
                 : yulmediatypes::kFieldType_Progressive;
    }
  }
  if (*absent) {
    result = ReadMetadataBlock(binaryData, kBlockFXTC, &block);
    // A successful answer is enough here; the block's bytes are not looked at.
    if (result >= 0) {
      *absent = false;
      *fieldType = yulmediatypes::kFieldType_Progressive;
    }
  }
  return result;
}

// Writes only the outputs the block speaks of. The caller must set kind, matte and inverted
// beforehand, because they keep their values when the block is absent or does not mention them.
std::int32_t FileImporter::GetAlphaInfo(const YW::BinaryData& binaryData, yulmediatypes::AlphaChannel* kind,
                                        std::uint32_t* matte, bool* inverted, bool* absent) {
  *absent = true;
  std::vector<std::uint8_t> block;
  const std::int32_t result = ReadMetadataBlock(binaryData, kBlockALFA, &block);
  // Byte 9 is the highest one read, so 10 bytes are enough.
  if (result >= 0 && block.size() >= 10) {
    *absent = false;
    switch (block[9]) {
      // Only this kind carries a matte colour. Bytes 6, 7 and 8 go in from the lowest place up, so
      // 10 20 30 in hex becomes 0x302010.
      case 1:
        *kind = yulmediatypes::kAlphaChannel_Premultiplied;
        *matte = (static_cast<std::uint32_t>(block[8]) << 16) | (static_cast<std::uint32_t>(block[7]) << 8) |
                 block[6];
        break;
      case 0:
        *kind = yulmediatypes::kAlphaChannel_Straight;
        break;
      case 2:
        *kind = static_cast<yulmediatypes::AlphaChannel>(3);
        break;
      case 3:
        *kind = yulmediatypes::kAlphaChannel_None;
        break;
      // An unlisted kind leaves `*kind` as the caller set it, though the block still counts as
      // present.
      default:
        break;
    }
    // Sets true only and never writes false, so a caller must start with false.
    if ((block[2] & 2) != 0) *inverted = true;
  }
  return result;
}

// Fills logging_ with start times, tape names and comment, from the XMP if it has a timecode and
// else from the plug-in's time record. The texts are checked in full before anything is stored, so
// a malformed record leaves the logging as it was.
std::int32_t FileImporter::ReadTimeInfo(const YW::BinaryData& fileRecords,
                                        const yulmediatypes::FrameRate& frameRate, std::int32_t fileIndex) {
  yulmediatypes::FrameRate base = frameRate;
  std::int32_t audioIndex = -1, videoIndex = -1;
  Importer::GetStreamIndices(fileIndex, &audioIndex, &videoIndex);
  if (videoIndex >= 0) {
    const auto stream = GetVideoStream(videoIndex);
    // The video stream's own rate replaces the one passed in. It serves as the fallback where the
    // plug-in's record names no usable rate.
    base = stream->GetFrameRate();
    if (base == yulmediatypes::kFrameRate_23976 && stream->GetSubtype() == 0x64737664u)
      base = yulmediatypes::kFrameRate_VideoNTSC;
  }
  // The logging the file's XMP holds comes first; the plug-in is asked only
  // when it has no timecode.
  if (ReadTimeInfoFromXMP()) return 0x20070000;
  // The index must name an instance in files_; otherwise an exception is thrown in place of
  // reading past its end.
  if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= files_.size())
    throw KWB::NullInterfaceException();
  PooledInstanceLink& instance = *files_[static_cast<std::size_t>(fileIndex)];
  // The record is raw bytes addressed by fixed offsets and starts as zeros, so fields the plug-in
  // does not fill read as empty texts and zero rates. memcpy moves values in and out without
  // regard to alignment.
  std::uint8_t record[kTimeInfo_Size] = {};
  const void* privateData = instance.GetInstanceData();
  const void* records = fileRecords.Size() == 0 ? nullptr : fileRecords.Data();
  std::memcpy(record + kTimeInfo_PrivateData, &privateData, sizeof privateData);
  std::memcpy(record + kTimeInfo_FileRecords, &records, sizeof records);
  const std::int32_t answer = instance.CallSelector(static_cast<std::int32_t>(ImportSelector::GetTimeInfo),
                                                    reinterpret_cast<std::intptr_t>(record));
  // This one failure code is turned into 0, so Open goes on to read the time ranges.
  if (answer == static_cast<std::int32_t>(0xA0070068u)) return 0;
  // 0x20070002 is positive, but the record is not read after it; it is returned like a failure
  // while still testing as success.
  if (answer < 0 || answer == 0x20070002) return answer;

  std::string start, alt, reel, altReel, description;
  // One text without a terminator or with a control character discards the whole record, as the
  // other fields can then not be relied on.
  if (!FieldText(record, kTimeInfo_StartTimecode, 18, &start) ||
      !FieldText(record, kTimeInfo_AltTimecode, 18, &alt) ||
      !FieldText(record, kTimeInfo_ReelName, 40, &reel) ||
      !FieldText(record, kTimeInfo_AltReelName, 40, &altReel) ||
      !FieldText(record, kTimeInfo_Description, 256, &description))
    return answer;
  const auto word = [&](std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, record + offset, 4);
    return value;
  };
  const auto rateOf = [&](std::size_t scale, std::size_t sample) {
    // A scale that is not positive, or one that converts to a zero rate, gives the stream's rate,
    // so the timecodes are not read at a rate of zero.
    if (word(scale) <= 0) return base;
    const yulmediatypes::FrameRate rate = ConvertTDBToFrameRate(TDB_TimeRecord{0, word(scale), word(sample)});
    return rate == yulmediatypes::kFrameRate_Zero ? base : rate;
  };
  const yulmediatypes::FrameRate rate = rateOf(kTimeInfo_Scale, kTimeInfo_SampleSize);
  const yulmediatypes::FrameRate altRate = rateOf(kTimeInfo_AltScale, kTimeInfo_AltSampleSize);

  // Taken only after the plug-in has answered, so readers of the logging do not wait for a plug-in
  // call.
  KWB::CriticalSection::Lock lock(recordLock_);
  // "01:00:00;02" counts as drop frame and "01:00:00:02" does not; an empty text counts as drop
  // frame. The flag is used for both timecodes.
  logging_.dropFrame = start.empty() || start.find(';') != std::string::npos;
  const yulmediatypes::TickTime startTime =
      KWB::Timecode::StringToTime(start, rate, TimeDisplayForFrameRate(rate, logging_.dropFrame));
  // The alternative timecode is looked at only when the start could be read. An invalid time
  // leaves the stored one unchanged, while the names and the comment are stored either way.
  if (startTime != yulmediatypes::kTime_Invalid) {
    logging_.startTime = startTime;
    const yulmediatypes::TickTime altTime =
        KWB::Timecode::StringToTime(alt, altRate, TimeDisplayForFrameRate(altRate, logging_.dropFrame));
    if (altTime != yulmediatypes::kTime_Invalid) {
      logging_.altTime = altTime;
      logging_.hasAltTimecode = true;
    }
  }
  // The record states no coding: UTF-8, the system's 8-bit text, when the
  // bytes are valid UTF-8, else one byte a character.
  logging_.tapeName = yulcore::utility::UTF8OrLatin1ToUTF16(reel);
  logging_.altTapeName = yulcore::utility::UTF8OrLatin1ToUTF16(altReel);
  logging_.logComment = yulcore::utility::UTF8OrLatin1ToUTF16(description);
  return answer;
}

// Reads a list of time ranges from a block made of a scale, a sample size and then pairs of start
// and end, four bytes each. At least 16 bytes are needed: the 8 of the header and one pair.
void FileImporter::ReadTimeRanges(const YW::BinaryData& fileRecords) {
  std::vector<std::uint8_t> block;
  if (ReadMetadataBlock(fileRecords, kBlockADsc, &block) < 0 || block.size() < 16) return;
  const auto scale = static_cast<std::int32_t>(Word(block, 0));
  const auto sampleSize = static_cast<std::int32_t>(Word(block, 4));
  // A time base without a sample size names no times.
  if (scale <= 0 || sampleSize <= 0) return;
  const yulmediatypes::FrameRate rate = ConvertTDBToFrameRate(TDB_TimeRecord{0, scale, sampleSize});
  std::vector<std::pair<yulmediatypes::TickTime, yulmediatypes::TickTime>> ranges;
  // Bytes left over after the last whole pair are ignored: a block of 30 bytes gives pairs at 8
  // and 16, and the 6 bytes from 24 on are dropped.
  for (std::size_t at = 8; at + 8 <= block.size(); at += 8) {
    const auto start = static_cast<std::int32_t>(Word(block, at));
    const auto end = static_cast<std::int32_t>(Word(block, at + 4));
    // Dividing first cuts each time to a whole frame: 2500 with a sample size of 1001 is frame 2.
    // The widening to ticks comes before the multiplication, so it is not done in 32 bits.
    ranges.emplace_back(static_cast<yulmediatypes::TickTime>(start / sampleSize) * rate.GetTicksPerFrame(),
                        static_cast<yulmediatypes::TickTime>(end / sampleSize) * rate.GetTicksPerFrame());
  }
  // The list is built outside the lock and moved in at once, so a reader sees either the old
  // ranges or the complete new ones.
  KWB::CriticalSection::Lock lock(recordLock_);
  logging_.timeRanges = std::move(ranges);
}

FileImporter::LoggingInfo FileImporter::GetLoggingInfo() const {
  // Returns a copy made under the lock, so the caller can use it while another thread stores new
  // logging.
  KWB::CriticalSection::Lock lock(recordLock_);
  return logging_;
}

void FileImporter::CopyRecordData(const void* record, YW::BinaryData& data) {
  // The caller's record must be laid out exactly like this, a pointer followed by the data,
  // because the void pointer is cast without any check.
  struct Record {
    void* first;
    YW::BinaryData second;
  };
  data = static_cast<const Record*>(record)->second;
}

}  // namespace QV
