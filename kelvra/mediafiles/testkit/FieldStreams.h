#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mediafiles/mpeg/StartCodeScanner.h"
#include "mediafiles/mpeg/VideoVlc.h"
#include "mediafiles/testkit/BitWriter.h"
#include "testing/TempFiles.h"

// Field-picture test streams. No encoder at hand writes P and B field
// pictures, so they are made from an MPEG-2 stream of frame pictures of half
// the height (progressive, frame prediction, as ffmpeg writes it): each of
// its pictures becomes a frame of two field pictures that carry its slices,
// the macroblocks given the field syntax (motion type, field selects, dual-
// prime offsets), with their coefficients and vectors as they were. The
// pictures look like the source only roughly (the fields a macroblock
// predicts from are chosen here); what counts is that they are valid field
// pictures, which ffmpeg decodes as the judge.
namespace fieldstreams {

struct Options {
  bool topFirst = true;
  // Every other predicted macroblock is predicted in two 16x8 halves.
  bool halves = false;
  // P macroblocks in dual prime wherever the derived vector stays inside.
  bool dualPrime = false;
  // The second field of an I frame is a P field predicted from the first.
  bool predictedSecondField = true;
  // After every n-th P picture a P frame picture in dual prime follows
  // (source streams without B pictures only).
  int framePictureEvery = 0;
};

class Rewriter {
 public:
  explicit Rewriter(const Options& options) : options_(options) {}

  std::vector<std::uint8_t> Rewrite(const std::vector<std::uint8_t>& es) {
    std::size_t at = qd::mpeg::FindStartCode(es.data(), es.size(), 0);
    while (at < es.size()) {
      const std::size_t end = qd::mpeg::FindStartCode(es.data(), es.size(), at + 4);
      Unit(es[at + 3], std::vector<std::uint8_t>(es.begin() + static_cast<long>(at) + 4,
                                                 es.begin() + static_cast<long>(end)));
      at = end;
    }
    EndPicture();
    return out_;
  }

 private:
  struct Bits {
    const std::vector<std::uint8_t>* data;
    std::size_t pos = 0;
    std::uint32_t Peek(int n) const {
      std::uint32_t v = 0;
      for (int i = 0; i < n; ++i) {
        const std::size_t p = pos + static_cast<std::size_t>(i);
        const std::size_t byte = p >> 3;
        v = (v << 1) | (byte < data->size() ? ((*data)[byte] >> (7 - (p & 7))) & 1 : 0);
      }
      return v;
    }
    std::uint32_t Get(int n) {
      const std::uint32_t v = Peek(n);
      pos += static_cast<std::size_t>(n);
      return v;
    }
  };

  void Emit(int code, const std::vector<std::uint8_t>& body) {
    out_.insert(out_.end(), {0, 0, 1, static_cast<std::uint8_t>(code)});
    out_.insert(out_.end(), body.begin(), body.end());
  }

  void Unit(int code, std::vector<std::uint8_t> body) {
    if (code >= 1 && code <= 0xAF) {
      slices_.push_back({code, std::move(body)});
      return;
    }
    EndPicture();
    switch (code) {
      case 0xB3: {  // twice the height
        width_ = (body[0] << 4) | (body[1] >> 4);
        height_ = ((body[1] & 15) << 8) | body[2];
        const int h = 2 * height_;
        body[1] = static_cast<std::uint8_t>((body[1] & 0xF0) | (h >> 8));
        body[2] = static_cast<std::uint8_t>(h & 0xFF);
        Emit(code, body);
        return;
      }
      case 0xB5:
        if ((body[0] >> 4) == 1) {  // interlaced
          body[1] = static_cast<std::uint8_t>(body[1] & ~0x08);
        } else if ((body[0] >> 4) == 8) {
          coding_ = body;
          return;
        }
        Emit(code, body);
        return;
      case 0xB8:
        temporal_ = 0;
        Emit(code, body);
        return;
      case 0x00:
        picture_ = body;
        return;
      default:
        Emit(code, body);
        return;
    }
  }

