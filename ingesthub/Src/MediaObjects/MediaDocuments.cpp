/*
 * Opens media files through importer plug-ins and hands out documents, clips, streams and files as
 * reference counted objects. A document collects the modules for its extension and tries them one
 * at a time, identifying and then opening; a clip takes its module and record from the document
 * and opens its streams in turn. Opens finish through static callbacks, which find the object
 * again by operation id in the shared AsyncOperationManager. An operation is therefore registered
 * before the plug-in is called, and removed when it completes or fails to start. Documents, clips
 * and file lists each have their own lock.
 */
#include "MediaDocuments.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>

#include "AsyncOperationManager.h"
#include "Importer/MediaImporterModule.h"
#include "Importer/MediaSDKStream.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/File.h"
#include "MediaImporterSDK.h"
#include "Sprigwell/SDKString.h"
#include "Tapewell/Source.h"
#include "yulcore/Utf16.h"

namespace ingesthub {

namespace {

// {9C47595D-5B68-47C3-97BC-0FB9E5F7E0DA}
constexpr com::GUID kIID_MediaDocumentIdentity{
    0x9C47595D, 0x5B68, 0x47C3, {0x97, 0xBC, 0x0F, 0xB9, 0xE5, 0xF7, 0xE0, 0xDA}};
// {3F0723DF-065D-4589-9BEA-6D7D73DE903B}
constexpr com::GUID kIID_MediaFileIdentity{
    0x3F0723DF, 0x065D, 0x4589, {0x9B, 0xEA, 0x6D, 0x7D, 0x73, 0xDE, 0x90, 0x3B}};
// {EDC1B5E0-A9EC-407B-8857-B2CF2C10D773}
constexpr com::GUID kIID_MediaClipIdentity{
    0xEDC1B5E0, 0xA9EC, 0x407B, {0x88, 0x57, 0xB2, 0xCF, 0x2C, 0x10, 0xD7, 0x73}};
// {3FE31B27-7064-49E9-A83F-D2401873F7E2}
constexpr com::GUID kIID_MediaStreamIdentity{
    0x3FE31B27, 0x7064, 0x49E9, {0xA8, 0x3F, 0xD2, 0x40, 0x18, 0x73, 0xF7, 0xE2}};

// Both codes have the top bit set, so as signed values they are negative and count as failures in
// the "result < 0" tests.
constexpr std::int32_t kNoModule = static_cast<std::int32_t>(0xA0070077u);
constexpr std::int32_t kNotAFolder = static_cast<std::int32_t>(0xA00F0004u);

// The completion of an operation a document or clip registered itself
// under: the object, found by its identity, hears the record and result.
template <class Object, class Face, class Record>
std::int32_t DeliverCompletion(const com::GUID& identity, void* record, std::uint32_t low, std::uint32_t high,
                               std::int32_t result) {
  auto manager = AsyncOperationManager::Instance();
  const std::int64_t id = MediaOperationID(low, high);
  // This reference keeps the object alive for the rest of the function, after the manager has
  // dropped its entry.
  KWB::InterfaceRef<KWB::KWBUnknown> found = manager->FindOperation(id);
  // An id that is not registered, such as one already delivered, is ignored and answered with 0.
  if (!found) return 0;
  // The entry goes before the object is told. A document may start its next importer from inside
  // OnOpenComplete and register again under the same id; removing afterwards would drop that new
  // entry.
  manager->RemoveOperation(id);
  void* object = nullptr;
  // The identity ids are private to this file and one class answers each of them, which is what
  // makes the downcast below valid.
  if (found->QueryInterface(identity, &object) != 0) return 0;
  // QueryInterface stored a Face pointer in the void pointer, so it must be read back as Face
  // before the cast to Object; with several bases the two addresses can differ. Adopt takes over
  // the reference that QueryInterface added.
  auto held = KWB::InterfaceRef<Object>::Adopt(static_cast<Object*>(static_cast<Face*>(object)));
  held->OnOpenComplete(static_cast<const Record*>(record), result);
  return 0;
}

// A path a plug-in lists is kept when it is absolute and has no ".." step.
bool AcceptablePath(const std::string& path) {
  const std::filesystem::path p(path);
  if (!p.is_absolute()) return false;
  // Whole path steps are compared, so "/media/a/../b.mov" is refused while "/media/a..b.mov" is
  // kept.
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

// Shared success path of the QueryInterface methods. The caller converts to the wanted base first,
// because a void pointer can no longer be adjusted; the added reference belongs to whoever asked.
template <class Self>
std::int32_t Answer(Self* self, void** object, void* face) {
  self->AddRef();
  *object = face;
  return 0;
}

// One listed path. As with the other classes here, the count starts at 0, so a new object has to
// go straight into an InterfaceRef, and it deletes itself when the count returns to 0.
class MediaFile final : public IMediaFile {
 public:
  explicit MediaFile(std::string path) : path_(std::move(path)) {}
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    // The new count is kept in a local because the members are gone after the delete.
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == kIID_IMediaFile || iid == kIID_MediaFileIdentity || iid == KWB::kIID_KWBUnknown)
      return Answer(this, object, static_cast<IMediaFile*>(this));
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::string GetPath() override { return path_; }
  std::int32_t Delete() override {
    struct stat info {};
    // lstat does not follow links, so a symbolic link, like a folder or a missing path, is
    // answered with a failure and nothing is removed.
    if (::lstat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return kMediaImporter_Failed;
    return ::unlink(path_.c_str()) == 0 ? 0 : kMediaImporter_Failed;
  }

 private:
  std::atomic<std::int32_t> references_{0};
  std::string path_;
};

// The file list documents and clips share.
class MediaFileOwner : public IMediaFileOwner {
 public:
  // This lock guards only the file list. Opening code enumerates files while holding its own
  // lock_, so the order is the object's lock first and this one second.
  MediaFileOwner() : fileLock_(PooledCriticalSection<10>()) {}
  ~MediaFileOwner() override {
    // The files are removed when the document or clip itself goes, not when the flag is set. A
    // failed deletion is ignored and the loop goes on to the next file.
    if (deleteOnRelease_ && files_.IsValid())
      for (const auto& file : files_.Value()) file->Delete();
  }

  MediaProperty<std::uint32_t> GetFileCount() override {
    KWB::CriticalSection::Lock hold(*fileLock_);
    // The count is marked valid in any state except Pending and Unset. While the list is still
    // pending, the size so far is returned but marked as not valid.
    const bool valid =
        files_.State() != MediaPropertyState::Pending && files_.State() != MediaPropertyState::Unset;
    return {static_cast<std::uint32_t>(files_.Value().size()), files_.State(), valid};
  }
  KWB::InterfaceRef<IMediaFile> GetFile(std::uint32_t index) override {
    KWB::CriticalSection::Lock hold(*fileLock_);
    // A list that is not valid yet and an index past its end both give an empty reference.
    if (!files_.IsValid() || index >= files_.Value().size()) return {};
    return files_.Value()[index];
  }
  void SetDeleteFilesOnRelease(bool deleteFiles) override {
    KWB::CriticalSection::Lock hold(*fileLock_);
    deleteOnRelease_ = deleteFiles;
  }

  // Takes one call of the plug-in's listing. The state follows index and count: with a count of 3,
  // indexes 0 and 1 leave the list Pending and index 2 makes it Known.
  void AddFile(const CvSDKString* handle, std::int32_t index, std::int32_t count) {
    std::string path;
    if (handle == nullptr) return;
    CvSDKString copy;  // the plug-in's handle may sit at any address
    std::memcpy(&copy, static_cast<const void*>(handle), sizeof copy);
    if (!FindSDKText(copy, &path)) return;
    KWB::CriticalSection::Lock hold(*fileLock_);
    std::vector<KWB::InterfaceRef<IMediaFile>> list;
    // Entries already present, from a finished or a running listing, are carried over, so new
    // paths are appended rather than replacing them.
    if (files_.IsValid() || files_.State() == MediaPropertyState::Pending) list = files_.Value();
    // A refused path adds no entry, but the state below still advances, so a refused last path
    // does not keep the list pending.
    if (AcceptablePath(path)) list.emplace_back(new MediaFile(path));
    files_.Set(std::move(list), index + 1 < count ? MediaPropertyState::Pending : MediaPropertyState::Known);
  }

  // The plug-in takes a plain function pointer, so the owner travels as the context. The answer is
  // 0 whether or not the path was kept.
  static std::int32_t AddFileCallback(const CvSDKString* path, std::int32_t index, std::int32_t count,
                                      void* context) {
    if (context != nullptr) static_cast<MediaFileOwner*>(context)->AddFile(path, index, count);
    return 0;
  }

  std::int32_t EnumerateFiles(MediaImporterModule& module, void* record, std::int32_t selector) {
    // The listing record lives on this stack frame, so the plug-in may use the callback and
    // context only until CallEntry returns.
    MediaImporterFileListingRecord listing{&AddFileCallback, this};
    return module.CallEntry(selector, record, reinterpret_cast<std::intptr_t>(&listing));
  }

 private:
  KWB::CriticalSection* fileLock_;
  MediaProperty<std::vector<KWB::InterfaceRef<IMediaFile>>> files_;
  bool deleteOnRelease_ = false;
};

// The extension without its dot; a path without one is looked up as "mov"
// when its system file type is a movie's ('MooV', 'VIVA', 'DV  ', either
// byte order).
std::string GetImportExtension(const std::string& path) {
  // The case is left as it is: "/a/clip.MXF" gives "MXF". A name ending in a bare dot gives "."
  // here, which becomes empty below and falls through to the file type lookup.
  std::string extension = std::filesystem::path(path).extension().string();
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  if (!extension.empty()) return extension;
  const std::uint32_t type = KWB::File::GetOSFileType(yulcore::ToUTF16(path));
  for (const std::uint32_t movie : {0x4D6F6F56u, 0x56495641u, 0x44562020u})
    if (type == movie || type == __builtin_bswap32(movie)) return "mov";
  return extension;
}

// ---------------------------------------------------------------------------

class MediaDocument final : public IMediaDocument, public MediaFileOwner {
 public:
  // The completion helper needs access to the private OnOpenComplete.
  template <class Object, class Face, class Record>
  friend std::int32_t DeliverCompletion(const com::GUID&, void*, std::uint32_t, std::uint32_t, std::int32_t);

  MediaDocument(std::string path, ImportMediaMode mode)
      : path_(std::move(path)), mode_(mode), lock_(PooledCriticalSection<11>()) {}

  ~MediaDocument() override {
    // Clips hold a reference to their document, so this close reaches the plug-in only after those
    // clips have gone and sent theirs.
    if (opened_ && !closed_ && currentModule_)
      currentModule_->CallEntry(kMediaImporterSelector_CloseDocument, &record_, 0);
  }

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // The identity id answers with the IMediaDocument face. DeliverCompletion and
    // CreateMediaClipFromMediaDocument cast back from exactly that type, so the three must stay in
    // step.
    if (iid == kIID_IMediaDocument || iid == kIID_MediaDocumentIdentity || iid == KWB::kIID_KWBUnknown)
      return Answer(this, object, static_cast<IMediaDocument*>(this));
    if (iid == kIID_IMediaFileOwner) return Answer(this, object, static_cast<IMediaFileOwner*>(this));
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }

  std::string GetPath() override { return path_; }

  // Counts the clip IDs gathered by OnOpenComplete. A clip created with one of these names sends
  // it back to the plug-in as its clipID.
  MediaProperty<std::uint32_t> GetStreamCount() override {
    KWB::CriticalSection::Lock hold(*lock_);
    const bool valid =
        names_.State() != MediaPropertyState::Pending && names_.State() != MediaPropertyState::Unset;
    return {static_cast<std::uint32_t>(names_.Value().size()), names_.State(), valid};
  }
  std::string GetStreamName(std::uint32_t index) override {
    KWB::CriticalSection::Lock hold(*lock_);
    if (!names_.IsValid() || index >= names_.Value().size()) return {};
    return names_.Value()[index];
  }

  // Starts an open whose outcome reaches the handler later. A result of 0 or more means only that
  // some importer accepted the start, and the id stays the same when a later importer has to take
  // over.
  std::int32_t Open(MediaOpenHandler handler, std::int64_t* operationID) override {
    KWB::CriticalSection::Lock hold(*lock_, "MediaDocument::Open");
    // One open at a time: the stored handler marks an open as running until OnOpenComplete takes
    // it out.
    if (handler_) return kMediaImporter_Busy;
    handler_ = std::move(handler);
    const std::int64_t id = manager_->NewOperationID();
    candidates_.clear();
    MediaImporterFactory::Instance()->GetFileTypesForExtension(GetImportExtension(path_), candidates_);
    // TryNextImporter registers under operation_, so it has to be set before the call.
    operation_ = id;
    const std::int32_t result = TryNextImporter();
    if (result >= 0) {
      *operationID = id;
    } else {
      operation_ = 0;
    }
    return result;
  }

  KWB::InterfaceRef<MediaImporterModule> CurrentModule() {
    KWB::CriticalSection::Lock hold(*lock_);
    // This is the module tried last. It is set before its open completes, so having one does not
    // prove that the document is open.
    return currentModule_;
  }
  MediaImporterDocumentRecord Record() {
    KWB::CriticalSection::Lock hold(*lock_);
    // Returned as a copy, so a clip can pass it to the plug-in without holding the document's
    // lock.
    return record_;
  }
  bool Closed() {
    KWB::CriticalSection::Lock hold(*lock_);
    return closed_;
  }

  static std::int32_t OpenCompleteCallback(void* record, std::uint32_t low, std::uint32_t high,
                                           std::int32_t result) {
    return DeliverCompletion<MediaDocument, IMediaDocument, MediaImporterDocumentRecord>(
        kIID_MediaDocumentIdentity, record, low, high, result);
  }

 private:
  // Lock held.
  std::int32_t TryNextImporter() {
    // Returned when there is no candidate at all; otherwise the caller gets the failure of the
    // last module tried.
    std::int32_t result = kNoModule;
    AsyncOperationManager* manager = manager_.Get();
    while (!candidates_.empty()) {
      currentModule_ = *candidates_.begin();
      // Each candidate is taken out before it is tried, so it gets one chance per open. With three
      // modules, the first may fail to identify, the second start and later report failure;
      // OnOpenComplete then calls here again and finds only the third.
      candidates_.erase(candidates_.begin());
      first_.clear();
      second_.clear();
      const CvSDKString path = QV::SDKString::Allocate(path_);
      MediaImporterIdentifyRecord identify{};
      result = currentModule_->CallEntry(kMediaImporterSelector_IdentifyFile, const_cast<CvSDKString*>(&path),
                                         reinterpret_cast<std::intptr_t>(&identify));
      // The texts are freed on failure too, since the plug-in may have filled some of them before
      // it gave up.
      if (result < 0) {
        FreeSDKText(path);
        FreeSDKText(identify.first);
        FreeSDKText(identify.second);
        continue;
      }
      // The texts are read here but not yet freed, because the open record below still hands the
      // same identification to the plug-in.
      FindSDKText(identify.first, &first_);
      FindSDKText(identify.second, &second_);
      // Registration comes before the call because the completion may arrive before CallEntry
      // returns; without an entry, DeliverCompletion would drop it.
      manager->AddOperation(operation_,
                            KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IMediaDocument*>(this)));
      MediaImporterDocumentOpenRecord open{};
      open.identification = identify;
      open.operationID = operation_;
      open.completion = &OpenCompleteCallback;
      result = currentModule_->CallEntry(kMediaImporterSelector_OpenDocument, &open, 0);
      FreeSDKText(path);
      FreeSDKText(identify.first);
      FreeSDKText(identify.second);
      // The open is under way and ends in OnOpenComplete. The untried modules stay in candidates_
      // in case it reports failure.
      if (result >= 0) return result;
      // An open that did not start leaves nothing registered.
      manager->RemoveOperation(operation_);
    }
    return result;
  }

