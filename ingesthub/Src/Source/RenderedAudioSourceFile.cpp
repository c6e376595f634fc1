/*
 * Renders a renderable's audio into a ".cfa" of channel planes and a ".pek" of its peaks, one
 * block per ProcessStep. The factories meet in Make, which settles the content Guid before the
 * base prepares the files. ProcessStep lets one caller in at a time and calls Step, which begins
 * with StartRun while no render is under way. 1 means call again, 0 done, -1 failed and -2
 * stopped. run_ and renderStarted_ are set up and cleared together; madeFiles_ and discardFiles_
 * decide what may be deleted later.
 */
#include "RenderedAudioSourceFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "AudioPeakFile.h"
#include "AudioSourceMessages.h"
#include "Chimeworks/CompilerMixer.h"
#include "KWBFoundation/MixHash.h"
#include "KWBMessaging/Station.h"
#include "ManualResetEvent.h"
#include "PeakLookupCache.h"
#include "RenderedAudioSourceMessages.h"
#include "yulcore/Contract.h"

namespace QV {

namespace {

// The unsigned values do not fit a positive int32, so the casts make them negative and a "< 0"
// test sees a failure.
constexpr std::int32_t kResult_Failed = static_cast<std::int32_t>(0xA00F0001u);
constexpr std::int32_t kResult_OutOfMemory = static_cast<std::int32_t>(0xA00F0006u);

// Changing what is mixed, or its order, changes every content Guid, and pairs rendered earlier no
// longer match.
void Mix(KWB::HashValue& value, const void* bytes, std::size_t count) {
  value.AddByteCount(static_cast<std::uint32_t>(count));
  KWB::MixHash::MixInData(value, bytes, count);
}

// Lowest byte first whatever the host's byte order: 0x0102 gives 02 01 and six zeros. The cast to
// unsigned before the shift makes a negative time well defined; -1 gives eight FF bytes.
void MixTicks(KWB::HashValue& value, std::int64_t ticks) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(ticks) >> (8 * i));
  Mix(value, bytes, sizeof bytes);
}

}  // namespace

const KWB::ImmutableString& RenderedAudioSourceStation() {
  static const KWB::ImmutableString station("QV.Station.RenderedAudioSource");
  return station;
}

// What one render run holds while it goes.
struct RenderedAudioSourceFile::Run {
  std::unique_ptr<CompilerMixer> mixer;
  std::uint32_t channels = 0;
  // Sized once in StartRun and refilled by each step, so steps allocate no block of their own.
  KZ::AudioBuffer block{16, true};
  KWB::InterfaceRef<AudioPeakFile> peaks;
  KWB::File writer;
};

yulcore::utility::Guid RenderedAudioSourceFile::ContentGuid(
    const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime start,
    yulmediatypes::TickTime duration) {
  static constexpr char kText[] = "RenderedAudioSourceFile";
  KWB::HashValue value;
  Mix(value, kText, sizeof kText - 1);
  std::vector<std::uint8_t> identity;
  identity.reserve(5000);
  generator->WriteIdentity(&identity);
  // A renderable that writes no identity bytes is told apart by its start and duration alone.
  if (!identity.empty()) Mix(value, identity.data(), identity.size());
  MixTicks(value, start);
  MixTicks(value, duration);
  return yulcore::utility::Guid(value.AsGuid());
}

KWB::InterfaceRef<KZ::IAudioSource> RenderedAudioSourceFile::CreateFromGenerator(
    const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
    yulmediatypes::TickTime start, const yulmediatypes::FrameRate& rate, const std::u16string& displayPath) {
  // With no cache path there is no ".pek" to ask, so the Guid is computed.
  return Make({}, false, generator, duration, start, rate, displayPath);
}

KWB::InterfaceRef<KZ::IAudioSource> RenderedAudioSourceFile::CreateWithCachePath(
    const std::u16string& cachePath, const std::u16string& displayPath,
    const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
    const yulmediatypes::FrameRate& rate) {
  return Make(cachePath, false, generator, duration, 0, rate, displayPath);
}

