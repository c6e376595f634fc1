#include "mediafiles/writers/QTFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "framework/os/Clock.h"
#include "framework/os/Memory.h"
#include "mediafiles/writers/Writer.h"

namespace qd::mediaio {

namespace {

constexpr std::uint32_t kUnit = 512;
// A chunk never grows past the room kept behind it in the sound buffer.
constexpr std::uint32_t kMaxChunk = static_cast<std::uint32_t>(QTAudioStream::kHeadroom);
// Re-tune a chunk when the sound delivered differs from it by more than this.
constexpr std::uint32_t kChunkSlack = 2048;
constexpr std::uint32_t kFixedOne = 0x00010000;       // 1.0 in 16.16
constexpr std::int32_t kFixedMinusOne = -0x00010000;  // -1.0 in 16.16
constexpr std::uint64_t kLargestSmallOffset = 0xFFFFFFFFull;
constexpr std::uint32_t kTimecodeSampleOffset = 16;

std::uint64_t RoundUp(std::uint64_t value) { return (value + kUnit - 1) / kUnit * kUnit; }

bool IsAppleSdCodec(const std::string& codec) {
  return codec == "dvc " || codec == "dvpp" || codec == "dv5n" || codec == "dv5p" || codec == "dvcp";
}

void AspectFraction(float aspect, std::uint32_t width, std::uint32_t height, std::uint32_t* num,
                    std::uint32_t* den) {
  if (aspect == 16.0f / 9.0f) {
    *num = 16;
    *den = 9;
  } else if (aspect == 4.0f / 3.0f) {
    *num = 4;
    *den = 3;
  } else if (aspect == 1.0f) {
    *num = 1;
    *den = 1;
  } else if (aspect == 0.0f) {
    *num = width;
    *den = height;
  } else {
    *num = static_cast<std::uint32_t>(std::floor(100.0 * aspect));
    *den = 100;
  }
}

// The media handler reference of a track: its kind and the handler's name.
void MediaHandler(QTAtomBuffer& out, std::string_view subtype, std::string_view name) {
  const std::size_t hdlr = out.Begin("hdlr");
  out.U32(0);
  out.FourCC("mhlr");
  out.FourCC(subtype);
  out.FourCC("appl");
  out.U32(0);
  out.U32(0x0001001E);
  out.CountedString(name);
  out.End(hdlr);
}

void DataHandler(QTAtomBuffer& out) {
  const std::size_t hdlr = out.Begin("hdlr");
  out.U32(0);
  out.FourCC("dhlr");
  out.FourCC("alis");
  out.FourCC("appl");
  out.U32(0x10000001);
  out.U32(0x00010181);
  out.CountedString("Apple Alias Data Handler");
  out.End(hdlr);
}

void EditList(QTAtomBuffer& out, std::uint32_t duration) {
  const std::size_t edts = out.Begin("edts");
  const std::size_t elst = out.Begin("elst");
  out.U32(0);
  out.U32(1);
  out.U32(duration);
  out.U32(0);
  out.U32(kFixedOne);
  out.End(elst);
  out.End(edts);
}

void TimeToSample(QTAtomBuffer& out, std::uint32_t count, std::uint32_t duration) {
  const std::size_t stts = out.Begin("stts");
  out.U32(0);
  out.U32(1);
  out.U32(count);
  out.U32(duration);
  out.End(stts);
}

}  // namespace

struct QTFile::TrackShape {
  std::uint32_t id = 0;
  std::uint32_t duration = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

void QTFile::AddVideoExtensions(QTAtomBuffer& out, const VideoFormat& format, const VideoTiming& timing,
                                std::uint32_t aspectNum, std::uint32_t aspectDen) {
  const std::size_t colr = out.Begin("colr");
  out.FourCC("nclc");
  out.U16(1);  // primaries
  out.U16(1);  // transfer function
  out.U16(1);  // matrix
  out.End(colr);

  const std::size_t fiel = out.Begin("fiel");
  out.U8((format.fieldFlags & 0x0C) != 0 ? 2 : 1);
  out.U8(9);
  out.End(fiel);

  const std::size_t pasp = out.Begin("pasp");
  out.U32(timing.cleanHeight * aspectNum);
  out.U32(timing.cleanWidth * aspectDen);
  out.End(pasp);

  const std::size_t clap = out.Begin("clap");
  out.U32(timing.cleanWidth);
  out.U32(1);
  out.U32(timing.cleanHeight);
  out.U32(1);
  out.U32(0);
  out.U32(1);
  out.U32(0);
  out.U32(1);
  out.End(clap);
}

QTFile::~QTFile() = default;

std::int32_t QTFile::Init(qd::os::File* file, int streams, std::uint32_t audioBytes,
                          std::uint32_t videoSampleSize) {
  out_ = file;
  use64BitOffsets = 0;
  streams = std::clamp(streams, 0, kMaxAudioStreams);
  audioStreamCount = streams;
  videoStream.ClearIndex();
  if (!videoStream.AllocateBuffer(videoSampleSize)) return kWriterFailed;
  // A frame without sound still gets one unit, so chunks always make progress.
  const auto chunk = static_cast<std::uint32_t>(std::max<std::uint64_t>(RoundUp(audioBytes), kUnit));
  for (int i = 0; i < streams; ++i) {
    QTAudioStream& stream = audioStreamList[i];
    stream.ClearIndex();
    stream.chunkSize = chunk;
    stream.nextChunkPos = kUnit + static_cast<std::uint64_t>(i) * chunk;
    stream.fill = 0;
    stream.chunked = 0;
    stream.broken = false;
    if (!stream.AllocateBuffer(chunk + QTAudioStream::kHeadroom)) return kWriterFailed;
  }
  // Room for a few frames of the largest sound chunks beside the pictures.
  const std::uint64_t frameBytes =
      RoundUp(videoSampleSize) * 2 + static_cast<std::uint64_t>(streams) * kMaxChunk;
  const auto bytes =
      static_cast<std::uint32_t>(RoundUp(std::max<std::uint64_t>(kStageBytes, 4 * frameBytes)));
  if (!staged_.Allocate(bytes, kStageBuffers)) return kWriterFailed;
  staged_.Begin(out_, 0);
  refreshedEnd_ = 0;
  provisionalEnd_ = 0;
  largestFrame_ = 0;
  frameStart_ = 0;
  picturesStaged_ = 0;
  for (std::uint64_t& samples : soundStaged_) samples = 0;
  marks_.clear();
  // The first unit (the header and the time code sample, filled in at the
  // close) and the first sound slots are staged like the media after them,
  // so they are on disk before the close rewrites them.
  Reserve(static_cast<std::uint32_t>(kUnit + static_cast<std::uint64_t>(streams) * chunk));
  return EndFrame();
}

std::int32_t QTFile::WriteAt(std::uint64_t position, const void* data, std::size_t bytes) {
  if (out_ == nullptr) return kWriterFailed;
  if (out_->Seek(static_cast<std::int64_t>(position), 0) != static_cast<std::int64_t>(position))
    return kWriterFailed;
  const std::int32_t written = out_->Write(data, static_cast<std::int32_t>(bytes), nullptr);
  return written == static_cast<std::int32_t>(bytes) ? 0 : kWriterFailed;
}

std::int32_t QTFile::Reserve(std::uint32_t bytes) {
  if (bytes > staged_.Room()) {
    const std::int32_t r = Send();
    if (r < 0) return r;
    if (bytes > staged_.Room()) return kWriterFailed;
  }
  std::memset(staged_.Append(bytes), 0, bytes);
  return 0;
}

std::int32_t QTFile::Place(std::uint64_t at, const std::uint8_t* data, std::uint32_t bytes,
                           const Pending& entry) {
  if (at >= staged_.Start() && at + bytes <= staged_.End()) {
    std::memcpy(staged_.At(static_cast<std::uint32_t>(at - staged_.Start())), data, bytes);
    staged_.Add(entry);
    return 0;
  }
  // A slot that is being written is rewritten once it is on disk.
  if (staged_.InFlight(at)) {
    const std::int32_t waited = Settle(staged_.Wait([this](const Pending& e) { Commit(e); }));
    if (waited < 0) return waited;
  }
  // A slot on disk already: rewriting it needs no new room.
  const std::int32_t r = WriteAt(at, data, bytes);
  if (r == 0) Commit(entry);
  return r;
}

void QTFile::Commit(const Pending& entry) {
  if (entry.track < 0) {
    videoStream.AddSample(entry.samples, entry.size, entry.offset, 0, 0, 1);
    return;
  }
  // Sound enters its track only in the order it was sent: after a chunk
  // that never reached the disk nothing more does.
  QTAudioStream& s = audioStreamList[entry.track];
  if (s.broken || entry.first != s.Total()) {
    s.broken = true;
    return;
  }
  s.AddSample(entry.samples, entry.size, entry.offset, 0, 0, 1);
}

void QTFile::MarkFrameSound() {
  marks_.push_back(picturesStaged_);
  for (int i = 0; i < audioStreamCount; ++i) marks_.push_back(soundStaged_[i]);
}

std::int64_t QTFile::AgreedMark() const {
  const auto stride = static_cast<std::size_t>(1 + audioStreamCount);
  const auto count = static_cast<std::int64_t>(marks_.size() / stride);
  auto whole = [&](std::int64_t mark) {
    const std::uint64_t* m = marks_.data() + static_cast<std::size_t>(mark) * stride;
    if (m[0] > videoStream.Total()) return false;
    for (int i = 0; i < audioStreamCount; ++i)
      if (m[1 + i] > audioStreamList[i].Total()) return false;
    return true;
  };
  // Marks only grow: the frames whole on disk are a run from the first.
  std::int64_t low = -1;
  std::int64_t high = count;
  while (high - low > 1) {
    const std::int64_t mid = low + (high - low) / 2;
    (whole(mid) ? low : high) = mid;
  }
  return low;
}

std::uint64_t QTFile::PicturesInMovie() const {
  if (marks_.empty()) return videoStream.Total();
  const std::int64_t mark = AgreedMark();
  return mark < 0 ? 0
                  : marks_[static_cast<std::size_t>(mark) * static_cast<std::size_t>(1 + audioStreamCount)];
}

QTFile::ShownCut QTFile::CutToShown() {
  ShownCut cut;
  if (marks_.empty()) return cut;
  const std::int64_t mark = AgreedMark();
  const std::uint64_t* m = mark < 0 ? nullptr
                                    : marks_.data() + static_cast<std::size_t>(mark) *
                                                          static_cast<std::size_t>(1 + audioStreamCount);
  cut.video = videoStream.CutTo(m != nullptr ? m[0] : 0);
  for (int i = 0; i < audioStreamCount; ++i)
    cut.sound[i] = audioStreamList[i].CutTo(m != nullptr ? m[1 + i] : 0);
  return cut;
}

void QTFile::RestoreShown(const ShownCut& cut) {
  videoStream.Restore(cut.video);
  for (int i = 0; i < audioStreamCount; ++i) audioStreamList[i].Restore(cut.sound[i]);
}

std::int32_t QTFile::Settle(std::int32_t result) {
  if (result < 0) {
    // The media ends after the last whole frame on disk; sound slots
    // reserved past it are reserved again there.
    for (int i = 0; i < audioStreamCount; ++i) {
      QTAudioStream& s = audioStreamList[i];
      if (s.nextChunkPos >= staged_.End()) {
        s.nextChunkPos = staged_.End();
        std::memset(staged_.Append(s.chunkSize), 0, s.chunkSize);
      }
    }
    frameStart_ = staged_.Used();
    return kWriterFailed;
  }
  return result;
}

std::uint32_t QTFile::ReservedTail() const {
  // The slots reserved for the next sound chunks lie at the end of what is
  // staged until the sound fills them, a frame or so later. Kept back from
  // the write, they are filled in the stage rather than on disk once the
  // write has ended.
  std::uint64_t from = staged_.End();
  std::uint64_t reserved = 0;
  for (int i = 0; i < audioStreamCount; ++i) {
    const QTAudioStream& s = audioStreamList[i];
    if (s.nextChunkPos < staged_.Start() || s.nextChunkPos >= staged_.End()) continue;
    from = std::min(from, s.nextChunkPos);
    reserved += s.chunkSize;
  }
  // Only a small tail is kept back, so a flush always makes room.
  const bool tail = from + reserved == staged_.End() && reserved <= staged_.Capacity() / 4;
  return tail ? static_cast<std::uint32_t>(reserved) : 0;
}

std::int32_t QTFile::Send() {
  const std::int32_t r = Settle(staged_.Flush([this](const Pending& e) { Commit(e); }, ReservedTail()));
  frameStart_ = std::min(frameStart_, staged_.Used());
  return r;
}

std::int32_t QTFile::Drain() {
  const std::int32_t r = Settle(staged_.Drain([this](const Pending& e) { Commit(e); }));
  frameStart_ = std::min(frameStart_, staged_.Used());
  return r;
}

std::int32_t QTFile::EndFrame() {
  staged_.EndFrame();
  if (staged_.Used() >= frameStart_) largestFrame_ = std::max(largestFrame_, staged_.Used() - frameStart_);
  frameStart_ = staged_.Used();
  if (2 * largestFrame_ > staged_.Room()) return Send();
  return 0;
}

std::int32_t QTFile::AddVideoSample(const std::uint8_t* data, std::uint32_t size) {
  const auto padded = static_cast<std::uint32_t>(RoundUp(size));
  const std::int32_t r = Reserve(padded);
  if (r < 0) return r;
  const std::uint64_t at = staged_.End() - padded;
  std::memcpy(staged_.At(staged_.Used() - padded), data, size);
  staged_.Add(Pending{-1, at, 1, size});
  ++picturesStaged_;
  return 0;
}

std::uint8_t* QTFile::AudioTail(int stream, std::size_t* room) {
  if (stream < 0 || stream >= audioStreamCount) {
    *room = 0;
    return nullptr;
  }
  QTAudioStream& s = audioStreamList[stream];
  *room = s.BufferBytes() - s.fill;
  return s.Buffer() + s.fill;
}

std::int32_t QTFile::AddAudio(int stream, const std::uint8_t* data, std::uint32_t bytes) {
  if (stream < 0 || stream >= audioStreamCount || (data == nullptr && bytes > 0)) return kWriterFailed;
  QTAudioStream& s = audioStreamList[stream];
  const std::uint32_t arrived = bytes;
  soundStaged_[stream] += bytes / 4;
  while (bytes > 0) {
    const std::uint32_t take = std::min(bytes, s.chunkSize - s.fill);
    std::uint8_t* to = s.Buffer() + s.fill;
    if (data != to) std::memmove(to, data, take);
    s.fill += take;
    data += take;
    bytes -= take;
    if (s.fill == s.chunkSize) {
      const std::int32_t result = WriteChunk(s, arrived);
      if (result < 0) return result;
    }
  }
  return 0;
}

std::int32_t QTFile::WriteChunk(QTAudioStream& s, std::uint32_t arrived) {
  const int track = static_cast<int>(&s - audioStreamList);
  const std::int32_t result = Place(s.nextChunkPos, s.Buffer(), s.chunkSize,
                                    Pending{track, s.nextChunkPos, s.chunkSize / 4, 1, s.chunked});
  s.chunked += s.chunkSize / 4;
  s.fill = 0;
  if (result < 0) return result;
  // Follow the size of what the source delivers, so that each chunk holds
  // about one delivery and sound stays close to its pictures. The slot ahead
  // is reserved at the new size, so a grown chunk never reaches into video.
  if (arrived > s.chunkSize + kChunkSlack && s.chunkSize + kUnit <= kMaxChunk) {
    s.chunkSize += kUnit;
  } else if (arrived + kChunkSlack < s.chunkSize && s.chunkSize > kUnit) {
    s.chunkSize -= kUnit;
  }
  s.nextChunkPos = staged_.End();
  return Reserve(s.chunkSize);
}

std::uint32_t QTFile::MovieTimeScale() {
  if (timing_.rateDen == 0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(timing_.rateNum) * 1000 / timing_.rateDen);
}

std::int32_t QTFile::WriteHeader(std::int32_t startTimecodeFrames, std::uint64_t mediaEnd) {
  auto* header = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(kUnit));
  if (header == nullptr) return kWriterFailed;
  QTAtomBuffer head;
  if (use64BitOffsets != 0) {
    head.U32(1);
    head.FourCC("mdat");
    head.U64(mediaEnd);
  } else {
    head.U32(8);
    head.FourCC("wide");
    head.U32(static_cast<std::uint32_t>(mediaEnd - 8));
    head.FourCC("mdat");
  }
  // The time code track's only sample.
  head.U32(static_cast<std::uint32_t>(startTimecodeFrames));
  std::memcpy(header, head.Data().data(), head.Size());
  const std::int32_t result = WriteAt(0, header, kUnit);
  qd::os::VirtualRelease(header);
  return result;
}

void QTFile::TrackHeader(QTAtomBuffer& out, const TrackShape& shape) {
  const std::size_t tkhd = out.Begin("tkhd");
  out.U32(0x0000000F);  // enabled, in movie, in preview, in poster
  out.U32(movieTime);
  out.U32(movieTime);
  out.U32(shape.id);
  out.U32(0);
  out.U32(shape.duration);
  out.Zero(8);
  out.U16(0);       // layer
  out.U16(0);       // alternate group
  out.U16(0x0100);  // volume 1.0
  out.U16(0);
  const bool flipX = flipHorizontal != 0 && shape.width != 0;
  const bool flipY = flipVertical != 0 && shape.height != 0;
  out.Matrix(flipX ? kFixedMinusOne : static_cast<std::int32_t>(kFixedOne), 0, 0,
             flipY ? kFixedMinusOne : static_cast<std::int32_t>(kFixedOne),
             flipX ? static_cast<std::int32_t>(shape.width * kFixedOne) : 0,
             flipY ? static_cast<std::int32_t>(shape.height * kFixedOne) : 0);
  out.U32(shape.width * kFixedOne);
  out.U32(shape.height * kFixedOne);
  out.End(tkhd);
}

void QTFile::MediaHeader(QTAtomBuffer& out, std::uint32_t timeScale, std::uint32_t duration) {
  const std::size_t mdhd = out.Begin("mdhd");
  out.U32(0);
  out.U32(movieTime);
  out.U32(movieTime);
  out.U32(timeScale);
  out.U32(duration);
  out.U16(0);  // language
  out.U16(0);  // quality
  out.End(mdhd);
}

void QTFile::DataInformation(QTAtomBuffer& out) {
  DataHandler(out);
  const std::size_t dinf = out.Begin("dinf");
  const std::size_t dref = out.Begin("dref");
  out.U32(0);
  out.U32(1);
  const std::size_t alis = out.Begin("alis");
  out.U32(1);  // the movie file itself holds the data
  out.End(alis);
  out.End(dref);
  out.End(dinf);
}

void QTFile::SampleToChunk(QTAtomBuffer& out, const QTIndex& index) {
  QTAtomBuffer runs;
  std::uint32_t count = 0;
  std::uint32_t last = 0;
  const auto& entries = index.Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == 0 || entries[i].samples != last) {
      runs.U32(static_cast<std::uint32_t>(i + 1));
      runs.U32(entries[i].samples);
      runs.U32(1);
      last = entries[i].samples;
      ++count;
    }
  }
  const std::size_t stsc = out.Begin("stsc");
  out.U32(0);
  out.U32(count);
  out.Append(runs);
  out.End(stsc);
}

