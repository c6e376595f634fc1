/*
 * Reads movie files through libavformat and hands out BGRA pictures and planar float sound. The
 * file is opened twice, once per kind, so that pictures can seek without moving the sound.
 * ImportFile runs Start, which opens both sides and fills the descriptions that later calls copy
 * out. Methods ending in Locked expect lock_ to be held, and closed files are reopened by the next
 * read. Requested pictures wait in a queue with its own lock, and a worker thread draws them
 * through GetFrame.
 */
#include "Movlink32Client/Movlink32Importer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

#include "Movlink32Client/QuickTimeTags.h"
#include "yulcore/Utf16.h"

namespace Movlink32Client {

namespace {

using detail::MovVideoTags;
using detail::TagToCode;

// Negative values become 0 and values above 2147483647 stay at that limit, so a very long duration
// saturates instead of wrapping.
std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
}

std::string Tag(AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
  return e != nullptr && e->value != nullptr ? std::string(e->value) : std::string();
}

// libavformat's timecode text ("01:02:03;04" for drop frame) as the host
// writes one ("01;02;03;04"); anything that is not a timecode stays out.
std::string HostTimecodeText(const std::string& text) {
  // Four two-digit fields and three separators make 11 characters; a text with a longer hour field
  // is refused.
  if (text.size() != 11) return {};
  std::string out = text;
  const bool drop = out.find(';') != std::string::npos;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == 2 || i == 5 || i == 8) {
      if (out[i] != ':' && out[i] != ';' && out[i] != '.') return {};
      out[i] = drop ? ';' : ':';
    } else if (out[i] < '0' || out[i] > '9') {
      return {};
    }
  }
  return out;
}

// Movies, DV streams and AIFF: what the QuickTime server reads. PICT and
// the rest of what libavformat knows are not its work.
bool IsServersFormat(const AVInputFormat* format) {
  if (format == nullptr || format->name == nullptr) return false;
  // libavformat gives its movie reader a comma-separated list of names, hence the search for "mov"
  // within it; the other two must match whole.
  const std::string name = format->name;
  return name.find("mov") != std::string::npos || name == "dv" || name == "aiff";
}

// What a DV frame's packs say of the recording: the date and time most of
// its packs agree on (at least two), and 24p pulldown. A frame is read in
// whole DIF sequences of 12,000 bytes: 150 blocks of 80, the subcode blocks
// at 80 and 160 (six packs of five bytes each, eight bytes apart from byte
// 6), the video auxiliary blocks at 240, 320 and 400 (fifteen packs from
// byte 3).
void ReadDvPacks(const std::uint8_t* frame, std::size_t size, VideoInformation* info) {
  constexpr std::size_t kSequence = 12000;
  // The fourth byte is read next to choose the frame's size.
  if (size < 4) return;
  // The top bit tells 625-line frames (12 sequences, 144,000 bytes) from 525-line ones (10
  // sequences, 120,000 bytes). A frame cut short is read as far as its whole sequences go.
  const std::size_t wanted = (frame[3] & 0x80) != 0 ? 12 : 10;
  const std::size_t sequences = std::min(wanted, size / kSequence);
  // Decodes two decimal digits from one byte; the mask drops flag bits that share the tens digit.
  // With mask 0x7, 0xD9 gives 9 + (13 & 7) × 10 = 59.
  const auto bcd = [](std::uint8_t v, std::uint8_t tensMask) {
    return (v & 0x0F) + ((v >> 4) & tensMask) * 10;
  };
  std::map<std::array<int, 3>, int> dates, times;
  bool pulldownFound = false;
  for (std::size_t s = 0; s < sequences; ++s) {
    const std::uint8_t* sequence = frame + s * kSequence;
    for (const std::size_t block : {80u, 160u})
      for (std::size_t k = 0; k < 6; ++k) {
        // Skips the three bytes of block header, then three more in each eight-byte group. The
        // last pack, k = 5, starts at byte 46 of its 80-byte block.
        const std::uint8_t* pack = sequence + block + 3 + 8 * k + 3;
        if (pack[0] == 0x63) {
          ++times[{bcd(pack[4], 0x3), bcd(pack[3], 0x7), bcd(pack[2], 0x7)}];
        } else if (pack[0] == 0x62 && pack[4] != 0xFF && (pack[3] & 0x1F) != 0x1F &&
                   (pack[2] & 0x3F) != 0x3F) {
          ++dates[{bcd(pack[2], 0x3), bcd(pack[3], 0x1), 2000 + bcd(pack[4], 0x7)}];
        }
      }
    for (std::size_t n = 0; n < 45 && !pulldownFound; ++n) {
      // n / 15 picks the block and n % 15 the pack in it: n = 16 is the second pack of the block
      // at 320, at byte 320 + 3 + 5 = 328.
      const std::uint8_t* pack = sequence + 240 + (n / 15) * 80 + 3 + (n % 15) * 5;
      const int kind = pack[1] >> 4;
      if (pack[0] == 0x64 && pack[2] == 0x24 && (kind == 0xC || kind == 0x8)) {
        pulldownFound = true;
        info->hasPulldown = 1;
        info->advancedPulldown = kind == 0xC ? 1 : 0;
        info->pulldownType = pack[3];
      }
    }
  }
  // Counting starts from 1, so a value seen once never wins. On a tie the smaller value stays,
  // because the map is walked in ascending order. Null means no agreement, and the fields in
  // `info` are then left as they were.
  const auto winner = [](const std::map<std::array<int, 3>, int>& votes) -> const std::array<int, 3>* {
    const std::array<int, 3>* best = nullptr;
    int most = 1;
    for (const auto& [value, count] : votes)
      if (count > most) best = &value, most = count;
    return best;
  };
  if (const auto* time = winner(times)) {
    info->recordHours = (*time)[0];
    info->recordMinutes = (*time)[1];
    info->recordSeconds = (*time)[2];
  }
  if (const auto* date = winner(dates)) {
    info->recordDate1 = (*date)[0];
    info->recordDate2 = (*date)[1];
    info->recordDate3 = (*date)[2];
  }
}

