/*
 * Indexes a media file in a single pass through libavformat, then serves DV frames as stored,
 * MPEG-2 pictures decoded to planes, and float samples. Open picks the streams and the decoder and
 * calls Index, which leaves the demuxer at the end of the file, so the first picture read has to
 * seek. Both picture readers share the demuxer, the packet and last_ under one lock: a request
 * that follows on from last_ reads forward, others reposition first. Frame numbers are positions
 * in the time-sorted frames_, whereas MPEG-2 seeks go by file order through keys_.
 */
#include "ReplayClip.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace replay {

namespace {

// The first letter lands in the lowest byte, so 'dvn2' becomes 0x326E7664. Going through unsigned
// char keeps a negative char from spreading sign bits over the other letters.
constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// A decode that starts at a key picture of an open group needs the group
// before it for the pictures shown ahead of the key: start one group early.
constexpr int kGroupsBack = 1;
// Pictures a decoder may run forward before a seek is cheaper.
constexpr std::int32_t kForwardLimit = 30;

// Returns an opened decoder that the caller must free, or null with nothing left allocated.
AVCodecContext* OpenDecoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (context == nullptr) return nullptr;
  context->thread_count = 1;
  if (avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
      avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return nullptr;
  }
  return context;
}

// Appends the decoded samples of `frame` to one float array a channel, as
// ffmpeg's own conversion to float does (integers scaled by powers of two).
bool AppendSound(const AVFrame* frame, std::vector<std::vector<float>>& sound) {
  const int channels = frame->ch_layout.nb_channels;
  // sound was sized from the decoder's channel count, so a frame with another count is refused
  // before any sample is appended.
  if (channels <= 0 || static_cast<std::size_t>(channels) != sound.size()) return false;
  const int n = frame->nb_samples;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  for (int c = 0; c < channels; ++c) {
    std::vector<float>& out = sound[static_cast<std::size_t>(c)];
    const std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const int plane = planar ? c : 0;
      // Planar data has one plane a channel; interleaved data sits in plane 0. In stereo, sample 3
      // of channel 1 is at index 3 * 2 + 1 = 7.
      const int index = planar ? i : i * channels + c;
      float value;
      switch (format) {
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
          // -32768 becomes -1.0 and 16384 becomes 0.5.
          value =
              static_cast<float>(reinterpret_cast<const std::int16_t*>(frame->extended_data[plane])[index]) *
              (1.0f / 32768.0f);
          break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
          value =
              static_cast<float>(reinterpret_cast<const std::int32_t*>(frame->extended_data[plane])[index]) *
              (1.0f / 2147483648.0f);
          break;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
          value = reinterpret_cast<const float*>(frame->extended_data[plane])[index];
          break;
        default:
          // The channel has already been lengthened here, so after a false return the arrays no
          // longer hold sound that can be used; Index clears them.
          return false;
      }
      out[base + static_cast<std::size_t>(i)] = value;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<ReplayClip> ReplayClip::Open(const std::string& path) {
  // Held by the unique_ptr from the start, so each early return below runs the destructor on
  // whatever has been opened so far.
  std::unique_ptr<ReplayClip> clip(new ReplayClip);
  if (avformat_open_input(&clip->format_, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  if (avformat_find_stream_info(clip->format_, nullptr) < 0) return nullptr;
  clip->video_ = av_find_best_stream(clip->format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (clip->video_ < 0) {
    // Sound alone: its samples, decoded once.
    clip->video_ = -1;
    clip->packet_ = av_packet_alloc();
    if (clip->packet_ == nullptr || !clip->Index()) return nullptr;
    return clip;
  }
  const AVStream* video = clip->format_->streams[clip->video_];
  const AVCodecParameters* par = video->codecpar;
  if (par->codec_id == AV_CODEC_ID_DVVIDEO) {
    clip->dv_ = true;
    clip->pixelFormat_ = par->height > 480 ? FourCC('d', 'v', 'p', '2') : FourCC('d', 'v', 'n', '2');
  } else if (par->codec_id == AV_CODEC_ID_MPEG2VIDEO) {
    clip->pixelFormat_ = FourCC('y', 'v', '1', '2');
    clip->decoder_ = OpenDecoder(video);
    if (clip->decoder_ == nullptr) return nullptr;
  } else {
    return nullptr;
  }
  clip->width_ = par->width;
  clip->height_ = par->height;
  if (clip->width_ <= 0 || clip->height_ <= 0) return nullptr;
  // The average rate may be unknown (0/0); the stream's base rate then stands in. Without a
  // positive rate the clip is refused, since the time base is built from it.
  AVRational rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return nullptr;
  clip->rateNum_ = rate.num;
  clip->rateDen_ = rate.den;
  if (par->sample_aspect_ratio.num > 0 && par->sample_aspect_ratio.den > 0) {
    clip->aspectNum_ = par->sample_aspect_ratio.num;
    clip->aspectDen_ = par->sample_aspect_ratio.den;
  }
  switch (par->field_order) {
    case AV_FIELD_TT:
    case AV_FIELD_TB:
      clip->fieldType_ = 1;
      break;
    case AV_FIELD_BB:
    case AV_FIELD_BT:
      clip->fieldType_ = 2;
      break;
    case AV_FIELD_PROGRESSIVE:
      clip->fieldType_ = 0;
      break;
    default:
      // DV is interlaced lower field first in both line systems; HDV upper.
      clip->fieldType_ = clip->dv_ ? 2 : 1;
      break;
  }
  clip->packet_ = av_packet_alloc();
  clip->picture_ = av_frame_alloc();
  if (clip->packet_ == nullptr || clip->picture_ == nullptr) return nullptr;
  if (!clip->Index()) return nullptr;
  return clip;
}

// The libav free functions accept null pointers, so a clip that failed halfway through Open, or
// has sound alone, is released by the same path.
ReplayClip::~ReplayClip() {
  av_frame_free(&picture_);
  av_packet_free(&packet_);
  avcodec_free_context(&decoder_);
  avformat_close_input(&format_);
}

// Reads the file once from start to end, filling frames_, keys_ and sound_. With pictures present,
// missing or undecodable sound does not fail the clip; without them, at least one decoded sample
// frame is required.
bool ReplayClip::Index() {
  const int audio = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVCodecContext* sound = nullptr;
  AVFrame* samples = nullptr;
  if (audio >= 0) {
    sound = OpenDecoder(format_->streams[audio]);
    samples = av_frame_alloc();
    if (sound != nullptr && samples != nullptr && sound->ch_layout.nb_channels > 0) {
      // From here on a non-empty sound_ also means that the sound decoder and its frame exist; the
      // packet loop and the final flush rely on that.
      sound_.resize(static_cast<std::size_t>(sound->ch_layout.nb_channels));
      sampleRate_ = sound->sample_rate;
    }
  }
  auto drain = [&] {
    while (avcodec_receive_frame(sound, samples) == 0) {
      // A block whose layout changed midway is not this clip's sound.
      if (!AppendSound(samples, sound_)) sound_.clear();
      av_frame_unref(samples);
    }
  };
  std::int64_t order = 0;
  while (av_read_frame(format_, packet_) >= 0) {
    if (packet_->stream_index == video_) {
      Picture picture;
      picture.pts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
      picture.pos = packet_->pos;
      picture.decodeIndex = order++;
      picture.key = dv_ || (packet_->flags & AV_PKT_FLAG_KEY) != 0;
      if (dv_ && dvFrameBytes_ == 0) dvFrameBytes_ = static_cast<std::size_t>(packet_->size);
      // Appended in file order, which keeps keys_ ascending by decode index for the binary search
      // in SeekToPacket.
      if (picture.key) keys_.emplace_back(picture.decodeIndex, picture.pos);
      frames_.push_back(picture);
    } else if (packet_->stream_index == audio && !sound_.empty()) {
      if (avcodec_send_packet(sound, packet_) == 0) drain();
    }
    av_packet_unref(packet_);
  }
  if (!sound_.empty()) {
    // A null packet makes the decoder hand out the samples it still holds, which would otherwise
    // be missing from the end.
    avcodec_send_packet(sound, nullptr);
    drain();
  }
  av_frame_free(&samples);
  avcodec_free_context(&sound);
  // Packets come in decode order, so a picture shown earlier may be stored later: time stamps 0,
  // 2, 1 give decode indexes 0, 2, 1 for frames 0, 1, 2. Both readers depend on this order to turn
  // a frame number into a time stamp and back.
  std::stable_sort(frames_.begin(), frames_.end(),
                   [](const Picture& a, const Picture& b) { return a.pts < b.pts; });
  if (video_ < 0) return !sound_.empty() && SampleFrames() > 0;
  return !frames_.empty() && !keys_.empty();
}

// Leaves the next video packet in packet_, skipping other streams; its data lasts until the next
// call. False means the end of the file or a read error.
bool ReplayClip::ReadVideoPacket() {
  for (;;) {
    av_packet_unref(packet_);
    if (av_read_frame(format_, packet_) < 0) return false;
    if (packet_->stream_index == video_) return true;
  }
}

bool ReplayClip::ReadDVFrame(std::int32_t frame, std::uint8_t* out, std::size_t capacity) {
  std::lock_guard<std::mutex> hold(lock_);
  if (frame < 0 || frame >= FrameCount()) return false;
  const std::int64_t pts = frames_[static_cast<std::size_t>(frame)].pts;
  bool found = false;
  // The next packet is taken without a seek only if its time stamp is the expected one; a mismatch
  // falls through to the seek below.
  if (last_ >= 0 && last_ + 1 == frame) found = ReadVideoPacket() && packet_->pts == pts;
  if (!found) {
    // Cleared before the seek so that a failure leaves no position for a later call to continue
    // from.
    last_ = -1;
    if (av_seek_frame(format_, video_, pts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // A backward seek may land before the wanted frame, so packets are passed over until its time
    // stamp is reached or exceeded.
    while (ReadVideoPacket())
      if (packet_->pts >= pts) {
        found = packet_->pts == pts;
        break;
      }
  }
  if (!found || static_cast<std::size_t>(packet_->size) > capacity) return false;
  std::memcpy(out, packet_->data, static_cast<std::size_t>(packet_->size));
  last_ = frame;
  return true;
}

bool ReplayClip::SeekToPacket(std::int64_t decodeIndex) {
  // Pairing the index with INT64_MAX finds the first key beyond it, and one step back gives the
  // last key at or before it. With keys at 0, 15 and 30, index 20 finds 30, steps to 15, and
  // kGroupsBack then moves on to 0.
  auto key = std::upper_bound(keys_.begin(), keys_.end(), std::make_pair(decodeIndex, INT64_MAX));
  if (key == keys_.begin()) return false;
  --key;
  for (int back = 0; back < kGroupsBack && key != keys_.begin(); ++back) --key;
  // Pictures from the old position must not mix with the new ones, and a drained decoder takes no
  // packets until it is flushed.
  avcodec_flush_buffers(decoder_);
  drained_ = false;
  last_ = -1;
  return av_seek_frame(format_, -1, key->second, AVSEEK_FLAG_BYTE) >= 0;
}

bool ReplayClip::ReadPlanarFrame(std::int32_t frame, std::uint8_t* out, std::int32_t rowBytes,
                                 std::size_t capacity) {
  std::lock_guard<std::mutex> hold(lock_);
  if (decoder_ == nullptr || frame < 0 || frame >= FrameCount()) return false;
  const Picture& wanted = frames_[static_cast<std::size_t>(frame)];
  // With last_ at 100, frame 130 is reached by decoding on, while 131, or 100 again, needs a seek.
  const bool forward = last_ >= 0 && last_ < frame && frame - last_ <= kForwardLimit && !drained_;
  if (!forward && !SeekToPacket(wanted.decodeIndex)) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (;;) {
      const int received = avcodec_receive_frame(decoder_, picture_);
      if (received == 0) {
        const std::int64_t pts = picture_->best_effort_timestamp != AV_NOPTS_VALUE
                                     ? picture_->best_effort_timestamp
                                     : picture_->pts;
        // Turns the decoded time stamp back into a frame number. A picture whose time stamp was
        // not indexed is dropped without moving last_.
        auto at = std::lower_bound(frames_.begin(), frames_.end(), pts,
                                   [](const Picture& p, std::int64_t t) { return p.pts < t; });
        const bool known = at != frames_.end() && at->pts == pts;
        if (known) last_ = static_cast<std::int32_t>(at - frames_.begin());
        if (known && last_ == frame) {
          // The copy has to come before the unref, which gives up the planes.
          const bool copied = CopyPicture(picture_, out, rowBytes, capacity);
          av_frame_unref(picture_);
          return copied;
        }
        av_frame_unref(picture_);
        if (known && last_ > frame) break;  // passed it: decode again from further back
        continue;
      }
      if (received == AVERROR_EOF) {
        drained_ = true;
        break;
      }
      // The decoder wants more input. At the end of the file a null packet starts the drain, so
      // pictures held for reordering still come out before AVERROR_EOF.
      if (ReadVideoPacket()) {
        avcodec_send_packet(decoder_, packet_);
      } else if (avcodec_send_packet(decoder_, nullptr) < 0) {
        drained_ = true;
        break;
      }
    }
    // The pass ended without the wanted picture, so a run that had continued forward gets a second
    // one from a key picture.
    if (!SeekToPacket(wanted.decodeIndex)) return false;
  }
  return false;
}

bool ReplayClip::CopyPicture(const AVFrame* picture, std::uint8_t* out, std::int32_t rowBytes,
                             std::size_t capacity) {
  if (picture->format != AV_PIX_FMT_YUV420P || picture->width != width_ || picture->height != height_ ||
      rowBytes < width_)
    return false;
  // Rounding up gives an odd edge its own chroma sample: a width of 5 needs 3.
  const std::size_t chromaWidth = static_cast<std::size_t>(width_ + 1) / 2;
  const std::size_t chromaHeight = static_cast<std::size_t>(height_ + 1) / 2;
  // Padding in the luma rows counts towards the size, while chroma is packed tight. For 1440 x
  // 1080 with rowBytes 1440 that is 1555200 + 2 * 388800 = 2332800 bytes.
  const std::size_t luma = static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height_);
  if (luma + 2 * chromaWidth * chromaHeight > capacity) return false;
  // Copied row by row because the decoder's linesize may be wider than the picture.
  for (int y = 0; y < height_; ++y)
    std::memcpy(out + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes),
                picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0],
                static_cast<std::size_t>(width_));
  for (int plane = 1; plane <= 2; ++plane) {
    std::uint8_t* base = out + luma + static_cast<std::size_t>(plane - 1) * chromaWidth * chromaHeight;
    for (std::size_t y = 0; y < chromaHeight; ++y)
      std::memcpy(base + y * chromaWidth,
                  picture->data[plane] + static_cast<std::ptrdiff_t>(y) * picture->linesize[plane],
                  chromaWidth);
  }
  return true;
}

// Takes no lock, since sound_ is filled during Open and only read afterwards. Channels the clip
// lacks are filled with silence and null entries are skipped.
void ReplayClip::ReadSound(std::int64_t position, std::int32_t count, float* const* channels,
                           std::int32_t channelCount) {
  const std::int64_t total = SampleFrames();
  for (std::int32_t c = 0; c < channelCount; ++c) {
    if (channels[c] == nullptr) continue;
    const std::vector<float>* source = c < Channels() ? &sound_[static_cast<std::size_t>(c)] : nullptr;
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int64_t at = position + i;
      // With 100 sample frames in the clip, position 98 and count 4 give samples 98 and 99 and
      // then two zeros.
      channels[c][i] =
          source != nullptr && at >= 0 && at < total ? (*source)[static_cast<std::size_t>(at)] : 0.0f;
    }
  }
}

}  // namespace replay
