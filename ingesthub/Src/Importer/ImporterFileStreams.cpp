// The importer base object's streams: reading each file's information from
// its plug-in and making the file's audio and video streams from it.
#include <cmath>
#include <cstring>

#include "AudioImporterStream.h"
#include "CVM/CVM.h"
#include "FileInformation.h"
#include "Heapwell/Heapwell.h"
#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/Conversions.h"
#include "Importer/Importer.h"
#include "ImporterInstanceLink.h"
#include "ImporterSDK.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBMessaging/Station.h"
#include "Stackroot/MediaMessages.h"
#include "Stackroot/PluginDependencyRegistry.h"
#include "Tapewell/CountedObject.h"
#include "Tapewell/PixelAspect.h"
#include "VideoImporterStream.h"

namespace QV {
namespace {

using yulmediatypes::FrameRate;

// The constants that start with 0xA have the top bit set, so as signed 32-bit values they are
// negative and a test such as result < 0 catches them. A new failure code must keep that bit, or
// AddFileStreams would take it for success.
constexpr std::int32_t kUnsupported = static_cast<std::int32_t>(0xA0070077u);
constexpr std::int32_t kTooLarge = static_cast<std::int32_t>(0xA0070065u);
constexpr std::int32_t kNoMedia = static_cast<std::int32_t>(0xA0070066u);
constexpr std::int32_t kBadVideo = static_cast<std::int32_t>(0xA0070069u);
constexpr std::int32_t kNoStreams = static_cast<std::int32_t>(0xA0070082u);
using ImporterResult::kNotCached;
// These two are answers about further files, not plain outcomes. kMoreFiles is positive but
// kLastFile is negative, so AddFileStreams has to turn both into a success code before its general
// test for failure.
constexpr std::int32_t kMoreFiles = 0x20070004;
constexpr std::int32_t kLastFile = static_cast<std::int32_t>(0xA0070079u);
constexpr std::uint32_t kSubtypeRaw = 0x52415720u;  // 'RAW '

// A dependency session: the plug-in finds it by its callback id while the
// call runs and names the files the clip depends on; they go back into the
// caller's map when the session ends.
class DependencySession {
 public:
  explicit DependencySession(JQ::DependencyMap& dependencies)
      : dependencies_(dependencies), registry_(JQ::Utils::PluginDependencyRegistry::Create()) {
    registry_->SetDependencies(dependencies);
    // The registry is converted to the interface the id map holds, and the id is kept because the
    // destructor needs it to take the entry out again.
    id_ = CreateUniqueCallbackInstanceID(
        KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IPluginDependencyRegistry*>(registry_.Get())));
    registry_->SetTracking(true);
  }
  // This runs on every way out of the scope, exceptions included. Tracking stops and the id leaves
  // the map before the collected names are copied back, so the copy is made once the id no longer
  // leads to the registry.
  ~DependencySession() {
    registry_->SetTracking(false);
    RemoveIDFromInstanceIDMap(id_);
    dependencies_ = registry_->GetDependencies();
  }
  std::int32_t Id() const { return id_; }