void QTFile::ChunkOffsets(QTAtomBuffer& out, const QTIndex& index) {
  const std::size_t atom = out.Begin(use64BitOffsets != 0 ? "co64" : "stco");
  out.U32(0);
  out.U32(static_cast<std::uint32_t>(index.Count()));
  for (const QTIndex::Entry& entry : index.Entries()) {
    if (use64BitOffsets != 0) {
      out.U64(entry.offset);
    } else {
      out.U32(static_cast<std::uint32_t>(entry.offset));
    }
  }
  out.End(atom);
}

void QTFile::BuildVideoTrack(QTAtomBuffer& out, std::uint32_t trackId, std::uint32_t timecodeTrackId) {
  const std::uint32_t timeScale = MovieTimeScale();
  const auto samples = static_cast<std::uint32_t>(videoStream.Total());
  const std::uint32_t duration = samples * 1000;
  const std::size_t trak = out.Begin("trak");
  TrackShape shape;
  shape.id = trackId;
  shape.duration = duration;
  shape.width = IsAppleSdCodec(format_.codec)
                    ? format_.width
                    : static_cast<std::uint32_t>(static_cast<float>(format_.height) * format_.aspect);
  shape.height = format_.height;
  TrackHeader(out, shape);
  EditList(out, duration);
  if (timecodeTrackId != 0) {
    const std::size_t tref = out.Begin("tref");
    const std::size_t tmcd = out.Begin("tmcd");
    out.U32(timecodeTrackId);
    out.End(tmcd);
    out.End(tref);
  }
  const std::size_t mdia = out.Begin("mdia");
  MediaHeader(out, timeScale, duration);
  MediaHandler(out, "vide", "Apple Video Media Handler");
  const std::size_t minf = out.Begin("minf");
  const std::size_t vmhd = out.Begin("vmhd");
  out.U32(1);
  out.U16(0x0040);  // graphics mode: dither copy
  out.U16(0x8000);
  out.U16(0x8000);
  out.U16(0x8000);
  out.End(vmhd);
  DataInformation(out);

  const std::size_t stbl = out.Begin("stbl");
  const std::size_t stsd = out.Begin("stsd");
  out.U32(0);
  out.U32(1);
  const std::size_t desc = out.Begin(format_.codec);
  out.Zero(6);
  out.U16(1);  // data reference index
  out.U16(1);  // version
  out.U16(1);  // revision
  out.FourCC(timing_.vendor);
  out.U32(0);     // temporal quality
  out.U32(1024);  // spatial quality
  out.U16(static_cast<std::uint16_t>(format_.width));
  out.U16(static_cast<std::uint16_t>(format_.height));
  out.U32(72 * kFixedOne);
  out.U32(72 * kFixedOne);
  out.U32(0);  // data size
  out.U16(1);  // frames per sample
  const std::string name =
      timing_.codecName.empty() ? std::string("Unamed") : timing_.codecName.substr(0, 31);
  out.CountedString(name);
  out.Zero(31 - name.size());
  out.U16(24);      // depth
  out.U16(0xFFFF);  // no colour table
  std::uint32_t aspectNum = 0;
  std::uint32_t aspectDen = 0;
  AspectFraction(format_.aspect, format_.width, format_.height, &aspectNum, &aspectDen);
  AddVideoExtensions(out, format_, timing_, aspectNum, aspectDen);
  out.U32(0);
  out.End(desc);
  out.End(stsd);

  TimeToSample(out, samples, 1000);
  SampleToChunk(out, videoStream);
  const auto& entries = videoStream.Entries();
  const bool sameSize = !entries.empty() && entries.front().size != 0 &&
                        std::all_of(entries.begin(), entries.end(),
                                    [&](const QTIndex::Entry& e) { return e.size == entries.front().size; });
  const std::size_t stsz = out.Begin("stsz");
  out.U32(0);
  if (sameSize) {
    out.U32(entries.front().size);
    out.U32(static_cast<std::uint32_t>(entries.size()));
  } else {
    out.U32(0);
    out.U32(static_cast<std::uint32_t>(entries.size()));
    for (const QTIndex::Entry& entry : entries) out.U32(entry.size);
  }
  out.End(stsz);
  ChunkOffsets(out, videoStream);
  out.End(stbl);
  out.End(minf);
  out.End(mdia);
  out.End(trak);
}

