/*
 * Decodes MPEG video and audio with FFmpeg, reading files through callbacks that the caller puts
 * in the record. Opening turns one file, or the files named by a shot list, into segments laid end
 * to end, so a picture or sample number of the whole maps to a segment and a local position. Video
 * and audio run on separate tracks with their own file handle, demuxer and decoder, so a seek in
 * one leaves the other alone. The record needs its callbacks and file size before the open, and
 * decoding and reading refuse until an open has succeeded. Tracks open on demand, so they can be
 * dropped between calls and come back at the next request.
 */
#include "mc_mfimport/MfImport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace mc_mfimport {

namespace {

// The demuxers and codecs of MPEG files; anything else is refused, whatever
// the file is named.
constexpr const char* kFormats = "mpegts,mpeg,mpegvideo,m4v,h264,mov,mp4,mxf,aac,ac3,mp3";
// FFmpeg matches this list by decoder name, and one codec id can have several decoders, such as
// mp3 and mp3float, so the variants are named one by one. A codec added here must also pass
// AllowedVideo or AllowedAudio, which go by id.
constexpr const char* kCodecs =
    "mpeg1video,mpeg2video,mpeg4,h264,mp1,mp2,mp3,mp1float,mp2float,mp3float,aac,aac_fixed,ac3,ac3_fixed,"
    "eac3,"
    "pcm_bluray,pcm_dvd,pcm_s16le,pcm_s16be,"
    "pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be";
constexpr int kIoBufferBytes = 64 * 1024;
// In bytes. It is tested against the announced size, again while reading, and once more in the
// parser; a list of exactly 65536 bytes still passes.
constexpr std::int64_t kShotListLimit = 64 * 1024;
// A list with a 1000th entry is refused as a whole, not cut short.
constexpr std::size_t kShotListFiles = 999;
// The last timestamps of a program or transport stream are looked for in
// this much of its end, then in ever larger ends.
constexpr std::int64_t kTailBytes = 1 << 20;

// Shared by all decoders of the process, hence atomic. The number is only offered to the open
// callback; the handle used afterwards is the one the callback returns.
std::atomic<std::int32_t> nextHandle{1};

// Turns zero-terminated UTF-16 into UTF-8. A null pointer gives an empty string.
std::string ToUtf8(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) {
    char32_t c = *text;
    // text[1] can be read because *text is not the terminator. A surrogate without its partner
    // fails this test and goes out as three bytes like any other unit below 0x10000.
    if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
      // D83D DE00 gives 0x3D << 10 = 0xF400, plus 0x200, plus 0x10000 = 0x1F600; the extra ++text
      // then skips the second unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
      ++text;
    }
    // The code point's size picks the length: 0xE9 takes two bytes, 0xC0 | 3 = C3 and 0x80 | 0x29
    // = A9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decides the output layout: these codecs keep integer samples, while the other accepted ones are
// delivered as 32-bit float. Keep it in step with the pcm names in kCodecs.
bool IsPcm(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_PCM_BLURAY:
    case AV_CODEC_ID_PCM_DVD:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
      return true;
    default:
      return false;
  }
}

// One file as the caller's callbacks reach it, under a demuxer.
struct Source {
  // Not owned; it must outlive the source, because Close calls back through it.
  DecoderRecord* record = nullptr;
  std::int32_t handle = -1;
  // Follows the callback file's own position, which cannot be queried; relative seeks and the end
  // test depend on it.
  std::int64_t position = 0;
  // Taken from the segment, since the callbacks cannot report a size.
  std::int64_t size = 0;
  // Owned here: a demuxer with custom I/O does not free its context.
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;

  // Read callback for avio. A short read is fine, as the position moves by what really came.
  static int Read(void* opaque, std::uint8_t* buffer, int count) {
    auto* s = static_cast<Source*>(opaque);
    if (s->position >= s->size) return AVERROR_EOF;
    const std::int32_t got = s->record->readFile(s->handle, buffer, count);
    // An empty read and a failed one both end the stream for the demuxer.
    if (got <= 0) return AVERROR_EOF;
    s->position += got;
    return got;
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* s = static_cast<Source*>(opaque);
    // A size query, not a move: the file position has to stay as it is.
    if (whence & AVSEEK_SIZE) return s->size;
    std::int64_t to = offset;
    // AVSEEK_FORCE is only a hint mixed into the origin, so it is masked off before the
    // comparison.
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        break;
      case SEEK_CUR:
        to = s->position + offset;
        break;
      case SEEK_END:
        to = s->size + offset;
        break;
      default:
        return -1;
    }
    // The position changes only after the callback has accepted the seek, so a refused one leaves
    // both sides in agreement.
    if (to < 0 || s->record->seekFile(s->handle, to) != 0) return -1;
    s->position = to;
    return to;
  }

  // Works on a source that is closed, half opened or fully open, so every failure path can call
  // it. The demuxer goes first because it still refers to the I/O context, and the file handle
  // goes last.
  void Close() {
    if (format != nullptr) avformat_close_input(&format);
    if (io != nullptr) {
      // Freed through the context, not through the pointer first allocated, because avio may have
      // replaced the buffer meanwhile.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (handle >= 0 && record->closeFile != nullptr) record->closeFile(handle);
    handle = -1;
  }
};

// The size of a file the callbacks opened, found by reading single bytes
// (the callbacks have no size query): the first offset that reads nothing.
std::int64_t SizeByReading(DecoderRecord* record, std::int32_t handle) {
  std::uint8_t byte = 0;
  // The read decides: a seek beyond the end may succeed by itself.
  const auto readable = [&](std::int64_t at) {
    return record->seekFile(handle, at) == 0 && record->readFile(handle, &byte, 1) == 1;
  };
  if (!readable(0)) return 0;
  // Doubling finds an unreadable offset, then halving closes in. For 5 bytes, offsets 1, 2 and 4
  // read and 8 does not; 6 and 5 fail next, leaving low 4 and high 5, and 5 is the size.
  std::int64_t low = 0, high = 1;  // readable(low), high unknown
  while (readable(high)) {
    low = high;
    // Ends the doubling for callbacks that deliver a byte at any offset; the search then gives up
    // at 2^51.
    if (high > (std::int64_t{1} << 50)) return high;
    high *= 2;
  }
  // low stays readable and high unreadable throughout, so when they are neighbours high is the
  // size.
  while (high - low > 1) {
    const std::int64_t mid = low + (high - low) / 2;
    (readable(mid) ? low : high) = mid;
  }
  return high;
}

// One file of the stream: a lone file or one file of a shot list.
struct Segment {
  std::string path;  // UTF-8
  // Filled only for a lone file. Files of a shot list have just the UTF-8 path and open through
  // openFileA.
  std::u16string path16;
  std::int64_t size = 0;
  // Video: the first presentation time, the time of one frame (stream
  // units), the frame count and the first frame's number in the whole.
  std::int64_t startPts = AV_NOPTS_VALUE;
  // At least 1 once a video stream has been described, so it can be divided by.
  std::int64_t frameTicks = 0;
  // 0 when the segment has no video or its length could not be found; DecodeFrame passes over such
  // a segment.
  std::int32_t frames = 0;
  std::int32_t firstFrame = 0;
  bool timestamps = true;  // false: an elementary stream counted once
  // Audio: the first presentation time, sample frames, first sample frame.
  std::int64_t audioStartPts = AV_NOPTS_VALUE;
  // Counts sample frames, one sample for every channel, not single values.
  std::int64_t samples = 0;
  std::int64_t firstSample = 0;
};

// A demuxer and a decoder of one kind of stream over one segment.
struct Track {
  // avio holds the address of this member as its callback argument, so an open track must not be
  // copied or moved.
  Source source;
  AVCodecContext* codec = nullptr;
  int stream = -1;
  // -1 also means not open; the decode, read and seek calls test it to know whether the track has
  // to be opened.
  int segment = -1;
  AVRational timeBase{1, 1};
  // Set once the end of the file has been passed to the decoder, which from then on only gives out
  // the frames it still holds.
  bool drained = false;

