/*
 * Keeps the format, result and queue state shared by audio sources that prepare their samples
 * block by block. Initialize comes first, because CreatePeakFile hands on the channel count and
 * rate it sets. The work itself is the derived ProcessStep, which RunToCompletion loops over on
 * the calling thread, while Enqueue hands the source to the shared queue. Failures pass through
 * lastResult_, which ReportError writes and RunToCompletion returns.
 */
#include "AudioSourceImpl.h"

#include "Audio/AudioWaveform.h"
#include "AudioSourceMessages.h"
#include "KWBMessaging/Station.h"
#include "Tapewell/AudioTypes.h"
#include "yulcore/Contract.h"
#include "yulcore/Utf16.h"

namespace QV {

// workingBlock_ is declared before workingBuffer_, so its buffer member is already constructed
// when it is read here.
AudioSourceImpl::AudioSourceImpl()
    : workingBuffer_(workingBlock_.buffer), queue_(AudioSourceQueue::Instance()) {}

// Both references stay null until Initialize and CreatePeakFile have run, so a source dropped
// early must pass through here too.
AudioSourceImpl::~AudioSourceImpl() {
  if (blocks_) blocks_->Clear();
  if (peakFile_) peakFile_->CloseFile();
}

// The class has several interface bases; naming one makes the conversion definite and gives
// callers the same pointer each time.
KWB::InterfaceRef<KWB::KWBUnknown> AudioSourceImpl::GetSourceObject() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::ISource*>(this));
}

KWB::InterfaceRef<KZ::IAudioWaveform> AudioSourceImpl::GetWaveform() { return AudioWaveform::Over(this); }

std::int32_t AudioSourceImpl::Initialize(YW::AudioChannelType channelType,
                                         const yulmediatypes::FrameRate& sampleRate,
                                         yulmediatypes::TickTime duration) {
  if (!(sampleRate >= yulmediatypes::kFrameRate_Zero))
    yulcore::debug::ThrowInputContractViolation("inFrameRate >= yulmediatypes::kFrameRate_Zero",
                                                "AudioSourceImpl", __LINE__);
  if (duration < 0)
    yulcore::debug::ThrowInputContractViolation("inDuration >= yulmediatypes::kTime_Zero", "AudioSourceImpl",
                                                __LINE__);
  // One frame of this rate lasts a whole block, so converting a duration with it counts blocks. At
  // 48000 Hz, 10 s is 480000 frames or about 7.32 blocks, which gives 7 + 1 = 8; a zero duration
  // still gets one block.
  const yulmediatypes::FrameRate blockRate =
      yulmediatypes::FrameRate::Create(sampleRate.GetTicksPerFrame() * kBlockFrames);
  const std::int64_t blocks = yulmediatypes::ToFrame64(duration, blockRate) + 1;
  // Checked before any member changes, so a refused length leaves the source as it was.
  if (blocks > kMaxBlocks) return static_cast<std::int32_t>(0xA00F0006u);
  blocks_ = BlockVector::Create(static_cast<std::size_t>(blocks));
  channelType_ = channelType;
  channelCount_ = YW::ChannelCountOf(static_cast<std::uint32_t>(channelType));
  sampleRate_ = sampleRate;
  duration_ = duration;
  blockCount_ = static_cast<std::uint32_t>(blocks);
  subBuffer_.Init(channelCount_);
  secondSubBuffer_.Init(channelCount_);
  return kResult_Success;
}

void AudioSourceImpl::ReportError(std::int32_t error, const KWB::ImmutableString& station) {
  if (error >= 0)
    yulcore::debug::ThrowInputContractViolation("KWB::ResultFailed(inError) == true", "AudioSourceImpl",
                                                __LINE__);
  // Stored before MarkFinished, so whatever that call sets off already finds the error.
  lastResult_.store(error);
  MarkFinished();
  if (station.empty()) return;
  KWB::StationUtils::PostMessageToUIThread(station, AudioSourceError(error, GetFilePath()), false);
}