  // A picture header of `type` with the temporal reference of this frame.
  std::vector<std::uint8_t> PictureHeader(int type) const {
    BitWriter w;
    w.Put(static_cast<std::uint32_t>(temporal_), 10);
    w.Put(static_cast<std::uint32_t>(type), 3);
    w.Put(0xFFFF, 16);
    if (type >= 2) w.Put("0 111");
    if (type == 3) w.Put("0 111");
    w.Put(0, 1);
    return w.Bytes();
  }

  // The picture coding extension of the source with another structure, and
  // f_code 1 forward where `fCodeOne` (for pictures written here).
  std::vector<std::uint8_t> Coding(int structure, bool fCodeOne) const {
    std::vector<std::uint8_t> c = coding_;
    if (fCodeOne) {
      c[0] = 0x81;
      c[1] = 0x1F;
      c[2] = static_cast<std::uint8_t>(0xF0 | (c[2] & 0x0C));
    }
    c[2] = static_cast<std::uint8_t>((c[2] & 0xFC) | structure);
    const int tff = structure == 3 && options_.topFirst ? 1 : 0;
    // top_field_first, frame_pred_frame_dct 0, repeat_first_field and
    // chroma_420_type 0; progressive_frame 0.
    c[3] = static_cast<std::uint8_t>((tff << 7) | (c[3] & 0x3C));
    c[4] = static_cast<std::uint8_t>(c[4] & 0x7F);
    return c;
  }

  void EndPicture() {
    if (picture_.empty() || slices_.empty()) return;
    const int type = (picture_[1] >> 3) & 7;
    fCode_[0][0] = (coding_[0] & 15) - 1;
    fCode_[0][1] = (coding_[1] >> 4) - 1;
    fCode_[1][0] = (coding_[1] & 15) - 1;
    fCode_[1][1] = (coding_[2] >> 4) - 1;
    intraVlc_ = (coding_[3] >> 3) & 1;
    const int first = options_.topFirst ? 1 : 2;
    const int second = 3 - first;
    // Without B pictures the temporal references count the frames written.
    std::vector<std::uint8_t> header = picture_;
    if (options_.framePictureEvery) {
      header[0] = static_cast<std::uint8_t>(temporal_ >> 2);
      header[1] = static_cast<std::uint8_t>((header[1] & 0x3F) | ((temporal_ & 3) << 6));
    } else {
      temporal_ = (picture_[0] << 2) | (picture_[1] >> 6);
    }
    for (int f = 0; f < 2; ++f) {
      const int structure = f ? second : first;
      parity_ = structure == 2 ? 1 : 0;
      if (type == 1 && f == 1 && options_.predictedSecondField) {
        Emit(0x00, PictureHeader(2));
        Emit(0xB5, Coding(structure, true));
        SyntheticFieldSlices();
        continue;
      }
      Emit(0x00, header);
      Emit(0xB5, Coding(structure, false));
      for (const auto& slice : slices_) Emit(slice.first, RewriteSlice(slice.second, type));
    }
    ++temporal_;
    if (type == 2 && options_.framePictureEvery && ++predicted_ % options_.framePictureEvery == 0) {
      Emit(0x00, PictureHeader(2));
      Emit(0xB5, Coding(3, true));
      SyntheticDualPrimeFrame();
      ++temporal_;
    }
    picture_.clear();
    slices_.clear();
  }

  int FieldRows() const { return (2 * height_ + 31) / 32; }
  int Columns() const { return (width_ + 15) / 16; }

  static std::string MotionCode(int delta) {  // f_code 1
    static const char* const codes[] = {"1", "01", "001", "0001"};
    if (delta == 0) return "1";
    return std::string(codes[std::abs(delta)]) + (delta < 0 ? "1" : "0");
  }
  static const char* DualPrimeCode(int d) { return d == 0 ? "0" : (d > 0 ? "10" : "11"); }