  // Returns the track to its unopened state. It can be called repeatedly, since the FFmpeg free
  // calls clear their pointers.
  void Close() {
    if (codec != nullptr) avcodec_free_context(&codec);
    source.Close();
    segment = -1;
    stream = -1;
    drained = false;
  }
};

}  // namespace

// All that lasts between calls for one decoder. It lies in memory from the caller's allocator, is
// built in place by mfimport_Create and has to be destroyed by hand in mfimport_Free.
struct DecoderState {
  MallocFunction malloc = nullptr;
  // Gives back the memory this very object lies in, so mfimport_Free copies it out before the
  // destructor runs.
  FreeFunction free = nullptr;
  // Set through mfimport_SetOption and kept when another file is opened or the current one is
  // closed.
  bool acceptShotList = false;
  bool opened = false;
  // In playing order. An open that succeeds leaves at least one entry.
  std::vector<Segment> segments;
  AVMediaType videoType = AVMEDIA_TYPE_VIDEO;

  Track video;
  AVFrame* frame = nullptr;      // the last picture decoded
  std::int32_t frameIndex = -1;  // its number in its segment; -1 none
  bool keySeen = false;          // a key picture came out since the last seek
  std::int32_t counted = 0;      // elementary streams: pictures out since the start
  // Kept from picture to picture, so the scaler is set up anew only when size or format changes.
  SwsContext* sws = nullptr;
  std::vector<std::uint8_t> planes;  // converted 4:2:0 planes when the decoder gives another layout

  Track audio;
  AVFrame* audioFrame = nullptr;
  std::vector<std::uint8_t> pending;  // decoded, not yet read (interleaved bytes)
  // Byte offset of the first unread byte in pending; it does not pass the end of that buffer.
  std::size_t pendingAt = 0;
  std::int64_t audioPosition = 0;  // sample frame the next read starts at
  // Size of one channel's sample. With audioFloat and audioChannels it is fixed by the first
  // segment, and later segments are converted to the same layout.
  std::int32_t bytesPerSample = 4;
  bool audioFloat = true;
  int audioChannels = 0;
};

namespace {

// Opens the file and puts a demuxer on it. On failure whatever was already acquired stays in
// *source, so the caller must call Close in that case too.
bool OpenSource(DecoderRecord* record, const Segment& segment, bool primary, Source* source) {
  // Set before anything can fail, because Close needs it to reach the closeFile callback.
  source->record = record;
  const std::int32_t handle = nextHandle.fetch_add(1);
  std::int32_t opened = -1;
  // primary may be true only for a lone file: the segments of a shot list have an empty path16,
  // which openFileW would be given.
  if (primary && record->openFileW != nullptr)
    opened = record->openFileW(handle, segment.path16.c_str());
  else if (record->openFileA != nullptr)
    opened = record->openFileA(handle, segment.path.c_str());
  if (opened < 0) return false;
  source->handle = opened;
  source->size = segment.size;
  source->position = 0;
  if (record->seekFile(opened, 0) != 0) return false;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return false;
  source->io = avio_alloc_context(buffer, kIoBufferBytes, 0, source, &Source::Read, nullptr, &Source::Seek);
  if (source->io == nullptr) {
    // Until the context exists the buffer belongs to nobody else, so it is freed here; afterwards
    // Close takes it from the context.
    av_free(buffer);
    return false;
  }
  source->format = avformat_alloc_context();
  if (source->format == nullptr) return false;
  // The I/O context has to be in place before avformat_open_input, which gets no file name and
  // reads only through it.
  source->format->pb = source->io;
  source->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The format context frees these strings itself, so they must be copies from FFmpeg's own
  // allocator.
  source->format->format_whitelist = av_strdup(kFormats);
  source->format->codec_whitelist = av_strdup(kCodecs);
  if (avformat_open_input(&source->format, nullptr, nullptr, nullptr) < 0) {
    source->format = nullptr;  // freed by the failed open
    return false;
  }
  return true;
}

// Program and transport streams carry clock times but no index, so their length is measured from
// first and last timestamps.
bool IsTimestampFormat(const AVFormatContext* format) {
  const std::string name = format->iformat->name;
  return name == "mpegts" || name == "mpeg";
}
// Bare video streams have no container times to go by; their pictures are counted and numbered in
// output order.
bool IsElementary(const AVFormatContext* format) {
  const std::string name = format->iformat->name;
  return name == "mpegvideo" || name == "h264" || name == "m4v";
}

// A second gate after the whitelists, by codec id. A stream turned down here is treated as absent,
// so a file can still open with its other stream.
bool AllowedVideo(AVCodecID id) {
  return id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_MPEG4 ||
         id == AV_CODEC_ID_H264;
}
bool AllowedAudio(AVCodecID id) {
  return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_AAC ||
         id == AV_CODEC_ID_AC3 || id == AV_CODEC_ID_EAC3 || IsPcm(id);
}

// Returns an open decoder the caller must free, or null. Threads are asked for with video only.
AVCodecContext* OpenCodec(const AVStream* stream, bool threads) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (context == nullptr) return nullptr;
  if (avcodec_parameters_to_context(context, stream->codecpar) < 0) {
    avcodec_free_context(&context);
    return nullptr;
  }
  // Without the packet time base the decoder cannot interpret packet times when it works out the
  // timestamps of its frames.
  context->pkt_timebase = stream->time_base;
  if (threads) {
    // hardware_concurrency may answer 0, hence the lower bound: 0 gives 1 thread, 8 gives 8 and 32
    // gives 16.
    const unsigned cpus = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    context->thread_count = static_cast<int>(cpus);
    // Frame threads make the decoder hold back several pictures, so NextFrame must feed it ahead
    // and drain it at the end.
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  }
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return nullptr;
  }
  return context;
}

// The largest presentation time of `stream` in the file's last bytes, or
// AV_NOPTS_VALUE; `lastDuration` that packet's duration. A packet that
// carries only its decoding time counts with the largest distance between
// the two times seen in the tail (the reordering delay).
std::int64_t LastTimestamp(Source& source, int stream, std::int64_t* lastDuration) {
  std::int64_t best = AV_NOPTS_VALUE;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return best;
  // The ends tried are 1 MiB, 4 MiB, 16 MiB and so on, until one shows a timestamp of the stream
  // or covers the whole file.
  for (std::int64_t tail = kTailBytes; best == AV_NOPTS_VALUE; tail *= 4) {
    const std::int64_t from = std::max<std::int64_t>(0, source.size - tail);
    if (avio_seek(source.format->pb, from, SEEK_SET) < 0) break;
    // Drops packets and parser state from the old position, so the demuxer starts afresh at the
    // new byte.
    avformat_flush(source.format);
    std::int64_t delay = 0, lastDts = AV_NOPTS_VALUE, dtsDuration = 0;
    while (av_read_frame(source.format, packet) >= 0) {
      if (packet->stream_index == stream) {
        if (packet->pts != AV_NOPTS_VALUE) {
          if (packet->dts != AV_NOPTS_VALUE) delay = std::max(delay, packet->pts - packet->dts);
          // The largest time is wanted, not the last one read: with reordered pictures the final
          // packet need not be shown last.
          if (best == AV_NOPTS_VALUE || packet->pts > best) {
            best = packet->pts;
            *lastDuration = packet->duration;
          }
        } else if (packet->dts != AV_NOPTS_VALUE && (lastDts == AV_NOPTS_VALUE || packet->dts > lastDts)) {
          lastDts = packet->dts;
          dtsDuration = packet->duration;
        }
      }
      av_packet_unref(packet);
    }
    // With a delay of 7200 seen in the tail, a packet that has only decoding time 9000 counts as
    // 16200, and it wins if the best presentation time was 12600.
    if (lastDts != AV_NOPTS_VALUE && (best == AV_NOPTS_VALUE || lastDts + delay > best)) {
      best = lastDts + delay;
      *lastDuration = dtsDuration;
    }
    // The whole file has been read, so a larger end would show nothing new.
    if (from == 0) break;
  }
  av_packet_free(&packet);
  return best;
}

