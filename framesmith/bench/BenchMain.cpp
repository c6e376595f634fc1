// The render library's benchmarks and the ratios to their peers in this run.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Stillmill/Motion.h"
#include "framesmith/bench/Ratios.h"

// Runs the registered benchmarks, then prints the ratios they left in the framesmith_bench
// globals, our time over the peer's, so below 1 means ours was faster. Running has to come first,
// because the side-by-side benchmarks store their ratios as they finish. A line appears only for a
// ratio above zero; the -1 that the field source benchmarks store when the peer's time measures as
// zero is therefore not printed.
int main(int argc, char** argv) {
  // Takes the library's own flags, such as --benchmark_filter, out of argc and argv, so it must
  // precede the run that obeys them.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (framesmith_bench::g_conformRatio > 0)
    std::printf("1920x1080 -> 1280x720 BGRA: ConformFrame / bare sws_scale = %.3f (target <= 1.2)\n",
                framesmith_bench::g_conformRatio);
  if (framesmith_bench::g_sequenceRatio > 0)
    std::printf("8 tracks: sequence cutlist of 2,000 items / 1,000 items = %.3f (target <= 2.2)\n",
                framesmith_bench::g_sequenceRatio);
  // The kernel is asked for after the runs; the name fits the ratio because the SSE2 benchmark
  // puts the start-up choice back when it ends.
  if (framesmith_bench::g_motionRatio > 0)
    std::printf(
        "1920x1080 BGRA at 10 degrees: IR_Motion (%s kernel) / pixman bilinear over = %.3f (target <= 1.0)\n",
        stillmill::CurrentMotionKernel() == stillmill::MotionKernel::kAvx2 ? "AVX2" : "SSE2",
        framesmith_bench::g_motionRatio);
  // Stored only where start-up chose a kernel other than SSE2, since that benchmark skips itself
  // otherwise.
  if (framesmith_bench::g_motionSse2Ratio > 0)
    std::printf("1920x1080 BGRA at 10 degrees: IR_Motion (SSE2 kernel) / pixman bilinear over = %.3f\n",
                framesmith_bench::g_motionSse2Ratio);
  if (framesmith_bench::g_blendRatio > 0)
    std::printf("ten 1920x1080 frames: BlendFrames8u / tmix=frames=10 gbrap = %.3f (target <= 1.0)\n",
                framesmith_bench::g_blendRatio);
  if (framesmith_bench::g_compositorRatio > 0)
    std::printf(
        "three 1920x1080 BGRA layers at 50 %%: CompositorProducer::Render / two blend passes = %.3f "
        "(target <= 1.2)\n",
        framesmith_bench::g_compositorRatio);
  if (framesmith_bench::g_multicamRatio > 0)
    std::printf("three 1080p angles: multicam grid / scale=960:540 + xstack = %.3f (target <= 1.2)\n",
                framesmith_bench::g_multicamRatio);
  // Four decimals, as the target is 0.01: a ratio of 0.0004 would read 0.000 with three.
  if (framesmith_bench::g_hashRatio > 0)
    std::printf(
        "three-track clip tree: GetFrameHash / memcpy of one 1080p BGRA frame = %.4f (target <= 0.01)\n",
        framesmith_bench::g_hashRatio);
  if (framesmith_bench::g_pushPullRatio > 0)
    std::printf(
        "1920x1080 BGRA pushed and pulled: push-pull medium / buffer -> buffersink = %.3f (target <= 1.0)\n",
        framesmith_bench::g_pushPullRatio);
  if (framesmith_bench::g_clipFrameRatio > 0)
    std::printf(
        "1920x1080 BGRA at hand: GetClipFrame / the source's frame fetch + NewCPixFromVideoFrame = %.3f "
        "(target <= 1.2)\n",
        framesmith_bench::g_clipFrameRatio);
  // The ratios are copied here, so the table must be built after the run. The neighbour blend's
  // entry is the plain time ratio; it is printed again below times 3/4, so 0.800 there also shows
  // as 0.600.
  const struct {
    double ratio;
    const char* text;
  } sources[] = {
      {framesmith_bench::g_deinterlaceRatio,
       "1080i VUYA: deinterlace source / yadif = %.3f (target <= 1.0)\n"},
      {framesmith_bench::g_pulldownRatio,
       "1080 4:2:0, a film frame: pulldown removal / fieldmatch,decimate = %.3f (target <= 0.5)\n"},
      {framesmith_bench::g_scalerRatio,
       "1080i VUYA to 720p: scaler source / field=top,scale = %.3f (target <= 1.2)\n"},
      {framesmith_bench::g_neighbourBlendRatio,
       "1080 VUYA 50p at 60p: neighbour blend / framerate (yuv444p) = %.3f (target <= 1.0)\n"},
      {framesmith_bench::g_windowBlendRatio,
       "1080 VUYA at speed 2: window blend / tblend average = %.3f (target <= 1.0)\n"},
  };
  // Each text serves as the printf format itself and so must hold exactly one conversion for a
  // double.
  for (const auto& source : sources)
    if (source.ratio > 0) std::printf(source.text, source.ratio);
  // framerate blends no alpha: its frames hold three samples a pixel to
  // our four, so the same work per sample weighs a quarter less.
  if (framesmith_bench::g_neighbourBlendRatio > 0)
    std::printf("1080 VUYA 50p at 60p: neighbour blend / framerate, per sample blended = %.3f\n",
                framesmith_bench::g_neighbourBlendRatio * 3.0 / 4.0);
  // Ends the benchmark library's own state only; the ratios belong to framesmith_bench and can
  // still be read below.
  benchmark::Shutdown();
  if (framesmith_bench::g_acceleratedRatio > 0)
    std::printf(
        "1920x1080 three-track frame: CpuSequenceRenderer through a render object / the software queue = "
        "%.3f "
        "(target <= 1.15)\n",
        framesmith_bench::g_acceleratedRatio);
  if (framesmith_bench::g_uncachedRenderRatio > 0)
    std::printf(
        "synchronous uncached 1920x1080 -> 1280x720 render / bare sws_scale (area) = %.3f (target <= 1.15)\n",
        framesmith_bench::g_uncachedRenderRatio);
  if (framesmith_bench::g_cacheHitRatio > 0)
    std::printf("cache hit of a render object / memcpy of one 1080p BGRA frame = %.4f (target <= 0.05)\n",
                framesmith_bench::g_cacheHitRatio);
  // The targets are text only: a ratio above its target does not change the exit code.
  return 0;
}
