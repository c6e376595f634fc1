/*
 * Copies the sound of an input source into a cache file of float blocks at the target rate and
 * builds its peaks on the way. The queue calls ProcessStep again and again; the first Step opens a
 * Run, each later one writes about one block, and EndRun closes the run, registers the files and
 * announces the end. ReadFromSource serves audio straight from the input, independent of any run.
 * The counter cancelHookCounter_ keeps a step and a deletion apart, and running_, discardFiles_
 * and filesReleased_ decide whether files are kept, deleted or announced as released.
 */
#include "ConformedAudioSourceFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "AudioSourceMessages.h"
#include "AudioSourcePool.h"
#include "KWBMessaging/Station.h"
#include "ManualResetEvent.h"
#include "Soundmill/AudioWaveformMessages.h"
#include "Stackroot/MediaCacheDatabase.h"
#include "base/Clock.h"
#include "yulcore/Contract.h"
#include "yulcore/Utf16.h"

namespace QV {

namespace {

// All four codes have the top bit set and are therefore negative as signed values, which is how
// results are tested for failure here, as in RegisterCacheFiles.
constexpr std::int32_t kResult_CannotWrite = static_cast<std::int32_t>(0xA00700C9u);
constexpr std::int32_t kResult_CannotRead = static_cast<std::int32_t>(0xA00700CAu);
constexpr std::int32_t kResult_OutOfMemory = static_cast<std::int32_t>(0xA00F0006u);
constexpr std::int32_t kResult_Failed = static_cast<std::int32_t>(0xA00F0001u);
// Output frames asked of the resampler in one call.
constexpr std::uint32_t kChunk = 512;

std::atomic<bool> sSuppressPeakFiles{false};

}  // namespace

void SuppressPeakFileGeneration(bool suppress) { sSuppressPeakFiles.store(suppress); }
bool GetSuppressPeakFileGeneration() { return sSuppressPeakFiles.load(); }

// What one conform run holds while it goes.
struct ConformedAudioSourceFile::Run {
  KWB::InterfaceRef<KZ::IAudioSource> source;
  // Empty when the input does not offer sequential reading; ReadInput then reads by time.
  KWB::InterfaceRef<KZ::ISequentialAudioSource> sequential;
  yulmediatypes::FrameRate inputRate = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::FrameRate targetRate = yulmediatypes::kFrameRate_Zero;
  std::uint32_t channels = 0;
  std::int64_t inputFrames = 0;   // the input's length at its rate
  std::int64_t targetFrames = 0;  // the same length at the target rate
  KZ::AudioBuffer output{16, true};
  std::uint32_t fill = 0;  // frames of `output` made
  KWB::InterfaceRef<AudioPeakFile> peaks;
  KWB::File writer;
  std::int64_t inputPosition = 0;  // input frames consumed
  std::int64_t startMicroseconds = 0;
  double lastProgress = 0;
  // Resampling only.
  KWB::InterfaceRef<KZ::IAudioResampler> resampler;
  KZ::AudioBuffer input{16, true};  // one block of input
  // Starts as if a block had just been used up, so the first pass through the resampling loop
  // reads one.
  std::uint32_t inputUsed = AudioSourceImpl::kBlockFrames;
  // Moves on by whole blocks, so a sequential input is asked for its sound in order and without
  // gaps.
  std::int64_t nextInputFrame = 0;
  KZ::AudioBuffer scratch{16, true};
  KZ::AudioBuffer chunk{16, true};
  std::uint32_t drop = 0;         // output frames of the resampler's delay still to drop
  std::int64_t outputFrames = 0;  // frames of the sound made
};

KWB::InterfaceRef<KZ::IAudioSource> ConformedAudioSourceFile::Create(
    KWB::InterfaceRef<KZ::IAudioSource> input, const YW::BinaryData& privateData,
    const yulmediatypes::FrameRate& targetRate, const std::u16string& displayPath,
    const yulcore::utility::Guid& sourceGuid, const yulcore::utility::Guid& mediaGuid,
    const std::u16string& mediaPath, std::uint32_t streamIndex, const KWB::ImmutableString& sourceStation) {
  return Create(std::u16string(), std::move(input), privateData, targetRate, displayPath, sourceGuid,
                mediaGuid, mediaPath, streamIndex, sourceStation);
}

KWB::InterfaceRef<KZ::IAudioSource> ConformedAudioSourceFile::Create(
    const std::u16string& cachePath, KWB::InterfaceRef<KZ::IAudioSource> input,
    const YW::BinaryData& privateData, const yulmediatypes::FrameRate& targetRate,
    const std::u16string& displayPath, const yulcore::utility::Guid& sourceGuid,
    const yulcore::utility::Guid& mediaGuid, const std::u16string& mediaPath, std::uint32_t streamIndex,
    const KWB::ImmutableString& sourceStation) {
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* made = new ConformedAudioSourceFile(holder);
  holder.Attach(static_cast<YW::ISource*>(made));
  // Owns the new object from here on: InitializeFrom throws on bad arguments, and the unwinding
  // then releases it.
  auto self = KWB::InterfaceRef<ConformedAudioSourceFile>::Adopt(made);
  self->InitializeFrom(cachePath, std::move(input), privateData, targetRate, displayPath, sourceGuid,
                       mediaGuid, mediaPath, streamIndex, sourceStation);
  return KWB::QueryRef<KZ::IAudioSource>(static_cast<YW::ISource*>(made), KZ::kIID_IAudioSource);
}

ConformedAudioSourceFile::ConformedAudioSourceFile(KWB::WeakReference holder) : holder_(std::move(holder)) {}

ConformedAudioSourceFile::~ConformedAudioSourceFile() {
  // A run given up by the queue left partial files, and a source let go
  // before it was conformed left files it never filled: they go with the
  // source, so the next open of the stream takes their names again.
  if ((discardFiles_ || !IsFinished(false)) && !running_) {
    AudioSourceFileImpl::ReleaseFiles();
    filesReleased_ = true;
    DeleteCacheFiles();
  }
}

std::int32_t ConformedAudioSourceFile::Release() {
  // The strong count lives in the holder's block, not in the object, so weak references can still
  // ask about it once the object is gone.
  const std::int32_t left = holder_.ReleaseStrong();
  if (left == 0) {
    // Must come before the delete, since holder_ is a member and identifies the pool entries to
    // drop.
    AudioSourcePool::Instance().Unregister(holder_);
    delete this;
  }
  return left;
}

std::int32_t ConformedAudioSourceFile::QueryInterface(const com::GUID& iid, void** object) {
  *object = iid == kClassID_ConformedAudioSourceFile ? static_cast<YW::ISource*>(this) : FileSourceFace(iid);
  if (*object == nullptr) return KWB::kResult_NoInterface;
  AddRef();
  return 0;
}

KWB::ImmutableString ConformedAudioSourceFile::GetStation() { return ConformedAudioStation(); }

std::int32_t ConformedAudioSourceFile::InitializeFrom(
    const std::u16string& cachePath, KWB::InterfaceRef<KZ::IAudioSource> input,
    const YW::BinaryData& privateData, const yulmediatypes::FrameRate& targetRate,
    const std::u16string& displayPath, const yulcore::utility::Guid& sourceGuid,
    const yulcore::utility::Guid& mediaGuid, const std::u16string& mediaPath, std::uint32_t streamIndex,
    const KWB::ImmutableString& sourceStation) {
  if (!input)
    yulcore::debug::ThrowInputContractViolation("inSource != NULL", "ConformedAudioSourceFile", __LINE__);
  // Zero passes this check; only a negative rate is refused.
  if (!(targetRate >= yulmediatypes::kFrameRate_Zero))
    yulcore::debug::ThrowInputContractViolation("inFrameRate >= yulmediatypes::kFrameRate_Zero",
                                                "ConformedAudioSourceFile", __LINE__);
  if (sourceStation.empty())
    yulcore::debug::ThrowInputContractViolation("!inSourceStation.empty()", "ConformedAudioSourceFile",
                                                __LINE__);
  // The members are filled before InitializeFileSource runs, because the cache file lookup and
  // registration use these ids, the path and the stream index as their key.
  input_ = std::move(input);
  privateData_ = privateData;
  mediaPath_ = mediaPath;
  streamIndex_ = streamIndex;
  sourceStation_ = sourceStation;
  sourceGuid_ = sourceGuid;
  mediaGuid_ = mediaGuid;
  const YW::AudioChannelType channelType = input_->GetChannelType();
  if (auto sequential =
          KWB::QueryRef<KZ::ISequentialAudioSource>(input_.Get(), KZ::kIID_ISequentialAudioSource))
    sequentialOnly_ = sequential->SupportsSequentialAudio();
  auto source = KWB::QueryRef<YW::ISource>(input_.Get(), YW::kIID_ISource);
  // The length comes from the input's ISource face, so an input without one cannot be conformed.
  if (!source) throw KWB::NullInterfaceException();
  return InitializeFileSource(channelType, targetRate, source->GetDuration(), cachePath, displayPath);
}

// Fills the buffer with the sound from `frame`, counted at this source's rate, without touching
// the run or the cache file. A failed read gives silence rather than an error.
void ConformedAudioSourceFile::ReadFromSource(std::int64_t frame, KZ::AudioBuffer& buffer) {
  if (!input_) throw KWB::NullInterfaceException();
  if (input_->GetSampleRate() == sampleRate_) {
    if (input_->GetAudio(privateData_, buffer, frame * sampleRate_.GetTicksPerFrame(), false) < 0)
      buffer.Zero();
    return;
  }
  // Another rate: read from the matching input time and resample on the
  // caller's thread.
  KWB::InterfaceRef<KZ::IAudioResampler> resampler =
      KZ::AudioResamplerFactory::CreateAudioResampler(yulmediatypes::kRenderQuality_Reduced);
  if (!resampler) throw KWB::NullInterfaceException();
  if (resampler->InitializeResampler(input_->GetSampleRate(), sampleRate_, buffer.GetNumChannels(), 0) != 0) {
    buffer.Zero();
    return;
  }
  const std::uint32_t delay = resampler->GetDelay();
  KZ::AudioBuffer out(16, true);
  // The resampler's first `delay` output frames come before the wanted sound, so that many more
  // are made and then skipped. For 1000 frames and a delay of 32, 1032 are made and frames 32 to
  // 1031 are copied.
  const std::uint32_t total = buffer.GetNumFrames() + delay;
  const std::uint32_t needed = resampler->GetInputFramesNeeded(total);
  KZ::AudioBuffer in(16, true);
  if (!in.Init(buffer.GetNumChannels(), needed) || !out.Init(buffer.GetNumChannels(), total))
    throw std::bad_alloc();
  const yulmediatypes::TickTime time = frame * sampleRate_.GetTicksPerFrame();
  // The input is silenced, not the result, so the resampling and the copy go on as usual.
  if (input_->GetAudio(privateData_, in, time, false) < 0) in.Zero();
  resampler->Resample(in, out, needed, total);
  for (std::uint32_t c = 0; c < buffer.GetNumChannels(); ++c)
    std::memcpy(buffer.GetChannel(c), out.GetChannel(c) + delay, buffer.GetNumFrames() * sizeof(float));
}

// Does one step for the queue: 1 asks to be called again, 0 means the sound is whole, -1 that the
// run failed and -2 that the caller asked to stop. Only one caller at a time gets past the busy
// counter.
std::int32_t ConformedAudioSourceFile::ProcessStep(bool stop, const KWB::ImmutableString& station) {
  if (stop) return -2;
  if (cancelHookCounter_.fetch_add(1) + 1 > 1) {
    // Another step, a cancel hook or a deletion is at work: try again soon.
    cancelHookCounter_.fetch_sub(1);
    // Nobody sets this event, so the wait is simply a pause that keeps the queue from spinning
    // while the counter is taken.
    ManualResetEvent never;
    never.WaitFor(50);
    return 1;
  }
  const KWB::ImmutableString runStation = station.empty() ? ConformedAudioStation() : station;
  // Stays -1 when Step throws, so an exception takes the same way out as a reported failure.
  std::int32_t result = -1;
  // Whatever a step throws ends the run as a failure and gives the busy
  // counter back: a counter left taken would have the queue ask again for
  // ever.
  try {
    result = Step(runStation);
  } catch (const std::bad_alloc&) {
    ReportError(kResult_OutOfMemory, runStation);
  } catch (...) {
    ReportError(kResult_Failed, runStation);
  }
  // Every end comes through here, failures included, so listeners that heard of a start also hear
  // of the finish.
  if (result != 1) {
    try {
      EndRun(runStation);
    } catch (...) {
      // EndRun clears running_ near its end; when it throws earlier, this must be done here, or
      // ReleaseFiles would hold the files back.
      running_ = false;
      result = -1;
    }
  }
  cancelHookCounter_.fetch_sub(1);
  if (result == -1) {
    // A failed source leaves the pool first, so a new request for the same sound makes a fresh one
    // instead of finding this one.
    AudioSourcePool::Instance().Unregister(holder_);
    ReleaseFiles();
    DeleteCacheFiles();
  }
  return result;
}

// Advances the run by one block, or starts it first. Equal rates copy a block directly; different
// rates go through the resampler in chunks. The caller ends the run on any result but 1.
std::int32_t ConformedAudioSourceFile::Step(const KWB::ImmutableString& station) {
  if (!running_ && IsFinished(false)) {
    // Found whole at creation, or an earlier run ended.
    blocksWritten_.store(static_cast<std::int32_t>(blockCount_));
    SetProcessedTime(BlocksToTime(blockCount_));
    SetAvailableDuration(BlocksToTime(blockCount_));
    return 0;
  }
  if (!running_) {
    const std::int32_t started = StartRun(station);
    // Only 1 means that the run is open; anything else is passed on as the step's result.
    if (started != 1) return started;
  }
  Run& run = *run_;
  if (!run.resampler) {
    // The position follows from the blocks already written: after 3 blocks, the next read starts
    // at frame 3 * kBlockFrames.
    const std::int64_t first = std::int64_t{blocksWritten_.load()} * kBlockFrames;
    if (first < run.inputFrames) {
      if (ReadInput(first, run.output) < 0) {
        ReportError(kResult_CannotRead, station);
        return -1;
      }
      if (!WriteBlock(station)) return -1;
      // Capped at the length, because the last block usually reaches past the end; the test after
      // it then sees the input as used up.
      run.inputPosition = std::min(first + kBlockFrames, run.inputFrames);
    }
    // An empty sound comes here at once, with 0 against 0, and gets only its silent blocks.
    if (run.inputPosition >= run.inputFrames) return WriteRemainingBlocks(station) ? 0 : -1;
    Progress(station);
    return 1;
  }

  // Resampling: chunks of 512 output frames until a block is full.
  const std::int32_t blocksBefore = blocksWritten_.load();
  // Leaves after a block is written, so the queue can look for a pause or a cancel between blocks.
  while (blocksWritten_.load() == blocksBefore) {
    // Reached with a part-filled block when the sound ended inside it. The rest is made silent,
    // because blocks are written whole.
    if (run.outputFrames >= run.targetFrames) {
      if (run.fill > 0) {
        for (std::uint32_t c = 0; c < run.channels; ++c)
          std::fill(run.output.GetChannel(c) + run.fill, run.output.GetChannel(c) + kBlockFrames, 0.0f);
        if (!WriteBlock(station)) return -1;
      }
      return WriteRemainingBlocks(station) ? 0 : -1;
    }
    // Asked anew for each chunk, as the number of input frames for 512 output frames need not be
    // the same every time; scratch grows only when it is too small.
    const std::uint32_t k = run.resampler->GetInputFramesNeeded(kChunk);
    if (run.scratch.GetNumFrames() < k && !run.scratch.Init(run.channels, k)) throw std::bad_alloc();
    std::uint32_t got = 0;
    // Gathers k frames across input blocks. With k at 470 and 300 frames left in the block, 300
    // are copied, the next block is read and 170 are taken from it.
    while (got < k) {
      if (run.inputUsed == kBlockFrames) {
        // A failed read is a failed run, never the previous block again.
        if (ReadInput(run.nextInputFrame, run.input) < 0) {
          ReportError(kResult_CannotRead, station);
          return -1;
        }
        run.nextInputFrame += kBlockFrames;
        run.inputUsed = 0;
      }
      const std::uint32_t n = std::min(k - got, kBlockFrames - run.inputUsed);
      for (std::uint32_t c = 0; c < run.channels; ++c)
        std::memcpy(run.scratch.GetChannel(c) + got, run.input.GetChannel(c) + run.inputUsed,
                    n * sizeof(float));
      got += n;
      run.inputUsed += n;
    }
    run.inputPosition += k;
    if (run.resampler->Resample(run.scratch, run.chunk, k, kChunk) != 0) throw std::bad_alloc();
    // The resampler's delay is dropped, so output frame 0 is input time 0.
    std::uint32_t at = std::min(run.drop, kChunk);
    // A delay can span chunks. With 700 frames to drop, the first chunk goes entirely and leaves
    // 188; the second loses those and keeps 324.
    run.drop -= at;
    while (at < kChunk && run.outputFrames < run.targetFrames) {
      // The copy stops at whichever comes first: the end of the chunk, of the block or of the
      // sound. With 100 frames free in the block, a full chunk is split into 100, a write, and
      // then 412 at the start of the next block.
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(
          {kChunk - at, kBlockFrames - run.fill, run.targetFrames - run.outputFrames}));
      for (std::uint32_t c = 0; c < run.channels; ++c)
        std::memcpy(run.output.GetChannel(c) + run.fill, run.chunk.GetChannel(c) + at, n * sizeof(float));
      at += n;
      run.fill += n;
      run.outputFrames += n;
      if (run.fill == kBlockFrames && !WriteBlock(station)) return -1;
    }
  }
  // The sound ended exactly on a block. If frames are left in `output` instead, the step returns 1
  // and the next one pads and writes them.
  if (run.outputFrames >= run.targetFrames && run.fill == 0) return WriteRemainingBlocks(station) ? 0 : -1;
  Progress(station);
  return 1;
}