  // Ends one importer's attempt. A failed one moves on to the next candidate; a successful one
  // gathers clip names and files, then publishes the names and answers the handler.
  void OnOpenComplete(const MediaImporterDocumentRecord* record, std::int32_t pluginResult) {
    KWB::CriticalSection::Lock hold(*lock_, "MediaDocument::OnOpenComplete");
    std::int32_t result = MediaImporterResultToKWBResult(pluginResult);
    // Success without a record is treated as failure, because everything below needs the record.
    if (result >= 0 && record == nullptr) result = kMediaImporter_Failed;
    if (result < 0) {
      if (!candidates_.empty()) {
        const std::int32_t next = TryNextImporter();
        // Another importer has started under the same id, so the handler is kept and the requester
        // hears nothing yet.
        if (next >= 0) return;
        result = next;
      }
    } else {
      record_ = *record;
      opened_ = true;
      closed_ = false;
      std::vector<std::string> names;
      // The unsigned cast lets one comparison cover negative counts as well: -1 is compared as
      // 4294967295.
      if (static_cast<std::uint32_t>(record_.clipCount) > kMaxMediaStreams) result = kMediaImporter_Failed;
      for (std::int32_t i = 0; result >= 0 && i < record_.clipCount; ++i) {
        MediaImporterClipDescriptionRecord description{};
        description.clipIndex = i;
        result = currentModule_->CallEntry(kMediaImporterSelector_GetClipDescription, &record_,
                                           reinterpret_cast<std::intptr_t>(&description));
        std::string name;
        // The plug-in's texts are released before the result is looked at, so a failed call leaves
        // none behind.
        FindAndFreeSDKText(description.clipID, &name);
        FreeSDKText(description.second);
        FreeSDKText(description.third);
        if (result >= 0) names.push_back(name);
      }
      // Once closed, the plug-in is asked nothing more about the document.
      if (result >= 0)
        result = EnumerateFiles(*currentModule_, &record_, kMediaImporterSelector_GetDocumentFiles);
      // A failure after the plug-in has opened the document closes it again, and the flags keep
      // the destructor from closing it twice. The remaining candidates are not tried from here.
      if (result < 0) {
        currentModule_->CallEntry(kMediaImporterSelector_CloseDocument, &record_, 0);
        closed_ = true;
        opened_ = false;
      } else {
        names_.Set(std::move(names), MediaPropertyState::Known);
      }
    }
    // The handler is moved out and the open state cleared before the call, so by the time it runs
    // this open no longer counts as busy. It runs with lock_ held.
    MediaOpenHandler handler = std::move(handler_);
    handler_ = nullptr;
    operation_ = 0;
    if (handler) handler(result);
  }