 private:
  // This is a reference to the caller's map, so that map must outlive the session. It holds the
  // old content until the destructor assigns the result.
  JQ::DependencyMap& dependencies_;
  KWB::InterfaceRef<JQ::Utils::PluginDependencyRegistry> registry_;
  std::int32_t id_ = 0;
};

// The plug-in's alpha code of an interpretation, as the video stream reads
// the record back: 1 straight, 2 premultiplied over black, 3 over white, 4
// over the matte colour of the record, 6 the third kind, 0 none.
std::uint8_t AlphaTypeForRecord(yulmediatypes::AlphaChannel kind, std::uint32_t matte) {
  if (kind == yulmediatypes::kAlphaChannel_Straight) return 1;
  if (kind == yulmediatypes::kAlphaChannel_Premultiplied) {
    // The top byte is dropped before comparing, so 0xFF000000 counts as black and gives 2,
    // 0xFFFFFFFF counts as white and gives 3, and 0xFF808080 gives 4. The parameter is a copy, so
    // the caller's matte keeps its top byte.
    matte &= 0xFFFFFFu;
    return matte == 0 ? 2 : matte == 0xFFFFFF ? 3 : 4;
  }
  return static_cast<std::uint32_t>(kind) == 3 ? 6 : 0;
}

// Both the area and each side are limited, and the limits themselves pass: 4096 by 4096 is exactly
// 16,777,216 pixels and is accepted, 32768 by 513 has too many pixels, and 40000 by 10 has too
// long a side. A negative size read as unsigned is huge and fails here too.
bool SizeTooLarge(std::uint32_t width, std::uint32_t height) {
  return static_cast<std::uint64_t>(width) * height > 0x1000000u || width > 0x8000u || height > 0x8000u;
}

// The checks of the information of a file: its video must have a size and a
// time base it can be divided by, a movie a length, and a file without
// video must have sound at a rate.
std::int32_t ValidateFileInformation(const FileInformation& info, bool* audioUsable) {
  // The audioUsable flag is written before any return, so it is set even when the file is refused.
  // Unusable sound is no error in a file with video: the result is 0 and the caller simply makes
  // no audio stream.
  const bool hasVideo = info.Get8(kFileInfo_HasVideo) != 0;
  const float rate = info.GetFloat(kFileInfo_AudioRate);
  // A rate is a number of samples a second a clock can count: from one to
  // 16,777,216 (a rate outside has no sample length in ticks).
  *audioUsable = info.Get8(kFileInfo_HasAudio) != 0 && std::isfinite(rate) && rate >= 1.0f &&
                 rate <= 16777216.0f && info.GetInt64(kFileInfo_SampleCount) >= 0;
  if (hasVideo) {
    if (info.Get32(kFileInfo_Width) == 0 || info.Get32(kFileInfo_Height) == 0) return kBadVideo;
    const bool still = info.Get8(kFileInfo_IsStill) != 0;
    // A still has no running time, so its time base and length are not looked at. Both halves of
    // the time base must be positive, as either may end up as a divisor.
    if (!still &&
        (info.GetInt32(kFileInfo_TimeBaseRate) <= 0 || info.GetInt32(kFileInfo_TimeBaseSample) <= 0))
      return kBadVideo;
    // Duration mode 2 exempts a movie from the length check, so a length of 0 passes there and
    // gives kNoMedia in the other modes.
    if (!still && info.Get8(kFileInfo_DurationMode) != 2 && info.GetInt32(kFileInfo_Length) <= 0)
      return kNoMedia;
  } else if (!*audioUsable) {
    return kNoStreams;
  }
  return 0;
}

// What the callback id map holds for an importer: its weak reference, each
// query asked of the importer while it lives.
class WeakCallbackTarget final : public YW::CountedObject<KWB::KWBUnknown, KWB::kIID_KWBUnknown> {
 public:
  explicit WeakCallbackTarget(KWB::WeakReference target) : target_(std::move(target)) {}
  // Locking the weak reference gives a counted one that keeps the importer alive for the length of
  // the query. Once the importer is gone, the caller gets a null object and kResult_NoInterface.
  // The id map therefore never extends the importer's life.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    *object = nullptr;
    KWB::InterfaceRef<KWB::KWBUnknown> target = target_.Lock();
    return target ? target->QueryInterface(iid, object) : KWB::kResult_NoInterface;
  }

 private:
  KWB::WeakReference target_;
};

}  // namespace

com::GUID GetImporterImplementationID() { return kImporterImplementationID; }

// Passes station messages on to the importer. It holds a bare reference, so it must be off the
// station before the importer's members go, which the destructor sees to.
class Importer::StationListener final : public KWB::Listener {
 public:
  explicit StationListener(Importer& importer) : importer_(importer) {}
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    importer_.HandleStationMessage(message);
  }

 private:
  Importer& importer_;
};

// The station has to exist before the listener can be added to it. No callback id is made here,
// because that needs a weak reference to the finished object; RegisterCallbackInstance supplies
// it. Until AddInstance has run, first_ is empty and the methods that use FirstLock can't be
// called.
Importer::Importer()
    : station_(KWB::StationRegistry::RegisterUniqueStation()),
      rawFrames_(
          std::make_unique<YW::MediaMap<std::uint32_t, PQ::IVideoFrameMemoryAccess>>(kRawFramePriority)) {
  listener_ = std::make_unique<StationListener>(*this);
  KWB::StationUtils::AddListener(station_, listener_.get());
}

// The listener comes off first so that no message reaches a half-destroyed importer, and the
// station is disposed of last, since removing the listener still needs it.
Importer::~Importer() {
  KWB::StationUtils::RemoveListener(station_, listener_.get());
  if (ownsCallbackInstanceID_) RemoveIDFromInstanceIDMap(callbackInstanceID_);
  ClearRawFrameCache();
  KWB::StationRegistry::DisposeStation(station_);
}