// Opens a run and returns 1, or reports the error and returns -1. running_ is set only once
// everything is open, so a start that fails or throws leaves it false.
std::int32_t ConformedAudioSourceFile::StartRun(const KWB::ImmutableString& station) {
  KWB::StationUtils::PostMessageToUIThread(station, AudioConformationStarted(displayPath_), false);
  run_ = std::make_unique<Run>();
  Run& run = *run_;
  run.source = input_;
  run.sequential = KWB::QueryRef<KZ::ISequentialAudioSource>(input_.Get(), KZ::kIID_ISequentialAudioSource);
  run.inputRate = input_->GetSampleRate();
  run.targetRate = GetSampleRate();
  run.channels = YW::ChannelCountOf(input_->GetChannelType());
  // Both lengths come from the same duration: 10 seconds from 44100 to 48000 are 441000 input
  // frames and 480000 target frames.
  run.inputFrames = yulmediatypes::ToFrame64(GetDuration(), run.inputRate);
  run.targetFrames = yulmediatypes::ToFrame64(GetDuration(), run.targetRate);
  if (!run.output.Init(run.channels, kBlockFrames)) throw std::bad_alloc();
  run.peaks = peakFile_;
  if (!run.peaks) throw KWB::NullInterfaceException();
  // A run given up earlier left runs of its own blocks.
  run.peaks->ResetPeaks();
  if (run.inputRate != run.targetRate) {
    run.resampler = KZ::AudioResamplerFactory::CreateAudioResampler(yulmediatypes::kRenderQuality_Full);
    if (!run.resampler) throw KWB::NullInterfaceException();
    if (run.resampler->InitializeResampler(run.inputRate, run.targetRate, run.channels, 0) != 0) {
      ReportError(kResult_Failed, station);
      return -1;
    }
    run.drop = run.resampler->GetDelay();
    if (!run.input.Init(run.channels, kBlockFrames) || !run.chunk.Init(run.channels, kChunk))
      throw std::bad_alloc();
  }
  OpenReadHandles();
  // The file has to exist already; sharing lets the read handles stay open while the run writes.
  if (run.writer.Create(GetFilePath(), KWB::kAccess_Write, KWB::kShare_ReadWrite,
                        KWB::kDisposition_OpenExisting, KWB::kAttributes_Normal) != 0) {
    ReportError(kResult_CannotWrite, station);
    return -1;
  }
  run.startMicroseconds = base::CurrentClock().Microseconds();
  running_ = true;
  // The new run takes over files that a cancelled run had marked for deletion.
  discardFiles_ = false;
  return 1;
}

