/*
 * Decodes AVI video frames through libavcodec behind the Video for Windows calls. ICLocate checks
 * the input header, opens a decoder and returns a Decompressor as the handle; ICSendMessage
 * negotiates the output format and marks the start and end of a sequence; ICDecompress refuses to
 * run until ICM_DECOMPRESS_BEGIN has been sent. A frame's bytes go through a padded copy into the
 * decoder, then through the scaler into a top-down picture, and from there row by row into the
 * caller's buffer. ICClose releases the handle, which must not be used afterwards.
 */
#include "vfw/Vfw.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vfw {

// Owns everything one handle needs, released together by Free. The scaler stays null until the
// first decoded frame, and the two vectors keep their capacity from frame to frame. The height is
// stored without its sign, since the sign tells row order and not size.
struct Decompressor {
  std::uint32_t compression = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<std::uint8_t> padded;
  std::vector<std::uint8_t> picture;  // top-down, before the rows are turned
  bool begun = false;
};

namespace {

// Goes up once ICLocate can no longer fail and down in ICClose, so failed attempts leave it
// unchanged.
std::atomic<int> g_open{0};

std::int32_t Rows(std::int32_t height) { return height < 0 ? -height : height; }
// Bitmap rows are padded to a multiple of 4 bytes. A 24-bit row 5 pixels wide has 120 bits: (120 +
// 31) / 32 = 4 words, so 16 bytes for 15 bytes of pixels.
std::size_t RowBytes(std::int32_t width, int bits) {
  return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
}

// The output must have the input's exact size, as nothing here resizes a picture. Heights compare
// without sign, so 480 and -480 both match a 480-row video.
bool Accepts(const Decompressor& d, const BITMAPINFOHEADER* output) {
  return output->biCompression == BI_RGB && (output->biBitCount == 32 || output->biBitCount == 24) &&
         output->biWidth == d.width && Rows(output->biHeight) == d.height;
}

// Also takes a half-built object: the FFmpeg free functions accept null members. Freeing the codec
// context frees its extradata too.
void Free(Decompressor* d) {
  sws_freeContext(d->scaler);
  av_frame_free(&d->frame);
  av_packet_free(&d->packet);
  avcodec_free_context(&d->context);
  delete d;
}

}  // namespace

HIC ICLocate(std::uint32_t type, std::uint32_t, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output,
             std::uint16_t mode) {
  // The limit of 16384 per side keeps later sizes within an int: at 32 bits a full picture takes
  // 65536 * 16384 = 2^30 bytes.
  if ((type != ICTYPE_VIDEO && type != 0) || mode != ICMODE_DECOMPRESS || input == nullptr ||
      input->biSize < 40 || input->biCompression == BI_RGB || input->biWidth <= 0 || input->biHeight == 0 ||
      input->biWidth > 16384 || Rows(input->biHeight) > 16384)
    return nullptr;
  // libavformat's RIFF table maps the four-character code to a codec id; the null entry ends the
  // list of tables.
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  const AVCodecID id = av_codec_get_id(tags, input->biCompression);
  const AVCodec* codec = id != AV_CODEC_ID_NONE ? avcodec_find_decoder(id) : nullptr;
  if (codec == nullptr) return nullptr;
  auto* d = new Decompressor;
  d->compression = input->biCompression;
  d->width = input->biWidth;
  d->height = Rows(input->biHeight);
  d->context = avcodec_alloc_context3(codec);
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (d->context == nullptr || d->packet == nullptr || d->frame == nullptr) {
    Free(d);
    return nullptr;
  }
  d->context->width = d->width;
  d->context->height = d->height;
  d->context->codec_tag = input->biCompression;
  d->context->bits_per_coded_sample = input->biBitCount;
  // One thread: a frame handed in is the frame handed out, as a
  // decompressor's caller expects.
  d->context->thread_count = 1;
  // The codec's own data (Huffman tables, parameter sets) follows the
  // 40-byte header within biSize.
  if (input->biSize > 40 && input->biSize <= (1u << 20)) {
    const std::size_t extra = input->biSize - 40;
    // The extra zeroed bytes are required by libavcodec, whose bitstream readers may run past the
    // end of the data. extradata_size leaves them out.
    d->context->extradata = static_cast<std::uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (d->context->extradata == nullptr) {
      Free(d);
      return nullptr;
    }
    std::memcpy(d->context->extradata, reinterpret_cast<const std::uint8_t*>(input) + 40, extra);
    d->context->extradata_size = static_cast<int>(extra);
  }
  // The output is compared after the decoder has opened, so a refused output has to free an open
  // decoder as well.
  if (avcodec_open2(d->context, codec, nullptr) < 0 || (output != nullptr && !Accepts(*d, output))) {
    Free(d);
    return nullptr;
  }
  ++g_open;
  return d;
}

LRESULT ICGetInfo(HIC hic, ICINFO* info, std::uint32_t bytes) {
  if (hic == nullptr || info == nullptr || bytes < sizeof(ICINFO)) return 0;
  *info = {};
  info->fccType = ICTYPE_VIDEO;
  info->fccHandler = hic->compression;
  const char* name = hic->context->codec != nullptr ? hic->context->codec->name : "";
  // Widens the name character by character and stops one short of the array, so the zero left by
  // clearing the struct ends the string.
  for (std::size_t i = 0; i + 1 < std::size(info->szName) && name[i] != 0; ++i)
    info->szName[i] = static_cast<char16_t>(name[i]);
  const char* longName = hic->context->codec != nullptr ? hic->context->codec->long_name : nullptr;
  for (std::size_t i = 0; longName != nullptr && i + 1 < std::size(info->szDescription) && longName[i] != 0;
       ++i)
    info->szDescription[i] = static_cast<char16_t>(longName[i]);
  return sizeof(ICINFO);
}