// May be called again: the earlier id is taken out of the map before a new one is made, so the
// importer has at most one entry. AddFileStreams puts this id into the plug-in's record, so it
// should be registered before files are read.
void Importer::RegisterCallbackInstance(const KWB::WeakReference& self) {
  self_ = self;
  if (ownsCallbackInstanceID_) RemoveIDFromInstanceIDMap(callbackInstanceID_);
  callbackInstanceID_ =
      CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>(new WeakCallbackTarget(self)));
  ownsCallbackInstanceID_ = true;
}

std::int32_t Importer::AddRawFrameToCache(const RawFrameRef& frame, std::uint32_t key) {
  // The check comes first because the frame is asked for its cost below, and because an empty
  // entry would look the same as a miss in GetRawFrameFromCache.
  if (!frame) throw KWB::NullInterfaceException();
  // The latest frame under a key is the one the plug-in asks back for.
  rawFrames_->Remove(key);
  rawFrames_->Insert(key, frame, frame->GetCost());
  return ImporterResult::kSuccessNothingDone;
}

std::int32_t Importer::GetRawFrameFromCache(RawFrameRef& frame, std::uint32_t key) {
  // The caller's reference is replaced on a miss as well, and is then null.
  frame = rawFrames_->Find(key);
  return frame ? ImporterResult::kSuccessNothingDone : kNotCached;
}

void Importer::ClearRawFrameCache() { rawFrames_->Clear(); }

std::int32_t Importer::SetStreamFileCount(std::int32_t fileIndex, std::int32_t count) {
  KWB::InterfaceRef<ImporterInstanceLink> instance = GetInstance(fileIndex);
  // An unknown file gives a plain -1, not one of the codes above, so callers should test for a
  // negative value.
  if (!instance) return -1;
  return instance->SetFileCount(count);
}

std::int32_t Importer::GetRecordDateTime(std::int32_t fileIndex, std::int64_t* date,
                                         yulmediatypes::TickTime* timeOfDay) {
  KWB::InterfaceRef<ImporterInstanceLink> instance = GetInstance(fileIndex);
  if (!instance || date == nullptr || timeOfDay == nullptr) return kUnsupported;
  // The lock is taken before the unquiet scope and, being declared first, is released after it, so
  // the period ends while the instance is still held.
  KWB::CriticalSection::Lock lock(instance->GetLock());
  UnquietScope use(*instance);
  if (use.Result() < 0) return use.Result();
  // The plug-in's call works on a copy, so the caller's date changes only on success.
  std::int64_t day = *date;
  const std::int32_t result = instance->GetRecordTime(&day, timeOfDay);
  if (result < 0) return result;
  *date = day;
  return 0;
}

void Importer::SetIsPending(bool pending) {
  // The exchange is atomic, so when several threads set the same value only the one that really
  // changed it goes on. A message is posted for the change to pending, not for the change back.
  if (pending_.exchange(pending) == pending) return;
  if (pending)
    KWB::StationUtils::PostMessageToUIThread(station_, JQ::Deprecated::MediaInfoChangedMessage(), true);
}

// The lists are emptied together because they refer to each other: the rows of streamTable_ are
// indices into the stream lists, and the per-file lists are addressed by file index. FirstLock is
// taken before fileVideoStreamsLock_, and code that needs both must keep that order.
void Importer::ResetStreams() {
  KWB::CriticalSection::Lock lock(FirstLock());
  audioStreams_.clear();
  videoStreams_.clear();
  streamTable_.clear();
  {
    KWB::CriticalSection::Lock hold(fileVideoStreamsLock_);
    fileVideoStreams_.clear();
  }
  fileDescriptions_.clear();
  // Only the first instance stays. It is the same one as first_, which owns the lock held here.
  instances_.resize(1);
}

// The position in instances_ is the file index, so files must be added in order. The first one is
// stored without locking, because the lock that guards the list belongs to that very instance and
// doesn't exist for the importer until then.
void Importer::AddInstance(const KWB::InterfaceRef<ImporterInstanceLink>& instance) {
  if (!first_) {
    first_ = instance;
  } else {
    KWB::CriticalSection::Lock lock(FirstLock());
    instances_.push_back(instance);
    return;
  }
  instances_.push_back(instance);
}

// The list lock is borrowed from the first instance, so first_ must be set. GetFilePath holds it
// while GetInstance takes it again for later files, so the lock must allow the same thread to
// enter twice.
KWB::CriticalSection& Importer::FirstLock() const { return first_->GetLock(); }

std::size_t Importer::GetInstanceCount() const {
  KWB::CriticalSection::Lock lock(FirstLock());
  return instances_.size();
}