// Fills the buffer from input frame `frame`, or returns the input's negative result. Callers must
// ask for blocks in rising order, because a sequential input is given no position.
std::int32_t ConformedAudioSourceFile::ReadInput(std::int64_t frame, KZ::AudioBuffer& buffer) {
  Run& run = *run_;
  const std::uint32_t frames = buffer.GetNumFrames();
  // The resampler needs input beyond the end to bring out its last frames; it gets silence, and
  // the input is not asked.
  if (frame >= run.inputFrames) {
    buffer.Zero();
    return 0;
  }
  // A read that answers without writing (nothing left where the importer
  // is) gives silence, never what the buffer held from the block before.
  buffer.Zero();
  std::int32_t rc;
  if (run.sequential && run.sequential->RequiresConform())
    rc = run.sequential->GetNextAudio(privateData_, buffer, frame == 0);
  else
    rc = run.source->GetAudio(privateData_, buffer, frame * run.inputRate.GetTicksPerFrame(), false);
  if (rc < 0) return rc;
  // What lies past the end of the sound is silence, whatever the input gave.
  const std::int64_t left = run.inputFrames - frame;
  // With 1000 input frames, a buffer of 512 read from frame 768 has 232 frames left, so frames 232
  // to 511 are cleared.
  if (left < frames)
    for (std::uint32_t c = 0; c < buffer.GetNumChannels(); ++c)
      std::fill(buffer.GetChannel(c) + left, buffer.GetChannel(c) + frames, 0.0f);
  return rc;
}

