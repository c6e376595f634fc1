/*
 * Turns rectangles, lines and textured quads into clipped vertices in the surface manager's batch.
 * A drawing call first sets the manager's opacity, stages, shader and texture, then sends its
 * shape through DrawRectOrQuad or DrawPolygon. An absolute surface shifts and clips in one step
 * with absOriginX, absOriginY and absClip; other surfaces apply their own origin and clip and hand
 * the result to the parent, up to the top level. The frame calls wrap this: a pass is begun and
 * its background filled, the scene is opened, and after EndScene the rectangles are presented.
 */
#include "mezzanine/ui/UISurfaceBase.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "mezzanine/ui/UISubTexture.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/ui/UITexture.h"

namespace qd::ui {

namespace {

// Written as a negated test so that a NaN edge counts as empty too.
bool Empty(const float r[4]) { return !(r[0] < r[2] && r[1] < r[3]); }

// a = a ∩ b; disjoint rectangles give (0, 0, 0, 0).
void Intersect(float a[4], const float b[4]) {
  const float r[4] = {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
  if (Empty(r)) {
    a[0] = a[1] = a[2] = a[3] = 0;
    return;
  }
  std::copy(r, r + 4, a);
}

bool Meets(const float a[4], const float b[4]) {
  // Rectangles that merely share an edge do not meet: 0..10 and 10..20 give 10 < 10, which is
  // false.
  return std::max(a[0], b[0]) < std::min(a[2], b[2]) && std::max(a[1], b[1]) < std::min(a[3], b[3]);
}

void Moved(float out[4], const float r[4], float dx, float dy) {
  out[0] = r[0] + dx, out[1] = r[1] + dy, out[2] = r[2] + dx, out[3] = r[3] + dy;
}

// Cuts the rectangle to the clip; the source edges of a quad move by the
// same proportion as its destination edges. False when nothing is left.
bool ClipQuad(float r[4], float* src, const float c[4]) {
  if (Empty(r)) return false;
  const float n[4] = {std::max(r[0], c[0]), std::max(r[1], c[1]), std::min(r[2], c[2]), std::min(r[3], c[3])};
  if (Empty(n)) return false;
  if (src != nullptr) {
    // The new edges are worked out from a copy, since changing src[0] first would spoil the sum
    // for src[2]. With a destination 0..100, a source 0..50 and a clip starting at 20, src[0]
    // becomes 0 + 50 * 20 / 100 = 10. A mirrored source works as well, because its difference is
    // simply negative.
    const float s[4] = {src[0], src[1], src[2], src[3]};
    if (n[0] != r[0]) src[0] = s[0] + (s[2] - s[0]) * (n[0] - r[0]) / (r[2] - r[0]);
    if (n[2] != r[2]) src[2] = s[0] + (s[2] - s[0]) * (n[2] - r[0]) / (r[2] - r[0]);
    if (n[1] != r[1]) src[1] = s[1] + (s[3] - s[1]) * (n[1] - r[1]) / (r[3] - r[1]);
    if (n[3] != r[3]) src[3] = s[1] + (s[3] - s[1]) * (n[3] - r[1]) / (r[3] - r[1]);
  }
  std::copy(n, n + 4, r);
  return true;
}

// Mixes the four 8-bit channels separately, so that none carries into its neighbour. Halfway
// between 0 and 255 is 127.5, which lround takes to 128.
std::uint32_t LerpColour(std::uint32_t a, std::uint32_t b, float t) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = static_cast<float>((a >> shift) & 0xFF), cb = static_cast<float>((b >> shift) & 0xFF);
    const long c = std::lround(ca + (cb - ca) * t);
    out |= static_cast<std::uint32_t>(std::clamp(c, 0L, 255L)) << shift;
  }
  return out;
}

using Vertex = UISurfaceBase::TexturedVertex;

// Texture coordinates beyond the given stages stay zero.
Vertex Lerp(const Vertex& a, const Vertex& b, float t, int stages) {
  Vertex v{};
  v.x = a.x + (b.x - a.x) * t;
  v.y = a.y + (b.y - a.y) * t;
  for (int s = 0; s < stages; ++s)
    for (int k = 0; k < 2; ++k) v.uv[s][k] = a.uv[s][k] + (b.uv[s][k] - a.uv[s][k]) * t;
  v.colour = LerpColour(a.colour, b.colour, t);
  return v;
}

// One edge of the clip as a half-plane: axis 0 (x) or 1 (y), keeps values
// >= bound (sign 1) or <= bound (sign -1).
int ClipAgainst(const Vertex* in, int n, Vertex* out, int axis, float bound, float sign, int stages) {
  auto value = [axis](const Vertex& v) { return axis == 0 ? v.x : v.y; };
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const Vertex& a = in[i];
    const Vertex& b = in[(i + 1) % n];
    // The signed distances are zero or more on the side that is kept. An edge from x = -2 to x = 6
    // against a lower bound of 0 gives da = -2 and db = 6, so t = -2 / -8 = 0.25 and the new
    // vertex lies at x = 0. The divisor cannot be zero, as the vertex is made only when the two
    // lie on different sides.
    const float da = sign * (value(a) - bound), db = sign * (value(b) - bound);
    if (da >= 0) out[m++] = a;
    if ((da >= 0) != (db >= 0)) out[m++] = Lerp(a, b, da / (da - db), stages);
  }
  return m;
}

}  // namespace

