#include "d3d9/Rasterizer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "d3d9/StripeTeam.h"
#include "d3d9/TestHooks.h"

namespace d3d9 {
namespace {

std::mutex& TeamMutex() {
  static std::mutex mutex;
  return mutex;
}
int& ThreadSetting() {
  static int threads = 1;
  return threads;
}
// Helpers of the drawing thread; replaced when the setting changes, while a
// draw that started with the old team keeps it alive.
std::shared_ptr<raster::StripeTeam>& Team() {
  static std::shared_ptr<raster::StripeTeam> team;
  return team;
}

}  // namespace

void SetStripeThreads(int threads) {
  threads = std::clamp(threads, 1, 16);
  std::lock_guard lock(TeamMutex());
  if (threads == ThreadSetting()) return;
  ThreadSetting() = threads;
  Team() = threads > 1 ? std::make_shared<raster::StripeTeam>(threads - 1) : nullptr;
}

int StripeThreads() {
  std::lock_guard lock(TeamMutex());
  return ThreadSetting();
}

namespace raster {
namespace {

constexpr float kInv255 = 1.0f / 255.0f;
// Rows in one piece of a draw shared with the stripe threads.
constexpr std::int32_t kPieceRows = 8;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {  // b > 0
  std::int64_t q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return -FloorDiv(-a, b); }

// An attribute across a primitive: start(row) = float(base + rowStep * (row - y0)),
// then value(x) = start + step * x in float.
struct Plane {
  double base = 0, rowStep = 0, y0 = 0;
  float step = 0;
  float Start(std::int32_t row) const {
    return static_cast<float>(base + rowStep * (static_cast<double>(row) - y0));
  }
};

struct Primitive {
  bool rectangle = false;
  std::int32_t rowBegin = 0, rowEnd = 0;  // rows that may be covered
  std::int32_t colBegin = 0, colEnd = 0;  // rectangles: covered columns
  // Triangles: edges p -> q in 1/256 pixel, oriented so the inside is positive.
  std::int64_t dx[3] = {}, dy[3] = {}, px[3] = {}, py[3] = {};
  std::int64_t bias[3] = {};
  std::vector<Plane> planes;  // one per plan input, then depth
};

// The attribute an input of the plan reads, from one vertex.
float Attribute(const RasterVertex& v, int index, int component) {
  if (index < kInputDiffuse) return v.tex[index][component];
  static constexpr int kShift[4] = {16, 8, 0, 24};
  return static_cast<float>((v.diffuse >> kShift[component]) & 0xFF) * kInv255;
}

struct Snapped {
  std::int64_t x, y;
  bool operator==(const Snapped&) const = default;
};

bool Snap(const RasterVertex& v, Snapped* s) {
  const double x = static_cast<double>(v.x) * 256.0, y = static_cast<double>(v.y) * 256.0;
  if (!(std::fabs(x) <= kMaxCoordinate * 256.0) || !(std::fabs(y) <= kMaxCoordinate * 256.0)) return false;
  s->x = static_cast<std::int64_t>(std::nearbyint(x));
  s->y = static_cast<std::int64_t>(std::nearbyint(y));
  return true;
}

struct Setup {
  int cull = 0;
  std::vector<std::pair<int, int>> attributes;  // (index, component) of every plane, depth last as (-1, 0)

  float Value(const RasterVertex& v, std::size_t a) const {
    const auto [index, component] = attributes[a];
    return index < 0 ? v.z : Attribute(v, index, component);
  }

  bool Triangle(const RasterVertex* v, Primitive* prim) const {
    Snapped s[3];
    for (int k = 0; k < 3; ++k)
      if (!Snap(v[k], &s[k])) return false;
    const std::int64_t area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[1].y - s[0].y) * (s[2].x - s[0].x);
    if (area == 0) return false;
    if ((cull == 1 && area > 0) || (cull == 2 && area < 0)) return false;
    int order[3] = {0, 1, 2};
    if (area < 0) std::swap(order[1], order[2]);
    std::int64_t minY = s[0].y, maxY = s[0].y;
    for (int e = 0; e < 3; ++e) {
      const Snapped& p = s[order[e]];
      const Snapped& q = s[order[(e + 1) % 3]];
      prim->dx[e] = q.x - p.x;
      prim->dy[e] = q.y - p.y;
      prim->px[e] = p.x;
      prim->py[e] = p.y;
      // Top edges (horizontal, inside below) and left edges own their pixels.
      const bool topLeft = prim->dy[e] < 0 || (prim->dy[e] == 0 && prim->dx[e] > 0);
      prim->bias[e] = topLeft ? 0 : 1;
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    prim->rowBegin = static_cast<std::int32_t>(CeilDiv(minY, 256));
    prim->rowEnd = static_cast<std::int32_t>(FloorDiv(maxY, 256)) + 1;
    // Planes from the vertices in the order given.
    const double x0 = s[0].x / 256.0, y0 = s[0].y / 256.0;
    const double ex1 = s[1].x / 256.0 - x0, ey1 = s[1].y / 256.0 - y0;
    const double ex2 = s[2].x / 256.0 - x0, ey2 = s[2].y / 256.0 - y0;
    const double det = ex1 * ey2 - ex2 * ey1;
    prim->planes.resize(attributes.size());
    for (std::size_t a = 0; a < attributes.size(); ++a) {
      const double a0 = Value(v[0], a), d1 = Value(v[1], a) - a0, d2 = Value(v[2], a) - a0;
      const double A = (d1 * ey2 - d2 * ey1) / det;
      const double B = (d2 * ex1 - d1 * ex2) / det;
      Plane& pl = prim->planes[a];
      pl.base = a0 + A * (0.0 - x0);
      pl.rowStep = B;
      pl.y0 = y0;
      pl.step = static_cast<float>(A);
    }
    prim->rectangle = false;
    return true;
  }

