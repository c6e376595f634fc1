/*
 * Plays an importer's audio stream at a requested rate and, beside that, fills a peak file from
 * which its waveform is drawn. Creation runs Initialize, which finds a fitting peak file or begins
 * a new one; ProcessStep then fills it one block at a time through Step until EndGeneration
 * records it. Playback takes its own path: GetAudio looks in the block cache and on a miss has
 * ReadBlock read, and if need be resample, the stream. Peak generation shares ReadBlock but not
 * the cache. cancelHookCounter_ lets one step at a time work on the generation, and pathLock_
 * guards the peak path.
 */
#include "ImportedAudioSource.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

#include "Audio/AudioWaveform.h"
#include "AudioSourceFileImpl.h"
#include "AudioSourceMessages.h"
#include "AudioSourcePool.h"
#include "ConformedAudioSourceFile.h"
#include "KWBFoundation/Directory.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBMessaging/Station.h"
#include "ManualResetEvent.h"
#include "PeakLookupCache.h"
#include "Soundmill/AudioResampler.h"
#include "Soundmill/AudioWaveformMessages.h"
#include "Stackroot/MediaCacheDatabase.h"
#include "Stackroot/PreferenceStore.h"
#include "Tapewell/AudioTypes.h"
#include "base/Clock.h"
#include "yulcore/Contract.h"
#include "yulcore/Utf16.h"