UISurfaceBase::UISurfaceBase(float w, float h) : UISurfaceBase(w, h, true) {}

// A surface made without a parent is its own parent. Both clips start as the whole area, from 0, 0
// to the size.
UISurfaceBase::UISurfaceBase(float w, float h, bool registerNow) : parent(this) {
  width = width2 = w;
  height = height2 = h;
  clip[2] = absClip[2] = w;
  clip[3] = absClip[3] = h;
  transform.SetUniformScale(1);
  manager = GetSurfaceManager(6);
  if (registerNow) Register();
}

UISurfaceBase::UISurfaceBase(UISurfaceBase* p) : parent(p) {
  absOriginX = p->absOriginX;
  absOriginY = p->absOriginY;
  width = width2 = p->width;
  height = height2 = p->height;
  for (int k = 0; k < 4; ++k) absClip[k] = p->absClip[k];
  absolute = p->absolute;
  manager = p->manager;
  parentOpacity = opacity = p->opacity;
  // A surface's clip is in the coordinates of its parent, so the parent's own clip is brought
  // there by taking off the parent's origin. With a parent origin of 10 and a parent clip of
  // 10..60, the child starts with 0..50.
  clip[0] = p->clip[0] - p->originX, clip[1] = p->clip[1] - p->originY;
  clip[2] = p->clip[2] - p->originX, clip[3] = p->clip[3] - p->originY;
  transform.SetUniformScale(1);
}

UISurfaceBase::~UISurfaceBase() { Unregister(); }

void UISurfaceBase::Register() {
  if (IsTopLevel() && manager) manager->AddSurface(this);
}

void UISurfaceBase::Unregister() {
  if (IsTopLevel() && manager) manager->RemoveSurface(this);
}

// Both clips go back to the whole new area, which undoes earlier Restrict calls, while the origins
// stay. The manager is told last, when the new size can be read.
void UISurfaceBase::SetSize(float w, float h) {
  width = width2 = w;
  height = height2 = h;
  clip[0] = clip[1] = absClip[0] = absClip[1] = 0;
  clip[2] = absClip[2] = w;
  clip[3] = absClip[3] = h;
  if (IsTopLevel() && manager) manager->SurfaceChanged(this);
}

// Narrows both clips so that either drawing route sees the limit: clip takes the bounds of the
// transformed rectangle, absClip the plain rectangle shifted by the absolute origin. Repeated
// calls can only shrink them, and a rectangle outside the present clip leaves both routes nothing
// to draw in.
void UISurfaceBase::Restrict(const float rect[4]) {
  float bounds[4], moved[4];
  transform.TransformRectBounds(bounds, rect);
  Moved(moved, bounds, originX, originY);
  Intersect(clip, moved);
  Moved(moved, rect, absOriginX, absOriginY);
  Intersect(absClip, moved);
}

bool UISurfaceBase::IsClippedAway(const float rect[4]) {
  if (opacity == 0) return true;
  float r[4];
  if (absolute) {
    Moved(r, rect, absOriginX, absOriginY);
    return !Meets(r, absClip);
  }
  // Carries the rectangle up through the parents, with each surface's transform, origin and clip
  // in turn. A fully transparent surface or a missed clip on the way ends the walk. Bounds stand
  // in for the transformed shape, so false means only that something may show.
  UISurfaceBase* s = this;
  std::copy(rect, rect + 4, r);
  for (;;) {
    if (s->opacity == 0) return true;
    float bounds[4];
    s->transform.TransformRectBounds(bounds, r);
    Moved(r, bounds, s->originX, s->originY);
    if (!Meets(r, s->clip)) return true;
    if (s->IsTopLevel()) return false;
    s = s->parent;
  }
}