  static bool SameVertex(const RasterVertex& a, const RasterVertex& b) {
    return a.diffuse == b.diffuse && std::memcmp(a.tex, b.tex, sizeof a.tex) == 0;
  }

  // Two triangles that split an axis-aligned rectangle along a diagonal.
  bool Rectangle(const RasterVertex* v, Primitive* prim) const {
    Snapped s[6];
    for (int k = 0; k < 6; ++k)
      if (!Snap(v[k], &s[k])) return false;
    std::int64_t xs[2] = {s[0].x, s[0].x}, ys[2] = {s[0].y, s[0].y};
    for (const Snapped& p : s) {
      xs[0] = std::min(xs[0], p.x), xs[1] = std::max(xs[1], p.x);
      ys[0] = std::min(ys[0], p.y), ys[1] = std::max(ys[1], p.y);
    }
    if (xs[0] == xs[1] || ys[0] == ys[1]) return false;
    // Corner index: bit 0 right, bit 1 bottom.
    int corner[6];
    for (int k = 0; k < 6; ++k) {
      const bool onX = s[k].x == xs[0] || s[k].x == xs[1], onY = s[k].y == ys[0] || s[k].y == ys[1];
      if (!onX || !onY) return false;
      corner[k] = (s[k].x == xs[1] ? 1 : 0) | (s[k].y == ys[1] ? 2 : 0);
    }
    const RasterVertex* at[4] = {};
    int seen[2] = {0, 0};
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 3; ++k) seen[t] |= 1 << corner[3 * t + k];
    // Each triangle has three corners and they share the two of one diagonal.
    auto bits = [](int m) { return __builtin_popcount(static_cast<unsigned>(m)); };
    if (bits(seen[0]) != 3 || bits(seen[1]) != 3 || (seen[0] | seen[1]) != 0xF) return false;
    const int shared = seen[0] & seen[1];
    if (shared != 0x9 && shared != 0x6) return false;
    for (int k = 0; k < 6; ++k) {
      const RasterVertex*& slot = at[corner[k]];
      if (slot != nullptr && !SameVertex(*slot, v[k])) return false;
      if (slot == nullptr) slot = &v[k];
    }
    // Every attribute must change across the rectangle as a plane would.
    for (int index = 0; index <= kInputDiffuse; ++index) {
      for (int component = 0; component < (index == kInputDiffuse ? 4 : 2); ++component) {
        const float tl = Attribute(*at[0], index, component), tr = Attribute(*at[1], index, component);
        const float bl = Attribute(*at[2], index, component), br = Attribute(*at[3], index, component);
        if (!(br - bl == tr - tl)) return false;
      }
    }
    const double left = xs[0] / 256.0, right = xs[1] / 256.0, top = ys[0] / 256.0, bottom = ys[1] / 256.0;
    prim->rectangle = true;
    prim->colBegin = static_cast<std::int32_t>(CeilDiv(xs[0], 256));
    prim->colEnd = static_cast<std::int32_t>(CeilDiv(xs[1], 256));
    prim->rowBegin = static_cast<std::int32_t>(CeilDiv(ys[0], 256));
    prim->rowEnd = static_cast<std::int32_t>(CeilDiv(ys[1], 256));
    prim->planes.resize(attributes.size());
    for (std::size_t a = 0; a < attributes.size(); ++a) {
      const double tl = Value(*at[0], a), tr = Value(*at[1], a), bl = Value(*at[2], a);
      const double A = (tr - tl) / (right - left);
      const double B = (bl - tl) / (bottom - top);
      Plane& pl = prim->planes[a];
      pl.base = tl + A * (0.0 - left);
      pl.rowStep = B;
      pl.y0 = top;
      pl.step = static_cast<float>(A);
    }
    return true;
  }
};

// Per-thread room of a span.
struct Frame {
  float* lanes = nullptr;
  std::size_t capacity = 0;
  std::vector<float> starts;  // each input's value at the start of a span
  ~Frame() { std::free(lanes); }
  float* Get(std::size_t laneCount) {
    if (laneCount > capacity) {
      std::free(lanes);
      lanes = static_cast<float*>(std::aligned_alloc(64, laneCount * kLaneStride * sizeof(float)));
      capacity = laneCount;
    }
    return lanes;
  }
};

bool DepthPasses(std::uint32_t func, float z, float stored) {
  switch (func) {
    case 1:
      return false;
    case 2:
      return z < stored;
    case 3:
      return z == stored;
    case 4:
      return z <= stored;
    case 5:
      return z > stored;
    case 6:
      return z != stored;
    case 7:
      return z >= stored;
    default:
      return true;
  }
}

// `stream`: the plan stores its own colour, and spans whose pixels lie
// 32-byte aligned may write them past the caches.
void DrawRows(const DrawCall& call, const std::vector<Primitive>& prims, std::int32_t rowBegin,
              std::int32_t rowEnd, bool stream) {
  static thread_local Frame frame;
  // Where a plan that stores its own colour writes a span whose length is not
  // a whole number of its groups.
  alignas(32) std::uint8_t spill[4 * kLaneWidth];
  const ShadePlan& plan = *call.plan;
  const KernelTable& kt = ActiveKernels();
  const bool depth = call.depth != nullptr;
  const std::uint32_t zLane = plan.laneCount;
  LaneFrame lf;
  lf.lanes = frame.Get(plan.laneCount + 1);
  lf.samplers = call.samplers;
  const std::size_t inputCount = plan.inputs.size();
  frame.starts.resize(inputCount + 1);
  float* const starts = frame.starts.data();
  for (const Primitive& prim : prims) {
    const std::int32_t r0 = std::max({prim.rowBegin, rowBegin, call.clip[1]});
    const std::int32_t r1 = std::min({prim.rowEnd, rowEnd, call.clip[3]});
    for (std::int32_t row = r0; row < r1; ++row) {
      std::int64_t lo = call.clip[0], hi = std::int64_t{call.clip[2]} - 1;
      if (prim.rectangle) {
        lo = std::max<std::int64_t>(lo, prim.colBegin);
        hi = std::min<std::int64_t>(hi, std::int64_t{prim.colEnd} - 1);
      } else {
        const std::int64_t yj = std::int64_t{row} * 256;
        for (int e = 0; e < 3; ++e) {
          const std::int64_t c = prim.dx[e] * (yj - prim.py[e]) + prim.dy[e] * prim.px[e];
          if (prim.dy[e] == 0) {
            if (c < prim.bias[e]) hi = lo - 1;
          } else if (prim.dy[e] > 0) {
            hi = std::min(hi, FloorDiv(c - prim.bias[e], 256 * prim.dy[e]));
          } else {
            lo = std::max(lo, CeilDiv(prim.bias[e] - c, -256 * prim.dy[e]));
          }
        }
      }
      if (lo > hi) continue;
      for (std::size_t k = 0; k < inputCount; ++k) starts[k] = prim.planes[k].Start(row);
      if (depth) starts[inputCount] = prim.planes[inputCount].Start(row);
      std::uint8_t* line = call.target.pixels + static_cast<std::ptrdiff_t>(row) * call.target.pitch;
      int n = 0;
      for (std::int64_t x = lo; x <= hi; x += n) {
        n = static_cast<int>(std::min<std::int64_t>(kLaneWidth, hi + 1 - x));
        // A span that starts between two 32-byte boundaries ends at the next
        // one, so that the following ones start on one. Every value of a
        // pixel depends on its position alone, not on where its span starts.
        const auto misaligned = static_cast<int>(reinterpret_cast<std::uintptr_t>(line + 4 * x) & 31) / 4;
        if (stream && misaligned != 0) n = std::min(n, 8 - misaligned);
        const std::int32_t xi = static_cast<std::int32_t>(x);
        for (std::size_t k = 0; k < inputCount; ++k)
          kt.interpolate(lf.Lane(plan.inputs[k].lane), starts[k], prim.planes[k].step, xi, n);
        std::uint8_t pixels[4 * kLaneWidth];
        std::uint8_t* dest = depth ? pixels : line + 4 * x;
        if (depth) std::memcpy(pixels, line + 4 * x, static_cast<std::size_t>(n) * 4);
        lf.pixels = plan.storesPixels && n % plan.storeGroup != 0 ? spill : dest;
        lf.stream = stream && lf.pixels == dest;
        for (const LaneOp& op : plan.ops) op.fn(op, lf, n);
        if (!plan.storesPixels) {
          kt.store(lf.Lane(plan.output[0]), lf.Lane(plan.output[1]), lf.Lane(plan.output[2]),
                   lf.Lane(plan.output[3]), dest, n, call.output);
        } else if (lf.pixels != dest) {
          std::memcpy(dest, spill, static_cast<std::size_t>(n) * 4);
        }
        if (!depth) continue;
        kt.interpolate(lf.Lane(zLane), starts[inputCount], prim.planes[inputCount].step, xi, n);
        const float* z = lf.Lane(zLane);
        float* zrow = call.depth->depth + static_cast<std::ptrdiff_t>(row) * call.depth->pitch + x;
        for (int i = 0; i < n; ++i) {
          if (!DepthPasses(call.depthFunc, z[i], zrow[i])) continue;
          std::memcpy(line + 4 * (x + i), pixels + 4 * i, 4);
          if (call.depthWrite) zrow[i] = z[i];
        }
      }
    }
  }
  // Streaming stores are ordered by nothing else: all of them land before
  // the draw, or this thread's piece of it, is over.
  if (stream) __builtin_ia32_sfence();
}

}  // namespace

void DrawTriangles(const DrawCall& call, const RasterVertex* vertices, std::size_t triangleCount) {
  if (call.plan == nullptr || call.target.pixels == nullptr) return;

  std::int32_t clip[4] = {std::max(call.clip[0], 0), std::max(call.clip[1], 0),
                          std::min(call.clip[2], call.target.width),
                          std::min(call.clip[3], call.target.height)};
  if (call.depth) {
    clip[2] = std::min(clip[2], call.depth->width);
    clip[3] = std::min(clip[3], call.depth->height);
  }
  if (clip[0] >= clip[2] || clip[1] >= clip[3]) return;
  DrawCall c = call;
  std::memcpy(c.clip, clip, sizeof clip);

  Setup setup;
  setup.cull = c.cull;
  for (const auto& in : c.plan->inputs) setup.attributes.emplace_back(in.index, in.component);
  if (c.depth) setup.attributes.emplace_back(-1, 0);

  std::vector<Primitive> prims;
  prims.reserve(triangleCount);
  std::int64_t pixels = 0;
  for (std::size_t t = 0; t < triangleCount;) {
    Primitive prim;
    if (c.mergeRectangles && c.cull == 0 && c.depth == nullptr && t + 1 < triangleCount &&
        setup.Rectangle(vertices + 3 * t, &prim)) {
      t += 2;
    } else {
      const bool ok = setup.Triangle(vertices + 3 * t, &prim);
      t += 1;
      if (!ok) continue;
    }
    prim.rowBegin = std::max(prim.rowBegin, clip[1]);
    prim.rowEnd = std::min(prim.rowEnd, clip[3]);
    if (prim.rowBegin >= prim.rowEnd) continue;
    pixels += std::int64_t{prim.rowEnd - prim.rowBegin} * (clip[2] - clip[0]);
    prims.push_back(std::move(prim));
  }
  if (prims.empty()) return;
  std::int32_t rowBegin = prims[0].rowBegin, rowEnd = prims[0].rowEnd;
  for (const Primitive& p : prims)
    rowBegin = std::min(rowBegin, p.rowBegin), rowEnd = std::max(rowEnd, p.rowEnd);

  std::shared_ptr<StripeTeam> team;
  {
    std::lock_guard lock(TeamMutex());
    team = Team();
  }
  const bool stream = c.plan->storesPixels && c.depth == nullptr && pixels >= kStreamPixels;
  // Small draws are not worth waking threads for.
  if (!team || pixels < 32768 || rowEnd - rowBegin < 2 * kPieceRows) {
    DrawRows(c, prims, rowBegin, rowEnd, stream);
    return;
  }
  // Rows go out in short pieces, taken in turn by whichever thread is free:
  // a helper that wakes late or runs slower leaves its share to the others.
  struct Job {
    const DrawCall* call;
    const std::vector<Primitive>* prims;
    std::int32_t rowBegin, rowEnd;
    bool stream;
  } job{&c, &prims, rowBegin, rowEnd, stream};
  const int pieces = (rowEnd - rowBegin + kPieceRows - 1) / kPieceRows;
  auto piece = [](void* context, int i) {
    const Job& j = *static_cast<const Job*>(context);
    const std::int32_t a = j.rowBegin + i * kPieceRows;
    DrawRows(*j.call, *j.prims, a, std::min(j.rowEnd, a + kPieceRows), j.stream);
  };
  // Another thread's draw holds the team: draw alone.
  if (!team->TryRun(pieces, piece, &job)) DrawRows(c, prims, rowBegin, rowEnd, stream);
}

}  // namespace raster
}  // namespace d3d9