KWB::InterfaceRef<KZ::IAudioSource> RenderedAudioSourceFile::CreateWithExistingCachePath(
    const std::u16string& cachePath, const std::u16string& displayPath,
    const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
    const yulmediatypes::FrameRate& rate) {
  return Make(cachePath, true, generator, duration, 0, rate, displayPath);
}

KWB::InterfaceRef<KZ::IAudioSource> RenderedAudioSourceFile::Make(
    const std::u16string& cachePath, bool guidFromPeakFile,
    const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
    yulmediatypes::TickTime start, const yulmediatypes::FrameRate& rate, const std::u16string& displayPath) {
  if (!generator)
    yulcore::debug::ThrowInputContractViolation("inAudioGenerator != NULL", "RenderedAudioSourceFile",
                                                __LINE__);
  if (!(rate >= yulmediatypes::kFrameRate_Zero))
    yulcore::debug::ThrowInputContractViolation("inFrameRate >= yulmediatypes::kFrameRate_Zero",
                                                "RenderedAudioSourceFile", __LINE__);
  // The reference count lives in this block, which AddRef and Release work through, so it exists
  // before the object and is attached before a reference is handed out.
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* made = new RenderedAudioSourceFile(holder);
  holder.Attach(static_cast<YW::ISource*>(made));
  auto self = KWB::InterfaceRef<RenderedAudioSourceFile>::Adopt(made);
  self->start_ = start;
  self->generator_ = generator;
  // Swaps the last four characters unchecked: "/a/b.cfa" gives "/a/b.pek". A path of four
  // characters or fewer gives no peak path.
  const std::u16string peak =
      cachePath.size() > 4 ? cachePath.substr(0, cachePath.size() - 4) + u".pek" : std::u16string();
  // A Guid read from the ".pek" is taken as it stands, without comparing it with the generator's
  // identity. If none can be read, the computed one is used.
  if (!guidFromPeakFile || peak.empty() || !GetPeakFileSourceGuid(peak, &self->contentGuid_))
    self->contentGuid_ = ContentGuid(generator, start, duration);
  // GetSourceGuid answers from contentGuid_, so that is set before the base starts. On failure
  // self drops the object, and as madeFiles_ is still false its destructor deletes no file.
  if (self->InitializeFileSource(generator->GetChannelType(), rate, duration, cachePath, displayPath) < 0)
    return {};
  return KWB::QueryRef<KZ::IAudioSource>(static_cast<YW::ISource*>(made), KZ::kIID_IAudioSource);
}

RenderedAudioSourceFile::RenderedAudioSourceFile(KWB::WeakReference holder) : holder_(std::move(holder)) {}

RenderedAudioSourceFile::~RenderedAudioSourceFile() {
  run_.reset();
  // A stopped run's partial files go with the source, and so do those of a
  // run the source was let go of before it ended.
  if (discardFiles_ || !IsFinished(false)) {
    AudioSourceFileImpl::ReleaseFiles();
    DeleteCacheFiles();
  }
}

std::int32_t RenderedAudioSourceFile::Release() {
  const std::int32_t left = holder_.ReleaseStrong();
  // The count is kept in a local because no member may be touched after the delete.
  if (left == 0) delete this;
  return left;
}

std::int32_t RenderedAudioSourceFile::QueryInterface(const com::GUID& iid, void** object) {
  *object = iid == kClassID_RenderedAudioSourceFile ? static_cast<YW::ISource*>(this) : FileSourceFace(iid);
  if (*object == nullptr) return KWB::kResult_NoInterface;
  AddRef();
  return 0;
}

KWB::ImmutableString RenderedAudioSourceFile::GetStation() { return RenderedAudioSourceStation(); }