// ---- frame calls ----

std::int32_t UISurfaceBase::BeginPass(std::int32_t* cookie, const Region& region, std::uint32_t colour) {
  // A missing manager gives -1, and a failed pass is returned before anything is filled. A colour
  // with zero alpha, such as 0x00FFFFFF, leaves the background as it is. The fill comes before the
  // scene is opened.
  if (manager == nullptr) return -1;
  const std::int32_t r = manager->BeginPass(cookie, region, this);
  if (r != 0) return r;
  if ((colour >> 24) != 0) FillRegion(colour, region);
  return manager->BeginScene();
}

std::int32_t UISurfaceBase::BeginPassWhole(std::uint32_t colour) {
  if (manager == nullptr) return -1;
  Region whole(2);
  whole.SetRect(0, 0, width, height);
  std::int32_t cookie = -1;
  const std::int32_t r = manager->BeginPass(&cookie, whole, this);
  if (r != 0) return r;
  if ((colour >> 24) != 0) {
    const float all[4] = {0, 0, width, height};
    manager->FillRect(colour, all);
  }
  return manager->BeginScene();
}

void UISurfaceBase::FillRegion(std::uint32_t colour, const Region& region) {
  // Counting down with the test before the decrement makes an empty region end at once, although
  // the index is unsigned. The manager is not tested here, so callers must have done so.
  for (std::uint32_t i = region.Count(); i-- > 0;) {
    const RegionRect& rc = region.Rects()[i];
    const float r[4] = {rc.x1, rc.y1, rc.x2, rc.y2};
    manager->FillRect(colour, r);
  }
}

std::int32_t UISurfaceBase::EndScene() { return manager ? manager->EndScene() : -1; }

std::int32_t UISurfaceBase::PresentRect(const float rect[4]) {
  return manager ? manager->PresentRect(this, rect) : -1;
}

std::int32_t UISurfaceBase::PresentRegion(const Region& region) {
  for (std::uint32_t i = region.Count(); i-- > 0;) {
    const RegionRect& rc = region.Rects()[i];
    const float r[4] = {rc.x1, rc.y1, rc.x2, rc.y2};
    // The first answer other than 0 ends the loop and is passed on, leaving the remaining
    // rectangles unpresented. An empty region gives 0.
    if (const std::int32_t answer = PresentRect(r); answer != 0) return answer;
  }
  return 0;
}

// ---- drawing ----

void UISurfaceBase::BeginUntextured() {
  manager->opacity = opacity;
  manager->SetStageCount(0);
  if (manager->pixelShader != nullptr) {
    // Vertices already batched belong to the old shader, so they are drawn before it is taken
    // away.
    manager->FlushBatch();
    manager->SetStageCount(0);
    manager->pixelShader = nullptr;
  }
  manager->SetTexture(0, nullptr, kColourVertex | 0x2);
}

void UISurfaceBase::BeginTextured(UISubTexture* subTexture, std::uint32_t flags) {
  manager->opacity = opacity;
  // Pending vertices are drawn with the program they were made for before
  // it goes.
  if (!(flags & kKeepShader) && manager->pixelShader != nullptr) {
    manager->FlushBatch();
    manager->pixelShader = nullptr;
  }
  manager->SetStageCount(1);
  manager->SetTexture(0, subTexture ? subTexture->texture : nullptr, flags);
}

void UISurfaceBase::FillRect(const float rect[4], std::uint32_t colour) {
  if (opacity == 0 || (colour >> 24) == 0 || manager == nullptr) return;
  // An opaque fill of whole pixels (the black behind every picture) clears
  // the back buffer instead of blending triangles: the same pixels, much
  // sooner. What is batched before is drawn first.
  if ((colour >> 24) == 0xFF && opacity == 1 && absolute && !in3D) {
    float r[4];
    Moved(r, rect, absOriginX, absOriginY);
    if (!ClipQuad(r, nullptr, absClip)) return;
    if (r[0] == std::floor(r[0]) && r[1] == std::floor(r[1]) && r[2] == std::floor(r[2]) &&
        r[3] == std::floor(r[3])) {
      manager->FlushBatch();
      // The clear takes positions relative to the manager's origin: with an origin of 100, a left
      // edge at 120 becomes 20. Rectangles with a fractional edge, such as 10.5, do not get here
      // and are blended as triangles below.
      const float local[4] = {r[0] - manager->originX, r[1] - manager->originY, r[2] - manager->originX,
                              r[3] - manager->originY};
      manager->FillRect(colour, local);
      return;
    }
  }
  BeginUntextured();
  DrawColouredRect(rect, colour);
}

