#include "avcintra/AVCIntra.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace {

struct Decoder {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
};

Decoder* Of(AVCIDecoderState* state) { return static_cast<Decoder*>(state->decoder); }

// The fixed sequence and picture parameter sets of each AVC-Intra format as
// NAL units (emulation prevention included), as AVC-Intra encoders write
// them; these are libx264's in its AVC-Intra mode. Class, size and scan
// decide them; the rate changes only the timing they state.
struct FormatSets {
  bool fullRaster;  // class 100
  int width, height;
  bool interlaced, fiftyHz;
  const char* sps;  // hexadecimal
  const char* pps;
};
constexpr FormatSets kFormatSets[] = {
    {true, 1920, 1080, true, false,
     "677a1029b6d420223319c6632321011198ce33191821033a46656a6524ade91232141a2634ada441822301502b1a2469"
     "4830402e111208c68c0441284c34f01e0113f2e022000007d20001d4c108",
     "68ce3348d0"},
    {true, 1920, 1080, true, true,
     "677a1029b6d420223319c6632321011198ce33191821033a46656a6524ade91232141a2634ada441822301502b1a2469"
     "4830402e111208c68c0441284c34f01e0113f2e0220000030002000003006508",
     "68ce3348d0"},
    {true, 1920, 1080, false, false,
     "677a1029b6d420223319c6632321011198ce331918210256b93d7d7e4fe33f11f19e08b88c5443c0780227e270110000"
     "0303e90000ea6084",
     "68ce3348d0"},
    {true, 1920, 1080, false, true,
     "677a1029b6d420223319c6632321011198ce331918210256b93d7d7e4fe33f11f19e08b88c5443c0780227e270110000"
     "030001000003003284",
     "68ce3348d0"},
    {true, 1280, 720, false, false,
     "677a1029b6d4202a331dc762a1084054663b8ec542021025642c89e885e4214b90830695d106469720c8d7430811c21e"
     "4c910f014016ec04400000fa4000753021",
     "68ce311211"},
    {true, 1280, 720, false, true,
     "677a1029b6d4202a331dc762a1084054663b8ec542021025642c89e885e4214b90830695d106469720c8d7430811c21e"
     "4c910f014016ec0440000003004000001921",
     "68ce311211"},
    {false, 1440, 1080, true, false,
     "676e1028a6d42032330c7118886210191986388c44302102564e6e61873e734d980c03069c0b73e6c0b518630d39e05b"
     "02d4c6191a798c323424f0168113f7870800001f480007530420",
     "68ee311211"},
    {false, 1440, 1080, true, true,
     "676e1028a6d42032330c7118886210191986388c44302102564e6e61873e734d980c03069c0b73e6c0b518630d39e05b"
     "02d4c6191a798c323424f0168113f787080000030008000003019420",
     "68ee311211"},
    {false, 1440, 1080, false, false,
     "676e1028a6d42032330c7118886210191986388c44302102564e6f37cdf9bf816bf37cde6e6cd33c05a0227e5c384000"
     "00fa40003a9821",
     "68ee311211"},
    {false, 1440, 1080, false, true,
     "676e1028a6d42032330c7118886210191986388c44302102564e6f37cdf9bf816bf37cde6e6cd33c05a0227e5c384000"
     "0003004000000ca1",
     "68ee311211"},
    {false, 960, 720, false, false,
     "676e1020a6d42032330c7118886210191986388c44302102564e6f37cdf9bf816bf37cde6e6cd33c0f016ec38400000f"
     "a40007530210",
     "68ee311211"},
    {false, 960, 720, false, true,
     "676e1020a6d42032330c7118886210191986388c44302102564e6f37cdf9bf816bf37cde6e6cd33c0f016ec384000003"
     "0004000003019210",
     "68ee311211"},
};