// Pictures per second: the stream's average if it is valid, else FFmpeg's guess, else 0. Both
// terms are tested before the division.
double RateOf(const AVFormatContext* format, AVStream* stream) {
  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0)
    rate = av_guess_frame_rate(const_cast<AVFormatContext*>(format), stream, nullptr);
  if (rate.num <= 0 || rate.den <= 0) return 0;
  return av_q2d(rate);
}

// Reads what one segment holds: its streams' timing and counts. The first
// segment also fills the record.
bool DescribeSegment(DecoderRecord* record, DecoderState* state, std::size_t index) {
  // Opens the file only for the time of the description; the tracks later open it again with
  // handles of their own.
  Segment& segment = state->segments[index];
  Source source;
  if (!OpenSource(record, segment, index == 0 && state->segments.size() == 1, &source)) {
    source.Close();
    return false;
  }
  AVFormatContext* format = source.format;
  bool ok = avformat_find_stream_info(format, nullptr) >= 0;
  const int v = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
  const int a = ok ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
  // An unsupported codec makes the stream count as missing, which is not an error by itself; only
  // a file left with neither kind of stream fails.
  AVStream* vs =
      v >= 0 && AllowedVideo(format->streams[v]->codecpar->codec_id) ? format->streams[v] : nullptr;
  AVStream* as =
      a >= 0 && AllowedAudio(format->streams[a]->codecpar->codec_id) ? format->streams[a] : nullptr;
  if (vs != nullptr && (vs->codecpar->width <= 0 || vs->codecpar->height <= 0)) vs = nullptr;
  if (as != nullptr && (as->codecpar->sample_rate <= 0 || as->codecpar->ch_layout.nb_channels <= 0))
    as = nullptr;
  if (vs == nullptr && as == nullptr) ok = false;
  // Narrower than segment.timestamps below: an MP4 or MXF file has usable times too, but takes its
  // count from the container.
  const bool timestamps = ok && IsTimestampFormat(format);

  if (ok && vs != nullptr) {
    const double rate = RateOf(format, vs);
    segment.timestamps = !IsElementary(format);
    segment.startPts = vs->start_time;
    // At 25 pictures a second and a time base of 1/90000 this is 3600; at 30000/1001 it is 3003.
    if (rate > 0) segment.frameTicks = std::llround(1.0 / (rate * av_q2d(vs->time_base)));
    // Covers an unknown rate as well, so the divisions by frameTicks here and in IndexOf are never
    // by zero.
    if (segment.frameTicks <= 0) segment.frameTicks = 1;
    double frames = 0;
    if (!segment.timestamps) {
      // No timestamps to count by: every picture is counted once.
      AVPacket* packet = av_packet_alloc();
      // Probing the streams has already consumed packets, so counting must restart at the first
      // byte.
      avio_seek(format->pb, 0, SEEK_SET);
      avformat_flush(format);
      while (packet != nullptr && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == v) frames += 1;
        av_packet_unref(packet);
      }
      av_packet_free(&packet);
    } else if (timestamps) {
      std::int64_t lastDuration = 0;
      std::int64_t last = LastTimestamp(source, v, &lastDuration);
      if (last != AV_NOPTS_VALUE && segment.startPts != AV_NOPTS_VALUE) {
        if (last < segment.startPts) last += std::int64_t{1} << 33;  // the 33-bit clock wrapped
        // last is where the final picture starts, hence the + 1: a start of 3600 and a last time
        // of 363600 are 100 steps of 3600 apart, which makes 101 pictures.
        frames = std::floor(static_cast<double>(last - segment.startPts) / segment.frameTicks + 0.5) + 1;
      }
    } else if (vs->nb_frames > 0) {
      frames = static_cast<double>(vs->nb_frames);
    } else if (vs->duration > 0) {
      // A duration already includes the final picture, so nothing is added: 360000 ticks of 3600
      // give 100.
      frames = std::floor(static_cast<double>(vs->duration) / segment.frameTicks + 0.5);
    }
    // IndexOf and DecodeTo calculate with startPts, so a missing one must become a real number.
    if (segment.startPts == AV_NOPTS_VALUE) segment.startPts = 0;
    // The upper limit keeps the cast within 32 bits; an unknown or larger count becomes 0.
    segment.frames = frames > 0 && frames < 2e9 ? static_cast<std::int32_t>(frames) : 0;
    // The record describes the whole stream by its first file; later files are only compared with
    // it.
    if (index == 0) {
      const AVCodecParameters* p = vs->codecpar;
      record->hasVideo = 1;
      record->codedWidth = p->width;
      record->codedHeight = p->height;
      record->frameRate = rate;
      record->isAvc = p->codec_id == AV_CODEC_ID_H264;
      record->isMpeg4Part2 = p->codec_id == AV_CODEC_ID_MPEG4;
      const std::string name = format->iformat->name;
      // H.264 has no kind of its own here and falls through to kKindMpeg2; isAvc tells the two
      // apart.
      record->streamKind = p->codec_id == AV_CODEC_ID_MPEG1VIDEO                    ? kKindMpeg1
                           : p->codec_id == AV_CODEC_ID_MPEG4                       ? kKindMpeg4
                           : name == "mxf" && p->codec_id == AV_CODEC_ID_MPEG2VIDEO ? kKindXdcam422
                                                                                    : kKindMpeg2;
      // An unknown field order is reported as progressive.
      record->progressive = p->field_order == AV_FIELD_PROGRESSIVE || p->field_order == AV_FIELD_UNKNOWN;
      // Either tag alone is enough, and both record fields get the same answer.
      const bool hd = p->color_primaries == AVCOL_PRI_BT709 || p->color_space == AVCOL_SPC_BT709;
      record->colourPrimaries709 = hd;
      record->colourMatrix709 = hd;
      // The aspect code the picture's display aspect stands for (MPEG-1 and
      // MPEG-2), else the sample aspect as such.
      const AVRational sar = p->sample_aspect_ratio;
      if (p->codec_id == AV_CODEC_ID_MPEG2VIDEO || p->codec_id == AV_CODEC_ID_MPEG1VIDEO) {
        // Sample aspect times picture size: 720x576 with 16:15 gives 1.333 and code 2, with 64:45
        // it gives 1.778 and code 3. An unknown aspect gives 0, which ends as code 1.
        const double dar = sar.num > 0 && sar.den > 0 ? av_q2d(sar) * p->width / p->height : 0;
        record->aspectCode = dar <= 0                           ? 1
                             : std::fabs(dar - 4.0 / 3) < 0.02  ? 2
                             : std::fabs(dar - 16.0 / 9) < 0.02 ? 3
                             : std::fabs(dar - 2.21) < 0.02     ? 4
                                                                : 1;
        // Square samples override the match above: 1920x1080 at 1:1 first gets code 3 for its 16:9
        // shape and leaves with 1.
        if (sar.num == sar.den) record->aspectCode = 1;
      } else if (sar.num > 0 && sar.den > 0) {
        record->sampleAspectPresent = 1;
        record->sampleAspectCode = p->codec_id == AV_CODEC_ID_H264 ? 255 : 15;
        if (sar.num == sar.den) record->sampleAspectCode = 1;
        // The record's two fields hold 16 bits each, so a ratio with a larger term is left out
        // instead of being cut.
        if (sar.num <= 0xFFFF && sar.den <= 0xFFFF) {
          record->sampleAspectWidth = static_cast<std::uint16_t>(sar.num);
          record->sampleAspectHeight = static_cast<std::uint16_t>(sar.den);
        }
      }
    }
  }
  if (ok && as != nullptr) {
    const AVCodecParameters* p = as->codecpar;
    const int rate = p->sample_rate;
    // A missing start counts as 0, so the later subtractions stay valid.
    segment.audioStartPts = as->start_time != AV_NOPTS_VALUE ? as->start_time : 0;
    double samples = 0;
    if (timestamps) {
      std::int64_t lastDuration = 0;
      std::int64_t last = LastTimestamp(source, a, &lastDuration);
      if (last != AV_NOPTS_VALUE) {
        if (last < segment.audioStartPts) last += std::int64_t{1} << 33;
        // The last packet's own length has to be added to its start. 2160 ticks of 1/90000 at
        // 48000 Hz are 1152 sample frames; without a duration the codec's frame size is used.
        double tail = lastDuration > 0 ? lastDuration * av_q2d(as->time_base) * rate : p->frame_size;
        samples = std::floor((last - segment.audioStartPts) * av_q2d(as->time_base) * rate + tail + 0.5);
      }
    } else if (as->duration > 0) {
      // The stream's duration is preferred; the container's, in AV_TIME_BASE units, is the
      // fallback.
      samples = std::floor(as->duration * av_q2d(as->time_base) * rate + 0.5);
    } else if (format->duration > 0) {
      samples = std::floor(format->duration / static_cast<double>(AV_TIME_BASE) * rate + 0.5);
    }
    segment.samples = samples > 0 && samples < 2e9 ? static_cast<std::int64_t>(samples) : 0;
    if (index == 0) {
      record->hasAudio = 1;
      record->audioSampleRate = static_cast<std::uint32_t>(rate);
      record->audioChannels = p->ch_layout.nb_channels;
      const bool pcm = IsPcm(p->codec_id);
      int bits = p->bits_per_raw_sample > 0 ? p->bits_per_raw_sample : p->bits_per_coded_sample;
      // The converter writes samples of two, three or four whole bytes, so any other depth, such
      // as 20 bits, is delivered as 16.
      if (pcm && bits != 16 && bits != 24 && bits != 32) bits = 16;
      record->audioBitsPerSample = pcm ? bits : 32;
      record->audioSamplesAreFloat = pcm ? 0 : 1;
      record->audioCoding = p->codec_id == AV_CODEC_ID_PCM_BLURAY ? kAudioPcmBluray
                            : p->codec_id == AV_CODEC_ID_PCM_DVD  ? kAudioPcmDvd
                            : pcm                                 ? kAudioPcm
                            : p->codec_id == AV_CODEC_ID_AAC      ? kAudioAac
                            : (p->codec_id == AV_CODEC_ID_AC3 || p->codec_id == AV_CODEC_ID_EAC3)
                                ? kAudioAc3
                                : kAudioMpeg;
      record->audioMultichannel = pcm ? 0 : 1;
      // Copied into the state because the sample conversion works from there and does not look at
      // the record.
      state->audioFloat = !pcm;
      state->bytesPerSample = record->audioBitsPerSample / 8;
      state->audioChannels = p->ch_layout.nb_channels;
    }
  }
  if (ok && index > 0) {
    // Every file of a shot carries the same kinds of stream.
    if ((vs != nullptr) != (record->hasVideo != 0) || (as != nullptr) != (record->hasAudio != 0)) ok = false;
    // One sample-frame size serves the whole stream, so a file with another channel count cannot
    // join the shot.
    if (as != nullptr && as->codecpar->ch_layout.nb_channels != record->audioChannels) ok = false;
  }
  source.Close();
  return ok;
}

}  // namespace