std::int32_t RenderedAudioSourceFile::GetCacheFolder(std::int32_t attempt, std::u16string* folder) {
  // Renders go to the first cache folder only.
  return attempt == 0 ? BackendFolder(JQ::kPrefsFolder_Cache, folder) : -1;
}

// The counter goes from 0 to 1 for the caller that gets in; one that finds it at 1 steps back and
// returns 1. A stop request turned away like this has had no effect and must be made again.
std::int32_t RenderedAudioSourceFile::ProcessStep(bool stop, const KWB::ImmutableString& station) {
  if (cancelHookCounter_.fetch_add(1) + 1 > 1) {
    // Another step, a cancel notification or a deletion is at work.
    cancelHookCounter_.fetch_sub(1);
    // Nothing sets this local event, so the wait runs its full time and a caller that loops on 1
    // does not spin.
    ManualResetEvent never;
    never.WaitFor(50);
    return 1;
  }
  const KWB::ImmutableString runStation = station.empty() ? RenderedAudioSourceStation() : station;
  // Stays -1 when Step throws, so the catch blocks need only report.
  std::int32_t result = -1;
  // A source found complete also passes through the ending below: Finished is posted, but the
  // peaks are not finished again because renderStarted_ is false.
  if (IsFinished(false)) {
    result = 0;
  } else if (stop) {
    ResetAndCloseHandles();
    result = -2;
  } else {
    // Whatever a step throws ends the run as a failure and gives the busy
    // counter back.
    try {
      result = Step(runStation);
    } catch (const std::bad_alloc&) {
      ReportError(kResult_OutOfMemory, runStation);
    } catch (...) {
      ReportError(kResult_Failed, runStation);
    }
  }
  if (result != 1) {
    const bool rendered = renderStarted_;
    // The run's writer and mixer go before the peak file is finished, listeners are told or files
    // are deleted.
    run_.reset();
    // A stopped run is not marked finished, so a later step can start it again, and no Finished
    // message is posted from here.
    if (result != -2) {
      MarkFinished();
      if (!peakFile_) throw KWB::NullInterfaceException();
      if (result == 0 && rendered) peakFile_->Finish();
      KWB::StationUtils::PostMessageToUIThread(runStation, RenderedAudioSourceProcessingFinished(generator_),
                                               false);
    }
    renderStarted_ = false;
  }
  cancelHookCounter_.fetch_sub(1);
  // A failed render's files are never taken for a render of the content:
  // they go now, as a failed conform's do, instead of being finished.
  if (result == -1) {
    AudioSourceFileImpl::ReleaseFiles();
    DeleteCacheFiles();
  }
  return result;
}