  std::atomic<std::int32_t> references_{0};
  MediaProperty<std::vector<std::string>> names_;
  std::string path_;
  std::string first_;
  std::string second_;
  ImportMediaMode mode_;
  // Modules not yet tried for the current open.
  MediaImporterModuleSet candidates_;
  KWB::InterfaceRef<MediaImporterModule> currentModule_;
  // True while the plug-in has the document open and is still owed a close.
  bool opened_ = false;
  bool closed_ = false;
  MediaImporterDocumentRecord record_{};
  MediaOpenHandler handler_;
  // Id of the running open, 0 when there is none.
  std::int64_t operation_ = 0;
  KWB::CriticalSection* lock_;
  // Held while the document lives: its pending operations live there.
  KWB::InterfaceRef<AsyncOperationManager> manager_ = AsyncOperationManager::Instance();
};

// ---------------------------------------------------------------------------

class MediaClip;

// A light face over a MediaSDKStream that the clip owns. GetStream makes a new one on each call,
// so two faces of the same stream are different objects.
class MediaStream final : public IMediaStream, public IMediaSourceOwner {
 public:
  MediaStream(MediaSDKStream* stream, KWB::InterfaceRef<KWB::KWBUnknown> clip)
      : stream_(stream), clip_(std::move(clip)) {}

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == kIID_IMediaStream || iid == kIID_MediaStreamIdentity || iid == KWB::kIID_KWBUnknown)
      return Answer(this, object, static_cast<IMediaStream*>(this));
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }

  com::GUID GetMediaType() override { return stream_->GetMediaType(); }
  KWB::InterfaceRef<KWB::KWBUnknown> GetProperties() override { return stream_->GetProperties(); }
  MediaProperty<std::uint32_t> GetSourceCount() override {
    const MediaSDKStream::SourceInfo info = stream_->GetSourceInfo();
    return {info.count, static_cast<MediaPropertyState>(info.state), info.valid};
  }
  KWB::InterfaceRef<IMediaSource> GetMediaSource(std::uint32_t index) override {
    // The source is given this face as its owner; the face holds the clip, and the clip owns the
    // stream behind both.
    return stream_->GetSource(index,
                              KWB::InterfaceRef<IMediaSourceOwner>(static_cast<IMediaSourceOwner*>(this)));
  }
  std::int32_t Open(std::int32_t modes, MediaOpenHandler handler, std::int64_t* operationID) override {
    return stream_->Open(modes, std::move(handler), operationID);
  }

 private:
  std::atomic<std::int32_t> references_{0};
  // Not owned: the clip deletes it, at the latest in its destructor.
  MediaSDKStream* stream_;
  KWB::InterfaceRef<KWB::KWBUnknown> clip_;  // keeps the clip, and the stream object, alive
};