namespace {

// Refuses dot steps, because the folders of a list are compared as text and need one spelling. A
// zero byte would cut the path short when it is passed on as a C string.
bool Unsafe(const std::string& file) {
  return file.find("/../") != std::string::npos || file.find("/./") != std::string::npos ||
         file.find('\0') != std::string::npos || file.find('\n') != std::string::npos;
}
std::string LowerCase(std::string text) {
  // The cast matters: std::tolower is undefined for negative values, which the bytes of UTF-8
  // letters can be in a signed char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
// The text must be longer than the suffix, so a bare "/BDMV/STREAM" with no card folder before it
// does not match.
bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An AVCHD stream file <card>/BDMV/STREAM/<five digits>.MTS or .m2ts: the
// folder all files of its list must share.
bool AvchdStreamFile(const std::string& file, std::string* folder) {
  // The path must contain a slash; ParseShotList ensures it by requiring one at the start.
  const std::size_t slash = file.rfind('/');
  const std::string name = file.substr(slash + 1);
  const std::string parent = file.substr(0, slash);
  const std::string extension = name.size() > 5 ? LowerCase(name.substr(5)) : std::string();
  // The first five characters must be digits and the rest exactly the extension: 00012.MTS passes,
  // while 000123.MTS leaves "3.mts" and fails.
  const bool digits = name.size() > 5 && std::all_of(name.begin(), name.begin() + 5,
                                                     [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || (extension != ".mts" && extension != ".m2ts") || !EndsWith(parent, "/BDMV/STREAM"))
    return false;
  *folder = parent;
  return true;
}

// An XDCAM EX clip <cards>/<card>/BPAV/CLPR/<clip>/<clip>.MP4: a take may
// go on over cards copied side by side, so the files of a list share the
// folder above their cards.
bool XdcamClipFile(const std::string& file, std::string* folder) {
  // For /a/card1/BPAV/CLPR/X_01/X_01.MP4 the clip is X_01, the card is /a/card1 and the shared
  // folder is "/a/", so clips on /a/card2 belong to the same list.
  const std::size_t slash = file.rfind('/');
  const std::string name = file.substr(slash + 1);
  const std::string clipFolder = file.substr(0, slash);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || LowerCase(name.substr(dot)) != ".mp4") return false;
  const std::string clip = name.substr(0, dot);
  // The clip's folder must bear the file's own name, and this comparison is case-sensitive, unlike
  // that of the extension.
  const std::string tail = "/BPAV/CLPR/" + clip;
  if (!EndsWith(clipFolder, tail)) return false;
  const std::string card = clipFolder.substr(0, clipFolder.size() - tail.size());
  const std::size_t above = card.rfind('/');
  // Needs a card folder with a name; a card directly under the root is accepted and shares "/".
  if (above == std::string::npos || above + 1 >= card.size()) return false;
  *folder = card.substr(0, above) + "/";
  return true;
}

}  // namespace

// Expects "DZMP\n" and then absolute paths, each ended by ";\n". It is all or nothing: one bad
// entry makes the result empty, and so does a list without entries.
std::vector<std::string> ParseShotList(std::string_view text) {
  std::vector<std::string> files;
  if (text.substr(0, 5) != "DZMP\n" || static_cast<std::int64_t>(text.size()) > kShotListLimit) return {};
  std::string folder;
  bool xdcam = false;
  for (std::size_t at = 5; at < text.size();) {
    const std::size_t end = text.find(";\n", at);
    // The last entry needs its terminator as well, so a list cut off in the middle of a path is
    // refused.
    if (end == std::string_view::npos || files.size() >= kShotListFiles) return {};
    std::string file(text.substr(at, end - at));
    at = end + 2;
    // The leading slash also guarantees that the two path checks below find a separator.
    if (file.empty() || file[0] != '/' || Unsafe(file)) return {};
    // Every file is of the kind of the first: stream files of one card's
    // STREAM folder, or clips of one take.
    std::string own;
    const bool isXdcam = XdcamClipFile(file, &own);
    if (!isXdcam && !AvchdStreamFile(file, &own)) return {};
    // The first file sets folder and kind, so the comparison that follows is trivially true for
    // it.
    if (files.empty()) {
      folder = own;
      xdcam = isXdcam;
    }
    if (own != folder || isXdcam != xdcam) return {};
    files.push_back(std::move(file));
  }
  return files;
}

namespace {

// The files a shot list names, each a stream file of one card folder; empty
// when the list is not one.
std::vector<std::string> ReadShotList(DecoderRecord* record, const char16_t* path) {
  std::vector<std::string> files;
  const std::int32_t handle = nextHandle.fetch_add(1);
  // The list itself is opened only through openFileW; without that callback the result is empty.
  const std::int32_t opened = record->openFileW != nullptr ? record->openFileW(handle, path) : -1;
  if (opened < 0) return files;
  std::string text;
  std::vector<char> buffer(4096);
  // The high half is widened before the shift, so a high half of 1 and a low half of 0 give
  // 4294967296 bytes.
  const std::int64_t size = (std::int64_t{record->fileSizeHigh} << 32) | record->fileSizeLow;
  if (size > 0 && size <= kShotListLimit && record->seekFile(opened, 0) == 0) {
    for (;;) {
      const std::int32_t got =
          record->readFile(opened, buffer.data(), static_cast<std::int32_t>(buffer.size()));
      if (got <= 0) break;
      text.append(buffer.data(), static_cast<std::size_t>(got));
      // The file may deliver more than its announced size. Reading stops here, and the length test
      // after closing then discards the whole text.
      if (static_cast<std::int64_t>(text.size()) > kShotListLimit) break;
    }
  }
  if (record->closeFile != nullptr) record->closeFile(opened);
  if (static_cast<std::int64_t>(text.size()) > kShotListLimit) return {};
  return ParseShotList(text);
}

// Releases the FFmpeg objects and file handles but leaves the segment list, pending audio and
// options. It can run on a fresh state or twice in a row.
void FreeState(DecoderState* state) {
  state->video.Close();
  state->audio.Close();
  av_frame_free(&state->frame);
  av_frame_free(&state->audioFrame);
  sws_freeContext(state->sws);
  // sws_freeContext does not clear the caller's pointer, and a stale one would be reused by the
  // next conversion.
  state->sws = nullptr;
}

// Puts the track on one segment, whatever it was on before. It either succeeds completely or
// leaves the track closed with segment -1.
bool OpenTrack(DecoderRecord* record, DecoderState* state, Track* track, AVMediaType type, int segment) {
  track->Close();
  const Segment& s = state->segments[static_cast<std::size_t>(segment)];
  if (!OpenSource(record, s, state->segments.size() == 1, &track->source)) {
    track->Close();
    return false;
  }
  AVFormatContext* format = track->source.format;
  // The stream layout is known already; only the codec parameters are
  // needed, which a short look gives.
  if (avformat_find_stream_info(format, nullptr) < 0) {
    track->Close();
    return false;
  }
  // The same query as in DescribeSegment, repeated because the stream number found there is not
  // kept.
  const int stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
  if (stream < 0) {
    track->Close();
    return false;
  }
  // With the other streams discarded, the demuxer does not hand over video packets to a track that
  // only wants sound, or the reverse.
  for (unsigned i = 0; i < format->nb_streams; ++i)
    format->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  track->codec = OpenCodec(format->streams[stream], type == AVMEDIA_TYPE_VIDEO);
  if (track->codec == nullptr) {
    track->Close();
    return false;
  }
  track->stream = stream;
  track->segment = segment;
  track->timeBase = format->streams[stream]->time_base;
  track->drained = false;
  return true;
}

// The next decoded frame of the track into `frame`: 0, AVERROR_EOF at the
// end, another error when reading fails.
int NextFrame(Track& track, AVFrame* frame, AVPacket* packet) {
  for (;;) {
    // The decoder is asked first and fed only when it wants more, since one packet may yield no
    // frame or several.
    int result = avcodec_receive_frame(track.codec, frame);
    if (result != AVERROR(EAGAIN)) return result;
    // After draining began, a decoder that asks for more input has nothing left, so this is the
    // end.
    if (track.drained) return AVERROR_EOF;
    result = av_read_frame(track.source.format, packet);
    // A read error is treated like the end of the file. The null packet starts draining, which
    // brings out the frames the decoder still holds.
    if (result < 0) {
      track.drained = true;
      avcodec_send_packet(track.codec, nullptr);
      continue;
    }
    // The result is not checked: the decoder has just asked for input, and if it rejects a damaged
    // packet the loop goes on to the next one.
    if (packet->stream_index == track.stream) avcodec_send_packet(track.codec, packet);
    av_packet_unref(packet);
  }
}

bool SeekTrack(Track& track, std::int64_t timestamp) {
  const int result = av_seek_frame(track.source.format, track.stream, timestamp, AVSEEK_FLAG_BACKWARD);
  // The decoder still holds frames from the old position, and a drained one takes no packets until
  // flushed, so this happens even if the seek failed.
  avcodec_flush_buffers(track.codec);
  track.drained = false;
  if (result < 0) {
    // Back to the very start instead.
    if (avio_seek(track.source.format->pb, 0, SEEK_SET) < 0) return false;
    avformat_flush(track.source.format);
  }
  return true;
}

// Which picture of its segment a decoded frame is.
std::int32_t IndexOf(const Segment& segment, const AVFrame* frame, std::int32_t counted) {
  // counted is right only when decoding started at the first picture, so DecodeTo always restarts
  // such streams from there.
  if (!segment.timestamps) return counted;
  std::int64_t pts = frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) pts = frame->pts;
  if (pts == AV_NOPTS_VALUE) return counted;
  // Only a time more than 2^32 below the start is taken as wrapped; a picture slightly early just
  // gets a negative number. With a start of 2^33 - 3600 and frameTicks 3600, time 0 becomes 2^33
  // and picture 1.
  if (pts < segment.startPts - (std::int64_t{1} << 32)) pts += std::int64_t{1} << 33;
  // Rounds to the nearest picture to absorb jitter: 7190 ticks at 3600 each are 1.997 and give 2.
  return static_cast<std::int32_t>(
      std::floor(static_cast<double>(pts - segment.startPts) / segment.frameTicks + 0.5));
}

// Decodes picture `local` of segment `segment` into state->frame.
bool DecodeTo(DecoderRecord* record, DecoderState* state, int segmentNumber, std::int32_t local) {
  Track& track = state->video;
  // On another file, the picture number, key flag and count of the old one mean nothing and must
  // be reset together.
  if (track.segment != segmentNumber) {
    if (!OpenTrack(record, state, &track, AVMEDIA_TYPE_VIDEO, segmentNumber)) return false;
    state->frameIndex = -1;
    state->keySeen = false;
    state->counted = 0;
  }
  // A repeated request for the picture last decoded returns without touching the demuxer.
  if (state->frameIndex == local) return true;
  const Segment& segment = state->segments[static_cast<std::size_t>(segmentNumber)];
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return false;
  const std::int32_t nearAhead = 48;
  // For a short way ahead decoding on replaces the seek. From picture 10, picture 58 is reached
  // directly, while 59 and anything before 10 go through a seek.
  bool forward =
      state->frameIndex >= 0 && local > state->frameIndex && local - state->frameIndex <= nearAhead;
  // How far before the picture a seek lands: one second, doubled each time
  // no key picture came out before it.
  double back = 1.0;
  bool ok = false;
  for (int attempt = 0; attempt < 24 && !ok; ++attempt) {
    if (!forward) {
      std::int64_t target = 0;
      if (segment.timestamps) {
        // Picture 250 with 3600 ticks at 1/90000 is at 10 s; less one second the target is 9 s, or
        // startPts + 810000.
        const double seconds = local * segment.frameTicks * av_q2d(track.timeBase) - back;
        target = seconds <= 0
                     ? std::numeric_limits<std::int64_t>::min()
                     : segment.startPts + static_cast<std::int64_t>(seconds / av_q2d(track.timeBase));
      } else {
        // Pictures without timestamps get their number by counting, which works only from the
        // first one.
        target = std::numeric_limits<std::int64_t>::min();
      }
      if (target == std::numeric_limits<std::int64_t>::min()) {
        // From the very start: the first byte of a stream, the first sample
        // of a container's index.
        AVFormatContext* format = track.source.format;
        // Byte streams restart at offset 0. Containers with an index are asked for their first
        // sample, and offset 0 is used only if that fails.
        if (IsTimestampFormat(format) || IsElementary(format) ||
            av_seek_frame(format, track.stream, segment.startPts, AVSEEK_FLAG_BACKWARD) < 0) {
          avio_seek(format->pb, 0, SEEK_SET);
          avformat_flush(format);
        }
        avcodec_flush_buffers(track.codec);
        track.drained = false;
        // The count is meaningful only from the start, so this is the one seek path that resets
        // it.
        state->counted = 0;
        // Marks that nothing lies further back; the test against 1e29 below then accepts the first
        // key picture even if it comes after the one wanted.
        back = 1e30;
      } else if (!SeekTrack(track, target)) {
        break;
      }
      // Pictures that come out before the next key picture may refer to ones never decoded, so
      // they are skipped until it appears.
      state->keySeen = false;
      state->frameIndex = -1;
    }
    // Decoding on without a seek is tried once; a second attempt has to seek.
    forward = false;
    bool retry = false;
    for (;;) {
      const int result = NextFrame(track, state->frame, packet);
      if (result < 0) break;
      const std::int32_t index = IndexOf(segment, state->frame, state->counted);
      // Counts skipped pictures too, otherwise the numbering of elementary streams would slip.
      ++state->counted;
      if (!state->keySeen) {
        // An intra picture without the key flag is accepted as a starting point as well.
        if (!state->frame->key_frame && state->frame->pict_type != AV_PICTURE_TYPE_I) continue;
        state->keySeen = true;
        if (index > local && back < 1e29) {
          retry = true;  // landed after the picture: go further back
          break;
        }
      }
      state->frameIndex = index;
      // Not an equality test: if the wanted number is missing from the stream, the next picture is
      // used, and frameIndex records its real number.
      if (index >= local) {
        ok = true;
        break;
      }
    }
    if (ok || !retry) break;
    back *= 2;
  }
  av_packet_free(&packet);
  // Past the end: the last picture decoded stands in.
  return ok || state->frameIndex >= 0;
}

// Gives the last decoded picture in the form asked for: UYVY is written into the caller's buffer,
// while for any other fourcc the caller receives pointers to 4:2:0 planes owned by the decoder.
bool ConvertInto(DecoderState* state, OutputFrame* out) {
  AVFrame* frame = state->frame;
  if (out->width <= 0 || out->height <= 0) return false;
  if (out->fourcc == kFourccUYVY) {
    // UYVY takes two bytes a pixel, so a width of 1920 needs a stride of at least 3840.
    if (out->planes[0] == nullptr || out->strides[0] < out->width * 2) return false;
    state->sws = sws_getCachedContext(state->sws, frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), out->width, out->height,
                                      AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (state->sws == nullptr) return false;
    std::uint8_t* data[4] = {static_cast<std::uint8_t*>(out->planes[0]), nullptr, nullptr, nullptr};
    int strides[4] = {out->strides[0], 0, 0, 0};
    // sws_scale returns the number of rows written, so zero or less is a failure.
    return sws_scale(state->sws, frame->data, frame->linesize, 0, frame->height, data, strides) > 0;
  }
  // Planes: the decoder's own when they are 8-bit 4:2:0 of the size, else
  // converted once into the state's buffer.
  const auto format = static_cast<AVPixelFormat>(frame->format);
  if ((format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) && frame->width == out->width &&
      frame->height == out->height) {
    // Nothing is copied: the pointers lead into state->frame and hold only until the next decode
    // or close.
    for (int i = 0; i < 3; ++i) {
      out->planes[i] = frame->data[i];
      out->strides[i] = frame->linesize[i];
    }
    return true;
  }
  const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, out->width, out->height, 1);
  if (size <= 0) return false;
  // Growing may move the buffer, so plane pointers from an earlier call must not be used after
  // this.
  state->planes.resize(static_cast<std::size_t>(size));
  std::uint8_t* data[4] = {};
  int strides[4] = {};
  // Only works out where the three planes lie in the buffer; the pixels are written by the scaler.
  av_image_fill_arrays(data, strides, state->planes.data(), AV_PIX_FMT_YUV420P, out->width, out->height, 1);
  state->sws = sws_getCachedContext(state->sws, frame->width, frame->height, format, out->width, out->height,
                                    AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (state->sws == nullptr) return false;
  if (sws_scale(state->sws, frame->data, frame->linesize, 0, frame->height, data, strides) <= 0) return false;
  for (int i = 0; i < 3; ++i) {
    out->planes[i] = data[i];
    out->strides[i] = strides[i];
  }
  return true;
}

// Planar float channels interleaved, `Channels` of them (0: `channels`),
// `stride` floats from one sample frame to the next. The common counts get a
// loop of their own, which the compiler unrolls.
template <int Channels>
void InterleavePlanarFloat(const float* const* in, int channels, int samples, float* target, int stride) {
  // With a fixed Channels the count is a compile-time constant; 0 leaves it to the argument.
  const int count = Channels ? Channels : channels;
  for (int s = 0; s < samples; ++s, target += stride)
    for (int c = 0; c < count; ++c) target[c] = in[c][s];
}

// The bytes a decoded audio frame takes in the record's sample layout
// (0 when it has no sound to give).
std::size_t AudioBytes(const DecoderState* state, const AVFrame* frame) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  if (std::min(frame->ch_layout.nb_channels, state->audioChannels) <= 0 || frame->nb_samples <= 0 ||
      av_get_bytes_per_sample(format) <= 0)
    return 0;
  // Uses the stream's channel count, not the frame's, because missing channels are written as
  // silence. 1152 stereo sample frames in float take 4 * 2 * 1152 = 9216 bytes.
  return static_cast<std::size_t>(state->bytesPerSample) * state->audioChannels *
         static_cast<std::size_t>(frame->nb_samples);
}