void QTFile::BuildSoundTrack(QTAtomBuffer& out, int stream, std::uint32_t trackId) {
  const QTAudioStream& s = audioStreamList[stream];
  winmm::WAVEFORMATEX wave;
  GetAudioFormat(stream, wave);
  const std::uint32_t rate = wave.nSamplesPerSec != 0 ? wave.nSamplesPerSec : 48000;
  const auto samples = static_cast<std::uint32_t>(s.Total());
  const std::size_t trak = out.Begin("trak");
  TrackShape shape;
  shape.id = trackId;
  shape.duration = static_cast<std::uint32_t>(static_cast<std::uint64_t>(samples) * MovieTimeScale() / rate);
  TrackHeader(out, shape);
  EditList(out, shape.duration);
  const std::size_t mdia = out.Begin("mdia");
  MediaHeader(out, rate, samples);
  MediaHandler(out, "soun", "Apple Sound Media Handler");
  const std::size_t minf = out.Begin("minf");
  const std::size_t smhd = out.Begin("smhd");
  out.U32(0);
  out.U16(0);  // balance
  out.U16(0);
  out.End(smhd);
  DataInformation(out);

  const std::size_t stbl = out.Begin("stbl");
  const std::size_t stsd = out.Begin("stsd");
  out.U32(0);
  out.U32(1);
  const std::size_t desc = out.Begin("sowt");
  out.Zero(6);
  out.U16(1);  // data reference index
  out.U16(0);  // version
  out.U16(0);  // revision
  out.U32(0);  // vendor
  out.U16(2);  // channels
  out.U16(16);
  out.U16(0);  // compression
  out.U16(0);  // packet size
  out.U32(rate << 16);
  out.End(desc);
  out.End(stsd);
  TimeToSample(out, samples, 1);
  SampleToChunk(out, s);
  const std::size_t stsz = out.Begin("stsz");
  out.U32(0);
  out.U32(1);
  out.U32(samples);
  out.End(stsz);
  ChunkOffsets(out, s);
  out.End(stbl);
  out.End(minf);
  out.End(mdia);
  out.End(trak);
}