std::int32_t RenderedAudioSourceFile::StartRun(const KWB::ImmutableString& station) {
  // Posted before anything that can fail, so a start that fails is still announced and then
  // followed by Finished.
  KWB::StationUtils::PostMessageToUIThread(station, RenderedAudioSourceProcessingStarted(generator_), false);
  run_ = std::make_unique<Run>();
  Run& run = *run_;
  run.mixer = std::make_unique<CompilerMixer>(generator_, sampleRate_, channelType_, start_);
  // A rendered source has no abort hook of its own.
  const std::int32_t started = run.mixer->Start(kBlockFrames, {}, station);
  // Tested ahead of the general failure check so that an abort is not reported as an error.
  if (started == CompilerMixer::kResult_Aborted) return -2;
  if (started < 0) {
    ReportError(kResult_CannotWrite, station);
    return -1;
  }
  run.channels = YW::ChannelCountOf(static_cast<std::uint32_t>(channelType_));
  // ProcessStep catches this and reports it as out of memory.
  if (!run.block.Init(run.channels, kBlockFrames)) throw std::bad_alloc();
  run.peaks = peakFile_;
  if (!run.peaks) throw KWB::NullInterfaceException();
  // The ".cfa" is made here, under the name chosen free when the source
  // was prepared; one that appeared since is never written over. A run
  // after a stopped one starts its own files afresh.
  const bool again = madeFiles_;
  if (run.writer.Create(GetFilePath(), KWB::kAccess_Write, KWB::kShare_ReadWrite,
                        again ? KWB::kDisposition_CreateAlways : KWB::kDisposition_CreateNew,
                        KWB::kAttributes_Normal) != 0) {
    ReportError(kResult_CannotWrite, station);
    return -1;
  }
  // Set as soon as the ".cfa" exists, so that a failure in BeginWrite below still gets it deleted.
  // If Create failed, the flag keeps its old value and another owner's file is spared.
  madeFiles_ = true;
  // Widened before multiplying: 65536 blocks of 65536 frames are 2^32, which would wrap to 0 in 32
  // bits.
  if (run.peaks->BeginWrite(static_cast<std::uint64_t>(blockCount_) * kBlockFrames) != 0) {
    ReportError(kResult_CannotWrite, station);
    return -1;
  }
  if (again) run.peaks->ResetPeaks();
  // Opened while the writer still holds the file, which is why it was created with read and write
  // sharing.
  OpenReadHandles();
  // Set only once every part is ready, since Step takes it to mean that run_ can be used. Clearing
  // discardFiles_ lets a run begun after a cancelled one keep its files.
  renderStarted_ = true;
  discardFiles_ = false;
  return 1;
}

std::int32_t RenderedAudioSourceFile::Step(const KWB::ImmutableString& station) {
  if (!renderStarted_) {
    const std::int32_t started = StartRun(station);
    if (started != 1) return started;
  }
  Run& run = *run_;
  // A block the mixer could not make is silence, as a player would hear it.
  run.mixer->GetNextBuffer(run.block);
  // Each channel's plane is written whole, one after another. In stereo a block is 262144 bytes of
  // the first channel and then as many of the second, so the next block starts at byte 524288.
  for (std::uint32_t c = 0; c < run.channels; ++c) {
    std::uint32_t done = 0;
    // A short write counts as a failure too, as it would shift every plane after it.
    if (run.writer.Write(run.block.GetChannel(c), kBlockFrames * 4, &done) != 0 || done != kBlockFrames * 4) {
      ReportError(kResult_CannotWrite, station);
      return -1;
    }
  }
  run.peaks->AddSamples(run.block);
  // Counted only after all planes and the peaks are in, so a half-written block is never counted.
  AddWrittenBlock();
  const std::int32_t written = blocksWritten_.load();
  // With 4 blocks, Progress carries 0.25, 0.5 and 0.75; the fourth block returns 0 and ProcessStep
  // posts Finished instead.
  if (written < static_cast<std::int32_t>(blockCount_)) {
    KWB::StationUtils::PostMessageToUIThread(
        station,
        RenderedAudioSourceProcessingProgress(generator_,
                                              static_cast<float>(written) / static_cast<float>(blockCount_)),
        false);
    return 1;
  }
  return 0;
}

// Ends the run without marking the source finished or deleting anything; discardFiles_ leaves that
// to the destructor unless a new run starts first. Finished goes to the default station, even if
// the steps named another.
void RenderedAudioSourceFile::OnCancelled() {
  run_.reset();
  KWB::StationUtils::PostMessageToUIThread(RenderedAudioSourceStation(),
                                           RenderedAudioSourceProcessingFinished(generator_), false);
  renderStarted_ = false;
  discardFiles_ = true;
}

void RenderedAudioSourceFile::DeleteCacheFiles() {
  // Only files this source made: a name another file took meanwhile is
  // left to its owner.
  if (!madeFiles_) return;
  // Cleared first, so a second call, such as the destructor's after a failed step, cannot delete a
  // file that has since taken the name.
  madeFiles_ = false;
  KWB::File::Delete(GetFilePath());
  if (peakFile_) peakFile_->DeleteFile();
}

}  // namespace QV