// File 0 is answered from first_ without the lock. An index that is negative or past the end gives
// an empty reference, which callers have to test.
KWB::InterfaceRef<ImporterInstanceLink> Importer::GetInstance(std::int32_t fileIndex) const {
  if (fileIndex == 0) return first_;
  KWB::CriticalSection::Lock lock(FirstLock());
  if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= instances_.size()) return {};
  return instances_[static_cast<std::size_t>(fileIndex)];
}

// This and the two methods below answer kUnsupported and leave their outputs alone. AddFileStreams
// therefore gives each output a starting value before it asks.
std::int32_t Importer::GuessPixelAspectRatio(const YW::BinaryData&, const JQ::FrameRect&,
                                             yulmediatypes::PixelAspectRatio*, bool*) {
  return kUnsupported;
}
std::int32_t Importer::GuessFieldType(const YW::BinaryData&, yulmediatypes::FieldType*, bool*) {
  return kUnsupported;
}
std::int32_t Importer::GetAlphaInfo(const YW::BinaryData&, yulmediatypes::AlphaChannel*, std::uint32_t*,
                                    bool*, bool*) {
  return kUnsupported;
}
yulcore::utility::Guid Importer::GetContentState(std::int32_t) { return {}; }

// Fills the record with the values of the interpretation before the plug-in sees it, so a field
// the plug-in leaves alone keeps a sensible default. A rectangle from 100 to 1380 across, for
// example, gives a width of 1280.
void Importer::PrefillFileInformation(FileInformation& info, const ImporterInterpretation& interpretation,
                                      ImporterInstanceLink& instance) {
  info.Clear();
  const TDB_TimeRecord timeBase = ConvertFrameRateToTDB(interpretation.videoFrameRate);
  info.Set32(kFileInfo_TimeBaseRate, static_cast<std::uint32_t>(timeBase.scale));
  info.Set32(kFileInfo_TimeBaseSample, static_cast<std::uint32_t>(timeBase.sampleSize));
  info.SetFloat(kFileInfo_AudioRate, static_cast<float>(interpretation.audioRate.GetFramesPerSecond()));
  info.Set32(kFileInfo_Width,
             static_cast<std::uint32_t>(interpretation.frameRect.right - interpretation.frameRect.left));
  info.Set32(kFileInfo_Height,
             static_cast<std::uint32_t>(interpretation.frameRect.bottom - interpretation.frameRect.top));
  info.Set32(kFileInfo_Subtype, kSubtypeRaw);
  info.Set8(kFileInfo_FieldType, 3);
  info.Set8(kFileInfo_AlphaType, 5);
  ImporterModule* module = instance.GetModule();
  // Only a module that has no file and can't create one gets the interpretation's pixel aspect.
  // For others the two fields stay as Clear left them, and the plug-in is expected to fill them.
  if (module != nullptr && module->NoFile() && !module->CanCreate()) {
    info.Set32(kFileInfo_AspectNum, static_cast<std::uint32_t>(interpretation.pixelAspectRatio.numerator));
    info.Set32(kFileInfo_AspectDen, static_cast<std::uint32_t>(interpretation.pixelAspectRatio.denominator));
  }
}