void QTFile::BuildTimecodeTrack(QTAtomBuffer& out, std::uint32_t trackId, bool dropFrame) {
  const std::uint32_t timeScale = MovieTimeScale();
  const std::uint32_t duration = static_cast<std::uint32_t>(videoStream.Total()) * 1000;
  const std::size_t trak = out.Begin("trak");
  TrackShape shape;
  shape.id = trackId;
  shape.duration = duration;
  shape.width = 720;
  shape.height = 20;
  TrackHeader(out, shape);
  EditList(out, duration);
  const std::size_t mdia = out.Begin("mdia");
  MediaHeader(out, timeScale, duration);
  MediaHandler(out, "tmcd", "Time Code Media Handler");
  const std::size_t minf = out.Begin("minf");
  const std::size_t gmhd = out.Begin("gmhd");
  const std::size_t gmin = out.Begin("gmin");
  out.U32(0);
  out.U16(0x0040);
  out.U16(0x8000);
  out.U16(0x8000);
  out.U16(0x8000);
  out.U16(0);  // balance
  out.U16(0);
  out.End(gmin);
  const std::size_t tmcd = out.Begin("tmcd");
  const std::size_t tcmi = out.Begin("tcmi");
  out.U32(0);
  out.U16(0);   // font
  out.U16(0);   // face
  out.U16(12);  // size
  out.U16(0);
  out.Zero(6);  // black text
  out.U16(0xFFFF);
  out.U16(0xFFFF);
  out.U16(0xFFFF);  // on white
  out.CountedString("Lucida Grande");
  out.End(tcmi);
  out.End(tmcd);
  out.End(gmhd);
  DataInformation(out);

  const std::size_t stbl = out.Begin("stbl");
  const std::size_t stsd = out.Begin("stsd");
  out.U32(0);
  out.U32(1);
  const std::size_t desc = out.Begin("tmcd");
  out.Zero(6);
  out.U16(1);  // data reference index
  out.U32(0);
  // Drop frame, 24-hour maximum and negative times allowed; or just the last two.
  out.U32(dropFrame ? 7 : 6);
  const std::int32_t pictures = std::max(timing_.picturesPerFrame, 1);
  out.U32(timeScale / static_cast<std::uint32_t>(pictures));
  out.U32(1000);
  out.U8(static_cast<std::uint8_t>((timeScale + 500) / 1000));
  out.U8(0);
  constexpr std::string_view kSource = "Vostrel Kelvra";
  const std::size_t nameAtom = out.Begin("name");
  out.U16(static_cast<std::uint16_t>(kSource.size()));
  out.U16(0);  // language
  out.Bytes(kSource.data(), kSource.size());
  out.End(nameAtom);
  out.End(desc);
  out.End(stsd);
  TimeToSample(out, 1, duration);
  const std::size_t stsc = out.Begin("stsc");
  out.U32(0);
  out.U32(1);
  out.U32(1);
  out.U32(1);
  out.U32(1);
  out.End(stsc);
  const std::size_t stsz = out.Begin("stsz");
  out.U32(0);
  out.U32(4);
  out.U32(1);
  out.End(stsz);
  QTIndex sample;
  sample.AddSample(1, 4, kTimecodeSampleOffset, 0, 0, 1);
  ChunkOffsets(out, sample);
  out.End(stbl);
  out.End(minf);
  out.End(mdia);

  const std::size_t udta = out.Begin("udta");
  const std::size_t item = out.Begin("kgtt");
  out.U16(8);  // text length
  out.U16(0);  // language
  out.Bytes("sourceTC", 8);
  out.End(item);
  out.U32(0);
  out.End(udta);
  out.End(trak);
}