// The sets of a state's format, each behind a start code; empty when no
// format has the state's class, size, scan and rate.
const std::vector<std::uint8_t>& ParameterSetsOf(const AVCIDecoderState& state) {
  static const std::vector<std::vector<std::uint8_t>> all = [] {
    std::vector<std::vector<std::uint8_t>> sets;
    const auto append = [](std::vector<std::uint8_t>* out, const char* hex) {
      static constexpr std::uint8_t kStart[] = {0, 0, 0, 1};
      out->insert(out->end(), kStart, kStart + 4);
      for (const char* at = hex; at[0] != 0 && at[1] != 0; at += 2) {
        const auto nibble = [](char c) {
          return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        };
        out->push_back(static_cast<std::uint8_t>(nibble(at[0]) << 4 | nibble(at[1])));
      }
    };
    for (const FormatSets& format : kFormatSets) {
      std::vector<std::uint8_t> bytes;
      append(&bytes, format.sps);
      append(&bytes, format.pps);
      sets.push_back(std::move(bytes));
    }
    return sets;
  }();
  static const std::vector<std::uint8_t> none;
  for (std::size_t i = 0; i < std::size(kFormatSets); ++i) {
    const FormatSets& f = kFormatSets[i];
    if (f.fullRaster == (state.fullRaster != 0) && f.width == state.width && f.height == state.height &&
        f.interlaced == (state.interlaced != 0) && f.fiftyHz == (state.fiftyHz != 0))
      return all[i];
  }
  return none;
}

// Whether a unit names its own sequence parameter set before its first
// picture slice (a camera's units begin with an access unit delimiter and
// go straight on to the slices).
bool HasSequenceParameterSet(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i + 3 < size; ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const int type = bytes[i + 3] & 0x1F;
    if (type == 7) return true;
    if (type == 1 || type == 5) return false;
    i += 2;
  }
  return false;
}

// One edit unit through the decoder: the picture, or null. A unit without
// parameter sets gets `sets` before it.
AVFrame* Decode(Decoder* d, const std::uint8_t* bytes, std::size_t size,
                const std::vector<std::uint8_t>& sets) {
  if (size == 0 || size > static_cast<std::size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE - 1024)
    return nullptr;
  const std::size_t before = !sets.empty() && !HasSequenceParameterSet(bytes, size) ? sets.size() : 0;
  // The unit goes once into a counted, padded buffer of the packet's own,
  // which the decoder then takes without copying it again.
  av_packet_unref(d->packet);
  if (av_new_packet(d->packet, static_cast<int>(before + size)) < 0) return nullptr;
  if (before != 0) std::memcpy(d->packet->data, sets.data(), before);
  std::memcpy(d->packet->data + before, bytes, size);
  if (avcodec_send_packet(d->context, d->packet) < 0) return nullptr;
  // Intra frames come out at once (no reordering); a flush would end the stream.
  av_frame_unref(d->frame);
  if (avcodec_receive_frame(d->context, d->frame) < 0) return nullptr;
  return d->frame;
}

// A sample of 8 or 10 bits as 8 bits.
inline std::uint8_t Sample(const AVFrame* f, int plane, int x, int y, bool tenBits) {
  const std::uint8_t* row = f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane];
  if (!tenBits) return row[x];
  std::uint16_t v;
  std::memcpy(&v, row + 2 * x, 2);
  return static_cast<std::uint8_t>(std::min<int>(255, (v + 2) >> 2));
}

// The mean of a 2 x 2 box, or the sample itself.
inline std::uint8_t Box(const AVFrame* f, int plane, int x, int y, bool tenBits, bool half, int w, int h) {
  if (!half) return Sample(f, plane, x, y, tenBits);
  const int x0 = 2 * x, y0 = 2 * y, x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const int sum = Sample(f, plane, x0, y0, tenBits) + Sample(f, plane, x1, y0, tenBits) +
                  Sample(f, plane, x0, y1, tenBits) + Sample(f, plane, x1, y1, tenBits);
  return static_cast<std::uint8_t>((sum + 2) / 4);
}

}  // namespace

AVCIDecoderState* AVCINewCvDecoder() { return new (std::nothrow) AVCIDecoderState{}; }