// Writes the full output block channel after channel, not interleaved: all of channel 0, then all
// of channel 1. The caller must have filled or silenced every frame of it.
bool ConformedAudioSourceFile::WriteBlock(const KWB::ImmutableString& station) {
  Run& run = *run_;
  for (std::uint32_t c = 0; c < run.channels; ++c) {
    std::uint32_t done = 0;
    // A write that succeeds but stores fewer bytes counts as a failure too, since it would shift
    // every block after it.
    if (run.writer.Write(run.output.GetChannel(c), kBlockFrames * 4, &done) != 0 ||
        done != kBlockFrames * 4) {
      ReportError(kResult_CannotWrite, station);
      return false;
    }
  }
  run.peaks->AddSamples(run.output);
  run.fill = 0;
  // Comes last, so the block is counted only when its samples and its peaks are both in place.
  AddWrittenBlock();
  return true;
}

bool ConformedAudioSourceFile::WriteRemainingBlocks(const KWB::ImmutableString& station) {
  // A sound of exactly n blocks still has n + 1 in its block count: the
  // last is written silent, so the file has the size its search expects.
  run_->output.Zero();
  while (blocksWritten_.load() < static_cast<std::int32_t>(blockCount_))
    if (!WriteBlock(station)) return false;
  return true;
}