std::int32_t QTFile::FinishMedia() {
  if (out_ == nullptr) return kWriterFailed;
  // What is left of every sound track goes into its reserved slot. A slot
  // that cannot be written (the disk is full) is left out: the sound ends a
  // little early.
  for (int i = 0; i < audioStreamCount; ++i) {
    QTAudioStream& s = audioStreamList[i];
    if (s.fill == 0) continue;
    const auto padded = static_cast<std::uint32_t>(RoundUp(s.fill));
    std::memset(s.Buffer() + s.fill, 0, padded - s.fill);
    Place(s.nextChunkPos, s.Buffer(), padded, Pending{i, s.nextChunkPos, s.fill / 4, 1, s.chunked});
    s.chunked += s.fill / 4;
    s.fill = 0;
  }
  staged_.EndFrame();
  return Drain();
}

bool QTFile::GiveUpTail(std::uint64_t bytes) {
  const auto& pictures = videoStream.Entries();
  if (pictures.empty()) return false;
  const std::uint64_t end = staged_.End();
  std::size_t keep = pictures.size();
  std::uint64_t cut = end;
  while (keep > 0 && end - cut < bytes) cut = pictures[--keep].offset;
  videoStream.TruncateAt(cut);
  for (int i = 0; i < audioStreamCount; ++i) audioStreamList[i].TruncateAt(cut);
  staged_.Begin(out_, cut);
  out_->SetSize(static_cast<std::int64_t>(cut));
  return true;
}