// Reads one file and adds its streams. AddInstance must already have added the instance for
// fileIndex, since the reference is used untested, and files must be read in order because the
// per-file lists are only appended to. A file that fails adds no entry to them.
std::int32_t Importer::AddFileStreams(YW::BinaryData& binaryData, JQ::DependencyMap& dependencies,
                                      std::int32_t fileIndex, const ImporterInterpretation& interpretation,
                                      const yulmediatypes::PixelAspectRatio& interpretedAspect,
                                      yulmediatypes::FieldType* fieldType, bool* moreFiles,
                                      bool* multipleSequences, bool skipUnquiet,
                                      std::int32_t numberedStills) {
  KWB::InterfaceRef<ImporterInstanceLink> instanceRef = GetInstance(fileIndex);
  ImporterInstanceLink& instance = *instanceRef;
  KWB::CriticalSection::Lock lock(instance.GetLock());
  ImporterModule* module = instance.GetModule();
  if (module == nullptr) throw KWB::NullInterfaceException();

  std::int32_t unquiet = 0;
  if (!skipUnquiet) {
    unquiet = instance.UnquietPeriodBegin();
    // A period that failed to begin must not be ended, so this return comes before the guard below
    // exists.
    if (unquiet < 0) return unquiet;
  }
  // Ends the unquiet period on every later return or exception. It is declared after the lock, so
  // it is destroyed first and the period ends under the lock.
  struct EndUnquiet {
    ImporterInstanceLink& instance;
    bool active;
    ~EndUnquiet() {
      if (active) instance.UnquietPeriodEnd();
    }
  } endUnquiet{instance, !skipUnquiet};

  FileInformation info;
  PrefillFileInformation(info, interpretation, instance);
  // A plug-in that splits a file into several streams describes the one
  // asked for here; without the index it would describe the first again.
  info.Set32(kFileInfo_StreamIndex, static_cast<std::uint32_t>(fileIndex));
  // The plug-in finds the instance its open made here; without it, it would
  // make another one that nobody closes.
  info.SetPointer(kFileInfo_PrivateData, instance.GetInstanceData());
  // Without an open file there is nothing to describe, unless the module creates its content. A
  // caller that skips the unquiet period skips this check too.
  if (!skipUnquiet && !instance.HasOpenFile() && !module->CanCreate()) return kNoMedia;

  // Version 7 plug-ins get a block of their own with a copy of the binary
  // data, which they may change; older ones the data itself.
  const bool version7 = module->GetSupportsVersion7();
  char* block = nullptr;
  if (version7 && binaryData.Size() != 0) {
    block = CvNewPtr(static_cast<std::int32_t>(binaryData.Size()));
    // If the allocation fails, the record carries a null pointer and the caller's data is left as
    // it was, since the copy back below depends on the block.
    if (block != nullptr) std::memcpy(block, binaryData.Data(), binaryData.Size());
    info.SetPointer(kFileInfo_BinaryData, block);
  } else if (binaryData.Size() != 0) {
    info.SetPointer(kFileInfo_BinaryData, binaryData.Data());
  }
  info.Set32(kFileInfo_CallbackID, static_cast<std::uint32_t>(callbackInstanceID_));

  std::int32_t result = kUnsupported;
  if (version7) {
    // The session lives only for this block, so the caller's dependency map is already updated
    // when the result is examined, even if the call failed.
    DependencySession session(dependencies);
    info.Set32(kFileInfo_DependencyID, static_cast<std::uint32_t>(session.Id()));
    result = instance.CallGetInfo(info.Data());
  }
  if (block != nullptr) {
    // The size is asked of the block again because the plug-in may have changed it; a size of 0
    // gives empty data. This happens before the result is tested, so the block is freed and the
    // changes returned on failure too.
    const std::int32_t size = CvGetPtrSize(block);
    binaryData = size > 0 ? YW::BinaryData(block, size) : YW::BinaryData();
    CvDisposePtr(block);
  }
  // With the feature off, the offer of more files is taken as plain success, so the branch below
  // is skipped and moreFiles keeps the value the caller gave it.
  if (result == kMoreFiles && !CVM::Feature::MultipleSequences()) {
    result = 0;
    info.Set8(kFileInfo_MultipleSequences, 0);
  }
  // Only the first file decides whether the clip has several sequences; later files leave the
  // answer alone.
  if (fileIndex == 0) {
    hasMultipleSequences_ = info.Get8(kFileInfo_MultipleSequences) != 0;
    if (multipleSequences != nullptr) *multipleSequences = hasMultipleSequences_;
  }
  // This must come before the test for failure, because kLastFile is negative and would otherwise
  // refuse a valid last file. Both answers become 0x20070000, and moreFiles tells them apart.
  if (result == kMoreFiles || result == kLastFile) {
    if (moreFiles != nullptr) *moreFiles = result == kMoreFiles;
    const std::u16string next = info.GetText(kFileInfo_NextFileName, CV_FILEINFO_NEXT_NAME_UNITS);
    if (!next.empty()) instance.SetFileName(next);
    result = 0x20070000;
  }
  if (result < 0) return result;

  // The size is checked before the kind of file is known, so it applies to files without video as
  // well. Both checks come before the instance data and the lists are touched.
  if (SizeTooLarge(info.Get32(kFileInfo_Width), info.Get32(kFileInfo_Height))) return kTooLarge;
  bool audioUsable = false;
  if (const std::int32_t invalid = ValidateFileInformation(info, &audioUsable); invalid < 0) return invalid;

  // A plug-in that gives no private data here keeps the one of its open: a
  // null one would leave the instance with nothing to close.
  if (void* data = info.GetPointer(kFileInfo_PrivateData); data != nullptr) instance.SetInstanceData(data);
  const bool hasVideo = info.Get8(kFileInfo_HasVideo) != 0;
  // A file without video keeps the depth of an earlier one, while the two flags below are
  // overwritten by each file that gets this far.
  if (hasVideo) pixelDepth_ = info.Get16(kFileInfo_PixelDepth);
  hasDataRateAnalysis_ = info.Get8(kFileInfo_DataRate) != 0;
  holdUnquiet_ = info.Get8(kFileInfo_HoldUnquiet) != 0;
  fileDescriptions_.push_back(info.GetText(kFileInfo_Description, CV_FILEINFO_DESCRIPTION_UNITS));

  // An index of -1 stands for no such stream in the table row written at the end.
  std::int32_t audioIndex = -1, videoIndex = -1;
  const bool still = info.Get8(kFileInfo_IsStill) != 0;
  // In a numbered sequence of more than one still, a record without video makes no stream at all.
  // Sound beside a single still is dropped too, unless skipUnquiet is set.
  if (numberedStills <= 1 || hasVideo) {
    if (audioUsable && (!still || numberedStills > 1 || skipUnquiet)) {
      // A file with sound only takes the frame rate of the first video stream as its reference, so
      // sound in file 1 follows the picture of file 0. With no video read so far the reference is
      // zero.
      const FrameRate reference = !hasVideo && !videoStreams_.empty() ? videoStreams_[0]->GetFrameRate()
                                                                      : yulmediatypes::kFrameRate_Zero;
      KWB::InterfaceRef<AudioImporterStream> stream(AudioImporterStream::Create());
      stream->Initialize(info, instanceRef, isLegacy_, skipUnquiet, reference);
      audioIndex = static_cast<std::int32_t>(audioStreams_.size());
      audioStreams_.push_back(stream);
    }
    if (hasVideo) {
      const std::int32_t width = info.GetInt32(kFileInfo_Width), height = info.GetInt32(kFileInfo_Height);
      // One bit for each property: 1 for the pixel aspect, 2 for the field type, 4 for the alpha.
      // The steps below change the bits and the result goes back into the record before the video
      // stream reads it.
      std::uint8_t guesses = info.Get8(kFileInfo_VideoFlags);
      yulmediatypes::PixelAspectRatio aspect = interpretedAspect;
      if (aspect == yulmediatypes::kPixelAspectRatio_Unknown) {
        aspect = {info.GetInt32(kFileInfo_AspectNum), info.GetInt32(kFileInfo_AspectDen)};
        // The record's aspect is kept only if it isn't 0/0 and bit 1 is set. So 1/1 with the bit
        // set stays, while 1/1 without it, or 0/0 either way, leads to a guess. If the guess
        // changes nothing, the record's value remains.
        if ((aspect.numerator == 0 && aspect.denominator == 0) || (guesses & 1) == 0) {
          bool guessed = false;
          GuessPixelAspectRatio(binaryData, {0, 0, width, height}, &aspect, &guessed);
          if (guessed) guesses |= 1;
        }
      }
      // The field type goes in and out: Unknown asks for the best answer from the record or a
      // guess, a known value overrides the record, and the caller gets the final type back. A null
      // pointer leaves the record as the plug-in filled it.
      if (fieldType != nullptr) {
        if (*fieldType == yulmediatypes::kFieldType_Unknown) {
          if (info.Get8(kFileInfo_FieldType) == JQToSDKFieldType(yulmediatypes::kFieldType_Unknown) ||
              (guesses & 2) != 0) {
            yulmediatypes::FieldType guess = yulmediatypes::kFieldType_Unknown;
            bool guessed = false;
            GuessFieldType(binaryData, &guess, &guessed);
            if (guess != yulmediatypes::kFieldType_Unknown)
              info.Set8(kFileInfo_FieldType, static_cast<std::uint8_t>(JQToSDKFieldType(guess)));
            // Bit 2 stays set only when the type is still unknown after a guess was made; once a
            // type is known it is cleared.
            if (info.Get8(kFileInfo_FieldType) == JQToSDKFieldType(yulmediatypes::kFieldType_Unknown))
              guesses = static_cast<std::uint8_t>(guessed ? guesses | 2 : guesses & ~2);
            else
              guesses &= static_cast<std::uint8_t>(~2);
          }
        } else {
          info.Set8(kFileInfo_FieldType, static_cast<std::uint8_t>(JQToSDKFieldType(*fieldType)));
          guesses &= static_cast<std::uint8_t>(~2);
        }
        *fieldType = SDKToJQFieldType(static_cast<std::int8_t>(info.Get8(kFileInfo_FieldType)));
      }
      // Only depths of 32 bits and more are asked about alpha; a 24-bit picture keeps what the
      // record says.
      if (info.Get16(kFileInfo_PixelDepth) > 31) {
        yulmediatypes::AlphaChannel kind = yulmediatypes::kAlphaChannel_None;
        std::uint32_t matte = 0;
        bool inverted = false, guessed = false;
        if (GetAlphaInfo(binaryData, &kind, &matte, &inverted, &guessed) != kUnsupported) {
          // A guessed alpha only sets its bit and leaves the record's alpha fields alone; a
          // certain one replaces them.
          if (guessed) {
            guesses |= 4;
          } else {
            info.Set8(kFileInfo_AlphaType, AlphaTypeForRecord(kind, matte));
            // The matte is stored a byte at a time from the low end: 0x336699 gives 0x99, 0x66 and
            // 0x33.
            info.Set8(kFileInfo_MatteLow, static_cast<std::uint8_t>(matte));
            info.Set8(kFileInfo_MatteMid, static_cast<std::uint8_t>(matte >> 8));
            info.Set8(kFileInfo_MatteHigh, static_cast<std::uint8_t>(matte >> 16));
            info.Set8(kFileInfo_AlphaInverted, inverted ? 1 : 0);
          }
        }
      }
      info.Set8(kFileInfo_VideoFlags, guesses);

      VideoStreamSetup setup;
      setup.pixelAspectRatio = YW::CorrectedPixelAspectRatio(aspect, width, height);
      setup.interpretationFrameRate = interpretation.videoFrameRate;
      setup.interpretationAudioRate = interpretation.audioRate;
      setup.interpretationRect = {interpretation.frameRect.left, interpretation.frameRect.top,
                                  interpretation.frameRect.right, interpretation.frameRect.bottom};
      setup.interpretationPixelAspectRatio = interpretation.pixelAspectRatio;
      setup.settings = binaryData;
      setup.contentState = GetContentState(fileIndex);
      setup.fileIndex = fileIndex;
      setup.isLegacy = isLegacy_;
      setup.skipUnquiet = skipUnquiet;
      // The audio stream of this file was added above, so it counts here, as do those of earlier
      // files. Moving the video part before the audio part would change this value.
      setup.hasAudio = !audioStreams_.empty();
      setup.stillCount = numberedStills;
      KWB::InterfaceRef<VideoImporterStream> stream(VideoImporterStream::Create());
      stream->Initialize(info, instanceRef, setup);
      videoIndex = static_cast<std::int32_t>(videoStreams_.size());
      videoStreams_.push_back(stream);
    }
  }
  // A row is added even when no stream was made, so that the row number stays equal to the file
  // index. A file with both, then one with sound only, then one with video only give (0, 0), (1,
  // -1) and (-1, 1).
  streamTable_.emplace_back(audioIndex, videoIndex);
  {
    // This second list has its own lock so that VideoStreamOfFile can read it without an instance
    // lock. A file without video gets an empty reference, which keeps the positions aligned.
    KWB::CriticalSection::Lock hold(fileVideoStreamsLock_);
    fileVideoStreams_.push_back(videoIndex >= 0 ? videoStreams_[static_cast<std::size_t>(videoIndex)]
                                                : KWB::InterfaceRef<VideoImporterStream>());
  }
  return result;
}