std::int32_t AVCIFileOpen(AVCIDecoderState* state) {
  if (state == nullptr) return kAVCI_BadArgument;
  if (state->open != 0) return kAVCI_Ok;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return kAVCI_NotOpen;
  auto* d = new (std::nothrow) Decoder;
  if (d == nullptr) return kAVCI_NotOpen;
  d->context = avcodec_alloc_context3(codec);
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (d->context != nullptr) d->context->thread_count = 1;
  if (d->context == nullptr || d->packet == nullptr || d->frame == nullptr ||
      avcodec_open2(d->context, codec, nullptr) < 0) {
    avcodec_free_context(&d->context);
    av_packet_free(&d->packet);
    av_frame_free(&d->frame);
    delete d;
    return kAVCI_NotOpen;
  }
  state->decoder = d;
  state->open = 1;
  return kAVCI_Ok;
}

void AVCIFileClose(AVCIDecoderState* state) {
  if (state == nullptr || state->decoder == nullptr) return;
  Decoder* d = Of(state);
  avcodec_free_context(&d->context);
  av_packet_free(&d->packet);
  av_frame_free(&d->frame);
  delete d;
  state->decoder = nullptr;
  state->open = 0;
}

void AVCIntraDispose(AVCIDecoderState* state) {
  AVCIFileClose(state);
  delete state;
}

std::int32_t AVCIReadAspectRatio(AVCIDecoderState* state, const std::uint8_t* bytes, std::size_t size) {
  if (state == nullptr || state->open == 0) return kAVCI_NotOpen;
  const AVFrame* f = Decode(Of(state), bytes, size, ParameterSetsOf(*state));
  if (f == nullptr) return kAVCI_DecodeFailed;
  if (f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0) {
    state->aspectNum = f->sample_aspect_ratio.num;
    state->aspectDen = f->sample_aspect_ratio.den;
    state->aspectKnown = 1;
  }
  return kAVCI_Ok;
}

