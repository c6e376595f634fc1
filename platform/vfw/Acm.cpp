/*
 * Puts libavcodec decoders behind the Audio Compression Manager's calls. The source's format tag
 * picks an entry of the driver table and its block layout gives the samples in a block; suggesting
 * a format and opening a stream both refuse a source that fails either step. An open stream owns a
 * decoder context with one packet and one frame, which each conversion reuses block after block.
 * Status bits in the caller's header carry the state between calls: it must be marked prepared
 * before it can be converted.
 */
#include "vfw/Acm.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace vfw {

// One decoder of the table; a stream names the one it runs on.
struct AcmDriver {
  std::uint16_t tag;
  AVCodecID codec;
  const char16_t* shortName;
  const char16_t* longName;
};

// State of one open conversion, released by Free. The driver pointer leads into the static table
// and isn't owned. blockAlign is never zero in an open stream, because opening refuses such a
// source; the size and convert calls divide by it unchecked.
struct AcmStream {
  const AcmDriver* driver = nullptr;
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int channels = 0;
  std::uint32_t blockAlign = 0;
  std::uint32_t samplesPerBlock = 0;
};

namespace {

// The addresses of these entries serve as driver ids, so the table needs static storage.
AcmDriver kDrivers[] = {
    {0x0002, AV_CODEC_ID_ADPCM_MS, u"MS-ADPCM", u"Microsoft ADPCM decoder (libavcodec)"},
    {0x0011, AV_CODEC_ID_ADPCM_IMA_WAV, u"IMA ADPCM", u"IMA ADPCM decoder (libavcodec)"},
    {0x0006, AV_CODEC_ID_PCM_ALAW, u"A-law", u"CCITT A-law decoder (libavcodec)"},
    {0x0007, AV_CODEC_ID_PCM_MULAW, u"u-law", u"CCITT u-law decoder (libavcodec)"},
    {0x0031, AV_CODEC_ID_GSM_MS, u"GSM 6.10", u"GSM 6.10 decoder (libavcodec)"},
};

// Null for an unknown tag, and also for a listed codec that the libavcodec in use has no decoder
// for.
const AcmDriver* DriverFor(std::uint16_t tag) {
  for (const AcmDriver& d : kDrivers)
    if (d.tag == tag && avcodec_find_decoder(d.codec) != nullptr) return &d;
  return nullptr;
}

// Sample frames one block of `source` holds; 0 when its layout names none.
std::uint32_t SamplesPerBlock(const WAVEFORMATEX& source) {
  const std::uint32_t channels = source.nChannels, block = source.nBlockAlign;
  if (channels == 0 || block == 0) return 0;
  switch (source.wFormatTag) {
    case 0x0002:  // a 7-byte header a channel, two samples in it, then nibbles
      // A mono block of 256 bytes gives (256 - 7) * 2 + 2 = 500 samples; a stereo one of 1024
      // gives (1024 - 14) * 2 / 2 + 2 = 1012 for each channel.
      return block > 7 * channels ? (block - 7 * channels) * 2 / channels + 2 : 0;
    case 0x0011:  // a 4-byte header a channel with one sample, then 4-bit codes
      // A mono block of 256 bytes gives (256 - 4) * 2 + 1 = 505 samples.
      return source.wBitsPerSample == 4 && block > 4 * channels ? (block - 4 * channels) * 2 / channels + 1
                                                                : 0;
    case 0x0006:
    case 0x0007:
      // One byte is one sample of one channel, so a block must divide evenly among the channels.
      return block % channels == 0 ? block / channels : 0;
    case 0x0031:  // two 160-sample frames in 65 bytes, mono
      return channels == 1 && block == 65 ? 320 : 0;
    default:
      return 0;
  }
}

// Guards the arithmetic that follows: with at most 8 channels and 384000 Hz, the suggested PCM has
// at most 16 bytes a frame and 6144000 bytes a second, which fit their fields.
bool Plausible(const WAVEFORMATEX* f) {
  return f != nullptr && f->nChannels > 0 && f->nChannels <= 8 && f->nSamplesPerSec > 0 &&
         f->nSamplesPerSec <= 384000 && f->nBlockAlign > 0;
}

// Also takes a half-built stream, since the libav free functions accept a pointer to null. Freeing
// the context releases its extradata too.
void Free(AcmStream* s) {
  if (s == nullptr) return;
  av_frame_free(&s->frame);
  av_packet_free(&s->packet);
  avcodec_free_context(&s->context);
  delete s;
}

// One decoded frame's samples as interleaved 16-bit values.
void AppendSamples(const AVFrame* frame, int channels, std::vector<std::int16_t>* out) {
  const int n = frame->nb_samples;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const std::size_t at = out->size();
  // Grows the vector once and writes behind what earlier frames left there.
  out->resize(at + static_cast<std::size_t>(n) * static_cast<std::size_t>(channels));
  std::int16_t* dst = out->data() + at;
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < channels; ++c) {
      // Planar formats give each channel a plane of its own, indexed by frame; packed ones
      // interleave all channels in plane 0, where channel 1 of stereo frame 3 is at index 3 * 2 +
      // 1 = 7.
      const int plane = planar ? c : 0;
      const int index = planar ? i : i * channels + c;
      std::int16_t v = 0;
      // Asking for the packed form lets one case serve both the packed and the planar variant of a
      // format.
      switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_S16:
          v = reinterpret_cast<const std::int16_t*>(frame->extended_data[plane])[index];
          break;
        case AV_SAMPLE_FMT_S32:
          // Keeps the upper 16 of the 32 bits.
          v = static_cast<std::int16_t>(
              reinterpret_cast<const std::int32_t*>(frame->extended_data[plane])[index] >> 16);
          break;
        case AV_SAMPLE_FMT_FLT: {
          const float f = reinterpret_cast<const float*>(frame->extended_data[plane])[index];
          // A sample of 1.0 scales to 32768, one more than 16 bits hold, so it is clamped to
          // 32767.
          v = static_cast<std::int16_t>(std::clamp(f * 32768.0f, -32768.0f, 32767.0f));
          break;
        }
        default:
          break;
      }
      dst[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
    }
  }
}

}  // namespace