std::int32_t Importer::GetStreamCount(const com::GUID& mediaType) {
  KWB::CriticalSection::Lock lock(FirstLock());
  if (mediaType == YW::kMediaType_Video) return static_cast<std::int32_t>(videoStreams_.size());
  if (mediaType == YW::kMediaType_Audio) return static_cast<std::int32_t>(audioStreams_.size());
  return 0;
}

KWB::InterfaceRef<YW::ISource> Importer::GetStream(const com::GUID& mediaType, std::int32_t index) {
  KWB::CriticalSection::Lock lock(FirstLock());
  // The negative index is refused before the conversion, which would turn it into a huge unsigned
  // number.
  if (index < 0) return {};
  const auto at = static_cast<std::size_t>(index);
  if (mediaType == YW::kMediaType_Video && at < videoStreams_.size())
    return KWB::InterfaceRef<YW::ISource>(static_cast<YW::ISource*>(videoStreams_[at].Get()));
  if (mediaType == YW::kMediaType_Audio && at < audioStreams_.size())
    return KWB::InterfaceRef<YW::ISource>(static_cast<YW::ISource*>(audioStreams_[at].Get()));
  return {};
}

std::int32_t Importer::GetStreamFileCount() const {
  KWB::CriticalSection::Lock lock(FirstLock());
  return static_cast<std::int32_t>(streamTable_.size());
}