void UISurfaceBase::DrawHorizontalLine(float x1, float x2, float y, float thickness, std::uint32_t colour) {
  if (x2 < x1) std::swap(x1, x2);
  // A line of thickness 1 fills y to y + 1 instead of being centred, so a whole y covers one row
  // of pixels rather than halves of two. Thickness 3 at y = 10 gives 8.5 to 11.5.
  const float y1 = thickness == 1 ? y : y - thickness / 2;
  const float y2 = thickness == 1 ? y + 1 : y + thickness / 2;
  const float r[4] = {x1, y1, x2, y2};
  FillRect(r, colour);
}

void UISurfaceBase::DrawVerticalLine(float x, float y1, float y2, float thickness, std::uint32_t colour) {
  if (y2 < y1) std::swap(y1, y2);
  const float x1 = thickness == 1 ? x : x - thickness / 2;
  const float x2 = thickness == 1 ? x + 1 : x + thickness / 2;
  const float r[4] = {x1, y1, x2, y2};
  FillRect(r, colour);
}

void UISurfaceBase::DrawLine(const float p1[2], const float p2[2], float thickness, std::uint32_t colour) {
  if (opacity == 0 || (colour >> 24) == 0 || manager == nullptr) return;
  // Upright and level lines become plain rectangles. Two equal points also end here, so the length
  // below is not zero.
  if (p1[1] == p2[1]) {
    DrawHorizontalLine(p1[0], p2[0], p1[1], thickness, colour);
    return;
  }
  if (p1[0] == p2[0]) {
    DrawVerticalLine(p1[0], p1[1], p2[1], thickness, colour);
    return;
  }
  BeginUntextured();
  const float dx = p2[0] - p1[0], dy = p2[1] - p1[1];
  const float length = std::sqrt(dx * dx + dy * dy);
  // The line's normal, scaled to half the thickness. From (0, 0) to (3, 4) with thickness 10 the
  // length is 5 and the normal (-4, 3), which gives the corners (-4, 3), (-1, 7), (7, 1) and (4,
  // -3).
  const float nx = -dy / length * thickness / 2, ny = dx / length * thickness / 2;
  const ColouredPoint a{p1[0] + nx, p1[1] + ny, colour}, b{p2[0] + nx, p2[1] + ny, colour},
      c{p2[0] - nx, p2[1] - ny, colour}, d{p1[0] - nx, p1[1] - ny, colour};
  const ColouredPoint first[3] = {a, b, c}, second[3] = {c, d, a};
  DrawColouredTriangle(first);
  DrawColouredTriangle(second);
}