void ConformedAudioSourceFile::Progress(const KWB::ImmutableString& station) {
  Run& run = *run_;
  // Held at 0 or more in case the clock was set back during the run.
  const double elapsed = std::max<double>(
      0, static_cast<double>(base::CurrentClock().Microseconds() - run.startMicroseconds) / 1e6);
  // At most one message in half a second, however fast the blocks go.
  if (elapsed - run.lastProgress < 0.5) return;
  run.lastProgress = elapsed;
  // An input without frames counts as fully done, which also avoids dividing by zero.
  const float fraction = run.inputFrames > 0
                             ? static_cast<float>(static_cast<double>(run.inputPosition) / run.inputFrames)
                             : 1.0f;
  KWB::StationUtils::PostMessageToUIThread(station, AudioConformationProgress(displayPath_, fraction), false);
}

void ConformedAudioSourceFile::ReleaseRun() { run_.reset(); }

// Closes a run that succeeded or failed. The run goes first, and its writer with it, so the file
// is no longer being written when it is marked finished and registered.
void ConformedAudioSourceFile::EndRun(const KWB::ImmutableString& station) {
  ReleaseRun();
  MarkFinished();
  if (!peakFile_) throw KWB::NullInterfaceException();
  peakFile_->Finish();
  RegisterCacheFiles();
  KWB::StationUtils::PostMessageToUIThread(station, AudioConformationFinished(displayPath_), false);
  // Goes to the source's own station, where listeners can draw the waveform of this stream anew.
  KWB::StationUtils::PostMessageToUIThread(sourceStation_, KZ::AudioWaveformChangedMessage(streamIndex_),
                                           false);
  running_ = false;
  // Released while the run wrote them, the files are whole now.
  if (filesReleased_) MediaFileRegistry()->NotifyFilesReleased(mediaPath_);
}