void Importer::GetStreamIndices(std::int32_t fileIndex, std::int32_t* audioIndex,
                                std::int32_t* videoIndex) const {
  // For an unknown file both outputs are left untouched, so callers should set them beforehand,
  // for instance to -1.
  if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= streamTable_.size()) return;
  *audioIndex = streamTable_[static_cast<std::size_t>(fileIndex)].first;
  *videoIndex = streamTable_[static_cast<std::size_t>(fileIndex)].second;
}

std::u16string Importer::GetFilePath(std::int32_t fileIndex) {
  KWB::CriticalSection::Lock lock(FirstLock());
  KWB::InterfaceRef<ImporterInstanceLink> instance = GetInstance(fileIndex);
  return instance ? instance->GetFilePath() : std::u16string();
}

std::u16string Importer::GetFileDescription(std::int32_t fileIndex) const {
  KWB::CriticalSection::Lock lock(FirstLock());
  if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= fileDescriptions_.size()) return {};
  return fileDescriptions_[static_cast<std::size_t>(fileIndex)];
}

bool Importer::IsNumberedStillSequence() {
  // Only the first video stream is asked; its count is the numberedStills value given to
  // AddFileStreams.
  return !videoStreams_.empty() && videoStreams_[0]->GetStillCount() > 1;
}