std::int32_t QTFile::WriteMovie(bool timecodeTrack, std::int32_t startTimecodeFrames, bool dropFrame) {
  if (out_ == nullptr) return kWriterFailed;
  GetVideoDescription(format_, timing_);
  std::int32_t result = kWriterFailed;
  for (;;) {
    const std::uint64_t end = staged_.End();
    use64BitOffsets = end > kLargestSmallOffset ? 1 : 0;
    movieTime = static_cast<std::uint32_t>(qd::os::GetSystemTime1904() / 10000000);
    QTAtomBuffer moov;
    BuildMovie(moov, timecodeTrack, dropFrame);
    auto* block = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(moov.Size()));
    if (block == nullptr) return kWriterFailed;
    std::memcpy(block, moov.Data().data(), moov.Size());
    result = WriteHeader(startTimecodeFrames, end);
    if (result == 0) result = WriteAt(end, block, moov.Size());
    qd::os::VirtualRelease(block);
    if (result == 0) {
      // A write that failed part-way may have left bytes past the movie.
      const auto fileEnd = static_cast<std::int64_t>(end + moov.Size());
      if (out_->GetSize() > fileEnd) out_->SetSize(fileEnd);
      break;
    }
    // The disk is full even for the movie resource: the last pictures give
    // up their room, so the pictures before them can still be played.
    if (!GiveUpTail(RoundUp(moov.Size()) + kUnit)) break;
  }
  return result;
}