// One opened side of the file. A stream of -1 means the file has none of that kind; a null codec
// means the stream can be described but not decoded.
struct Decoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  int stream = -1;
  // Can be called on a side that is partly open or already closed. The stream index is left as it
  // is, so callers assign a fresh Decoder afterwards.
  void Close() {
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

// False means the file could not be opened or is not of an accepted format. True does not promise
// a stream or a codec: callers must check both.
bool OpenDecoder(const std::string& path, AVMediaType type, Decoder* d) {
  // On failure libavformat frees the context itself and clears the pointer, so there is nothing to
  // close here.
  if (avformat_open_input(&d->format, path.c_str(), nullptr, nullptr) < 0) return false;
  if (!IsServersFormat(d->format->iformat) || avformat_find_stream_info(d->format, nullptr) < 0) {
    d->Close();
    return false;
  }
  for (unsigned i = 0; i < d->format->nb_streams; ++i) {
    const AVStream* st = d->format->streams[i];
    // Cover art is stored as a video stream; leaving it out keeps a sound file with a cover from
    // passing as a movie.
    if (st->codecpar->codec_type == type && (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
      d->stream = static_cast<int>(i);
      break;
    }
  }
  if (d->stream < 0) return true;  // a format without this kind of stream
  AVStream* st = d->format->streams[d->stream];
  // Tells the demuxer to drop packets of the other streams, which this side would read for
  // nothing.
  for (unsigned i = 0; i < d->format->nb_streams; ++i)
    if (static_cast<int>(i) != d->stream) d->format->streams[i]->discard = AVDISCARD_ALL;
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (codec == nullptr) return true;  // described, never decoded
  d->codec = avcodec_alloc_context3(codec);
  // A decoder that cannot be opened is freed, leaving codec null: the same state as having no
  // decoder at all.
  if (d->codec == nullptr || avcodec_parameters_to_context(d->codec, st->codecpar) < 0 ||
      avcodec_open2(d->codec, codec, nullptr) < 0)
    avcodec_free_context(&d->codec);
  return true;
}

// Pictures asked for and not yet drawn, and the thread that draws them. The
// thread keeps this alive: the importer may go while it finishes a picture
// (the last reference can be the one a completion drops, on this thread).
struct FrameRequests {
  struct Request {
    std::int64_t mediaTime = 0;
    std::int32_t kind = 0, width = 0, height = 0;
    FrameCompletion completion;
    yulcore::utility::Guid id;
  };
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Request> queue;
  // Set once, by the importer's destructor, and never cleared.
  bool stop = false;
  std::thread worker;
};

class LibavImporter final : public IMovlink32Importer {
 public:
  explicit LibavImporter(std::string path) : path_(std::move(path)) {}
  ~LibavImporter() override {
    // Takes over the waiting completions, which are destroyed without being called, and not before
    // the queue's lock has been released.
    std::deque<FrameRequests::Request> dropped;
    {
      std::lock_guard<std::mutex> guard(requests_->lock);
      // Set under the lock, so the worker cannot check the flag, miss the change and then sleep
      // through the wake-up.
      requests_->stop = true;
      dropped.swap(requests_->queue);
    }
    requests_->wake.notify_all();
    if (requests_->worker.joinable()) {
      // Released by a completion on the server's own thread: it ends by
      // itself once the completion returns, touching nothing of this.
      if (requests_->worker.get_id() == std::this_thread::get_id())
        requests_->worker.detach();
      else
        requests_->worker.join();
    }
    dropped.clear();
    // Runs after the join, because the worker may have been decoding with these objects until
    // then. lock_ is not taken: the worker has ended or is this very thread.
    CloseLocked();
  }

  // Opens both sides and describes them; a result beside 0 when the file is
  // not the server's.
  long Start() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!OpenLocked()) return kServerNotAMovie;
    if (video_.stream < 0 && audio_.stream < 0) return kServerNotAMovie;
    // The picture side comes first: the time description takes its scale and frame duration from
    // it.
    DescribeVideoLocked();
    DescribeAudioLocked();
    DescribeTimeLocked();
    return 0;
  }

  // Closes the files but keeps the descriptions and the count of sound delivered, so a later read
  // carries on where the last one stopped.
  long Quiet() override {
    std::lock_guard<std::mutex> guard(lock_);
    CloseLocked();
    return 0;
  }
  long Unquiet() override {
    std::lock_guard<std::mutex> guard(lock_);
    return OpenLocked() ? 0L : long{kServerNoImporter};
  }

  // Hands out the copy made by Start, so it also answers while the files are closed.
  long GetVideoInformation(VideoInformation* info) override {
    std::lock_guard<std::mutex> guard(lock_);
    *info = videoInfo_;
    return 0;
  }
  long GetAudioInformation(AudioInformation* info) override {
    std::lock_guard<std::mutex> guard(lock_);
    *info = audioInfo_;
    return 0;
  }
  long GetTimeInformation(TimeInformation* info) override {
    std::lock_guard<std::mutex> guard(lock_);
    *info = timeInfo_;
    return 0;
  }

  long GetFrame(std::int64_t mediaTime, std::int32_t, std::int32_t width, std::int32_t height,
                std::shared_ptr<VideoFrame>* out) override {
    out->reset();
    std::lock_guard<std::mutex> guard(lock_);
    // A width is set after the time scale has been found valid, so passing this check also means
    // the conversions below never divide by a zero scale.
    if (videoInfo_.width < 1 || mediaTime < 0) return kServerNoSuchStream;
    if (!OpenLocked()) return kServerNoImporter;
    if (video_.codec == nullptr) return kServerDecodeFailed;
    // The limit is at least 1, so time 0 can still be asked for when the duration is unknown.
    if (mediaTime >= std::max<std::int64_t>(videoInfo_.duration, 1)) return kServerFrameNotFound;
    const AVStream* st = video_.format->streams[video_.stream];
    // Media times count in 1/timeScale of a second, stream times in the stream's own time base.
    // With a time base of 1001/30000, media time 1001 becomes stream time 1.
    const std::int64_t target = av_rescale_q(mediaTime, AVRational{1, videoInfo_.timeScale}, st->time_base);
    // Half a frame in stream time, the tolerance for matching a picture: a frame of 1001 ticks
    // gives 500, and a still gives 0.
    const std::int64_t half = std::max<std::int64_t>(
        0, av_rescale_q(videoInfo_.frameDuration, AVRational{1, videoInfo_.timeScale}, st->time_base) / 2);
    if (!DecodeToLocked(target, half)) return kServerDecodeFailed;
    // A width or height of 0 or less stands for the picture's own.
    return ConvertLocked(width > 0 ? width : held_->width, height > 0 ? height : held_->height, out);
  }

  long ReadNextAudioBlock(std::vector<float>* block) override {
    // An empty block together with result 0 tells the caller that the sound has ended.
    block->clear();
    std::lock_guard<std::mutex> guard(lock_);
    if (audioInfo_.stream < 1) return kServerNoSuchStream;
    if (!OpenLocked()) return kServerNoImporter;
    if (audio_.codec == nullptr || swr_ == nullptr) return kServerDecodeFailed;
    // After a quiet the file starts again: what was delivered is skipped.
    while (audioDecoded_ < audioDelivered_) {
      std::vector<float> skipped;
      if (!NextAudioLocked(&skipped)) return 0;
      const std::int64_t frames = static_cast<std::int64_t>(skipped.size()) / audioInfo_.channels;
      // Frames of this block that lie beyond what was delivered. With 5000 delivered and blocks of
      // 1024, the fifth block brings the decoded count to 5120, so its last 120 frames are handed
      // out. At 0 or below the whole block is skipped.
      const std::int64_t keep = audioDecoded_ - audioDelivered_;
      if (keep > 0) {
        TakeTail(skipped, frames, keep, block);
        audioDelivered_ = audioDecoded_;
        return 0;
      }
    }
    if (!NextAudioLocked(block)) return 0;
    audioDelivered_ = audioDecoded_;
    return 0;
  }

  long RewindAudio() override {
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared even when the files are closed; otherwise the next read would skip up to the old
    // position.
    audioDelivered_ = 0;
    if (!open_) return 0;  // the next read opens the file at its start
    return OpenAudioLocked() ? 0L : long{kServerNoImporter};
  }

  long RequestFrame(std::int64_t mediaTime, std::int32_t kind, std::int32_t width, std::int32_t height,
                    FrameCompletion completion, const yulcore::utility::Guid& requestId) override {
    if (!completion) return kServerNoSuchStream;
    {
      std::lock_guard<std::mutex> guard(requests_->lock);
      if (requests_->stop) return kServerNoImporter;
      // The worker is started by the first request, under the same lock, so that two callers
      // cannot both start one. It gets its own reference to the queue.
      requests_->queue.push_back({mediaTime, kind, width, height, std::move(completion), requestId});
      if (!requests_->worker.joinable())
        requests_->worker = std::thread(&LibavImporter::DrawRequests, this, requests_);
    }
    requests_->wake.notify_one();
    return 0;
  }

  // A request the worker has already taken is no longer in the queue: it is still drawn and
  // completed, and the result here is 0 either way.
  long CancelRequest(const yulcore::utility::Guid& requestId) override {
    // Declared ahead of the guard because locals are destroyed in reverse order: the mutex is
    // unlocked first, then the completion goes.
    FrameCompletion withdrawn;  // released outside the lock: it may hold what holds this
    std::lock_guard<std::mutex> guard(requests_->lock);
    auto& queue = requests_->queue;
    const auto it = std::find_if(queue.begin(), queue.end(),
                                 [&](const FrameRequests::Request& r) { return r.id == requestId; });
    if (it != queue.end()) {
      withdrawn = std::move(it->completion);
      queue.erase(it);
    }
    return 0;
  }

 private:
  // The last `keep` frames of a planar block of `frames` frames.
  void TakeTail(const std::vector<float>& planar, std::int64_t frames, std::int64_t keep,
                std::vector<float>* out) const {
    // Each channel is one run of n samples, and its last k are copied. With two channels, n = 1024
    // and k = 120, the second channel's samples 1928 to 2047 go to 120 to 239 of the output.
    const auto channels = static_cast<std::size_t>(audioInfo_.channels);
    const auto n = static_cast<std::size_t>(frames), k = static_cast<std::size_t>(keep);
    out->resize(k * channels);
    for (std::size_t c = 0; c < channels; ++c)
      std::copy(planar.begin() + static_cast<std::ptrdiff_t>(c * n + n - k),
                planar.begin() + static_cast<std::ptrdiff_t>(c * n + n),
                out->begin() + static_cast<std::ptrdiff_t>(c * k));
  }

  bool OpenLocked() {
    if (open_) return true;
    // If either side fails, both are closed, so open_ is never true with one side missing. A file
    // that merely lacks pictures or sound does not fail here.
    if (!OpenDecoder(path_, AVMEDIA_TYPE_VIDEO, &video_) || !OpenAudioLocked()) {
      CloseLocked();
      return false;
    }
    videoEnded_ = false;
    open_ = true;
    return true;
  }

  // The sound from its start: a fresh open, so that a decoder's first
  // frames (an encoder's priming, for one) come as they do on a first read.
  bool OpenAudioLocked() {
    swr_free(&swr_);
    // Closed before the assignment below, which would otherwise lose the pointers without freeing
    // them.
    audio_.Close();
    audio_ = Decoder{};
    // The delivered count is deliberately not reset: the gap between the two counts tells
    // ReadNextAudioBlock how much to skip.
    audioDecoded_ = 0;
    audioEnded_ = false;
    if (!OpenDecoder(path_, AVMEDIA_TYPE_AUDIO, &audio_)) return false;
    if (audio_.codec != nullptr) {
      AVChannelLayout layout{};
      av_channel_layout_copy(&layout, &audio_.codec->ch_layout);
      // A stream may give a channel count without saying which channel is which; the default
      // layout for that count is used then, such as stereo for two.
      if (layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&layout, layout.nb_channels);
      // Layout and rate are the same on both sides, so just the sample format changes, to planar
      // float. On failure swr_ ends up null, and the sound counts as not decodable.
      if (swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_FLTP, audio_.codec->sample_rate, &layout,
                              audio_.codec->sample_fmt, audio_.codec->sample_rate, 0, nullptr) < 0 ||
          swr_init(swr_) < 0)
        swr_free(&swr_);
      av_channel_layout_uninit(&layout);
    }
    return true;
  }

  // Also used on a half-open state and when already closed, since the free calls accept null.
  // sws_freeContext does not clear the pointer it is given, so that is done by hand.
  void CloseLocked() {
    av_frame_free(&held_);
    sws_freeContext(sws_);
    sws_ = nullptr;
    swr_free(&swr_);
    video_.Close();
    audio_.Close();
    video_ = Decoder{};
    audio_ = Decoder{};
    open_ = false;
  }

  void DescribeVideoLocked() {
    videoInfo_ = {};
    if (video_.stream < 0) return;
    const AVStream* st = video_.format->streams[video_.stream];
    const AVCodecParameters* par = st->codecpar;
    // Media times count in 1/timeScale of a second.
    const std::int32_t scale = st->time_base.den;
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (scale <= 0) return;
    std::int64_t frameDuration = 0;
    // For a scale of 30000 and a rate of 30000/1001 this is 30000 × 1001 / 30000 = 1001. Without a
    // known rate it stays 0.
    if (rate.num > 0 && rate.den > 0) frameDuration = av_rescale(scale, rate.den, rate.num);
    // The stream's own duration is preferred, then the file's, which counts in AV_TIME_BASE units.
    // If that gives nothing, the number of frames times the frame duration is used.
    std::int64_t duration = st->duration != AV_NOPTS_VALUE
                                ? av_rescale_q(st->duration, st->time_base, AVRational{1, scale})
                                : av_rescale(video_.format->duration, scale, AV_TIME_BASE);
    if (duration <= 0 && st->nb_frames > 0) duration = st->nb_frames * frameDuration;
    if (st->nb_frames == 1) frameDuration = 0;  // one picture: a still
    videoInfo_.timeScale = scale;
    videoInfo_.frameDuration = Clamp32(frameDuration);
    videoInfo_.duration = Clamp32(duration);
    videoInfo_.movieLength = Clamp32(av_rescale(video_.format->duration, scale, AV_TIME_BASE));
    videoInfo_.width = par->width;
    videoInfo_.height = par->height;
    std::uint32_t tag = par->codec_tag;
    // Containers other than movies may carry no tag; the one QuickTime uses for the codec is
    // looked up instead.
    if (tag == 0) tag = av_codec_get_tag(MovVideoTags(), par->codec_id);
    videoInfo_.codec = TagToCode(tag);
    const AVPixFmtDescriptor* pixel = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    videoInfo_.depth =
        static_cast<std::int16_t>(pixel != nullptr && (pixel->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 ? 32 : 24);
    // The decoder knows the aspect of formats that carry it in their frames
    // (DV): the first picture says it.
    AVRational aspect = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    // Goes before the decoding below: it takes a packet straight from the file and seeks back to
    // the start.
    if (par->codec_id == AV_CODEC_ID_DVVIDEO) ReadFirstDvFrameLocked();
    // Success guarantees a held picture, so it can be read at once. That picture stays held and
    // also serves a later request for time 0.
    if (video_.codec != nullptr && DecodeToLocked(0, 0) && held_->sample_aspect_ratio.num > 0)
      aspect = av_guess_sample_aspect_ratio(video_.format, video_.format->streams[video_.stream], held_);
    if (aspect.num > 0 && aspect.den > 0) {
      av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, INT32_MAX);
      videoInfo_.pixelAspectRatio = {aspect.num, aspect.den};
    }
  }

  // The recording facts of the movie's first DV frame; the decoder starts
  // from the beginning again after.
  void ReadFirstDvFrameLocked() {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) return;
    // Stops at the first packet of the video stream and gives up after 64 packets, so a file
    // without one is not read to its end.
    for (int read = 0; read < 64 && av_read_frame(video_.format, packet) >= 0; ++read) {
      const bool mine = packet->stream_index == video_.stream;
      if (mine) ReadDvPacks(packet->data, static_cast<std::size_t>(packet->size), &videoInfo_);
      av_packet_unref(packet);
      if (mine) break;
    }
    av_packet_free(&packet);
    av_seek_frame(video_.format, video_.stream, 0, AVSEEK_FLAG_BACKWARD);
  }

  void DescribeAudioLocked() {
    audioInfo_ = {};
    // Sound that cannot be decoded or converted is described as absent, with the information at
    // its defaults.
    if (audio_.stream < 0 || audio_.codec == nullptr || swr_ == nullptr) return;
    const AVStream* st = audio_.format->streams[audio_.stream];
    const int rate = audio_.codec->sample_rate;
    if (rate <= 0 || audio_.codec->ch_layout.nb_channels <= 0) return;
    std::int64_t frames = st->duration != AV_NOPTS_VALUE
                              ? av_rescale_q(st->duration, st->time_base, AVRational{1, rate})
                              : av_rescale(audio_.format->duration, rate, AV_TIME_BASE);
    // Without a known length the sound is not offered.
    if (frames <= 0) return;
    audioInfo_.stream = 1;
    audioInfo_.channels = audio_.codec->ch_layout.nb_channels;
    audioInfo_.totalFrames = frames;
    audioInfo_.sampleRate = rate;
    audioInfo_.sampleType = 11;  // 32-bit float, as delivered
  }

  void DescribeTimeLocked() {
    timeInfo_ = {};
    std::string timecode, reel;
    AVFormatContext* f = video_.format != nullptr ? video_.format : audio_.format;
    // The video stream's own timecode comes first, then the first stream that has one, then the
    // file's. The reel name is taken from the streams alone.
    if (video_.stream >= 0) timecode = Tag(f->streams[video_.stream]->metadata, "timecode");
    for (unsigned i = 0; i < f->nb_streams; ++i) {
      if (timecode.empty()) timecode = Tag(f->streams[i]->metadata, "timecode");
      if (reel.empty()) reel = Tag(f->streams[i]->metadata, "reel_name");
    }
    if (timecode.empty()) timecode = Tag(f->metadata, "timecode");
    timecode = HostTimecodeText(timecode);
    timeInfo_.comment = Tag(f->metadata, "comment");
    timeInfo_.valid = !timecode.empty() || !reel.empty() || !timeInfo_.comment.empty();
    if (!timecode.empty()) {
      timeInfo_.timecode = timeInfo_.alternateTimecode = timecode;
      // The timecode counts in the picture's units, so a file without pictures has none to give
      // here.
      timeInfo_.scale = timeInfo_.alternateScale = videoInfo_.timeScale;
      timeInfo_.sampleSize = timeInfo_.alternateSampleSize = videoInfo_.frameDuration;
    }
    timeInfo_.reelName = timeInfo_.alternateReelName = reel;
  }

  // Decodes until the held picture is the one at `target` (stream time
  // base; within `half` a frame). Sequential requests decode on; others
  // seek to the key frame before.
  bool DecodeToLocked(std::int64_t target, std::int64_t half) {
    const auto at = [this] { return held_->best_effort_timestamp; };
    if (held_ != nullptr && at() <= target + half && at() >= target - half) return true;
    // About one frame: a half of 500 gives 1000. The floor of 1 keeps the distance check below
    // usable for stills.
    const std::int64_t step = std::max<std::int64_t>(1, 2 * half);
    // Decoding on is chosen for up to 16 steps. With frames of 1001 ticks, a picture 15 frames
    // ahead (15015) is reached by decoding, while one 20 ahead (20020) exceeds 16000 and is
    // sought.
    const bool forward = held_ != nullptr && at() < target && target - at() <= 16 * step && !videoEnded_;
    if (!forward) {
      if (av_seek_frame(video_.format, video_.stream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
          av_seek_frame(video_.format, video_.stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
      // After a seek the decoder still holds pictures from the old place, and it may be at its
      // end; flushing clears both. The held picture goes too, so that it cannot be returned for
      // the new target.
      avcodec_flush_buffers(video_.codec);
      av_frame_free(&held_);
      videoEnded_ = false;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool found = false, draining = false;
    while (!found) {
      const int got = avcodec_receive_frame(video_.codec, frame);
      if (got == 0) {
        if (frame->best_effort_timestamp == AV_NOPTS_VALUE) frame->best_effort_timestamp = frame->pts;
        av_frame_free(&held_);
        // The clone refers to the same picture data, which lets `frame` be emptied and used for
        // the next one.
        held_ = av_frame_clone(frame);
        av_frame_unref(frame);
        if (held_ == nullptr) break;
        // Takes the first picture not earlier than half a frame before the target. For target 3003
        // and half 500, the pictures at 0, 1001 and 2002 are passed and 3003 is taken.
        if (at() >= target - half) found = true;
        continue;
      }
      if (got == AVERROR_EOF) {
        videoEnded_ = true;
        found = held_ != nullptr;  // past the last picture: the last one
        break;
      }
      // EAGAIN means the decoder needs another packet; any other error ends the search.
      if (got != AVERROR(EAGAIN)) break;
      if (draining) break;
      const int read = av_read_frame(video_.format, packet);
      if (read < 0) {
        // A null packet makes the decoder give out the pictures it still holds back for
        // reordering.
        avcodec_send_packet(video_.codec, nullptr);
        draining = true;
        continue;
      }
      if (packet->stream_index == video_.stream) avcodec_send_packet(video_.codec, packet);
      av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return found;
  }

  long ConvertLocked(int width, int height, std::shared_ptr<VideoFrame>* out) {
    // A picture of more than 8192 × 8192 is not one a clip holds: neither
    // a claimed size nor an asked one makes a buffer that large.
    constexpr int kMaxSide = 8192;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || held_->width > kMaxSide ||
        held_->height > kMaxSide)
      return kServerDecodeFailed;
    // Keeps the context while sizes and format stay the same, and otherwise frees it and makes a
    // new one, so the result must replace sws_.
    sws_ = sws_getCachedContext(sws_, held_->width, held_->height, static_cast<AVPixelFormat>(held_->format),
                                width, height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) return kServerDecodeFailed;
    auto frame = std::make_shared<VideoFrame>();
    frame->width = width;
    frame->height = height;
    // Four bytes per pixel and no padding: a width of 1920 gives rows of 7680 bytes.
    frame->rowBytes = width * 4;
    frame->pixelAspectRatio = videoInfo_.pixelAspectRatio;
    frame->pixels.resize(static_cast<std::size_t>(frame->rowBytes) * static_cast<std::size_t>(height));
    std::uint8_t* planes[4] = {frame->pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {frame->rowBytes, 0, 0, 0};
    if (sws_scale(sws_, held_->data, held_->linesize, 0, held_->height, planes, strides) != height)
      return kServerDecodeFailed;
    *out = std::move(frame);
    return 0;
  }

  // The next decoded frames of sound, planar; false at the end.
  bool NextAudioLocked(std::vector<float>* block) {
    block->clear();
    const int channels = audioInfo_.channels;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool got = false;
    while (!got && !audioEnded_) {
      const int received = avcodec_receive_frame(audio_.codec, frame);
      if (received == 0) {
        // An upper limit that includes samples held inside the converter; `made` below is the true
        // count.
        const int room = swr_get_out_samples(swr_, frame->nb_samples);
        std::vector<std::vector<float>> planes(
            static_cast<std::size_t>(channels),
            std::vector<float>(static_cast<std::size_t>(std::max(room, 0))));
        std::vector<std::uint8_t*> outs;
        for (auto& p : planes) outs.push_back(reinterpret_cast<std::uint8_t*>(p.data()));
        const int made =
            swr_convert(swr_, outs.data(), room, const_cast<const std::uint8_t**>(frame->extended_data),
                        frame->nb_samples);
        av_frame_unref(frame);
        if (made <= 0) continue;
        // Appends one channel after the other: two channels of 1024 samples give 2048 floats, the
        // first 1024 for the first channel.
        for (auto& p : planes) block->insert(block->end(), p.begin(), p.begin() + made);
        audioDecoded_ += made;
        got = true;
        continue;
      }
      if (received == AVERROR_EOF) {
        audioEnded_ = true;
        break;
      }
      if (received != AVERROR(EAGAIN)) {
        // An error ends the sound as the end of file does, until the sound side is opened afresh.
        audioEnded_ = true;
        break;
      }
      const int read = av_read_frame(audio_.format, packet);
      if (read < 0) {
        // Starts the draining; the loop goes on until the decoder has given its last frames and
        // reports the end.
        avcodec_send_packet(audio_.codec, nullptr);
        continue;
      }
      if (packet->stream_index == audio_.stream) avcodec_send_packet(audio_.codec, packet);
      av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return got;
  }

  // The server's thread: draws the requests in order until the importer
  // goes. `requests` stays with the thread.
  void DrawRequests(std::shared_ptr<FrameRequests> requests) {
    for (;;) {
      FrameRequests::Request request;
      {
        std::unique_lock<std::mutex> guard(requests->lock);
        requests->wake.wait(guard, [&] { return requests->stop || !requests->queue.empty(); });
        // Checked before the queue, so requests still waiting are not drawn once the importer is
        // going.
        if (requests->stop) return;
        request = std::move(requests->queue.front());
        requests->queue.pop_front();
      }
      std::shared_ptr<VideoFrame> frame;
      const long result = GetFrame(request.mediaTime, request.kind, request.width, request.height, &frame);
      // Called with no lock held, so a completion can itself request or cancel pictures. On
      // failure it gets a null picture and the result code.
      request.completion(result == 0 ? std::move(frame) : nullptr, result);
      // Dropping the completion may release this importer: nothing of it
      // is touched after, the stop flag ends the loop.
      request.completion = nullptr;
    }
  }

  std::shared_ptr<FrameRequests> requests_ = std::make_shared<FrameRequests>();
  // Guards the files, decoders and descriptions. It is apart from the queue's lock, so requesting
  // or cancelling need not wait for a picture being decoded.
  std::mutex lock_;
  std::string path_;
  bool open_ = false;
  Decoder video_, audio_;
  AVFrame* held_ = nullptr;  // the last picture decoded
  bool videoEnded_ = false;
  SwsContext* sws_ = nullptr;
  SwrContext* swr_ = nullptr;
  // Frames per channel: decoded since the sound was last opened, and handed to the caller since
  // the last rewind.
  std::int64_t audioDecoded_ = 0, audioDelivered_ = 0;
  bool audioEnded_ = false;
  VideoInformation videoInfo_;
  AudioInformation audioInfo_;
  TimeInformation timeInfo_;
};

}  // namespace

long ImportFile(const std::u16string& path, bool, bool, bool, std::shared_ptr<IMovlink32Importer>* importer) {
  // Cleared first and set after a successful Start, so on failure the caller holds null.
  importer->reset();
  const std::string utf8 = yulcore::ToUTF8(path);
  if (utf8.empty()) return kServerNoImporter;
  auto made = std::make_shared<LibavImporter>(utf8);
  if (const long result = made->Start(); result != 0) return result;
  *importer = std::move(made);
  return 0;
}

}  // namespace Movlink32Client