KWB::InterfaceRef<AudioImporterStream> Importer::GetAudioStream(std::int32_t index) const {
  KWB::CriticalSection::Lock lock(FirstLock());
  if (index < 0 || static_cast<std::size_t>(index) >= audioStreams_.size()) return {};
  return audioStreams_[static_cast<std::size_t>(index)];
}

KWB::InterfaceRef<VideoImporterStream> Importer::GetVideoStream(std::int32_t index) const {
  KWB::CriticalSection::Lock lock(FirstLock());
  if (index < 0 || static_cast<std::size_t>(index) >= videoStreams_.size()) return {};
  return videoStreams_[static_cast<std::size_t>(index)];
}

// Returns a counted reference, so the stream stays alive for the caller even if ResetStreams
// empties the list right after the lock is released.
KWB::InterfaceRef<VideoImporterStream> Importer::VideoStreamOfFile(std::int32_t fileIndex) const {
  KWB::CriticalSection::Lock hold(fileVideoStreamsLock_);
  if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= fileVideoStreams_.size()) return {};
  return fileVideoStreams_[static_cast<std::size_t>(fileIndex)];
}

// The frame-cache entry points are what a plug-in's own reader threads call
// when a frame they read in the background is done. They take no instance
// lock: the host quiets a file holding that lock and waits there for the
// plug-in's reads to end (its asynchronous importer's Flush, its QuietFile),
// so a completion waiting for the lock would never end.
std::int32_t Importer::AddFrameToCache(const YW::VideoFrameRef& frame, std::int32_t fileIndex,
                                       std::uint32_t key, const YW::BinaryData& binaryData) {
  KWB::InterfaceRef<VideoImporterStream> stream = VideoStreamOfFile(fileIndex);
  // An unknown file and a file without video look the same here, and both are reported as not
  // cached.
  if (!stream) return kNotCached;
  return stream->AddFrameToCache(frame, key, binaryData);
}

std::int32_t Importer::GetFrameFromCache(YW::VideoFrameRef& frame, std::int32_t fileIndex, std::uint32_t key,
                                         const JQ::FrameFormat& format, const YW::BinaryData& binaryData) {
  KWB::InterfaceRef<VideoImporterStream> stream = VideoStreamOfFile(fileIndex);
  if (!stream) return kNotCached;
  // The stream may adjust the format, so it works on a copy, and the lookup uses the adjusted
  // format instead of the one asked for.
  JQ::FrameFormat adjusted = format;
  stream->NegotiateFrameFormat(adjusted);
  return stream->GetFrameFromCache(frame, key, adjusted, binaryData);
}

// Drop-frame matters only for the two NTSC rates: NTSC_HD gives 106 with it and 107 without, while
// PAL gives 101 either way. A rate that equals none of those listed falls back to 102, the same
// code as NTSC with drop-frame.
std::int32_t Importer::TimeDisplayForFrameRate(const FrameRate& rate, bool dropFrame) {
  if (rate == yulmediatypes::kFrameRate_23976) return 110;
  if (rate == yulmediatypes::kFrameRate_Film24) return 100;
  if (rate == yulmediatypes::kFrameRate_VideoPAL) return 101;
  if (rate == yulmediatypes::kFrameRate_VideoNTSC) return dropFrame ? 102 : 103;
  if (rate == yulmediatypes::kFrameRate_Video30) return 104;
  if (rate == yulmediatypes::kFrameRate_VideoPAL_HD) return 105;
  if (rate == yulmediatypes::kFrameRate_VideoNTSC_HD) return dropFrame ? 106 : 107;
  if (rate == yulmediatypes::kFrameRate_Video60) return 108;
  return 102;
}

}  // namespace QV