// Opens a named clip of a document. Requests wait in queue_ and the front one is the one in
// progress; it is answered once the plug-in has opened the clip and the streams have reported back
// through OnStreamOpened.
class MediaClip final : public IMediaClip, public MediaFileOwner, public IMediaStreamClip {
 public:
  template <class Object, class Face, class Record>
  friend std::int32_t DeliverCompletion(const com::GUID&, void*, std::uint32_t, std::uint32_t, std::int32_t);

  MediaClip(std::string name, KWB::InterfaceRef<MediaDocument> document,
            KWB::InterfaceRef<MediaImporterModule> module)
      : name_(std::move(name)),
        document_(std::move(document)),
        module_(std::move(module)),
        lock_(PooledCriticalSection<12>()) {}

  ~MediaClip() override {
    // Streams go before the clip is closed at the plug-in, and the document reference is released
    // only after this body has run.
    if (streams_.IsValid())
      for (MediaSDKStream* stream : streams_.Value()) delete stream;
    for (MediaSDKStream* stream : retired_) delete stream;
    // A clip that never opened, or that was already closed after a failure, sends no close.
    if (openedModes_ != 0 && !closed_ && module_)
      module_->CallEntry(kMediaImporterSelector_CloseClip, &record_, 0);
  }

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == kIID_IMediaClip || iid == kIID_MediaClipIdentity || iid == KWB::kIID_KWBUnknown)
      return Answer(this, object, static_cast<IMediaClip*>(this));
    if (iid == kIID_IMediaFileOwner) return Answer(this, object, static_cast<IMediaFileOwner*>(this));
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }

  void SetSerializedData(const std::vector<std::uint8_t>& data) {
    // The data can be read at once, so it is marked valid although the state is Pending.
    serialized_ = {data, MediaPropertyState::Pending, true};
  }

  MediaProperty<std::vector<std::uint8_t>> GetSerializedData() override { return serialized_; }
  MediaProperty<std::uint32_t> GetStreamCount() override {
    const bool valid =
        streams_.State() != MediaPropertyState::Pending && streams_.State() != MediaPropertyState::Unset;
    return {static_cast<std::uint32_t>(streams_.Value().size()), streams_.State(), valid};
  }
  KWB::InterfaceRef<IMediaStream> GetStream(std::uint32_t index) override {
    if (!streams_.IsValid() || index >= streams_.Value().size()) return {};
    // The face gets a reference to this clip, so the raw stream pointer stays usable for as long
    // as the face is held.
    return KWB::InterfaceRef<IMediaStream>(new MediaStream(
        streams_.Value()[index], KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IMediaClip*>(this))));
  }
  std::int32_t Refresh() override { return 0; }
  std::int32_t Quiet() override { return 0; }

  // Queues a request and starts it when nothing is ahead of it. If the modes are already open, or
  // the plug-in refuses the start, the handler runs before this returns; such a refusal reaches
  // the handler only, while the return value is 0.
  std::int32_t Open(std::int32_t modes, MediaOpenHandler handler, std::int64_t* operationID) override {
    KWB::CriticalSection::Lock hold(*lock_, "MediaClip::Open");
    // After a failed open, each later request is refused at once with the same code and its
    // handler is not called.
    if (sticky_ < 0) return sticky_;
    const std::int64_t id = manager_->NewOperationID();
    queue_.push_back({modes, std::move(handler), id});
    std::int32_t result = 0;
    // A longer queue means an open is in progress; AnswerFront gets to this request later.
    if (queue_.size() == 1) result = ProcessQueue();
    if (result >= 0) *operationID = id;
    return result;
  }

  // IMediaStreamClip
  MediaImporterClipRecord GetClipRecord() override {
    KWB::CriticalSection::Lock hold(*lock_);
    return record_;
  }
  void OnStreamOpened(MediaSDKStream*, std::int32_t code) override {
    KWB::CriticalSection::Lock hold(*lock_, "MediaClip::OnStreamOpened");
    --pending_;
    if (code < 0) {
      sticky_ = code;
      // Requests behind the front one are told of the failure now, last one first. The front stays
      // in the queue until its streams have all reported.
      while (queue_.size() > 1) {
        Request request = std::move(queue_.back());
        queue_.pop_back();
        if (request.handler) request.handler(sticky_);
      }
    }
    // While OnOpenComplete is still starting streams, pending_ can touch 0 early: the first of two
    // may finish before the second is counted. enumerating_ holds the answer back until the loop
    // is done.
    if (pending_ == 0 && !enumerating_) AnswerFront(sticky_ < 0 ? sticky_ : 0);
  }

  static std::int32_t OpenCompleteCallback(void* record, std::uint32_t low, std::uint32_t high,
                                           std::int32_t result) {
    return DeliverCompletion<MediaClip, IMediaClip, MediaImporterClipRecord>(kIID_MediaClipIdentity, record,
                                                                             low, high, result);
  }

 private:
  struct Request {
    std::int32_t modes;
    MediaOpenHandler handler;
    std::int64_t id;
  };

  // Lock held.
  std::int32_t ProcessQueue() {
    while (!queue_.empty()) {
      Request& front = queue_.front();
      // The request is met when all its modes are open already: with 3 open, a request for 1 is
      // answered at once, while one for 4 goes to the plug-in.
      if (openedModes_ != 0 && (front.modes & openedModes_) == front.modes) {
        AnswerFrontOnly(0);
        continue;
      }
      // A clip made from serialized data has neither, so opening it throws.
      if (!module_ || !document_) throw KWB::NullInterfaceException();
      // A document the plug-in was told to close is asked nothing more.
      if (document_->Closed()) {
        AnswerFrontOnly(kMediaImporter_Failed);
        continue;
      }
      AsyncOperationManager* manager = manager_.Get();
      manager->AddOperation(front.id, KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IMediaClip*>(this)));
      MediaImporterClipOpenRecord open{};
      open.document = document_->Record();
      open.clipID = QV::SDKString::Allocate(name_);
      // The modes already open are asked for again together with the new ones: 3 open and 4
      // requested gives 7.
      open.streamFlags = HostToPluginStreamFlags(openedModes_ | front.modes);
      open.operationID = front.id;
      open.completion = &OpenCompleteCallback;
      std::int32_t result = 0;
      // The two selectors take their arguments differently: extending passes the current clip
      // record first and the open record second, a first open passes only the open record.
      if (openedModes_ != 0) {
        result = module_->CallEntry(kMediaImporterSelector_ExtendClipOpen, &record_,
                                    reinterpret_cast<std::intptr_t>(&open));
      } else {
        result = module_->CallEntry(kMediaImporterSelector_OpenClip, &open, 0);
      }
      FreeSDKText(open.clipID);
      // The request stays at the front while the plug-in works, which keeps later ones waiting.
      if (result >= 0) return result;
      // The open did not start: its id goes, its requester hears why.
      manager->RemoveOperation(front.id);
      // This pops the element that front refers to, so its id had to be used before this point.
      // The loop then tries the next request.
      AnswerFrontOnly(result);
    }
    return 0;
  }

  void AnswerFrontOnly(std::int32_t result) {
    // The request leaves the queue before its handler runs, so the handler does not find it there.
    Request front = std::move(queue_.front());
    queue_.pop_front();
    if (front.handler) front.handler(result);
  }
  void AnswerFront(std::int32_t result) {
    if (queue_.empty()) return;
    AnswerFrontOnly(result);
    // The return value can be dropped: a request that fails to start hears it through its own
    // handler.
    ProcessQueue();
  }

  // Handles both a first open and an extension. It builds new stream objects from the returned
  // record, swaps them in, starts each one and answers the front request if nothing is left to
  // wait for.
  void OnOpenComplete(const MediaImporterClipRecord* record, std::int32_t pluginResult) {
    KWB::CriticalSection::Lock hold(*lock_, "MediaClip::OnOpenComplete");
    std::int32_t result = MediaImporterResultToKWBResult(pluginResult);
    if (result >= 0 && record == nullptr) result = kMediaImporter_Failed;
    if (result >= 0) {
      record_ = *record;
      closed_ = false;
      std::vector<MediaSDKStream*> streams;
      if (static_cast<std::uint32_t>(record_.streamCount) > kMaxMediaStreams) result = kMediaImporter_Failed;
      for (std::int32_t i = 0; result >= 0 && i < record_.streamCount; ++i) {
        MediaImporterStreamDescriptionRecord description{};
        description.streamIndex = i;
        result = module_->CallEntry(kMediaImporterSelector_GetStreamDescription, &record_,
                                    reinterpret_cast<std::intptr_t>(&description));
        std::string name;
        FindAndFreeSDKText(description.name, &name);
        FreeSDKText(description.second);
        // No object exists for this index yet; those made so far are deleted in the failure branch
        // below.
        if (result < 0) break;
        auto* stream = new MediaSDKStream;
        // Anything that is not audio is set up as video.
        stream->Init(name,
                     description.streamType == kMediaImporterStreamType_Audio ? YW::kMediaType_Audio
                                                                              : YW::kMediaType_Video,
                     module_);
        streams.push_back(stream);
      }
      // A clip the plug-in was told to close is asked nothing more.
      if (result >= 0) result = EnumerateFiles(*module_, &record_, kMediaImporterSelector_GetClipFiles);
      if (result < 0) {
        module_->CallEntry(kMediaImporterSelector_CloseClip, &record_, 0);
        // This keeps the destructor from sending a second close.
        closed_ = true;
        for (MediaSDKStream* stream : streams) delete stream;
      } else {
        // Taken from what the plug-in says it opened, not from what was asked; the test in
        // ProcessQueue compares later requests with this.
        openedModes_ = PluginToHostStreamFlags(record_.streamFlags);
        // Faces of the earlier streams may still be out: those stay until the clip goes.
        if (streams_.IsValid())
          retired_.insert(retired_.end(), streams_.Value().begin(), streams_.Value().end());
        streams_.Set(std::move(streams), MediaPropertyState::Known);
        enumerating_ = true;
        for (MediaSDKStream* stream : streams_.Value()) {
          // Counted before the call because the stream may report back from inside OpenForClip.
          ++pending_;
          const std::int32_t started = stream->OpenForClip(
              openedModes_, KWB::InterfaceRef<IMediaStreamClip>(static_cast<IMediaStreamClip*>(this)));
          if (started < 0) {
            // A stream that did not start is taken off the count here, and the ones after it are
            // not started.
            --pending_;
            result = started;
            break;
          }
        }
        enumerating_ = false;
      }
    }
    if (result < 0) sticky_ = result;
    // With no streams, or with all of them finished already, the answer is given here; otherwise
    // the last OnStreamOpened gives it.
    if (pending_ == 0 || sticky_ < 0) AnswerFront(result);
  }

  std::atomic<std::int32_t> references_{0};
  std::string name_;
  KWB::InterfaceRef<MediaDocument> document_;
  MediaProperty<std::vector<MediaSDKStream*>> streams_;
  // Streams replaced by a later open, kept until the destructor.
  std::vector<MediaSDKStream*> retired_;
  // Streams started that have not reported back yet.
  std::int32_t pending_ = 0;
  bool enumerating_ = false;
  KWB::InterfaceRef<MediaImporterModule> module_;
  MediaProperty<std::vector<std::uint8_t>> serialized_;
  std::int32_t openedModes_ = 0;
  MediaImporterClipRecord record_{};
  bool closed_ = false;
  // The first failure code an open left behind, or 0; a negative value shuts out further opens.
  std::int32_t sticky_ = 0;
  std::deque<Request> queue_;
  KWB::CriticalSection* lock_;
  KWB::InterfaceRef<AsyncOperationManager> manager_ = AsyncOperationManager::Instance();
};

}  // namespace

