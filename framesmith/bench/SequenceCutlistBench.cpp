// The cutlist of a sequence of 8 tracks with 2,000 clips each against the
// same with 1,000: building grows with the items, so the time of the larger
// over the smaller, side by side on this thread's processor time, should
// stay near 2. The median ratio is printed at the end (BenchMain.cpp).
#include <benchmark/benchmark.h>

#include "Stackroot/testing/SequenceModel.h"
#include "benchkit/SideBySide.h"
#include "framesmith/Inc/SegmentBuilder.h"
#include "framesmith/bench/Ratios.h"
#include "yulmediatypes/OpenTime.h"

namespace {

// Clips of 10 to 30 ticks with gaps now and then, layers offset per track.
JQ::testing::SequenceRef MakeSequence(int itemsPerTrack) {
  JQ::testing::SequenceRef sequence(new JQ::testing::Sequence);
  for (int track = 0; track < 8; ++track) {
    JQ::testing::TrackRef t = sequence->AddTrack();
    yulmediatypes::TickTime at = track * 3;
    for (int i = 0; i < itemsPerTrack; ++i) {
      const yulmediatypes::TickTime length = 10 + (i * 7 + track) % 21;
      t->AddClip(at, at + length, "t" + std::to_string(track) + "c" + std::to_string(i), {},
                 (i + track) % 5 == 0);
      at += length + ((i % 4 == 0) ? 5 : 0);
    }
  }
  return sequence;
}

bool Build(const JQ::testing::SequenceRef& sequence) {
  YW::RenderableCutlistRef out;
  return QV::BuildSequenceCutlist(sequence->AsUnknown(), yulmediatypes::kTime_Min, yulmediatypes::kTime_Max,
                                  out) == 0 &&
         out->GetSegmentCount() > 0;
}

void BM_SequenceCutlist(benchmark::State& state) {
  const JQ::testing::SequenceRef sequence = MakeSequence(static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (!Build(sequence)) state.SkipWithError("no cutlist");
}
BENCHMARK(BM_SequenceCutlist)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_SideBySide(benchmark::State& state) {
  const JQ::testing::SequenceRef larger = MakeSequence(2000);
  const JQ::testing::SequenceRef smaller = MakeSequence(1000);
  framesmith_bench::g_sequenceRatio = kelvra::benchkit::MedianRatioSideBySide(
      state, [&] { Build(larger); }, [&] { Build(smaller); });
}
BENCHMARK(BM_SideBySide)->Name("BM_SequenceSideBySide")->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