  // The second field of an I frame: every macroblock predicted, not coded,
  // from the first field with small vectors that stay inside it.
  void SyntheticFieldSlices() {
    for (int row = 0; row < FieldRows(); ++row) {
      BitWriter w;
      w.Put(1, 5);
      w.Put(0, 1);
      int pmv[2] = {};
      for (int x = 0; x < Columns(); ++x) {
        const int vx = x + 1 < Columns() ? x % 3 : 0;
        const int vy = row + 1 < FieldRows() ? (x + row) % 2 : 0;
        w.Put("1 001 01");
        w.Put(static_cast<std::uint32_t>(1 - parity_), 1);
        w.Put(MotionCode(vx - pmv[0]));
        w.Put(MotionCode(vy - pmv[1]));
        pmv[0] = vx;
        pmv[1] = vy;
      }
      Emit(row + 1, w.Bytes());
    }
  }

  // A P frame picture between field pictures, every macroblock in dual
  // prime, not coded, with vectors and offsets whose every prediction stays
  // inside the reference fields.
  void SyntheticDualPrimeFrame() {
    const int fieldLines = 16 * FieldRows();
    for (int row = 0; row < 2 * FieldRows(); ++row) {
      BitWriter w;
      w.Put(1, 5);
      w.Put(0, 1);
      int pmv[2] = {};
      for (int x = 0; x < Columns(); ++x) {
        int best[4] = {0, 0, 0, 0};
        bool found = false;
        for (int k = 0; k < 54 && !found; ++k) {
          const int n = (k + x + row) % 54;
          const int vx = n % 3, vy = (n / 3) % 2, dx = (n / 6) % 3 - 1, dy = (n / 18) % 3 - 1;
          bool inside = true;
          for (int f = 0; f < 2 && inside; ++f) {
            const int m = (f == 0) == options_.topFirst ? 1 : 3;
            const int derivedX = ((vx * m + (vx * m > 0 ? 1 : 0)) >> 1) + dx;
            const int derivedY = ((vy * m + (vy * m > 0 ? 1 : 0)) >> 1) + (f ? 1 : -1) + dy;
            const int px[2] = {vx, derivedX}, py[2] = {vy, derivedY};
            for (int i = 0; i < 2; ++i) {
              const int hx = 32 * x + px[i], hy = 16 * row + py[i];
              if (hx < 0 || hx > 32 * (Columns() - 1) || hy < 0 || hy > 2 * (fieldLines - 8)) inside = false;
            }
          }
          if (inside) {
            best[0] = vx, best[1] = vy, best[2] = dx, best[3] = dy;
            found = true;
          }
        }
        w.Put("1 001 11");
        w.Put(MotionCode(best[0] - pmv[0]));
        w.Put(DualPrimeCode(best[2]));
        w.Put(MotionCode(best[1] - (pmv[1] >> 1)));
        w.Put(DualPrimeCode(best[3]));
        pmv[0] = best[0];
        pmv[1] = best[1] * 2;
      }
      Emit(row + 1, w.Bytes());
    }
  }

  // Copies the bits from `from` to the reader's position.
  static void Copy(BitWriter& w, const Bits& r, std::size_t from) {
    Bits c = r;
    c.pos = from;
    while (c.pos < r.pos) w.Put(c.Get(1), 1);
  }

  struct Vector {
    std::size_t from[2], to[2];  // the bits of each component
    int value[2];
  };

  Vector ReadVector(Bits& r, int s, int* pmv) const {
    Vector v{};
    for (int t = 0; t < 2; ++t) {
      v.from[t] = r.pos;
      const auto e = qd::mpeg::vlc::kMotionCode.Lookup(r.Peek(16));
      r.pos += e.length;
      int code = e.value;
      if (code && r.Get(1)) code = -code;
      const int rs = fCode_[s][t];
      int delta = 0;
      if (code) {
        const int residual = rs ? static_cast<int>(r.Get(rs)) : 0;
        delta = ((std::abs(code) - 1) << rs) + residual + 1;
        if (code < 0) delta = -delta;
      }
      v.to[t] = r.pos;
      int value = pmv[t] + delta;
      const int low = -(16 << rs), high = (16 << rs) - 1;
      if (value < low) value += 32 << rs;
      if (value > high) value -= 32 << rs;
      pmv[t] = v.value[t] = value;
    }
    return v;
  }

