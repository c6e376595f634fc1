#pragma once

// The side-by-side ratios the benchmarks leave for the summary at the end.
namespace framesmith_bench {
inline double g_conformRatio = -1;
inline double g_sequenceRatio = -1;
inline double g_motionRatio = -1;
// The same with the one-pixel SSE2 kernel, where the start-up chose AVX2.
inline double g_motionSse2Ratio = -1;
inline double g_blendRatio = -1;
// The per-frame sources beside libavfilter (FieldSourcesBench.cpp).
inline double g_deinterlaceRatio = -1;
inline double g_pulldownRatio = -1;
inline double g_scalerRatio = -1;
inline double g_neighbourBlendRatio = -1;
inline double g_windowBlendRatio = -1;
inline double g_compositorRatio = -1;
inline double g_multicamRatio = -1;
inline double g_hashRatio = -1;
// What plug-ins reach (PluginMediaBench.cpp).
inline double g_pushPullRatio = -1;
inline double g_clipFrameRatio = -1;
// A frame through the processor's renderer module (AcceleratedRenderBench.cpp).
inline double g_acceleratedRatio = -1;
// Renders through a render object (RenderFrameBench.cpp).
inline double g_uncachedRenderRatio = -1;
inline double g_cacheHitRatio = -1;
}  // namespace framesmith_bench