namespace QV {

namespace {

constexpr std::int32_t kResult_Failed = static_cast<std::int32_t>(0xA00F0001u);
constexpr std::int32_t kResult_OutOfMemory = static_cast<std::int32_t>(0xA00F0006u);
constexpr std::int32_t kResult_CannotPrepare = static_cast<std::int32_t>(0xA00700C8u);

// Waits for a step of another thread to give the busy counter back.
void BackOff() {
  // Nothing else can reach this local event to set it, so the wait runs into its timeout and
  // serves as a short sleep.
  ManualResetEvent never;
  never.WaitFor(50);
}

}  // namespace

std::int32_t ImportedAudioSource::Create(
    const KWB::InterfaceRef<KZ::IAudioSource>& stream, const YW::BinaryData& privateData,
    const yulmediatypes::FrameRate& rate, KWB::InterfaceRef<KZ::IAudioSource>* source,
    const std::u16string& displayPath, const yulcore::utility::Guid& sourceGuid,
    const yulcore::utility::Guid& mediaGuid, const std::u16string& mediaPath, std::uint32_t streamIndex,
    const KWB::ImmutableString& sourceStation) {
  // The empty known path makes the search skip its first candidate and go on to the media cache
  // database.
  return CreateWithPeakFile(stream, privateData, std::u16string(), rate, source, displayPath, sourceGuid,
                            mediaGuid, mediaPath, streamIndex, sourceStation);
}

std::int32_t ImportedAudioSource::CreateWithPeakFile(
    const KWB::InterfaceRef<KZ::IAudioSource>& stream, const YW::BinaryData& privateData,
    const std::u16string& knownPeakPath, const yulmediatypes::FrameRate& rate,
    KWB::InterfaceRef<KZ::IAudioSource>* source, const std::u16string& displayPath,
    const yulcore::utility::Guid& sourceGuid, const yulcore::utility::Guid& mediaGuid,
    const std::u16string& mediaPath, std::uint32_t streamIndex, const KWB::ImmutableString& sourceStation) {
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* made = new ImportedAudioSource(holder);
  holder.Attach(static_cast<YW::ISource*>(made));
  // self holds the object before Initialize runs, so a negative result or an exception lets go of
  // it on leaving this function.
  auto self = KWB::InterfaceRef<KZ::IAudioSource>::Adopt(static_cast<KZ::IAudioSource*>(made));
  const std::int32_t result =
      made->Initialize(stream, privateData, rate, knownPeakPath, displayPath, sourceGuid, mediaGuid,
                       mediaPath, streamIndex, sourceStation, true);
  // On failure *source keeps what the caller had in it; only the result tells.
  if (result >= 0) *source = self;
  return result;
}

std::int32_t ImportedAudioSource::Create(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                                         const YW::BinaryData& settings, const yulmediatypes::FrameRate& rate,
                                         KWB::InterfaceRef<KZ::IAudioSource>* source) {
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* made = new ImportedAudioSource(holder);
  holder.Attach(static_cast<YW::ISource*>(made));
  auto self = KWB::InterfaceRef<KZ::IAudioSource>::Adopt(static_cast<KZ::IAudioSource*>(made));
  // This variant makes no peak file, so paths and Guids stay empty. A station must be passed all
  // the same, because Initialize throws on an empty one.
  const std::int32_t result =
      made->Initialize(stream, settings, rate, {}, {}, {}, {}, {}, 0, ConformedAudioStation(), false);
  if (result >= 0) *source = self;
  return result;
}

ImportedAudioSource::~ImportedAudioSource() {
  // A generation given up by the queue leaves a file no search may trust.
  if (discardPeakFile_ && peakFile_) {
    // Closed first, since an open file may refuse to be deleted.
    peakFile_->CloseFile();
    peakFile_->DeleteFile();
  }
}

std::int32_t ImportedAudioSource::Release() {
  const std::int32_t left = holder_.ReleaseStrong();
  if (left == 0) {
    // The pool finds its entry by holder_, a member, so the entry has to go before the object
    // does.
    AudioSourcePool::Instance().Unregister(holder_);
    delete this;
  }
  // The count was copied to a local, as no member may be read after the delete above.
  return left;
}

std::int32_t ImportedAudioSource::QueryInterface(const com::GUID& iid, void** object) {
  // Each interface needs the pointer to its own base, hence the separate casts. The class IDs and
  // the unknown interface answer with the ISource pointer, so a caller asking by class ID must
  // cast back from ISource.
  if (iid == YW::kIID_ISource || iid == KWB::kIID_KWBUnknown || iid == kClassID_AudioSourceImpl ||
      iid == kClassID_ImportedAudioSource)
    *object = static_cast<YW::ISource*>(this);
  else if (iid == KZ::kIID_IAudioSource)
    *object = static_cast<KZ::IAudioSource*>(this);
  else if (iid == KZ::kIID_IAsyncAudioSource)
    *object = static_cast<KZ::IAsyncAudioSource*>(this);
  else if (iid == KZ::kIID_IAudioSourceFile)
    *object = static_cast<KZ::IAudioSourceFile*>(this);
  else if (iid == KWB::kIID_IWeakReferenceCapable)
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  else if (iid == JQ::kIID_IFileOwner)
    *object = static_cast<JQ::IFileOwner*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  // The answered pointer carries a reference that the caller has to release; the failure path
  // above adds none.
  AddRef();
  return 0;
}

KWB::InterfaceRef<KZ::IAudioWaveform> ImportedAudioSource::GetWaveform() {
  // The sound is readable at once, the peak file only once it is whole: a
  // waveform over a peak file still to be filled would wait for the queue
  // (behind other work, or for ever when nobody queued the source) and
  // draw nothing meanwhile.
  if (peakFile_ && peaksComplete_.load()) return AudioSourceImpl::GetWaveform();
  return AudioWaveform::Over(static_cast<KZ::IAudioSource*>(this));
}

KWB::InterfaceRef<JQ::IFileOwner> ImportedAudioSource::GetFileOwner() {
  return KWB::InterfaceRef<JQ::IFileOwner>(static_cast<JQ::IFileOwner*>(this));
}

// Hands out a copy made under the lock, so callers can use the path without holding pathLock_
// while a search or a new file replaces it.
std::u16string ImportedAudioSource::PeakPath() {
  KWB::CriticalSection::Lock hold(pathLock_);
  return peakPath_;
}

// Runs at creation and again from ReacquireFiles. The base class is initialized before the peak
// file is prepared, because matching and sizing that file use the channel count, rate and block
// count.
std::int32_t ImportedAudioSource::Initialize(
    const KWB::InterfaceRef<KZ::IAudioSource>& stream, const YW::BinaryData& privateData,
    const yulmediatypes::FrameRate& rate, const std::u16string& knownPeakPath,
    const std::u16string& displayPath, const yulcore::utility::Guid& sourceGuid,
    const yulcore::utility::Guid& mediaGuid, const std::u16string& mediaPath, std::uint32_t streamIndex,
    const KWB::ImmutableString& sourceStation, bool withPeaks) {
  // A null stream or an empty station throws instead of giving a result, so the creating functions
  // don't get as far as their result check.
  if (!stream)
    yulcore::debug::ThrowInputContractViolation("inSource != NULL", "ImportedAudioSource", __LINE__);
  if (sourceStation.empty())
    yulcore::debug::ThrowInputContractViolation("!inSourceStation.empty()", "ImportedAudioSource", __LINE__);
  stream_ = stream;
  displayPath_ = displayPath;
  mediaPath_ = mediaPath;
  streamIndex_ = streamIndex;
  sourceGuid_ = sourceGuid;
  mediaGuid_ = mediaGuid;
  sourceStation_ = sourceStation;
  withPeaks_ = withPeaks;

  auto timed = KWB::QueryRef<YW::ISource>(stream_.Get(), YW::kIID_ISource);
  if (!timed) throw KWB::NullInterfaceException();
  // A rate without ticks cannot be cut into blocks.
  if (rate.GetTicksPerFrame() <= 0) return -1;
  const std::int32_t initialized =
      AudioSourceImpl::Initialize(stream_->GetChannelType(), rate, timed->GetDuration());
  if (initialized < 0) {
    ReportError(initialized, KWB::ImmutableString());
    return initialized;
  }
  privateData_ = privateData;
  // The whole sound counts as available at once, because reads go straight to the stream. The
  // processed time is separate and follows the filling of the peak file.
  SetAvailableDuration(duration_);
  const yulmediatypes::FrameRate own = stream_->GetSampleRate();
  // Checked here so that a pair of rates ReadBlock has no resampler for fails at creation, not at
  // the first read. Equal rates need none.
  if (own != rate && !KZ::AudioResamplerFactory::IsSpecializedResamplerAvailable(own, rate)) return -1;
  if (withPeaks_ && !GetSuppressPeakFileGeneration()) {
    // Without the back end's media cache (or with any other failure of the
    // search) the source has no peak file, and plays all the same.
    try {
      PreparePeakFile(knownPeakPath);
    } catch (...) {
      peakFile_ = {};
      {
        // The path goes together with the file; otherwise RegisterFiles would register a path this
        // source no longer uses.
        KWB::CriticalSection::Lock hold(pathLock_);
        peakPath_.clear();
      }
      ReportError(kResult_CannotPrepare, KWB::ImmutableString());
    }
  }
  // IsFinished asks this flag instead of touching peakFile_. Without a file the source counts as
  // finished.
  hasPeakFile_.store(static_cast<bool>(peakFile_));
  // A peak file that could not be made leaves its failure as the last
  // result; the sound itself plays all the same.
  return 0;
}

bool ImportedAudioSource::IsMatching(const std::u16string& path) {
  return PeakLookupCache::IsMatchingPeakFile(path, channelCount_, sampleRate_, streamIndex_, sourceGuid_);
}

void ImportedAudioSource::StorePeakFileInDatabase() {
  if (!peakFile_) return;
  KWB::InterfaceRef<JQ::IMediaCacheDatabase> database = JQ::CreateMediaCacheDatabase();
  // What this throws is caught further up: during preparation Initialize drops the peak file and
  // goes on, during a step ProcessStep ends the generation as failed.
  if (!database) throw KWB::NullInterfaceException();
  // The kind joins "pek" and the rate, such as "pek48000". FindPeakFile asks with the same kind,
  // so the two calls must change together or recorded files are no longer found.
  database->StoreCacheFile(mediaGuid_, sourceGuid_, mediaPath_, streamIndex_, CacheKind(u"pek", sampleRate_),
                           PeakPath(), 0);
}

// Tries three ways in turn: take a file that matches, rewrite the known file in place when it
// exists but doesn't match, and last make a new one. A file taken or begun here may still be
// unfilled; peaksComplete_ tells which.
void ImportedAudioSource::PreparePeakFile(const std::u16string& knownPeakPath) {
  std::u16string found;
  if (FindPeakFile(knownPeakPath, &found) == 0) {
    {
      KWB::CriticalSection::Lock hold(pathLock_);
      peakPath_ = found;
    }
    CreatePeakFile(found, sourceGuid_);
    // A matching file need not be whole. When it isn't, the flag stays false and the steps of the
    // queue fill the file from the start.
    peaksComplete_.store(peakFile_->IsValid(true));
    if (peaksComplete_.load()) {
      // A whole file needs no steps, so its processed time jumps to the end. Recording it also
      // lets the next search find a file that came from the folder scan through the database.
      SetProcessedTime(duration_);
      StorePeakFileInDatabase();
    }
    return;
  }
  // The peak file is sized in whole blocks, with the last one counted in full even if the sound
  // ends inside it. Widening one factor first keeps the product from wrapping at 32 bits.
  const std::uint64_t samples = std::uint64_t{blockCount_} * kBlockFrames;
  if (!knownPeakPath.empty() &&
      !KWB::PathUtils::IsReadOnly(AudioSourceFileImpl::DirectoryOf(knownPeakPath)) &&
      KWB::PathUtils::ExistsOnDisk(knownPeakPath)) {
    {
      KWB::CriticalSection::Lock hold(pathLock_);
      peakPath_ = knownPeakPath;
    }
    CreatePeakFile(knownPeakPath, sourceGuid_);
    const std::int32_t begun = peakFile_->BeginWrite(samples);
    // Only 0 is success. A positive result also drops the file, and is reported as
    // kResult_CannotPrepare because it would not read as a failure itself.
    if (begun == 0) return;
    peakFile_ = {};
    ReportError(begun < 0 ? begun : kResult_CannotPrepare, KWB::ImmutableString());
  }
  CreateNewPeakFile();
}

// Walks the candidate folders by attempt number until a file is begun in one of them or
// GetPeakFolder has no more to give. A folder that fails is reported and the next one is tried.
std::int32_t ImportedAudioSource::CreateNewPeakFile() {
  const std::uint64_t samples = std::uint64_t{blockCount_} * kBlockFrames;
  std::u16string folder;
  for (std::int32_t attempt = 0;; ++attempt) {
    const std::int32_t rc = GetPeakFolder(attempt, &folder);
    if (rc < 0) {
      // A result of -1 ends the walk quietly; any other failure is reported first.
      if (rc != -1) ReportError(rc, KWB::ImmutableString());
      return rc;
    }
    if (KWB::PathUtils::IsReadOnly(folder)) continue;
    // The conformed files' name with ".pek": cut at whole characters so a
    // unique suffix still fits 255 bytes of UTF-8.
    std::u16string name = AudioSourceFileImpl::MakeCacheFileName(
        folder, AudioSourceFileImpl::MakeCacheBaseName(displayPath_), sampleRate_);
    // Swaps the last three characters and then cuts four for the stem: "x.cfa" becomes "x.pek" and
    // leaves "x". This relies on the made name ending in a dot and a three-letter extension.
    name.replace(name.size() - 3, 3, u"pek");
    const std::u16string stem = name.substr(0, name.size() - 4);
    // Taken exclusively: a name another source or program took meanwhile
    // moves on to the next, and no file is ever shared.
    std::int32_t claimed = kResult_CannotPrepare;
    std::u16string candidate;
    for (int round = 1; round <= 10000; ++round) {
      candidate = AudioSourceFileImpl::NumberedName(stem, round, u".pek");
      KWB::File claim;
      claimed = claim.Create(candidate, KWB::kAccess_Write, KWB::kShare_ReadWrite,
                             KWB::kDisposition_CreateNew, KWB::kAttributes_Normal);
      // Only a taken name leads to another round. Success and any other failure both stop here,
      // and if all 10000 names are taken, claimed still holds the exists result and the next
      // folder is tried.
      if (claimed != KWB::kFileResult_Exists) break;
    }
    if (claimed == 0) {
      CreatePeakFile(candidate, sourceGuid_);
      const std::int32_t begun = peakFile_->BeginWrite(samples);
      // The path is published only once writing has begun, so PeakPath does not name a file that
      // is deleted again below.
      if (begun == 0) {
        KWB::CriticalSection::Lock hold(pathLock_);
        peakPath_ = candidate;
        return 0;
      }
      // The file object is dropped before the claimed file is deleted, so that the empty file
      // doesn't stay behind in the folder.
      peakFile_ = {};
      KWB::File::Delete(candidate);
    }
    ReportError(kResult_CannotPrepare, KWB::ImmutableString());
  }
}

std::int32_t ImportedAudioSource::GetPeakFolder(std::int32_t attempt, std::u16string* folder) {
  return AudioSourceFileImpl::CacheFolderFor(mediaPath_, attempt, folder);
}

// Goes from the cheapest source to the dearest: the known path, the database, the lookup cache and
// finally the media file's own folder. Answers 0 with *peakPath set, or another value when nothing
// fits.
std::int32_t ImportedAudioSource::FindPeakFile(const std::u16string& knownPeakPath,
                                               std::u16string* peakPath) {
  if (!knownPeakPath.empty() && KWB::PathUtils::ExistsOnDisk(knownPeakPath) && IsMatching(knownPeakPath)) {
    *peakPath = knownPeakPath;
    return 0;
  }
  KWB::InterfaceRef<JQ::IMediaCacheDatabase> database = JQ::CreateMediaCacheDatabase();
  if (!database) throw KWB::NullInterfaceException();
  std::u16string recorded;
  // A database record may be out of date, so the recorded file must still match before it is
  // taken.
  if (database->FindCacheFile(mediaGuid_, sourceGuid_, streamIndex_, CacheKind(u"pek", sampleRate_),
                              &recorded) >= 0 &&
      IsMatching(recorded)) {
    *peakPath = recorded;
    return 0;
  }
  const std::u16string known =
      PeakLookupCache::FindPeakFile(channelCount_, sampleRate_, streamIndex_, sourceGuid_);
  if (!known.empty()) {
    *peakPath = known;
    return 0;
  }
  if (mediaPath_.empty()) return kResult_Failed;
  return FindPeakFileInFolder(AudioSourceFileImpl::DirectoryOf(mediaPath_), peakPath);
}

std::int32_t ImportedAudioSource::FindPeakFileInFolder(const std::u16string& folder,
                                                       std::u16string* peakPath) {
  if (!KWB::PathInfo::IsDirectory(folder)) return kResult_Failed;
  const std::vector<std::u16string> files = KWB::Directory(folder).GetContainedFilePaths(false, 0, u".pek");
  if (files.empty()) return kResult_Failed;
  for (const std::u16string& file : files) {
    if (IsMatching(file)) {
      *peakPath = file;
      return 0;
    }
  }
  // The caller tests only for 0, so this and kResult_Failed both lead to a file being made.
  return -1;
}

// Passing true answers yes whatever the state of the peaks; Step passes false to learn whether
// there is still work.
bool ImportedAudioSource::IsFinished(bool acceptAnyway) {
  // Without a peak file there is nothing to make: the waveform reads the
  // samples.
  return GetSuppressPeakFileGeneration() || acceptAnyway || peaksComplete_.load() || !withPeaks_ ||
         !hasPeakFile_.load();
}

// Answers true once and then false, with queuedGuid_ equal to sourceGuid_ as the mark of a queued
// source. Step clears the mark after each block that leaves more to do, so the source can be
// queued again.
bool ImportedAudioSource::ShouldQueue() {
  if (queuedGuid_ == sourceGuid_) return false;
  queuedGuid_ = sourceGuid_;
  return true;
}

// Answers 1 to be called again, 0 when there is nothing more to do, -1 when the generation failed
// and -2 when told to stop.
std::int32_t ImportedAudioSource::ProcessStep(bool stop, const KWB::ImmutableString& station) {
  // The writer goes before the running flag is cleared, as in OnCancelled; a step that comes in
  // between has nothing left to write to.
  if (generationRunning_ && !peakWriter_) return 0;
  if (stop) return -2;
  // fetch_add gives the old value. With a holder inside it returns 1, so the sum 2 turns this
  // caller away, and it must take back its own count or the counter would never return to 0.
  if (cancelHookCounter_.fetch_add(1) + 1 > 1) {
    // Another step, a cancel or a deletion is at work: try again soon.
    cancelHookCounter_.fetch_sub(1);
    BackOff();
    return 1;
  }
  const KWB::ImmutableString stepStation = station.empty() ? ConformedAudioStation() : station;
  // Starts as a failure, so a Step that throws leaves -1 here.
  std::int32_t result = -1;
  // Whatever a step throws ends the generation and gives the busy counter
  // back; the unfinished file goes with the source.
  try {
    result = Step(stepStation);
  } catch (const std::bad_alloc&) {
    ReportError(kResult_OutOfMemory, stepStation);
  } catch (...) {
    ReportError(kResult_Failed, stepStation);
  }
  // Step itself returns only 0 or 1, so -1 means that it threw.
  if (result == -1) {
    ReleaseGeneration();
    generationRunning_ = false;
    // Makes the destructor delete the half-filled file, unless a later StartGeneration takes the
    // mark back.
    discardPeakFile_ = true;
    KWB::StationUtils::PostMessageToUIThread(stepStation, AudioPeakGenerationFinished(displayPath_), false);
  }
  cancelHookCounter_.fetch_sub(1);
  return result;
}

// Reads one block, adds it to the peaks and moves the position on by a block. The first call also
// starts the generation, and the call that reaches the end of the sound ends it.
std::int32_t ImportedAudioSource::Step(const KWB::ImmutableString& station) {
  // Even with nothing to do the end is run through, so that listeners get the finished and
  // waveform messages.
  if (IsFinished(false)) {
    EndGeneration(station);
    return 0;
  }
  if (!generationRunning_) StartGeneration(station);
  KZ::AudioBuffer& buffer = *generationBuffer_;
  // The position is kept in ticks and grows by whole blocks from 0, so the division by
  // kBlockFrames below gives the exact block.
  const std::int64_t frame = yulmediatypes::ToFrame64(generationPosition_, sampleRate_);
  auto sequential = KWB::QueryRef<KZ::ISequentialAudioSource>(stream_.Get(), KZ::kIID_ISequentialAudioSource);
  std::int32_t read;
  // Sequential reading hands out frames at the stream's own rate, so it serves only when no
  // resampling is needed. Its last argument is true just for the first block of a run.
  if (stream_->GetSampleRate() == sampleRate_ && sequential && sequential->SupportsSequentialAudio())
    read = sequential->GetNextAudio(privateData_, buffer, frame == 0);
  else
    read = ReadBlock(frame / kBlockFrames, buffer);
  // A block the importer cannot give plays silent, and so it draws.
  if (read < 0) buffer.Zero();
  if (peakWriter_) peakWriter_->AddSamples(buffer);
  generationPosition_ += std::int64_t{kBlockFrames} * sampleRate_.GetTicksPerFrame();
  SetProcessedTime(generationPosition_);
  // The last block usually passes the end: a sound of 2.5 blocks ends after the third step, at
  // position 3. An empty sound still takes one step.
  if (generationPosition_ >= duration_) {
    EndGeneration(station);
    return 0;
  }
  // Kept at 0 or above in case the clock reads earlier than at the start.
  const double elapsed = std::max<double>(
      0, static_cast<double>(base::CurrentClock().Microseconds() - startMicroseconds_) / 1e6);
  // Compared with the last message sent, not the last step: steps at 0.2, 0.4, 0.6, 0.9 and 1.2
  // seconds post at 0.6 and 1.2.
  if (elapsed - lastProgress_ >= 0.5) {
    lastProgress_ = elapsed;
    const float fraction =
        duration_ > 0
            ? static_cast<float>(static_cast<double>(generationPosition_) / static_cast<double>(duration_))
            : 1.0f;
    KWB::StationUtils::PostMessageToUIThread(station, AudioPeakGenerationProgress(displayPath_, fraction),
                                             false);
  }
  // Queued again after a drop between steps, the source is welcome back.
  queuedGuid_ = yulcore::utility::Guid();
  return 1;
}

void ImportedAudioSource::StartGeneration(const KWB::ImmutableString& station) {
  KWB::StationUtils::PostMessageToUIThread(station, AudioPeakGenerationStarted(displayPath_), false);
  generationBuffer_ = KWB::ObjectPtr<KZ::AudioBuffer>(new KZ::AudioBuffer(16, true));
  // Thrown as bad_alloc so that ProcessStep reports it as out of memory and ends the generation.
  if (!generationBuffer_->Init(channelCount_, kBlockFrames)) throw std::bad_alloc();
  peakWriter_ = peakFile_;
  // A generation given up earlier left runs of its own.
  if (peakWriter_) peakWriter_->ResetPeaks();
  generationPosition_ = 0;
  lastProgress_ = 0;
  startMicroseconds_ = base::CurrentClock().Microseconds();
  generationRunning_ = true;
  // The peaks are filled anew from the first block, so the mark left by an earlier failed or
  // cancelled run no longer applies.
  discardPeakFile_ = false;
}

// Drops only the run's own references. peakFile_ stays, for the waveform, for a later run or for
// the destructor to delete.
void ImportedAudioSource::ReleaseGeneration() {
  generationBuffer_ = {};
  peakWriter_ = {};
}

void ImportedAudioSource::EndGeneration(const KWB::ImmutableString& station) {
  ReleaseGeneration();
  peaksComplete_.store(true);
  if (peakFile_) {
    peakFile_->Finish();
    StorePeakFileInDatabase();
  }
  SetProcessedTime(duration_);
  generationRunning_ = false;
  KWB::StationUtils::PostMessageToUIThread(station, AudioPeakGenerationFinished(displayPath_), false);
  // Goes to the creator's station rather than the step's. A waveform requested from now on comes
  // from the peak file, if there is one, instead of the samples.
  KWB::StationUtils::PostMessageToUIThread(sourceStation_, KZ::AudioWaveformChangedMessage(streamIndex_),
                                           false);
  // ReleaseFiles leaves the files alone during a run and only sets the flag, so the notice is
  // given here, when the run is over.
  if (filesReleased_.load()) MediaFileRegistry()->NotifyFilesReleased(mediaPath_);
}

// Ends a run without marking the peaks complete, so IsFinished doesn't take the partial file for a
// whole one and the destructor deletes it. No step station is at hand here, so the default one
// gets the message.
void ImportedAudioSource::OnCancelled() {
  ReleaseGeneration();
  KWB::StationUtils::PostMessageToUIThread(ConformedAudioStation(), AudioPeakGenerationFinished(displayPath_),
                                           false);
  KWB::StationUtils::PostMessageToUIThread(sourceStation_, KZ::AudioWaveformChangedMessage(streamIndex_),
                                           false);
  generationRunning_ = false;
  discardPeakFile_ = true;
}

void ImportedAudioSource::RegisterFiles(std::int32_t key) {
  if (GetSuppressPeakFileGeneration()) return;
  const std::u16string path = PeakPath();
  if (path.empty()) return;
  MediaFileRegistry()->RegisterFile(key, path, GetFileOwner());
}

void ImportedAudioSource::UpdateFileRegistration(std::int32_t key, std::int32_t value) {
  if (GetSuppressPeakFileGeneration()) return;
  const std::u16string path = PeakPath();
  if (!path.empty()) MediaFileRegistry()->UpdateFile(key, path, value);
}

// Gives the size the file has when full, computed from the block count, even while it is still
// being filled. Without a peak file *size is left alone and the result is still success, so the
// caller must set it beforehand.
std::int32_t ImportedAudioSource::GetCacheFileSize(std::uint64_t* size) {
  if (peakFile_) *size = peakFile_->GetFileOffsetForSample(std::uint64_t{blockCount_} * kBlockFrames);
  return kResult_Success;
}

std::int32_t ImportedAudioSource::CopyCacheFiles(const std::u16string&, const std::u16string& destination) {
  if (!peakFile_) return kResult_NoPeakFile;
  // The copy keeps the content Guid its header has.
  return peakFile_->CopyTo(destination, yulcore::utility::Guid());
}

void ImportedAudioSource::RefreshPeakFileGuid() {
  if (!GetSuppressPeakFileGeneration() && peakFile_) peakFile_->SetSourceGuid(yulcore::utility::Guid());
}

void ImportedAudioSource::ReleaseFiles(const std::u16string&) {
  // A running generation still writes to the peak file, so closing it is skipped and only the flag
  // is set.
  if (!generationRunning_) {
    if (blocks_) blocks_->Clear();
    if (peakFile_) peakFile_->CloseFile();
  }
  filesReleased_.store(true);
}

std::int32_t ImportedAudioSource::ReacquireFiles(const std::u16string&) {
  if (GetSuppressPeakFileGeneration()) {
    filesReleased_.store(false);
    return 0;
  }
  const std::u16string path = PeakPath();
  // A file still waiting for its steps may not match yet; the mark left by ShouldQueue is enough
  // to keep it.
  if (peakFile_ && (IsMatching(path) || queuedGuid_ == sourceGuid_)) {
    filesReleased_.store(false);
    return 0;
  }
  // The file went or changed while released: start over, taking it again
  // when it still fits, or making a new one.
  peaksComplete_.store(false);
  SetAvailableDuration(0);
  SetProcessedTime(0);
  hasPeakFile_.store(false);
  peakFile_ = {};
  // Most arguments are this object's own members passed by reference, so Initialize assigns them
  // to themselves. Clearing such a member before this call, or early in Initialize, would lose its
  // value. The path is a local copy and is tried first as the known file.
  return Initialize(stream_, privateData_, sampleRate_, path, displayPath_, sourceGuid_, mediaGuid_,
                    mediaPath_, streamIndex_, sourceStation_, withPeaks_);
}

std::int32_t ImportedAudioSource::DeleteFiles(const std::u16string&) {
  // Comes before the wait, so that the queue doesn't begin another step while this one is waited
  // for.
  Dequeue();
  // Waits for a step on the queue's thread to return.
  while (cancelHookCounter_.fetch_add(1) + 1 > 1) {
    cancelHookCounter_.fetch_sub(1);
    BackOff();
  }
  // The counter was taken only to learn that no step holds it, so it goes straight back.
  cancelHookCounter_.fetch_sub(1);
  // A run cut short sends no finished message of its own, so listeners that saw it start are told
  // here.
  if (generationRunning_)
    KWB::StationUtils::PostMessageToUIThread(ConformedAudioStation(),
                                             AudioPeakGenerationFinished(displayPath_), false);
  return kResult_Success;
}

// Copies from inside the cache's Read, so the cached block is used only during that call. False
// means that nothing was copied, because the block is outside the sound or not cached; the caller
// then loads it or fills in silence.
bool ImportedAudioSource::CopyCachedFrames(std::int64_t block, std::uint32_t offset,
                                           KZ::AudioBufferBase& buffer, std::uint32_t to,
                                           std::uint32_t frames) {
  if (block < 0 || block >= static_cast<std::int64_t>(blockCount_)) return false;
  return blocks_->Read(static_cast<std::size_t>(block), [&](const AudioSourceImplData& data) {
    CopyBlockFrames(data.buffer.Get(), offset, buffer, to, frames);
  });
}

// Answers an empty block outside the sound, or on a miss when load is false. A block read afresh
// is returned even if it isn't stored.
ImportedAudioSource::Block ImportedAudioSource::FindBlock(std::int64_t block, bool load, bool doNotCache) {
  if (block < 0 || block >= static_cast<std::int64_t>(blockCount_)) return {};
  if (auto use = blocks_->Find(static_cast<std::size_t>(block))) return use.Take().buffer;
  if (!load) return {};
  Block made(new KZ::AudioBuffer(16, true));
  if (!made->Init(channelCount_, kBlockFrames)) throw std::bad_alloc();
  // A failed read is silence for this read only: nothing of it is kept.
  if (ReadBlock(block, *made) < 0) {
    made->Zero();
    return made;
  }
  // The cost given to the cache is in bytes, at 4 a sample: a stereo block costs 8 times its frame
  // count.
  if (!doNotCache)
    blocks_->Store(static_cast<std::size_t>(block), AudioSourceImplData{made, 3},
                   std::int64_t{channelCount_} * kBlockFrames * 4);
  return made;
}

// Splits the request at block borders. A request for 30 frames that starts 10 before the end of
// block 3 takes 10 frames from there to position 0, then 20 from the start of block 4 to position
// 10. Failed reads come out as silence, so the result is success either way.
std::int32_t ImportedAudioSource::GetAudio(const YW::BinaryData&, KZ::AudioBuffer& buffer,
                                           yulmediatypes::TickTime position, bool doNotCache) {
  WalkBlocks(yulmediatypes::ToFrame64(position, sampleRate_), buffer.GetNumFrames(),
             [&](std::int64_t block, std::uint32_t offset, std::uint32_t n, std::uint32_t to) {
               if (CopyCachedFrames(block, offset, buffer, to, n)) return;
               const Block samples = FindBlock(block, true, doNotCache);
               CopyBlockFrames(samples.Get(), offset, buffer, to, n);
             });
  buffer.CompleteFill();
  return kResult_Success;
}

// The returned blocks are dropped; the call serves to get them into the cache for later reads.
void ImportedAudioSource::PrefetchAudio(yulmediatypes::TickTime start, std::uint32_t frameCount) {
  WalkBlocks(
      yulmediatypes::ToFrame64(start, sampleRate_), frameCount,
      [&](std::int64_t block, std::uint32_t, std::uint32_t, std::uint32_t) { FindBlock(block, true); });
}

// Doesn't read the stream. A missing block is filled with silence and turns the result into
// kResult_NotLoaded, while the blocks that are cached are still delivered.
std::int32_t ImportedAudioSource::ReadCached(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) {
  std::int32_t result = 0;
  WalkBlocks(yulmediatypes::ToFrame64(start, sampleRate_), buffer.GetNumFrames(),
             [&](std::int64_t block, std::uint32_t offset, std::uint32_t n, std::uint32_t to) {
               if (CopyCachedFrames(block, offset, buffer, to, n)) return;
               // Past the last block is silence, not a block still to come.
               if (block < static_cast<std::int64_t>(blockCount_)) result = kResult_NotLoaded;
               CopyBlockFrames(nullptr, offset, buffer, to, n);
             });
  buffer.CompleteFill();
  return result;
}

std::int32_t ImportedAudioSource::GetCachedAudio(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) {
  return ReadCached(start, buffer);
}

std::int32_t ImportedAudioSource::GetCachedAudioConcurrent(yulmediatypes::TickTime start,
                                                           KZ::AudioBuffer& buffer) {
  return ReadCached(start, buffer);
}

// Fills out with one block at the target rate. Playback and peak generation both come through
// here, and on a negative result both silence the buffer themselves.
std::int32_t ImportedAudioSource::ReadBlock(std::int64_t block, KZ::AudioBuffer& out) {
  const yulmediatypes::FrameRate own = stream_->GetSampleRate();
  const yulmediatypes::TickTime position = block * kBlockFrames * sampleRate_.GetTicksPerFrame();
  if (own == sampleRate_) return stream_->GetAudio(privateData_, out, position, false);

  const std::uint32_t channels = out.GetNumChannels();
  const std::uint32_t frames = out.GetNumFrames();
  // Made anew for each block, so no state carries over and blocks can be read in any order.
  KWB::InterfaceRef<KZ::IAudioResamplerSpecialized> resampler =
      KZ::AudioResamplerFactory::CreateSpecializedResampler(own, sampleRate_, channels);
  if (!resampler) return static_cast<std::int32_t>(0xA00F0006u);
  // The resampler is read from its input delay before the block, and its
  // output delay dropped: the block's frame 0 is then the sound at its
  // start. The input starts on a whole input frame that is also a whole
  // output frame (a multiple of the rates' common cycle) at or before the
  // block, and the output frames from there to the block are dropped as
  // well, so every block is in phase with the others. Before the stream's
  // start the input is silence, so block 0 is primed like every other
  // block. The input holds all one block needs (more than a block when the
  // rate goes down).
  const auto inRate = static_cast<std::int64_t>(std::llround(own.GetFramesPerSecond()));
  const auto outRate = static_cast<std::int64_t>(std::llround(sampleRate_.GetFramesPerSecond()));
  // The number of output frames after which both rates meet on a whole frame. From 44100 to 48000
  // the common divisor is 300, so the cycle is 160 output frames to 147 input frames.
  const std::int64_t cycle = outRate / std::gcd(inRate, outRate);
  const std::int64_t blockStart = block * kBlockFrames;
  // Rounds down to a whole cycle. With a cycle of 160, a block starting at frame 65536 is aligned
  // to 65440, and the 96 frames between are added to skip.
  const std::int64_t aligned = blockStart / cycle * cycle;
  const std::uint32_t delayIn = resampler->GetDelayInInputFrames();
  const auto skip = static_cast<std::uint32_t>(resampler->GetDelayInOutputFrames() + (blockStart - aligned));
  resampler->SetPosition(aligned);
  const std::uint32_t total = skip + frames;
  const std::uint32_t inputFrames = resampler->GetInputFramesNeeded(total);
  // Multiplying first keeps this exact, since aligned is a multiple of the cycle: 65440 * 44100 /
  // 48000 is 60123, with no remainder. The input delay is then taken off.
  const std::int64_t inputStart = aligned * inRate / outRate - delayIn;

  KZ::AudioBuffer input(16, true), output(16, true);
  if (!input.Init(channels, inputFrames) || !output.Init(channels, total))
    return static_cast<std::int32_t>(0xA00F0006u);
  // Counts the input frames before the stream's start. Block 0 starts at minus the input delay, so
  // a delay of 32 gives 32 silent frames; later blocks mostly have none. If the whole input lies
  // before the start, the stream isn't read.
  const auto silent = static_cast<std::uint32_t>(std::clamp<std::int64_t>(-inputStart, 0, inputFrames));
  std::int32_t result = 0;
  if (silent < inputFrames) {
    // The stream fills a buffer from its first frame, so the part after the silence is read
    // separately and copied into place.
    KZ::AudioBuffer read(16, true);
    if (!read.Init(channels, inputFrames - silent)) return static_cast<std::int32_t>(0xA00F0006u);
    result = stream_->GetAudio(privateData_, read, (inputStart + silent) * own.GetTicksPerFrame(), false);
    if (result < 0) return result;
    for (std::uint32_t c = 0; c < channels; ++c)
      std::copy(read.GetChannel(c), read.GetChannel(c) + (inputFrames - silent),
                input.GetChannel(c) + silent);
  }
  resampler->Process(input, output, inputFrames, total);
  // Drops the first skip frames, which are the output delay and the lead-in from the aligned
  // start; exactly the frames of out remain.
  for (std::uint32_t c = 0; c < channels; ++c)
    std::copy(output.GetChannel(c) + skip, output.GetChannel(c) + total, out.GetChannel(c));
  return result;
}

}  // namespace QV
