// The clip record's costs the project works with: building records and
// filling their rows when a project of 10,000 clips loads or saves, adding a
// comment marker to a clip that holds 200, and rebuilding and storing a
// clip's XMP after an edit.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <boost/shared_ptr.hpp>
#include <vector>

#include "framework/property/IPropertySet.h"
#include "model/CClipInfo.h"
#include "model/ClipModelHost.h"

namespace {

using kelvra::ui::CClipInfo;
using kelvra::ui::CClipInfoPtr;

// Marker times and durations below are multiples of this, so they fall on whole frames.
constexpr std::int64_t kFrame = 10160640000;

// An application that injects metadata, as the program's default does.
class InjectingHost : public kelvra::ui::ClipModelHost {
 public:
  bool HasApplication() override { return true; }
  std::int32_t GetInjectMetadata() override { return 1; }
};

CClipInfoPtr NewClip() {
  qd::property::IPropertySet* set = qd::property::CreatePropertySet();
  CClipInfoPtr clip(new CClipInfo(set, u"", u"{BIN}"));
  // Gives up the reference from CreatePropertySet, which relies on the clip holding its own.
  set->Release();
  return clip;
}

void BM_TenThousandRecordsAndRows(benchmark::State& state) {
  std::vector<CClipInfoPtr> clips;
  // Reserving up front keeps the vector's own storage out of the heap growth measured below.
  clips.reserve(10000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 10000; ++i) {
      CClipInfoPtr clip = NewClip();
      clip->FillClipsTblStruct();
      benchmark::DoNotOptimize(clip->GetClipsTblStruct().status);
      clips.push_back(std::move(clip));
    }
    // Reading the heap and destroying the clips stay off the clock, and clearing lets the next
    // pass start without clips.
    state.PauseTiming();
    bytes = mallinfo2().uordblks - before;
    clips.clear();
    state.ResumeTiming();
  }
  // Each pass overwrites `bytes`, so this reports the last one: a growth of 20,000,000 bytes would
  // show as 2000 per clip.
  state.counters["bytes_per_clip"] = static_cast<double>(bytes) / 10000;
}
BENCHMARK(BM_TenThousandRecordsAndRows)->Unit(benchmark::kMillisecond);

void BM_MarkerAddedToAClipHolding200(benchmark::State& state) {
  InjectingHost host;
  kelvra::ui::SetClipModelHost(&host);
  const CClipInfoPtr clip = NewClip();
  clip->SetFrameDuration(kFrame);
  clip->InitializeXMP(nullptr, "");
  for (int i = 0; i < 200; ++i) clip->AddUserDefect(i * kFrame, u"Comment marker text of a usual length");
  for (auto _ : state) {
    // Frame 500 lies past the 200 markers at frames 0 to 199, so the new one meets none of them;
    // removing it off the clock brings the clip back to 200 for the next pass.
    clip->AddUserDefect(500 * kFrame, u"one more");
    state.PauseTiming();
    clip->RemoveUserDefectAt(500 * kFrame, 12, false);
    state.ResumeTiming();
  }
  // The host is a local object, so its registration must end before it goes out of scope.
  kelvra::ui::SetClipModelHost(nullptr);
}
BENCHMARK(BM_MarkerAddedToAClipHolding200)->Unit(benchmark::kMillisecond);

void BM_XMPRebuiltAndStored(benchmark::State& state) {
  InjectingHost host;
  kelvra::ui::SetClipModelHost(&host);
  const CClipInfoPtr clip = NewClip();
  clip->SetFrameDuration(kFrame);
  clip->SetDuration(250 * kFrame);
  clip->SetStartTime(90000 * kFrame);
  clip->SetScene(u"12B");
  clip->SetNote(u"Wide shot of the street, sun behind the camera");
  clip->SetImageSize(720, 576);
  clip->SetAudioFormat(48000, 16, 2);
  clip->InitializeXMP(nullptr, "");
  for (int i = 0; i < 3; ++i) clip->AddUserDefect(i * 25 * kFrame, u"note");
  // The clip is filled once before the loop, so the time covers only the rebuild and the store.
  for (auto _ : state) {
    clip->WritePropertiesToXMP();
    clip->StoreXMPBlob(false);
  }
  kelvra::ui::SetClipModelHost(nullptr);
}
BENCHMARK(BM_XMPRebuiltAndStored)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