  void SkipBlock(Bits& r, bool intra, bool luma) const {
    using namespace qd::mpeg::vlc;
    if (intra) {
      const auto dc = (luma ? kDcSizeLuma : kDcSizeChroma).Lookup(r.Peek(16));
      r.pos += dc.length + static_cast<std::size_t>(dc.value);
    } else {
      const auto e = kDctZeroFirst.Lookup(r.Peek(16));
      r.pos += e.length + (e.value == kEscape ? 18 : 1);
    }
    const qd::mpeg::VideoVlc& table = intra && intraVlc_ ? kDctOne : kDctZero;
    for (;;) {
      const auto e = table.Lookup(r.Peek(16));
      if (e.length == 0) return;  // damaged: leave it to the decoders
      r.pos += e.length;
      if (e.value == kEndOfBlock) return;
      r.pos += e.value == kEscape ? 18 : 1;
    }
  }

  std::vector<std::uint8_t> Failed(const std::vector<std::uint8_t>& slice) {
    ++failures;
    return slice;
  }

 public:
  int failures = 0;  // slices that could not be read

 private:
  std::vector<std::uint8_t> RewriteSlice(const std::vector<std::uint8_t>& slice, int type) {
    using namespace qd::mpeg::vlc;
    Bits r{&slice};
    BitWriter w;
    r.pos = 5;
    while (r.Get(1)) r.pos += 8;
    Copy(w, r, 0);
    int pmv[2][2] = {};
    int column = -1;
    const std::size_t end = slice.size() * 8;
    while (r.pos < end && r.Peek(23) != 0) {
      const std::size_t start = r.pos;
      int increment = 0;
      for (;;) {
        const auto e = kMacroblockAddressIncrement.Lookup(r.Peek(16));
        if (!e.length) return Failed(slice);
        r.pos += e.length;
        if (e.value != 34) {
          increment += e.value;
          break;
        }
        increment += 33;
      }
      column += increment;
      if (increment > 1 && type == 2) pmv[0][0] = pmv[0][1] = 0;
      const auto t = (type == 1   ? kMacroblockTypeI
                      : type == 2 ? kMacroblockTypeP
                                  : kMacroblockTypeB)
                         .Lookup(r.Peek(16));
      if (!t.length) return Failed(slice);
      r.pos += t.length;
      const int mbType = t.value;
      Copy(w, r, start);
      ++macroblocks_;
      // The quantiser code comes after the motion type and before the
      // vectors: the vectors are read first and written after it.
      const std::size_t quantFrom = r.pos;
      if (mbType & 0x10) r.pos += 5;
      const std::size_t quantTo = r.pos;
      const bool forward = mbType & 0x08, backward = mbType & 0x04;
      Vector vectors[2];
      for (int s = 0; s < 2; ++s)
        if (s ? backward : forward) vectors[s] = ReadVector(r, s, pmv[s]);
      if (forward || backward) {
        WriteMotion(w, slice, vectors, forward, backward, type, quantFrom, quantTo);
      } else {
        Bits q = r;
        q.pos = quantFrom;
        while (q.pos < quantTo) w.Put(q.Get(1), 1);
      }
      if ((mbType & 0x01) || (type == 2 && !forward)) pmv[0][0] = pmv[0][1] = pmv[1][0] = pmv[1][1] = 0;
      const std::size_t rest = r.pos;
      int pattern = (mbType & 0x01) ? 63 : 0;
      if (mbType & 0x02) {
        const auto e = kCodedBlockPattern.Lookup(r.Peek(16));
        r.pos += e.length;
        pattern = e.value;
      }
      for (int b = 0; b < 6; ++b)
        if (pattern & (32 >> b)) SkipBlock(r, mbType & 0x01, b < 4);
      Copy(w, r, rest);
    }
    // The source's slices are whole rows: one that ends early was misread.
    if (column != Columns() - 1) return Failed(slice);
    w.Put(0, 8);
    return w.Bytes();
  }