// Only wraps the path: the file is not touched and no importer is looked up until Open.
KWB::InterfaceRef<IMediaDocument> CreateMediaDocumentFromFile(const std::string& path, ImportMediaMode mode) {
  return KWB::InterfaceRef<IMediaDocument>(new MediaDocument(path, mode));
}

// Lists one folder, without going into its subfolders. The work is done before it returns: the id
// is written first, then the handler is called once, also for a path that is not a folder, with
// empty lists and the error code.
std::int32_t InitiateBrowseDirectory(BrowseHandler handler, std::int64_t* operationID,
                                     const std::string& folder) {
  *operationID = AsyncOperationManager::Instance()->NewOperationID();
  std::vector<KWB::InterfaceRef<IMediaDocument>> documents;
  std::vector<std::string> folders;
  std::int32_t result = 0;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    result = kNotAFolder;
  } else {
    auto factory = MediaImporterFactory::Instance();
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.is_directory(error)) {
        // Folders are reported by bare name, while documents carry the path with the folder in
        // front.
        folders.push_back(entry.path().filename().string());
      } else if (entry.is_regular_file(error)) {
        MediaImporterModuleSet modules;
        factory->GetFileTypesForExtension(GetImportExtension(entry.path().string()), modules);
        // A file whose extension no importer handles is left out.
        if (!modules.empty())
          documents.push_back(CreateMediaDocumentFromFile(entry.path().string(), ImportMediaMode::Default));
      }
    }
  }
  if (handler) handler(documents, folders, result);
  return result;
}