std::int32_t AVCIDecodeFrame(std::int32_t, AVCIDecoderState* state, const std::uint8_t* bytes,
                             std::size_t size, std::uint8_t* pixels, std::int32_t rowBytes,
                             std::int32_t full) {
  if (state == nullptr || pixels == nullptr || bytes == nullptr) return kAVCI_BadArgument;
  if (state->open == 0) return kAVCI_NotOpen;
  const AVFrame* f = Decode(Of(state), bytes, size, ParameterSetsOf(*state));
  if (f == nullptr) return kAVCI_DecodeFailed;
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  if (format == nullptr || (format->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || format->nb_components < 3)
    return kAVCI_DecodeFailed;
  const bool tenBits = format->comp[0].depth > 8;
  const int w = f->width, h = f->height;
  // The state's size is what the caller's buffer was made for.
  if (w < state->width || h < state->height || state->width <= 0 || state->height <= 0)
    return kAVCI_DecodeFailed;
  const bool half = full == 0;
  const int ow = half ? state->width / 2 : state->width, oh = half ? state->height / 2 : state->height;
  const int cx = format->log2_chroma_w, cy = format->log2_chroma_h;
  const int cw = AV_CEIL_RSHIFT(w, cx), ch = AV_CEIL_RSHIFT(h, cy);
  // The chroma at source luma position (lx, ly), and the mean of the four
  // at (lx, ly), (lx + d, ly), (lx, ly + e), (lx + d, ly + e).
  const auto chroma = [&](int plane, int lx, int ly) {
    return Sample(f, plane, std::min(lx >> cx, cw - 1), std::min(ly >> cy, ch - 1), tenBits);
  };
  const auto chromaBox = [&](int plane, int lx, int ly, int d, int e) {
    const int sum = chroma(plane, lx, ly) + chroma(plane, lx + d, ly) + chroma(plane, lx, ly + e) +
                    chroma(plane, lx + d, ly + e);
    return static_cast<std::uint8_t>((sum + 2) / 4);
  };
  if (state->fullRaster != 0 && !half && tenBits && cx == 1 && cy == 0) {
    // The camera's own case, whole pictures of 10-bit 4:2:2, row by row
    // (the same samples as the general path below, without its per-sample
    // lookups).
    const std::int32_t step = rowBytes != 0 ? rowBytes : ow * 2;
    const auto eight = [](const std::uint8_t* at) {
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      return static_cast<std::uint8_t>(std::min<int>(255, (v + 2) >> 2));
    };
    const __m128i two = _mm_set1_epi16(2);
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < oh; ++y) {
      const std::uint8_t* luma = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
      const std::uint8_t* cb = f->data[1] + static_cast<std::ptrdiff_t>(y) * f->linesize[1];
      const std::uint8_t* cr = f->data[2] + static_cast<std::ptrdiff_t>(y) * f->linesize[2];
      std::uint8_t* out = pixels + static_cast<std::ptrdiff_t>(y) * step;
      int k = 0;
      // Eight pairs at a time: (v + 2) >> 2, saturated to 255 by the packing,
      // then Cb Y0 Cr Y1 interleaved.
      for (; 2 * (k + 8) <= ow; k += 8) {
        const auto load = [](const std::uint8_t* at) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        };
        const __m128i l0 = _mm_srli_epi16(_mm_add_epi16(load(luma + 4 * k), two), 2);
        const __m128i l1 = _mm_srli_epi16(_mm_add_epi16(load(luma + 4 * k + 16), two), 2);
        const __m128i b = _mm_srli_epi16(_mm_add_epi16(load(cb + 2 * k), two), 2);
        const __m128i r = _mm_srli_epi16(_mm_add_epi16(load(cr + 2 * k), two), 2);
        const __m128i y8 = _mm_packus_epi16(l0, l1);
        const __m128i uv = _mm_unpacklo_epi8(_mm_packus_epi16(b, zero), _mm_packus_epi16(r, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_unpacklo_epi8(uv, y8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k + 16), _mm_unpackhi_epi8(uv, y8));
      }
      for (; 2 * k + 1 < ow; ++k) {
        out[4 * k + 0] = eight(cb + 2 * k);
        out[4 * k + 1] = eight(luma + 4 * k);
        out[4 * k + 2] = eight(cr + 2 * k);
        out[4 * k + 3] = eight(luma + 4 * k + 2);
      }
    }
    return kAVCI_Ok;
  }
  if (state->fullRaster != 0) {
    // Packed 4:2:2, Cb Y0 Cr Y1.
    const std::int32_t step = rowBytes != 0 ? rowBytes : ow * 2;
    for (int y = 0; y < oh; ++y) {
      std::uint8_t* out = pixels + static_cast<std::ptrdiff_t>(y) * step;
      for (int x = 0; x + 1 < ow; x += 2) {
        out[2 * x + 0] = half ? chromaBox(1, 2 * x, 2 * y, 2, 1) : chroma(1, x, y);
        out[2 * x + 1] = Box(f, 0, x, y, tenBits, half, w, h);
        out[2 * x + 2] = half ? chromaBox(2, 2 * x, 2 * y, 2, 1) : chroma(2, x, y);
        out[2 * x + 3] = Box(f, 0, x + 1, y, tenBits, half, w, h);
      }
    }
    return kAVCI_Ok;
  }
  // Planar 4:2:0: luma, then U and V.
  const std::int32_t step = rowBytes != 0 ? rowBytes : ow;
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x)
      pixels[static_cast<std::ptrdiff_t>(y) * step + x] = Box(f, 0, x, y, tenBits, half, w, h);
  std::uint8_t* u = pixels + static_cast<std::ptrdiff_t>(step) * oh;
  std::uint8_t* v = u + static_cast<std::ptrdiff_t>(step / 2) * (oh / 2);
  for (int y = 0; y < oh / 2; ++y)
    for (int x = 0; x < ow / 2; ++x) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * (step / 2) + x;
      u[at] = half ? chromaBox(1, 4 * x, 4 * y, 2, 2) : chroma(1, 2 * x, 2 * y);
      v[at] = half ? chromaBox(2, 4 * x, 4 * y, 2, 2) : chroma(2, 2 * x, 2 * y);
    }
  return kAVCI_Ok;
}