// Unlike EndRun, this neither marks the file finished nor registers it: the blocks are incomplete.
// The files stay until the destructor deletes them or a new run takes them over.
void ConformedAudioSourceFile::OnCancelled() {
  ReleaseRun();
  KWB::StationUtils::PostMessageToUIThread(ConformedAudioStation(), AudioConformationFinished(displayPath_),
                                           false);
  KWB::StationUtils::PostMessageToUIThread(sourceStation_, KZ::AudioWaveformChangedMessage(streamIndex_),
                                           false);
  running_ = false;
  discardFiles_ = true;
}

// Both files must be found, as one is no use without the other. The cache path may be filled in
// even when the peak lookup fails, so the result has to be checked before either path is used.
std::int32_t ConformedAudioSourceFile::FindRegisteredCacheFiles(std::u16string* cachePath,
                                                                std::u16string* peakPath) {
  KWB::InterfaceRef<JQ::IMediaCacheDatabase> database = JQ::CreateMediaCacheDatabase();
  if (!database) throw KWB::NullInterfaceException();
  std::int32_t rc = database->FindCacheFile(mediaGuid_, sourceGuid_, streamIndex_,
                                            CacheKind(u"cfa", sampleRate_), cachePath);
  if (rc >= 0)
    rc = database->FindCacheFile(mediaGuid_, sourceGuid_, streamIndex_, CacheKind(u"pek", sampleRate_),
                                 peakPath);
  return rc;
}