// Writes the decoded audio frame at `out` in the record's sample layout
// (AudioBytes of it); channels the record has and the frame lacks are zero.
void ConvertAudio(DecoderState* state, const AVFrame* frame, std::uint8_t* out) {
  // Channels that the frame has beyond the stream's count are dropped.
  const int channels = std::min(frame->ch_layout.nb_channels, state->audioChannels);
  const int samples = frame->nb_samples;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int width = av_get_bytes_per_sample(format);
  if (channels <= 0 || samples <= 0 || width <= 0) return;
  const std::size_t frameBytes = static_cast<std::size_t>(state->bytesPerSample) * state->audioChannels;
  // Needed only when channels are missing, since otherwise each byte is written below.
  if (channels < state->audioChannels) std::memset(out, 0, frameBytes * static_cast<std::size_t>(samples));
  if (state->audioFloat && (format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_FLT)) {
    // The usual case, compressed sound decoded to float: interleaved as it is.
    auto* target = reinterpret_cast<float*>(out);
    const int stride = state->audioChannels;
    if (planar) {
      // Room for eight planes; a planar frame with more channels falls through to the general
      // loop.
      const float* in[8] = {};
      for (int c = 0; c < channels && c < 8; ++c)
        in[c] = reinterpret_cast<const float*>(frame->extended_data[c]);
      if (channels <= 8) {
        if (channels == 6)
          InterleavePlanarFloat<6>(in, channels, samples, target, stride);
        else if (channels == 2)
          InterleavePlanarFloat<2>(in, channels, samples, target, stride);
        else
          InterleavePlanarFloat<0>(in, channels, samples, target, stride);
        return;
      }
    } else {
      const auto* in = reinterpret_cast<const float*>(frame->extended_data[0]);
      // The frame's own channel count is the step through the input, while stride follows the
      // stream's; they differ when channels are dropped or filled.
      const int step = frame->ch_layout.nb_channels;
      for (int s = 0; s < samples; ++s, target += stride, in += step)
        for (int c = 0; c < channels; ++c) target[c] = in[c];
      return;
    }
  }
  for (int s = 0; s < samples; ++s) {
    for (int c = 0; c < channels; ++c) {
      // Planar samples have a plane for each channel; packed ones lie interleaved in the first
      // plane.
      const std::uint8_t* in =
          planar ? frame->extended_data[c] + static_cast<std::size_t>(s) * width
                 : frame->extended_data[0] +
                       (static_cast<std::size_t>(s) * frame->ch_layout.nb_channels + c) * width;
      double value = 0;
      std::int32_t integer = 0;  // left-aligned 32-bit
      switch (format) {
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P: {
          std::int16_t v;
          std::memcpy(&v, in, 2);
          // The detour through unsigned types keeps the bit pattern of negative samples: -1
          // becomes 0xFFFF0000.
          integer =
              static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)) << 16);
          value = v / 32768.0;
          break;
        }
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
          std::memcpy(&integer, in, 4);
          value = integer / 2147483648.0;
          break;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: {
          float v;
          std::memcpy(&v, in, 4);
          value = v;
          break;
        }
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP:
          std::memcpy(&value, in, 8);
          break;
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P:
          // Unsigned 8-bit sound is centred on 128, so 0 gives -1.0 and 128 gives silence.
          value = (in[0] - 128) / 128.0;
          integer = static_cast<std::int32_t>(
              static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[0] - 128)) << 24);
          break;
        default:
          break;
      }
      std::uint8_t* target = out + static_cast<std::size_t>(s) * frameBytes +
                             static_cast<std::size_t>(c) * state->bytesPerSample;
      if (state->audioFloat) {
        const float f = static_cast<float>(value);
        std::memcpy(target, &f, 4);
      } else {
        // For three-byte samples the shifts are 8, 16 and 24, so 0x12345678 is written as 56 34 12
        // and the lowest byte is lost.
        const auto u = static_cast<std::uint32_t>(integer);
        // Little-endian, the top bytes of the left-aligned sample.
        for (int b = 0; b < state->bytesPerSample; ++b)
          target[b] = static_cast<std::uint8_t>(u >> (8 * (4 - state->bytesPerSample + b)));
      }
    }
  }
}