  void WriteMotion(BitWriter& w, const std::vector<std::uint8_t>& slice, const Vector* vectors, bool forward,
                   bool backward, int type, std::size_t quantFrom, std::size_t quantTo) {
    const Bits source{&slice};
    auto copy = [&](std::size_t from, std::size_t to) {
      Bits c = source;
      c.pos = from;
      while (c.pos < to) w.Put(c.Get(1), 1);
    };
    auto put = [&](const Vector& v, int t) { copy(v.from[t], v.to[t]); };
    auto motionType = [&](const char* bits) {
      w.Put(bits);
      copy(quantFrom, quantTo);
    };
    const int pattern = static_cast<int>(macroblocks_ % 7);
    if (type == 2 && !backward && options_.dualPrime && pattern % 2 == 0) {
      // Offsets whose derived vector lies between the zero vector and the
      // decoded one, both inside the field, so it keeps inside too.
      const Vector& v = vectors[0];
      for (int k = 0; k < 9; ++k) {
        const int dx = (k + pattern) % 3 - 1, dy = (k / 3 + pattern) % 3 - 1;
        const int derivedX = ((v.value[0] + (v.value[0] > 0 ? 1 : 0)) >> 1) + dx;
        const int derivedY = ((v.value[1] + (v.value[1] > 0 ? 1 : 0)) >> 1) + dy + (parity_ ? 1 : -1);
        if (std::abs(derivedX) > std::abs(v.value[0]) || std::abs(derivedY) > std::abs(v.value[1])) continue;
        if ((derivedX < 0) != (v.value[0] < 0) && derivedX != 0) continue;
        if ((derivedY < 0) != (v.value[1] < 0) && derivedY != 0) continue;
        motionType("11");
        put(v, 0);
        w.Put(DualPrimeCode(dx));
        put(v, 1);
        w.Put(DualPrimeCode(dy));
        return;
      }
    }
    const bool halves = options_.halves && pattern % 2 == 1;
    motionType(halves ? "10" : "01");
    for (int s = 0; s < 2; ++s) {
      if (!(s ? backward : forward)) continue;
      const int select = static_cast<int>((macroblocks_ + static_cast<std::size_t>(s)) % 2);
      w.Put(static_cast<std::uint32_t>(select), 1);
      put(vectors[s], 0);
      put(vectors[s], 1);
      if (halves) {
        w.Put(static_cast<std::uint32_t>(1 - select), 1);
        put(vectors[s], 0);
        put(vectors[s], 1);
      }
    }
  }

  Options options_;
  std::vector<std::uint8_t> out_;
  std::vector<std::uint8_t> picture_, coding_;
  std::vector<std::pair<int, std::vector<std::uint8_t>>> slices_;
  int width_ = 0, height_ = 0;
  int temporal_ = 0;
  int predicted_ = 0;
  int parity_ = 0;
  int fCode_[2][2] = {};
  int intraVlc_ = 0;
  std::size_t macroblocks_ = 0;
};

// The field-picture stream, or nothing when a slice of the source could not
// be read.
inline std::vector<std::uint8_t> Rewrite(const std::vector<std::uint8_t>& es, const Options& options) {
  Rewriter rewriter(options);
  std::vector<std::uint8_t> out = rewriter.Rewrite(es);
  if (rewriter.failures) return {};
  return out;
}

// Keeps a rewritten stream in the shared test folder under `prefix` and its
// content's hash (so that a changed stream is judged anew); "" when empty.
inline std::string SharedStream(const std::string& prefix, const std::vector<std::uint8_t>& fields) {
  if (fields.empty()) return "";
  std::uint64_t hash = 1469598103934665603ull;
  for (const std::uint8_t b : fields) hash = (hash ^ b) * 1099511628211ull;
  return kelvra::testkit::SharedFile(
      prefix + "-" + std::to_string(hash) + ".m2v", [&](const std::string& path) {
        return kelvra::testkit::WriteFile(path, std::string(fields.begin(), fields.end()));
      });
}

}  // namespace fieldstreams
