/*
 * Cuts a time range out of a movie into a new QuickTime file by copying packets, without decoding
 * or encoding. The range is first fixed on the video stream's index, then converted into each
 * sound stream's time base. One pass over the source drops or shortens packets by that range and
 * shifts the rest to start at zero. The result is built in a temporary file, and the destination
 * changes only at the final rename, after the trailer, the close and the XMP step have succeeded.
 */
#include "Movlink32Client/Trim.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/timecode.h>
}

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "Movlink32Client/XmpCarry.h"
#include "yulcore/Utf16.h"

namespace Movlink32Client {

namespace {

struct Input {
  ~Input() { avformat_close_input(&ctx); }
  AVFormatContext* ctx = nullptr;
};

struct Output {
  // avformat_free_context does not close the file behind `pb`, so it is closed first. `opened` is
  // cleared wherever the file is closed earlier, which keeps this from closing it twice.
  ~Output() {
    if (ctx == nullptr) return;
    if (opened) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
  }
  AVFormatContext* ctx = nullptr;
  bool opened = false;
};

struct Packet {
  Packet() : p(av_packet_alloc()) {}
  ~Packet() { av_packet_free(&p); }
  AVPacket* p;
};

// Tells a full disk apart from other write errors, so the caller can report it as such.
long WriteResult(int error) { return error == AVERROR(ENOSPC) ? kTrimDiskFull : kTrimIOError; }

// Bytes of one sample frame of PCM sound, 0 for sound of other kinds.
int PcmFrameBytes(const AVCodecParameters* par) {
  // 16-bit stereo gives 16 / 8 * 2 = 4. Sample sizes that are not whole bytes give 0, because such
  // sound cannot be cut at a byte offset.
  const int bits = av_get_bits_per_sample(par->codec_id);
  if (bits == 0 || bits % 8 != 0 || par->ch_layout.nb_channels <= 0) return 0;
  const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
  // Some codecs that are not PCM also report a fixed sample size, so the codec's name decides.
  if (d == nullptr || d->name == nullptr || std::string(d->name).rfind("pcm_", 0) != 0) return 0;
  return bits / 8 * par->ch_layout.nb_channels;
}

// The range of one stream in its own time base, and where its copy starts.
struct StreamRange {
  int out = -1;  // output stream, -1: not copied
  // `start` is inside the range, `end` is the first time outside it; INT64_MAX runs to the end of
  // the stream.
  std::int64_t start = 0, end = INT64_MAX;
  int pcmFrameBytes = 0;
};

// The process id separates processes; this counter separates calls within one process, including
// simultaneous ones.
std::atomic<unsigned> temporaryCounter{0};

}  // namespace

// The in point and duration count in 1/rateValue seconds, and a duration of 0 means up to the end.
// Returns 0 or one of the kTrim results.
long TrimFile(const Movlink32Server::TrimMovieParams& params) {
  if (params.rateValue <= 0 || params.inPoint < 0 || params.duration < 0) return kTrimUnsupportedRange;
  const std::string source = yulcore::ToUTF8(params.sourcePath),
                    destination = yulcore::ToUTF8(params.destinationPath);
  if (source.empty() || destination.empty()) return kTrimIOError;

  Input in;
  if (avformat_open_input(&in.ctx, source.c_str(), nullptr, nullptr) < 0) return kTrimIOError;
  if (avformat_find_stream_info(in.ctx, nullptr) < 0) return kTrimIOError;

  int video = -1;
  const AVStream* timecodeStream = nullptr;
  for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
    const AVStream* st = in.ctx->streams[i];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && video < 0 &&
        (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
      video = static_cast<int>(i);
    if (st->codecpar->codec_type == AVMEDIA_TYPE_DATA &&
        st->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd') && timecodeStream == nullptr)
      timecodeStream = st;
  }

  // The range: whole frames of the video (from the key frame at or before
  // the in point), else the time the units give.
  const std::int64_t wholeRange = params.duration > 0 ? params.duration : INT64_MAX;
  std::int64_t firstFrame = 0;
  // In `rangeBase` units; `rangeEnd` INT64_MAX: to the end.
  std::int64_t rangeStart = params.inPoint, rangeEnd = INT64_MAX;
  AVRational rangeBase{1, params.rateValue};
  std::vector<StreamRange> ranges(in.ctx->nb_streams);
  if (video >= 0) {
    AVStream* st = in.ctx->streams[video];
    const int count = avformat_index_get_entries_count(st);
    const std::int64_t step = params.rateScale > 0 ? params.rateScale : 1;
    // The index is taken to hold one entry per frame. With rateValue 30000 and rateScale 1001, an
    // in point of 10010 is frame 10.
    const std::int64_t inFrame = params.inPoint / step;
    if (count <= 0 || inFrame >= count) return kTrimUnsupportedRange;
    firstFrame = inFrame;
    // Decoding has to begin at a key frame, so the copy may start before the in point: with key
    // frames at 0 and 8, frame 10 goes back to 8.
    while (firstFrame > 0 &&
           (avformat_index_get_entry(st, static_cast<int>(firstFrame))->flags & AVINDEX_KEYFRAME) == 0)
      --firstFrame;
    rangeBase = st->time_base;
    rangeStart = avformat_index_get_entry(st, static_cast<int>(firstFrame))->timestamp;
    // Counted from the in point, not from the key frame, so the earlier start does not shorten the
    // end. A duration of 5005 at step 1001 gives end frame 10 + 5 = 15, and frame 15 itself is
    // left out.
    const std::int64_t endFrame = wholeRange == INT64_MAX ? count : inFrame + wholeRange / step;
    if (endFrame < count) rangeEnd = avformat_index_get_entry(st, static_cast<int>(endFrame))->timestamp;
    ranges[static_cast<std::size_t>(video)].start = rangeStart;
    ranges[static_cast<std::size_t>(video)].end = rangeEnd;
  } else if (wholeRange != INT64_MAX) {
    rangeEnd = rangeStart + params.duration;
  }

  Output out;
  if (avformat_alloc_output_context2(&out.ctx, nullptr, "mov", nullptr) < 0 || out.ctx == nullptr)
    return kTrimIOError;
  for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
    const AVStream* st = in.ctx->streams[i];
    const AVMediaType type = st->codecpar->codec_type;
    // Other tracks, the source's timecode track among them, are not copied; the timecode travels
    // as metadata set below.
    if (!(static_cast<int>(i) == video || type == AVMEDIA_TYPE_AUDIO)) continue;
    AVStream* copy = avformat_new_stream(out.ctx, nullptr);
    if (copy == nullptr || avcodec_parameters_copy(copy->codecpar, st->codecpar) < 0) return kTrimIOError;
    copy->codecpar->codec_tag = 0;  // the muxer's own tag for the codec
    copy->time_base = st->time_base;
    copy->avg_frame_rate = st->avg_frame_rate;  // the timecode track counts by it
    copy->r_frame_rate = st->r_frame_rate;
    copy->disposition = st->disposition;
    if (const AVDictionaryEntry* language = av_dict_get(st->metadata, "language", nullptr, 0))
      av_dict_set(&copy->metadata, "language", language->value, 0);
    StreamRange& r = ranges[i];
    r.out = copy->index;
    if (type == AVMEDIA_TYPE_AUDIO) {
      // Sound follows the video's adjusted start, not the in point, to stay in sync. A start of
      // 8008 in 1/30000 s becomes 12812.8, rounded to 12813, at 48000 Hz.
      r.start = av_rescale_q_rnd(rangeStart, rangeBase, st->time_base, AV_ROUND_NEAR_INF);
      if (rangeEnd != INT64_MAX)
        r.end = av_rescale_q_rnd(rangeEnd, rangeBase, st->time_base, AV_ROUND_NEAR_INF);
      r.pcmFrameBytes = PcmFrameBytes(st->codecpar);
    }
  }
  if (video < 0 && out.ctx->nb_streams == 0) return kTrimUnsupportedRange;

  // The timecode where the copy starts, and the reel name.
  if (video >= 0) {
    const AVStream* st = in.ctx->streams[video];
    AVStream* copy = out.ctx->streams[ranges[static_cast<std::size_t>(video)].out];
    const AVDictionaryEntry* tc = av_dict_get(st->metadata, "timecode", nullptr, 0);
    if (tc == nullptr && timecodeStream != nullptr)
      tc = av_dict_get(timecodeStream->metadata, "timecode", nullptr, 0);
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    AVTimecode counter{};
    if (tc != nullptr && rate.num > 0 &&
        av_timecode_init_from_string(&counter, rate, tc->value, nullptr) == 0) {
      char text[AV_TIMECODE_STR_SIZE];
      // Advances the start timecode by the frames skipped, counted to the key frame so that it
      // labels the first picture copied. At 25 fps, "10:00:00:00" with firstFrame 50 becomes
      // "10:00:02:00".
      av_dict_set(&copy->metadata, "timecode",
                  av_timecode_make_string(&counter, text, static_cast<int>(firstFrame)), 0);
    }
    const AVDictionaryEntry* reel = av_dict_get(st->metadata, "reel_name", nullptr, 0);
    if (reel == nullptr && timecodeStream != nullptr)
      reel = av_dict_get(timecodeStream->metadata, "reel_name", nullptr, 0);
    if (reel != nullptr) av_dict_set(&copy->metadata, "reel_name", reel->value, 0);
  }

  // Written whole beside the destination, then renamed over it.
  const std::string temporary = destination + ".trim-" + std::to_string(::getpid()) + "-" +
                                std::to_string(temporaryCounter.fetch_add(1)) + ".tmp";
  // Every failure from here on leaves through this, so that no partial temporary file stays
  // behind. The file is closed before it is removed.
  const auto fail = [&](long result) {
    if (out.opened) {
      avio_closep(&out.ctx->pb);
      out.opened = false;
    }
    std::remove(temporary.c_str());
    return result;
  };
  if (avio_open(&out.ctx->pb, temporary.c_str(), AVIO_FLAG_WRITE) < 0) return kTrimIOError;
  out.opened = true;
  if (const int e = avformat_write_header(out.ctx, nullptr); e < 0) return fail(WriteResult(e));

  Packet packet;
  std::int64_t written = 0;
  for (;;) {
    // Reads from the beginning without seeking; packets ahead of the range are dropped by their
    // time.
    const int read = av_read_frame(in.ctx, packet.p);
    if (read == AVERROR_EOF) break;
    if (read < 0) return fail(kTrimIOError);
    const StreamRange& r = ranges[static_cast<std::size_t>(packet.p->stream_index)];
    if (r.out < 0 || packet.p->pts == AV_NOPTS_VALUE) {
      av_packet_unref(packet.p);
      continue;
    }
    std::int64_t pts = packet.p->pts;
    if (r.pcmFrameBytes > 0) {
      // PCM: the samples of the packet inside the range.
      const std::int64_t frames = packet.p->size / r.pcmFrameBytes;
      // A packet at 1000 with 1024 frames of 4 bytes, in a range starting at 1200, keeps 1200 to
      // 2024: 800 bytes are skipped and 3296 remain. This counts one tick of the time base as one
      // sample frame.
      const std::int64_t from = std::max(pts, r.start), to = std::min(pts + frames, r.end);
      if (to <= from) {
        av_packet_unref(packet.p);
        continue;
      }
      const auto skip = static_cast<int>((from - pts) * r.pcmFrameBytes);
      // Moves only the view into the buffer; the packet's buffer reference still owns the memory
      // and frees it.
      packet.p->data += skip;
      packet.p->size = static_cast<int>((to - from) * r.pcmFrameBytes);
      packet.p->duration = to - from;
      pts = from;
    } else if (pts < r.start || pts >= r.end) {
      // Compressed packets cannot be split, so each is kept or dropped whole by its start time.
      // One that begins just before the range is dropped even if it reaches into it.
      av_packet_unref(packet.p);
      continue;
    }
    // The decoding time moves by as much as the presentation time did when the front of a PCM
    // packet was cut.
    const std::int64_t dts = packet.p->dts == AV_NOPTS_VALUE ? pts : packet.p->dts + (pts - packet.p->pts);
    packet.p->pts = pts - r.start;
    packet.p->dts = dts - r.start;
    packet.p->stream_index = r.out;
    // The byte position belonged to the source file and means nothing in the output.
    packet.p->pos = -1;
    // Takes over the packet's reference and leaves the packet blank, even on failure, so no unref
    // is needed here.
    if (const int e = av_interleaved_write_frame(out.ctx, packet.p); e < 0) return fail(WriteResult(e));
    ++written;
  }
  if (written == 0) return fail(kTrimUnsupportedRange);
  // Flushes packets still queued for interleaving and writes the movie's index, without which the
  // file cannot be played.
  if (const int e = av_write_trailer(out.ctx); e < 0) return fail(WriteResult(e));
  // Buffered bytes may reach the disk only now, so a full disk can still show up here. The pointer
  // is cleared even on error, hence `opened` is reset before `fail`.
  if (const int e = avio_closep(&out.ctx->pb); e < 0) {
    out.opened = false;
    return fail(WriteResult(e));
  }
  out.opened = false;
  if (!detail::CarryXmpPacket(source, temporary)) return fail(kTrimIOError);
  // The temporary file lies in the destination's directory, so the rename stays on one file system
  // and replaces an existing file in one step.
  if (std::rename(temporary.c_str(), destination.c_str()) != 0) return fail(kTrimIOError);
  return 0;
}

}  // namespace Movlink32Client