// Appends the decoded audio frame to the pending bytes in the record's
// sample layout.
void AppendAudio(DecoderState* state, const AVFrame* frame) {
  const std::size_t bytes = AudioBytes(state, frame);
  if (bytes == 0) return;
  // Once everything has been read the buffer starts over; without this it would grow through the
  // whole playback.
  if (state->pendingAt > 0 && state->pendingAt == state->pending.size()) {
    state->pending.clear();
    state->pendingAt = 0;
  }
  const std::size_t base = state->pending.size();
  state->pending.resize(base + bytes);
  ConvertAudio(state, frame, state->pending.data() + base);
}

// Pending bytes belong to the file just left, so they go as soon as the new one is open. A failed
// open leaves them alone.
bool OpenAudioSegment(DecoderRecord* record, DecoderState* state, int segment) {
  if (!OpenTrack(record, state, &state->audio, AVMEDIA_TYPE_AUDIO, segment)) return false;
  state->pending.clear();
  state->pendingAt = 0;
  return true;
}

// Positions the audio so that the next read starts at sample frame
// `position` of the whole.
bool SeekAudioTo(DecoderRecord* record, DecoderState* state, std::int64_t position) {
  int segmentNumber = 0;
  // Picks the last segment that starts at or before the position, so one beyond the end lands in
  // the final segment.
  for (std::size_t i = 0; i < state->segments.size(); ++i)
    if (position >= state->segments[i].firstSample) segmentNumber = static_cast<int>(i);
  const Segment& segment = state->segments[static_cast<std::size_t>(segmentNumber)];
  // The segment is reopened even if it is the current one, so decoding starts at its beginning
  // when no seek follows.
  if (!OpenAudioSegment(record, state, segmentNumber)) return false;
  Track& track = state->audio;
  const std::int64_t local = position - segment.firstSample;
  const double rate = record->audioSampleRate;
  if (local > 0) {
    // Aims half a second early, so decoding is under way before the wanted sample. For sample
    // frame 96000 at 48000 Hz this is 1.5 s. If the seek fails, SeekTrack tries the start of the
    // file instead.
    const double seconds = local / rate - 0.5;
    if (seconds > 0)
      SeekTrack(track, segment.audioStartPts + static_cast<std::int64_t>(seconds / av_q2d(track.timeBase)));
  }
  // Decode up to the sample: the frames' timestamps say where each starts.
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return false;
  const std::size_t frameBytes = static_cast<std::size_t>(state->bytesPerSample) * state->audioChannels;
  std::int64_t at = -1;  // sample frame (of the segment) the pending bytes start at
  // Goes on until the pending bytes reach past the wanted sample frame; the first decoded frame
  // tells where they begin.
  while (at < 0 ||
         at + static_cast<std::int64_t>((state->pending.size() - state->pendingAt) / frameBytes) <= local) {
    if (NextFrame(track, state->audioFrame, packet) < 0) break;
    std::int64_t start = 0;
    const std::int64_t pts = state->audioFrame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE)
      start = std::llround((pts - segment.audioStartPts) * av_q2d(track.timeBase) * rate);
    if (at < 0 || local == 0) {
      state->pending.clear();
      state->pendingAt = 0;
      // At the start of a segment the first decoded frame counts as sample 0 whatever its
      // timestamp says, and it is enough.
      at = local == 0 ? 0 : start;
    }
    AppendAudio(state, state->audioFrame);
    if (local == 0) break;
  }
  av_packet_free(&packet);
  // Nothing could be decoded, so nothing is to be skipped.
  if (at < 0) at = local;
  // If the pending bytes start at 71424 and 72000 is wanted, 576 sample frames are skipped, which
  // is 4608 bytes in stereo float.
  const std::int64_t skip = std::max<std::int64_t>(0, local - at) * static_cast<std::int64_t>(frameBytes);
  // If the file ended before the wanted sample, all pending bytes count as read.
  state->pendingAt = std::min(state->pending.size(), static_cast<std::size_t>(skip));
  state->audioPosition = position;
  return true;
}

}  // namespace