// The meaning of extra depends on the flags: with kTile it is the x and y offset of the pattern,
// otherwise the left, top, right and bottom insets of a nine-part picture. Null means zeros in
// both cases.
void UISurfaceBase::DrawTexture(UISubTexture* subTexture, const float dest[4], std::uint32_t colour,
                                std::uint32_t flags, const float* extra) {
  if (subTexture == nullptr || manager == nullptr || !IsVisible(dest)) return;
  float src[4] = {subTexture->rect[0], subTexture->rect[1], subTexture->rect[2], subTexture->rect[3]};
  if (flags & kMirrorX) std::swap(src[0], src[2]);
  if (flags & kMirrorY) std::swap(src[1], src[3]);
  BeginTextured(subTexture, flags);

  if (flags & kTile) {
    // The tile pattern is fixed in this surface's coordinates, shifted by
    // the offset; tiles are cut to the destination. An empty source has no
    // tile to repeat.
    const float w = std::fabs(src[2] - src[0]), h = std::fabs(src[3] - src[1]);
    if (!(w > 0) || !(h > 0) || Empty(dest)) return;
    const float ox = extra ? extra[0] : 0, oy = extra ? extra[1] : 0;
    auto phase = [](float v, float size) {
      // fmod keeps the sign of its first argument, so a negative remainder is raised by one tile.
      // With tiles 10 wide, a position of -3 gives 7 and the first tile starts at -10.
      const float p = std::fmod(v, size);
      return p < 0 ? p + size : p;
    };
    const float x0 = dest[0] - phase(dest[0] + ox, w), y0 = dest[1] - phase(dest[1] + oy, h);
    // Enough tiles to pass the far edge. For a destination 25..47 and tiles 10 wide, x0 is 20 and
    // ceil(2.7) gives 3 columns, 20..50, which ClipQuad then cuts at both ends along with their
    // source.
    const long columns = std::lround(std::ceil((dest[2] - x0) / w));
    const long rows = std::lround(std::ceil((dest[3] - y0) / h));
    if (rows < 1 || columns < 1) return;
    for (long r = 0; r < rows; ++r) {
      for (long c = 0; c < columns; ++c) {
        Quad q{{x0 + static_cast<float>(c) * w, y0 + static_cast<float>(r) * h,
                x0 + static_cast<float>(c + 1) * w, y0 + static_cast<float>(r + 1) * h},
               colour,
               {src[0], src[1], src[2], src[3]}};
        if (ClipQuad(q.dest, q.src, dest)) DrawQuad(q);
      }
    }
    return;
  }

  const float l = extra ? extra[0] : 0, t = extra ? extra[1] : 0;
  const float r = extra ? extra[2] : 0, b = extra ? extra[3] : 0;
  // Inner edges: the insets go inwards whichever way the source runs.
  const float sx = src[2] >= src[0] ? 1.0f : -1.0f, sy = src[3] >= src[1] ? 1.0f : -1.0f;
  // Insets have the same size in the source and the destination, so corners are not scaled and the
  // middle takes up the difference. A source 0..30 on a destination 0..100 with insets of 10 is
  // cut at 10 and 20, the destination at 10 and 90. A mirrored source 30..0 is cut at 20 and 10.
  const float sX[4] = {src[0], src[0] + sx * l, src[2] - sx * r, src[2]};
  const float sY[4] = {src[1], src[1] + sy * t, src[3] - sy * b, src[3]};
  const float dX[4] = {dest[0], dest[0] + l, dest[2] - r, dest[2]};
  const float dY[4] = {dest[1], dest[1] + t, dest[3] - b, dest[3]};
  // Without insets only the middle part remains, which is then the whole picture; together with
  // kNoCentre nothing is drawn.
  const bool colUsed[3] = {l > 0, true, r > 0};
  const bool rowUsed[3] = {t > 0, true, b > 0};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      if (!rowUsed[row] || !colUsed[col]) continue;
      if (row == 1 && col == 1 && (flags & kNoCentre)) continue;
      const Quad q{
          {dX[col], dY[row], dX[col + 1], dY[row + 1]}, colour, {sX[col], sY[row], sX[col + 1], sY[row + 1]}};
      DrawQuad(q);
    }
  }
}

void UISurfaceBase::EmitRect(const float r[4], std::uint32_t colour, const float* src) {
  // Tested once for the six vertices, so a batch that is not full must still have room for a whole
  // rectangle.
  if (manager->IsBatchFull()) manager->FlushBatch();
  const float corners[4][2] = {{r[0], r[1]}, {r[2], r[1]}, {r[0], r[3]}, {r[2], r[3]}};
  float uv[4][1][2] = {};
  if (src) {
    const float s[4][2] = {{src[0], src[1]}, {src[2], src[1]}, {src[0], src[3]}, {src[2], src[3]}};
    for (int i = 0; i < 4; ++i) uv[i][0][0] = s[i][0], uv[i][0][1] = s[i][1];
  }
  // Two triangles sharing the diagonal from top right to bottom left, both running the same way
  // round.
  for (int i : {0, 1, 2, 1, 3, 2}) manager->AddVertex(corners[i], colour, src ? uv[i] : nullptr, src ? 1 : 0);
}

void UISurfaceBase::DrawRectOrQuad(const float rect[4], std::uint32_t colour, const float* source) {
  if (opacity == 0 || manager == nullptr) return;
  float r[4], src[4] = {};
  // ClipQuad changes the source edges, so it works on a copy and the caller's values stay.
  if (source) std::copy(source, source + 4, src);
  float* s = source ? src : nullptr;
  if (absolute && !in3D) {
    Moved(r, rect, absOriginX, absOriginY);
    if (ClipQuad(r, s, absClip)) EmitRect(r, colour, s);
    return;
  }
  if (!transform.identity) {
    // Top-right, top-left, bottom-left and bottom-left, bottom-right,
    // top-right.
    auto vertex = [&](int cx, int cy) {
      TexturedVertex v{};
      v.x = rect[cx], v.y = rect[cy];
      if (s) v.uv[0][0] = src[cx], v.uv[0][1] = src[cy];
      v.colour = colour;
      return v;
    };
    const TexturedVertex tr = vertex(2, 1), tl = vertex(0, 1), bl = vertex(0, 3), br = vertex(2, 3);
    const TexturedVertex first[3] = {tr, tl, bl}, second[3] = {bl, br, tr};
    DrawTexturedTriangle(first, s ? 1 : 0);
    DrawTexturedTriangle(second, s ? 1 : 0);
    return;
  }
  Moved(r, rect, originX, originY);
  if (!ClipQuad(r, s, clip)) return;
  if (!IsTopLevel() && !in3D) {
    // The parent is entered here and not through FillRect, so the opacity and texture set by the
    // surface that began the drawing stay in force.
    parent->DrawRectOrQuad(r, colour, s);
    return;
  }
  EmitRect(r, colour, s);
}