void ConformedAudioSourceFile::RegisterCacheFiles() {
  // A failed run's files are about to go: nothing points at them.
  if (GetLastResult() < 0) return;
  if (!peakFile_) throw KWB::NullInterfaceException();
  KWB::InterfaceRef<JQ::IMediaCacheDatabase> database = JQ::CreateMediaCacheDatabase();
  if (!database) throw KWB::NullInterfaceException();
  // Stored under the same ids, stream and kind that FindRegisteredCacheFiles searches by; the kind
  // includes the rate, so the two must change together.
  database->StoreCacheFile(mediaGuid_, sourceGuid_, mediaPath_, streamIndex_, CacheKind(u"cfa", sampleRate_),
                           GetFilePath(), 0);
  database->StoreCacheFile(mediaGuid_, sourceGuid_, mediaPath_, streamIndex_, CacheKind(u"pek", sampleRate_),
                           peakFile_->GetPath(), 0);
}

void ConformedAudioSourceFile::ReleaseFiles() {
  // While a run writes, the files stay open and only the flag is set; EndRun then announces the
  // release.
  if (!running_) AudioSourceFileImpl::ReleaseFiles();
  filesReleased_ = true;
}

std::int32_t ConformedAudioSourceFile::ReacquireFiles() {
  // Cleared first, so a run that ends later does not announce files that are in use again.
  filesReleased_ = false;
  return AudioSourceFileImpl::ReacquireFiles();
}

void ConformedAudioSourceFile::Dequeue() {
  // Leaves the pool before the queue, so that no new user picks up a source whose work is being
  // withdrawn.
  AudioSourcePool::Instance().Unregister(holder_);
  AudioSourceImpl::Dequeue();
}

// Withdraws the source from pool and queue, then blocks the caller until a step in progress has
// given the busy counter back, and only then deletes.
std::int32_t ConformedAudioSourceFile::DeleteFiles() {
  Dequeue();
  // A step on the queue's thread holds the busy counter while it writes.
  while (cancelHookCounter_.fetch_add(1) + 1 > 1) {
    // Each failed try takes back its own count, or the counter would not return to zero and the
    // wait would not end.
    cancelHookCounter_.fetch_sub(1);
    ManualResetEvent never;
    never.WaitFor(50);
  }
  cancelHookCounter_.fetch_sub(1);
  // A run caught between two steps gets no EndRun from here, so its finish is announced to match
  // its start.
  if (running_)
    KWB::StationUtils::PostMessageToUIThread(ConformedAudioStation(), AudioConformationFinished(displayPath_),
                                             false);
  return AudioSourceFileImpl::DeleteFiles();
}

void ConformedAudioSourceFile::DeleteCacheFiles() {
  KWB::File::Delete(GetFilePath());
  // There is no peak file when initialisation stopped before one was made.
  if (peakFile_) peakFile_->DeleteFile();
}

}  // namespace QV