LRESULT ICClose(HIC hic) {
  if (hic == nullptr) return ICERR_BADPARAM;
  Free(hic);
  --g_open;
  return ICERR_OK;
}

LRESULT ICSendMessage(HIC hic, std::uint32_t message, std::uintptr_t first, std::uintptr_t second) {
  if (hic == nullptr) return ICERR_BADPARAM;
  const auto* input = reinterpret_cast<const BITMAPINFOHEADER*>(first);
  auto* output = reinterpret_cast<BITMAPINFOHEADER*>(second);
  switch (message) {
    case ICM_DECOMPRESS_GET_FORMAT:
      if (output == nullptr) return sizeof(BITMAPINFOHEADER);
      // The decoders' own default is 24-bit BGR; 32 bits when asked.
      *output = {};
      output->biWidth = hic->width;
      output->biHeight = hic->height;
      output->biBitCount = 24;
      // The size counts padded rows: a 5 by 3 picture takes 16 * 3 = 48 bytes. The height is
      // positive, so the proposed format is bottom-up.
      output->biSizeImage = static_cast<std::uint32_t>(RowBytes(hic->width, 24) * hic->height);
      return ICERR_OK;
    case ICM_DECOMPRESS_QUERY:
      // Compares the compression code alone; the input's size is not looked at again after
      // ICLocate.
      if (input == nullptr || input->biCompression != hic->compression) return ICERR_BADFORMAT;
      return output == nullptr || Accepts(*hic, output) ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_DECOMPRESS_BEGIN:
      if (input == nullptr || output == nullptr || !Accepts(*hic, output)) return ICERR_BADFORMAT;
      // Nothing of the output format is kept. ICDecompress checks the output again with each
      // frame, so the caller may go from 24 to 32 bits within a sequence.
      hic->begun = true;
      return ICERR_OK;
    case ICM_DECOMPRESS_END:
      hic->begun = false;
      return ICERR_OK;
    default:
      return ICERR_UNSUPPORTED;
  }
}

LRESULT ICDecompress(HIC hic, std::uint32_t flags, const BITMAPINFOHEADER* input, const void* data,
                     const BITMAPINFOHEADER* output, void* bits) {
  if (hic == nullptr || input == nullptr || output == nullptr || bits == nullptr || data == nullptr)
    return ICERR_BADPARAM;
  if (!hic->begun || !Accepts(*hic, output)) return ICERR_BADFORMAT;
  // Drops the reference frames and any pending state, so a key frame after a seek does not mix
  // with pictures from the old position.
  if ((flags & ICDECOMPRESS_NOTKEYFRAME) == 0) avcodec_flush_buffers(hic->context);
  const std::size_t size = input->biSizeImage;
  // The cap of 256 MiB also keeps the cast to the packet's int size from overflowing.
  if (size == 0 || size > (256u << 20)) return ICERR_BADPARAM;
  // The caller's buffer need not have the padding the decoder requires, so the frame is copied
  // into one that ends in zero bytes.
  hic->padded.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(hic->padded.data(), data, size);
  hic->packet->data = hic->padded.data();
  hic->packet->size = static_cast<int>(size);
  hic->packet->flags = (flags & ICDECOMPRESS_NOTKEYFRAME) == 0 ? AV_PKT_FLAG_KEY : 0;
  const int sent = avcodec_send_packet(hic->context, hic->packet);
  // The packet has no reference-counted buffer, so this resets its fields and leaves the memory in
  // `padded` alone.
  av_packet_unref(hic->packet);
  if (sent < 0) return ICERR_ERROR;
  // Takes one picture for one packet. A decoder that wants more input before it gives a picture
  // ends here as an error.
  if (avcodec_receive_frame(hic->context, hic->frame) < 0) return ICERR_ERROR;
  AVFrame* f = hic->frame;
  LRESULT result = ICERR_ERROR;
  // The stream may carry another size than the header promised. Such a frame is refused, because
  // the caller's buffer was sized for the header.
  if (f->width == hic->width && f->height == hic->height) {
    // A change of depth or source pixel format makes sws_getCachedContext replace the scaler;
    // otherwise the same one is used again.
    const AVPixelFormat to = output->biBitCount == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    // Flags as ffmpeg's own command line converts, so that a picture here
    // equals its decode of the same file.
    hic->scaler =
        sws_getCachedContext(hic->scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                             f->width, f->height, to, SWS_BICUBIC, nullptr, nullptr, nullptr);
    const std::size_t rowBytes = RowBytes(hic->width, output->biBitCount);
    hic->picture.resize(rowBytes * static_cast<std::size_t>(hic->height));
    std::uint8_t* planes[4] = {hic->picture.data(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(rowBytes), 0, 0, 0};
    if (hic->scaler != nullptr &&
        sws_scale(hic->scaler, f->data, f->linesize, 0, f->height, planes, strides) > 0) {
      // A positive height is a bottom-up picture.
      auto* out = static_cast<std::uint8_t*>(bits);
      for (std::int32_t y = 0; y < hic->height; ++y) {
        // For 3 rows bottom-up, y = 0 goes to row 2 and y = 2 to row 0; with a negative height the
        // rows keep their order.
        const std::int32_t row = output->biHeight > 0 ? hic->height - 1 - y : y;
        std::memcpy(out + static_cast<std::size_t>(row) * rowBytes, hic->picture.data() + y * rowBytes,
                    rowBytes);
      }
      result = ICERR_OK;
    }
  }
  // Reached on failure too, so the decoder gets its picture buffer back before the next frame.
  av_frame_unref(f);
  return result;
}

int OpenDecompressorCount() { return g_open.load(); }

}  // namespace vfw