bool QTFile::RefreshDue() const { return staged_.End() >= refreshedEnd_ + kRefreshGap / 2; }

std::int32_t QTFile::Refresh(bool timecodeTrack, std::int32_t startTimecodeFrames, bool dropFrame,
                             bool everything) {
  if (out_ == nullptr) return kWriterFailed;
  // The movie resource names the samples on disk: with `everything` all
  // that is staged goes there first, else it waits for the next refresh.
  if (everything) {
    const std::int32_t drained = Drain();
    if (drained < 0) return drained;
  }
  // Until the first write has ended the first unit is not on disk yet: no
  // refresh before it.
  if (PicturesInFile() == 0) return 0;
  GetVideoDescription(format_, timing_);
  // The movie resource so far goes well past the end of the media, where
  // the media written until the next refresh cannot reach it, and never
  // before one written earlier (a refresh cut short leaves the last one
  // whole); "mdat" is made to reach up to it.
  const std::uint64_t end = staged_.End();
  const std::uint64_t at = RoundUp(std::max(end + kRefreshGap, provisionalEnd_));
  use64BitOffsets = at > kLargestSmallOffset ? 1 : 0;
  movieTime = static_cast<std::uint32_t>(qd::os::GetSystemTime1904() / 10000000);
  QTAtomBuffer moov;
  BuildMovie(moov, timecodeTrack, dropFrame);
  auto* block = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(moov.Size()));
  if (block == nullptr) return 0;
  std::memcpy(block, moov.Data().data(), moov.Size());
  // A movie resource that does not reach the disk leaves the one before in
  // force; it is no reason to end the recording.
  if (WriteAt(at, block, moov.Size()) == 0) {
    provisionalEnd_ = at + moov.Size();
    WriteHeader(startTimecodeFrames, at);
  }
  qd::os::VirtualRelease(block);
  refreshedEnd_ = end;
  return 0;
}