void AudioSourceImpl::CreatePeakFile(const std::u16string& path, const yulcore::utility::Guid& sourceGuid) {
  peakFile_ = AudioPeakFile::Create();
  peakFile_->Initialize(path, channelCount_, sampleRate_, GetStreamIndex(), sourceGuid);
}

bool AudioSourceImpl::Enqueue() {
  KWB::CriticalSection::Lock hold(sourceLock_);
  cancelled_.store(false);
  if (!ShouldQueue()) return false;
  const bool added = queue_->AddSource(this, false);
  // Progress restarts only when the queue took the source; a refused add keeps the old time.
  // sourceLock_ is already held, hence the direct write.
  if (added) processedTime_ = 0;
  return added;
}

void AudioSourceImpl::Dequeue() {
  queue_->RemoveSource(this);
  cancelled_.store(true);
}

bool AudioSourceImpl::EnqueueFirst() { return queue_->AddSource(this, true); }

void AudioSourceImpl::Promote() {
  // Once some audio is available, this does nothing.
  if (availableDuration_.load() == 0) queue_->PromoteSource(this);
}

std::int32_t AudioSourceImpl::RunToCompletion(const KWB::InterfaceRef<YW::IAbort>& abort,
                                              const KWB::ImmutableString& station) {
  if (!queue_) throw KWB::NullInterfaceException();
  for (;;) {
    // Read afresh before each step; the step itself answers a stop, with -2. A null abort means
    // only the global pause can stop the loop.
    const bool stop = AudioSourceQueue::IsConformationPaused() || (abort && abort->IsAborted());
    const std::int32_t rc = ProcessStep(stop, station);
    if (rc == 1) continue;
    if (rc == -1) return lastResult_.load();
    if (rc == -2) return static_cast<std::int32_t>(0xA00F0007u);
    return 0;
  }
}

void AudioSourceImpl::NotifyCancelled() {
  // Only the call that raises the counter from 0 to 1 runs the hook; one arriving meanwhile,
  // nested or from another thread, sees 2 and skips it.
  if (cancelHookCounter_.fetch_add(1) + 1 == 1) {
    try {
      OnCancelled();
    } catch (...) {
      // Without this a throwing hook would leave the counter at 1 or more, and OnCancelled would
      // never run again.
      cancelHookCounter_.fetch_sub(1);
      throw;
    }
  }
  cancelHookCounter_.fetch_sub(1);
}

std::int32_t AudioSourceImpl::BackendFolder(JQ::PreferenceFolder which, std::u16string* folder) {
  KWB::InterfaceRef<JQ::IBackend> backend = JQ::GetBackend();
  if (!backend) throw KWB::NullInterfaceException();
  KWB::InterfaceRef<JQ::IBackendPreferences> preferences = backend->GetPreferences();
  if (!preferences) throw KWB::NullInterfaceException();
  return preferences->GetFolder(which, folder);
}

KWB::InterfaceRef<JQ::IMediaFileRegistry> AudioSourceImpl::MediaFileRegistry() {
  KWB::InterfaceRef<JQ::IBackend> backend = JQ::GetBackend();
  if (!backend) throw KWB::NullInterfaceException();
  KWB::InterfaceRef<JQ::IMediaFileRegistry> registry = backend->GetMediaFileRegistry();
  if (!registry) throw KWB::NullInterfaceException();
  return registry;
}

std::u16string AudioSourceImpl::CacheKind(const char16_t* prefix, const yulmediatypes::FrameRate& rate) {
  // The cast drops the fraction: 47952.05 with "cfa" gives "cfa47952".
  return prefix + yulcore::ToUTF16(std::to_string(static_cast<std::int64_t>(rate.GetFramesPerSecond())));
}

void AudioSourceImpl::SetProcessedTime(yulmediatypes::TickTime time) {
  // processedTime_ is not atomic, unlike availableDuration_, so reads and writes need the lock.
  KWB::CriticalSection::Lock hold(sourceLock_);
  processedTime_ = time;
}

yulmediatypes::TickTime AudioSourceImpl::GetProcessedTime() {
  KWB::CriticalSection::Lock hold(sourceLock_);
  return processedTime_;
}

}  // namespace QV