KWB::InterfaceRef<IMediaClip> CreateMediaClipFromMediaDocument(
    const KWB::InterfaceRef<IMediaDocument>& document, const std::string& name) {
  void* found = nullptr;
  // Only a document made by this code answers the identity id; any other one, or an empty
  // reference, throws.
  if (!document || document->QueryInterface(kIID_MediaDocumentIdentity, &found) != 0)
    throw KWB::NullInterfaceException();
  auto held = KWB::InterfaceRef<MediaDocument>::Adopt(
      static_cast<MediaDocument*>(static_cast<IMediaDocument*>(found)));
  KWB::InterfaceRef<MediaImporterModule> module = held->CurrentModule();
  // Without a module the document has not tried an importer yet, and the caller gets an empty
  // reference.
  if (!module) return {};
  return KWB::InterfaceRef<IMediaClip>(new MediaClip(name, held, module));
}

KWB::InterfaceRef<IMediaClip> CreateMediaClipFromSerializedData(const std::string&,
                                                                const std::vector<std::uint8_t>& data) {
  auto* clip = new MediaClip({}, {}, {});
  // The reference is taken before the data is copied, so the clip is released if that copy throws.
  KWB::InterfaceRef<IMediaClip> ref(static_cast<IMediaClip*>(clip));
  clip->SetSerializedData(data);
  return ref;
}

std::int32_t QuietAllClips() { return 0; }
std::int32_t RefreshAllClips() { return 0; }

}  // namespace ingesthub