// Takes the allocator from the caller by name, so record and state are released with the same
// functions. Returns null if a function or the memory is missing.
DecoderRecord* mfimport_Create(GetFunction getFunction, void*) {
  if (getFunction == nullptr) return nullptr;
  auto allocate = reinterpret_cast<MallocFunction>(getFunction("malloc"));
  auto release = reinterpret_cast<FreeFunction>(getFunction("free"));
  if (allocate == nullptr || release == nullptr) return nullptr;
  void* recordMemory = allocate(sizeof(DecoderRecord));
  void* stateMemory = allocate(sizeof(DecoderState));
  if (recordMemory == nullptr || stateMemory == nullptr) {
    release(recordMemory);
    release(stateMemory);
    return nullptr;
  }
  // The allocator gives raw memory, so the constructors run in place here and mfimport_Free must
  // run the destructors.
  auto* record = new (recordMemory) DecoderRecord();
  record->state = new (stateMemory) DecoderState();
  record->state->malloc = allocate;
  record->state->free = release;
  return record;
}

// Returns 0 or -1. It can be called again for another file, since the previous one is released
// first; the tracks themselves open at the first decode or read.
std::int32_t mfimport_OpenFile(DecoderRecord* record, const char16_t* path) {
  if (record == nullptr || record->state == nullptr || path == nullptr || record->seekFile == nullptr ||
      record->readFile == nullptr || (record->openFileW == nullptr && record->openFileA == nullptr))
    return -1;
  DecoderState* state = record->state;
  FreeState(state);
  state->segments.clear();
  // Cleared before anything can fail, so the early returns below leave a record that refuses
  // decoding.
  state->opened = false;
  const std::int64_t size = (std::int64_t{record->fileSizeHigh} << 32) | record->fileSizeLow;
  if (size <= 0) return -1;
  // A shot list, when the caller asked for one, names the files.
  std::vector<std::string> files;
  // With the option set, a file that is not a valid shot list is refused, not decoded as a stream
  // itself.
  if (state->acceptShotList) {
    files = ReadShotList(record, path);
    if (files.empty()) return -1;
  }
  if (files.empty()) {
    Segment segment;
    segment.path16 = path;
    segment.path = ToUtf8(path);
    segment.size = size;
    state->segments.push_back(std::move(segment));
  } else {
    for (std::string& file : files) {
      Segment segment;
      segment.path = std::move(file);
      const std::int32_t handle = nextHandle.fetch_add(1);
      const std::int32_t opened =
          record->openFileA != nullptr ? record->openFileA(handle, segment.path.c_str()) : -1;
      if (opened < 0) return -1;
      // The size in the record belongs to the list, so the files it names have to be measured one
      // by one.
      segment.size = SizeByReading(record, opened);
      if (record->closeFile != nullptr) record->closeFile(opened);
      if (segment.size <= 0) return -1;
      state->segments.push_back(std::move(segment));
    }
  }
  state->frame = av_frame_alloc();
  state->audioFrame = av_frame_alloc();
  if (state->frame == nullptr || state->audioFrame == nullptr) return -1;
  // DescribeSegment only ever sets these flags, so the values of an earlier file must be cleared
  // first.
  record->hasVideo = record->hasAudio = 0;
  std::int64_t frames = 0, samples = 0;
  for (std::size_t i = 0; i < state->segments.size(); ++i) {
    if (!DescribeSegment(record, state, i)) return -1;
    Segment& segment = state->segments[i];
    // Two files of 250 and 100 pictures start at 0 and 250 and give a total of 350. Sums are kept
    // in 64 bits and limited only when stored.
    segment.firstFrame = static_cast<std::int32_t>(std::min<std::int64_t>(frames, INT32_MAX));
    segment.firstSample = samples;
    frames += segment.frames;
    samples += segment.samples;
  }
  record->frameCount = static_cast<std::int32_t>(std::min<std::int64_t>(frames, INT32_MAX));
  record->audioDuration = static_cast<std::int32_t>(std::min<std::int64_t>(samples, INT32_MAX));
  state->opened = true;
  state->audioPosition = 0;
  return 0;
}