void QTFile::BuildMovie(QTAtomBuffer& moov, bool timecodeTrack, bool dropFrame) {
  // The movie names the frames that are whole on disk, pictures and sound
  // alike; the indexes keep the rest for the next movie resource.
  const ShownCut shown = CutToShown();
  // Tracks in increasing ID: sound, time code, video.
  QTAtomBuffer tracks;
  std::uint32_t nextId = 1;
  for (int i = 0; i < audioStreamCount; ++i) {
    if (audioStreamList[i].Count() == 0) continue;
    BuildSoundTrack(tracks, i, nextId++);
  }
  std::uint32_t timecodeId = 0;
  if (timecodeTrack) {
    timecodeId = nextId++;
    BuildTimecodeTrack(tracks, timecodeId, dropFrame);
  }
  const std::uint32_t videoId = nextId++;
  BuildVideoTrack(tracks, videoId, timecodeId);

  QTAtomBuffer head;
  const std::size_t mvhd = head.Begin("mvhd");
  head.U32(0);
  head.U32(movieTime);
  head.U32(movieTime);
  head.U32(MovieTimeScale());
  head.U32(static_cast<std::uint32_t>(videoStream.Total()) * 1000);
  head.U32(kFixedOne);  // preferred rate
  head.U16(0x00FF);     // preferred volume
  head.Zero(10);
  head.Matrix(static_cast<std::int32_t>(kFixedOne), 0, 0, static_cast<std::int32_t>(kFixedOne), 0, 0);
  head.Zero(24);
  head.U32(nextId);
  head.End(mvhd);
  if (!xmpPacket.empty()) {
    const std::size_t udta = head.Begin("udta");
    const std::size_t xmp = head.Begin("XMP_");
    head.Bytes(xmpPacket.data(), xmpPacket.size());
    head.End(xmp);
    head.End(udta);
  }
  // "skip" pads the movie resource to whole units.
  const std::uint64_t used = 8 + head.Size() + 8 + tracks.Size();
  const std::uint64_t moovSize = RoundUp(used);
  const std::size_t skip = head.Begin("skip");
  head.Zero(moovSize - used);
  head.End(skip);

  moov.U32(static_cast<std::uint32_t>(moovSize));
  moov.FourCC("moov");
  moov.Append(head);
  moov.Append(tracks);
  RestoreShown(shown);
}

}  // namespace qd::mediaio