MMRESULT acmFormatSuggest(HACMDRIVER, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          std::uint32_t destinationBytes, std::uint32_t flags) {
  // Sixteen bytes reach through the bits per sample, so a destination without the cbSize field is
  // accepted.
  if (!Plausible(source) || destination == nullptr || destinationBytes < 16) return MMSYSERR_INVALPARAM;
  // Without the flag the destination's tag is not looked at, and PCM is suggested all the same.
  if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) != 0 && destination->wFormatTag != WAVE_FORMAT_PCM)
    return ACMERR_NOTPOSSIBLE;
  if (DriverFor(source->wFormatTag) == nullptr || SamplesPerBlock(*source) == 0) return ACMERR_NOTPOSSIBLE;
  WAVEFORMATEX pcm;
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  pcm.nChannels = source->nChannels;
  pcm.nSamplesPerSec = source->nSamplesPerSec;
  // Stereo gives 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
  pcm.nBlockAlign = static_cast<std::uint16_t>(2 * source->nChannels);
  pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
  pcm.wBitsPerSample = 16;
  // Copies no more than the caller has room for.
  std::memcpy(destination, &pcm, std::min<std::size_t>(destinationBytes, sizeof pcm));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, std::uintptr_t callback, std::uintptr_t,
                       std::uint32_t) {
  if (stream == nullptr) return MMSYSERR_INVALPARAM;
  *stream = nullptr;
  // The caller's handle is null by now, so every failure from here on leaves it null. Callbacks
  // are refused because a conversion is finished when its call returns.
  if (!Plausible(source) || destination == nullptr || filter != nullptr || callback != 0)
    return MMSYSERR_INVALPARAM;
  const AcmDriver* driver = DriverFor(source->wFormatTag);
  const std::uint32_t samples = SamplesPerBlock(*source);
  // Only the sample coding changes: there is no resampling and no mixing of channels.
  if (driver == nullptr || samples == 0 || destination->wFormatTag != WAVE_FORMAT_PCM ||
      destination->wBitsPerSample != 16 || destination->nChannels != source->nChannels ||
      destination->nSamplesPerSec != source->nSamplesPerSec)
    return ACMERR_NOTPOSSIBLE;

  auto* s = new AcmStream;
  s->driver = driver;
  s->channels = source->nChannels;
  s->blockAlign = source->nBlockAlign;
  s->samplesPerBlock = samples;
  const AVCodec* codec = avcodec_find_decoder(driver->codec);
  s->context = avcodec_alloc_context3(codec);
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  if (s->context == nullptr || s->packet == nullptr || s->frame == nullptr) {
    Free(s);
    return MMSYSERR_NOMEM;
  }
  // The decoder reads these settings while it is being opened, so they must be in place before
  // avcodec_open2.
  av_channel_layout_default(&s->context->ch_layout, s->channels);
  s->context->sample_rate = static_cast<int>(source->nSamplesPerSec);
  s->context->block_align = source->nBlockAlign;
  s->context->bits_per_coded_sample = source->wBitsPerSample;
  if (source->cbSize > 0) {
    // The codec's own bytes after the format (MS ADPCM's coefficients).
    s->context->extradata =
        static_cast<std::uint8_t*>(av_mallocz(source->cbSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (s->context->extradata == nullptr) {
      Free(s);
      return MMSYSERR_NOMEM;
    }
    // The caller's memory must hold cbSize bytes right behind the structure. The zeroed padding
    // after the copy is required by libavcodec, whose readers may run past the end of the data.
    std::memcpy(s->context->extradata, reinterpret_cast<const std::uint8_t*>(source) + sizeof(WAVEFORMATEX),
                source->cbSize);
    s->context->extradata_size = source->cbSize;
  }
  if (avcodec_open2(s->context, codec, nullptr) < 0) {
    Free(s);
    return ACMERR_NOTPOSSIBLE;
  }
  *stream = s;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, std::uint32_t inputBytes, std::uint32_t* outputBytes,
                       std::uint32_t flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (outputBytes == nullptr) return MMSYSERR_INVALPARAM;
  // Only the question from source to PCM size is answered.
  if (flags != ACM_STREAMSIZEF_SOURCE) return MMSYSERR_INVALFLAG;
  // Rounds down to whole blocks: 5000 bytes of stereo MS ADPCM in 1024-byte blocks are 4 blocks,
  // so 4 * 1012 * 2 * 2 = 16192 bytes. The product is built in 64 bits so that one too large for
  // the 32-bit result can be refused.
  const std::uint64_t bytes = static_cast<std::uint64_t>(inputBytes / stream->blockAlign) *
                              stream->samplesPerBlock * static_cast<std::uint64_t>(stream->channels) * 2;
  if (bytes > UINT32_MAX) return ACMERR_NOTPOSSIBLE;
  *outputBytes = static_cast<std::uint32_t>(bytes);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || header->pbSrc == nullptr || header->pbDst == nullptr) return MMSYSERR_INVALPARAM;
  // Preparing does no more than set the mark that converting and unpreparing look for.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr) return MMSYSERR_INVALPARAM;
  // A second unprepare in a row ends here, as the first one cleared the mark.
  if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr) return MMSYSERR_INVALPARAM;
  if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
  // Cleared first, so a conversion that fails part-way doesn't leave the header marked done.
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  if ((flags & ACM_STREAMCONVERTF_START) != 0) avcodec_flush_buffers(stream->context);
  // Whole blocks only; a part block stays unused.
  const std::uint32_t blocks = header->cbSrcLength / stream->blockAlign;
  std::vector<std::int16_t> samples;
  // A-law and µ-law samples stand alone: their blocks go in one packet.
  const bool alone =
      stream->driver->codec == AV_CODEC_ID_PCM_ALAW || stream->driver->codec == AV_CODEC_ID_PCM_MULAW;
  // 500 A-law blocks go out as one packet in a single pass; 500 ADPCM blocks take 500 passes.
  const std::uint32_t perPacket = alone ? std::max<std::uint32_t>(blocks, 1) : 1;
  for (std::uint32_t b = 0; b < blocks; b += perPacket) {
    const std::uint32_t size = std::min(perPacket, blocks - b) * stream->blockAlign;
    // av_new_packet doesn't release a buffer the packet still holds, so the last one is let go
    // first.
    av_packet_unref(stream->packet);
    if (av_new_packet(stream->packet, static_cast<int>(size)) < 0) return MMSYSERR_NOMEM;
    std::memcpy(stream->packet->data, header->pbSrc + static_cast<std::size_t>(b) * stream->blockAlign, size);
    if (avcodec_send_packet(stream->context, stream->packet) < 0) return ACMERR_NOTPOSSIBLE;
    // Takes every frame that is ready before the next packet is sent, which keeps the samples in
    // block order.
    while (avcodec_receive_frame(stream->context, stream->frame) == 0) {
      AppendSamples(stream->frame, stream->channels, &samples);
      av_frame_unref(stream->frame);
    }
  }
  // Never writes past the destination; acmStreamSize tells beforehand how much room the source
  // needs.
  const std::size_t bytes = std::min<std::size_t>(samples.size() * 2, header->cbDstLength);
  std::memcpy(header->pbDst, samples.data(), bytes);
  // Leaves a part block uncounted, so the caller can pass it again with more data: of 5000 bytes
  // in 1024-byte blocks, 4096 are used and 904 remain.
  header->cbSrcLengthUsed = blocks * stream->blockAlign;
  header->cbDstLengthUsed = static_cast<std::uint32_t>(bytes);
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, std::uint32_t) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  Free(stream);
  return MMSYSERR_NOERROR;
}

// The id points into the static table, so it outlives the stream it was asked from.
MMRESULT acmDriverID(HACMSTREAM stream, HACMDRIVERID* driver, std::uint32_t) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (driver == nullptr) return MMSYSERR_INVALPARAM;
  *driver = const_cast<AcmDriver*>(stream->driver);
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverDetailsW(HACMDRIVERID driver, ACMDRIVERDETAILSW* details, std::uint32_t) {
  if (driver == nullptr) return MMSYSERR_INVALHANDLE;
  if (details == nullptr) return MMSYSERR_INVALPARAM;
  std::u16string_view shortName(driver->shortName), longName(driver->longName);
  // Both fields are zeroed whole and then filled to at most 31 and 127 characters, so a longer
  // name is cut and still ends in a zero.
  std::memset(details->szShortName, 0, sizeof details->szShortName);
  std::memset(details->szLongName, 0, sizeof details->szLongName);
  std::copy_n(shortName.begin(), std::min<std::size_t>(shortName.size(), 31), details->szShortName);
  std::copy_n(longName.begin(), std::min<std::size_t>(longName.size(), 127), details->szLongName);
  return MMSYSERR_NOERROR;
}

}  // namespace vfw