// Closes the files and decoders but keeps the segments and audioPosition, so the next decode or
// read reopens them and sound continues where it stopped.
std::int32_t mfimport_Quiet(DecoderRecord* record) {
  if (record == nullptr || record->state == nullptr) return -1;
  DecoderState* state = record->state;
  state->video.Close();
  state->audio.Close();
  state->frameIndex = -1;
  state->pending.clear();
  state->pendingAt = 0;
  return 0;
}

// Changes nothing; it only answers whether a stream is open to go on with.
std::int32_t mfimport_Resume(DecoderRecord* record) {
  // Files are opened again by the next decode or read.
  return record != nullptr && record->state != nullptr && record->state->opened ? 0 : -1;
}

// Unlike mfimport_Quiet this ends the stream: decoding is refused until the next
// mfimport_OpenFile. Record and options stay.
std::int32_t mfimport_Close(DecoderRecord* record) {
  if (record == nullptr || record->state == nullptr) return -1;
  FreeState(record->state);
  record->state->opened = false;
  return 0;
}

std::int32_t mfimport_Free(DecoderRecord* record) {
  if (record == nullptr) return -1;
  DecoderState* state = record->state;
  // Taken out now because it is stored in the object about to be destroyed.
  FreeFunction release = state != nullptr ? state->free : nullptr;
  if (state != nullptr) {
    // Has to come before the record is destroyed, as closing the tracks calls its closeFile.
    FreeState(state);
    state->~DecoderState();
  }
  record->~DecoderRecord();
  if (release != nullptr) {
    release(state);
    release(record);
  }
  return 0;
}

// Takes a picture number of the whole stream and fills the record's outputFrame, which the caller
// must have set.
std::int32_t mfimport_DecodeFrame(DecoderRecord* record, std::int32_t frame) {
  if (record == nullptr || record->state == nullptr || !record->state->opened || !record->hasVideo ||
      record->outputFrame == nullptr || frame < 0 || frame >= record->frameCount)
    return -1;
  DecoderState* state = record->state;
  int segment = 0;
  // The last segment that starts at or before the picture and has any. With files of 250 and 100
  // pictures, 260 is picture 10 of the second.
  for (std::size_t i = 0; i < state->segments.size(); ++i)
    if (frame >= state->segments[i].firstFrame && state->segments[i].frames > 0)
      segment = static_cast<int>(i);
  const std::int32_t local = frame - state->segments[static_cast<std::size_t>(segment)].firstFrame;
  if (!DecodeTo(record, state, segment, local)) return -1;
  return ConvertInto(state, record->outputFrame) ? 0 : -1;
}

std::int32_t mfimport_SetOption(DecoderRecord* record, std::int32_t, std::int32_t option, std::int32_t,
                                std::int32_t) {
  // Reduced decoding is not done: pictures always come at full size, which
  // the caller reduces itself. The shot-list option is the library's own.
  if (record == nullptr || record->state == nullptr) return -1;
  // Has to be set before mfimport_OpenFile to have an effect. Other options are accepted and
  // ignored.
  if (option == kOptionAcceptShotList) record->state->acceptShotList = true;
  return 0;
}

std::int32_t mfimport_SeekAudio(DecoderRecord* record, std::int32_t, std::uint32_t low, std::int32_t high,
                                std::int32_t) {
  if (record == nullptr || record->state == nullptr || !record->state->opened || !record->hasAudio) return -1;
  // The low half is unsigned, so its top bit does not spill into the high half.
  const std::int64_t position = (static_cast<std::int64_t>(high) << 32) | low;
  if (position < 0) return -1;
  DecoderState* state = record->state;
  // A caller that seeks to where it already is keeps the decoder and the pending bytes, so reading
  // goes on without a break.
  if (position == state->audioPosition && state->audio.segment >= 0) return 0;
  return SeekAudioTo(record, state, position) ? 0 : -1;
}

// Returns how many sample frames were written, fewer than asked for only when the last segment has
// ended or the next cannot be opened.
std::int32_t mfimport_ReadAudio(DecoderRecord* record, void* buffer, std::int32_t samples) {
  if (record == nullptr || record->state == nullptr || !record->state->opened || !record->hasAudio ||
      buffer == nullptr || samples < 0)
    return -1;
  DecoderState* state = record->state;
  // The track is closed after an open or a mfimport_Quiet, so it is first brought back to the
  // remembered position.
  if (state->audio.segment < 0 && !SeekAudioTo(record, state, state->audioPosition)) return -1;
  const std::size_t frameBytes = static_cast<std::size_t>(state->bytesPerSample) * state->audioChannels;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int32_t done = 0;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return -1;
  while (done < samples) {
    // Decoded sound left over from the previous call goes out first, which keeps the order.
    const std::size_t available = (state->pending.size() - state->pendingAt) / frameBytes;
    if (available > 0) {
      const std::size_t take = std::min<std::size_t>(available, static_cast<std::size_t>(samples - done));
      std::memcpy(out + static_cast<std::size_t>(done) * frameBytes, state->pending.data() + state->pendingAt,
                  take * frameBytes);
      state->pendingAt += take * frameBytes;
      done += static_cast<std::int32_t>(take);
      continue;
    }
    if (NextFrame(state->audio, state->audioFrame, packet) >= 0) {
      // A frame that fits in what is still asked for goes straight to the
      // caller; the rest waits in the pending bytes.
      const std::size_t bytes = AudioBytes(state, state->audioFrame);
      if (bytes > 0 && bytes <= static_cast<std::size_t>(samples - done) * frameBytes) {
        ConvertAudio(state, state->audioFrame, out + static_cast<std::size_t>(done) * frameBytes);
        done += static_cast<std::int32_t>(bytes / frameBytes);
      } else {
        // Also reached by a frame without sound, for which AppendAudio does nothing.
        AppendAudio(state, state->audioFrame);
      }
      continue;
    }
    // This file is done: on to the next of the shot.
    const int next = state->audio.segment + 1;
    if (next >= static_cast<int>(state->segments.size()) || !OpenAudioSegment(record, state, next)) break;
  }
  av_packet_free(&packet);
  // Advances by what was really delivered, so a following seek to the next sample frame is
  // recognised as already done.
  state->audioPosition += done;
  return done;
}

}  // namespace mc_mfimport
