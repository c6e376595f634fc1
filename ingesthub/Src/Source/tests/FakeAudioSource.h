/*
 * Provides an audio source whose processing steps are played by a test's own callbacks, so code
 * that drives sources can be checked without real media. ProcessStep and OnCancelled count the
 * call first and then run the optional hook, and IsFinished answers from the MarkFinished count
 * alone. The file and registration methods are fixed stubs. Lifetime runs through a weak reference
 * block, which holds the strong count and which the object and its maker share.
 */
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Source/AudioSourceImpl.h"
#include "Source/tests/RawAudioStream.h"

namespace QV::testing {

// A source of the family whose steps a test scripts: each step calls
// `step` (stop flag) and answers what it answers; the hooks count.
class FakeAudioSource final : public AudioSourceImpl {
 public:
  static KWB::InterfaceRef<FakeAudioSource> Make() {
    KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
    // The object gets its own handle to the block, and the local one then attaches the pointer.
    // Adopt adds no reference, so the caller's reference is the one the block already counts.
    auto* made = new FakeAudioSource(holder);
    holder.Attach(static_cast<YW::ISource*>(made));
    return KWB::InterfaceRef<FakeAudioSource>::Adopt(made);
  }

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override {
    // The count is kept in a local because holder_ is destroyed along with the object.
    const std::int32_t left = holder_.ReleaseStrong();
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // Each interface is a different base, so the stored pointer must be cast back to the same
    // type. The class ID yields an ISource pointer, not a FakeAudioSource one.
    if (iid == YW::kIID_ISource || iid == KWB::kIID_KWBUnknown || iid == kClassID_AudioSourceImpl)
      *object = static_cast<YW::ISource*>(this);
    else if (iid == KZ::kIID_IAudioSource)
      *object = static_cast<KZ::IAudioSource*>(this);
    else if (iid == KZ::kIID_IAudioSourceFile)
      *object = static_cast<KZ::IAudioSourceFile*>(this);
    else if (iid == KWB::kIID_IWeakReferenceCapable)
      *object = static_cast<KWB::IWeakReferenceCapable*>(this);
    else {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    // This reference belongs to the caller, who adopts or releases it; the failing branch returns
    // before it.
    AddRef();
    return 0;
  }
  KWB::WeakReference GetWeakReference() override { return holder_; }

  std::int32_t ProcessStep(bool stop, const KWB::ImmutableString& station) override {
    // Counted before the script runs, so a script reading `steps` sees its own call included.
    ++steps;
    lastStation = station.str();
    return step ? step(stop) : 0;
  }
  void MarkFinished() override { ++finished; }
  void OnCancelled() override {
    ++cancelled;
    if (onCancelled) onCancelled();
  }
  bool ShouldQueue() override { return shouldQueue; }

  // Step results play no part here: a step answering 0 leaves this false until MarkFinished is
  // called.
  bool IsFinished(bool) override { return finished > 0; }
  void RegisterFiles(std::int32_t) override {}
  void UpdateFileRegistration(std::int32_t, std::int32_t) override {}
  std::u16string GetFilePath() override { return u"/media/take 1.cfa"; }
  std::u16string GetPeakFilePath() override { return u"/media/take 1.pek"; }
  std::int32_t GetCacheFileSize(std::uint64_t* size) override {
    *size = 0;
    return 0;
  }
  std::int32_t CopyCacheFiles(const std::u16string&, const std::u16string&) override { return 0; }
  void RefreshPeakFileGuid() override {}
  void PrefetchAudio(yulmediatypes::TickTime, std::uint32_t) override {}
  std::int32_t GetCachedAudio(yulmediatypes::TickTime, KZ::AudioBuffer&) override { return 0; }
  // Serves `planes` (silence past their end, and without them).
  std::int32_t GetCachedAudioConcurrent(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) override {
    // The division drops part frames: with T ticks per frame, a start of 2T + 1 serves from frame
    // 2. A rate without ticks would divide by zero, so it reads from frame 0.
    FillFromPlanes(planes, sampleRate_.GetTicksPerFrame() > 0 ? start / sampleRate_.GetTicksPerFrame() : 0,
                   buffer);
    return 0;
  }
  std::int32_t GetAudio(const YW::BinaryData&, KZ::AudioBuffer&, yulmediatypes::TickTime, bool) override {
    return 0;
  }

  // The protected parts, for the tests.
  using AudioSourceImpl::CreatePeakFile;
  using AudioSourceImpl::Initialize;
  using AudioSourceImpl::ReportError;
  using AudioSourceImpl::SetAvailableDuration;
  using AudioSourceImpl::SetProcessedTime;

  std::vector<std::vector<float>> planes;
  std::function<std::int32_t(bool stop)> step;
  std::function<void()> onCancelled;
  bool shouldQueue = true;
  // Atomic, so a test can watch the counts while another thread runs the steps; lastStation is a
  // plain string and has no such protection.
  std::atomic<int> steps{0}, finished{0}, cancelled{0};
  std::string lastStation;

 private:
  explicit FakeAudioSource(KWB::WeakReference holder) : holder_(std::move(holder)) {}
  KWB::WeakReference holder_;
};

}  // namespace QV::testing