void UISurfaceBase::DrawColouredRect(const float rect[4], std::uint32_t colour) {
  DrawRectOrQuad(rect, colour, nullptr);
}

void UISurfaceBase::DrawQuad(const Quad& quad) { DrawRectOrQuad(quad.dest, quad.colour, quad.src); }

void UISurfaceBase::DrawColouredTriangle(const ColouredPoint triangle[3]) {
  TexturedVertex v[3] = {};
  for (int i = 0; i < 3; ++i)
    v[i].x = triangle[i].x, v[i].y = triangle[i].y, v[i].colour = triangle[i].colour;
  DrawPolygon(v, 3, 0);
}

void UISurfaceBase::DrawTexturedTriangle(const TexturedVertex triangle[3], int stages) {
  // DrawPolygon writes the moved positions into its vertices, hence the copy.
  TexturedVertex v[3] = {triangle[0], triangle[1], triangle[2]};
  DrawPolygon(v, 3, std::clamp(stages, 0, 8));
}

// Moves the polygon into the parent's coordinates, or the absolute ones, cuts it to the clip
// there, and passes it up or batches it. The caller's vertices are overwritten, and the polygon
// must be convex, both for the clipping and for the fan at the end.
void UISurfaceBase::DrawPolygon(TexturedVertex* v, int n, int stages) {
  if (opacity == 0 || manager == nullptr || n < 3) return;
  const float dx = absolute ? absOriginX : originX, dy = absolute ? absOriginY : originY;
  for (int i = 0; i < n; ++i) {
    float p[2] = {v[i].x, v[i].y};
    transform.TransformPointPairs(p, p, 1);
    v[i].x = p[0] + dx, v[i].y = p[1] + dy;
  }
  const float* c = absolute ? absClip : clip;
  float box[4] = {v[0].x, v[0].y, v[0].x, v[0].y};
  for (int i = 1; i < n; ++i) {
    box[0] = std::min(box[0], v[i].x), box[1] = std::min(box[1], v[i].y);
    box[2] = std::max(box[2], v[i].x), box[3] = std::max(box[3], v[i].y);
  }
  // A quick test on the bounding box before the clipping. Here touching the clip is enough to go
  // on, unlike in Meets.
  if (!(std::max(box[0], c[0]) <= std::min(box[2], c[2]) && std::max(box[1], c[1]) <= std::min(box[3], c[3])))
    return;
  // Each of the four edges adds at most one vertex.
  TexturedVertex a[16], b[16];
  std::copy(v, v + n, a);
  int m = n;
  m = ClipAgainst(a, m, b, 0, c[0], 1, stages);
  m = ClipAgainst(b, m, a, 0, c[2], -1, stages);
  m = ClipAgainst(a, m, b, 1, c[1], 1, stages);
  // The steps take turns between the two buffers; after four of them the result is back in a.
  m = ClipAgainst(b, m, a, 1, c[3], -1, stages);
  if (m < 3) return;
  if (!absolute && !IsTopLevel()) {
    parent->DrawPolygon(a, m, stages);
    return;
  }
  // A fan around the first vertex gives m - 2 triangles: five vertices become (0, 1, 2), (0, 2, 3)
  // and (0, 3, 4). The batch is tested before each triangle, so a flush does not split one.
  for (int i = 1; i + 1 < m; ++i) {
    if (manager->IsBatchFull()) manager->FlushBatch();
    for (const TexturedVertex* p : {&a[0], &a[i], &a[i + 1]}) {
      const float pos[2] = {p->x, p->y};
      manager->AddVertex(pos, p->colour, p->uv, stages);
    }
  }
}

}  // namespace qd::ui
