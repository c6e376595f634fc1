/*
 * Turns incoming DV frames into AVI files. The first usable frame sets the format, from which Open
 * picks the chunk tag, the handler and the number of audio streams. Write then reads the sound out
 * of each frame, stages sound and pictures between BeginFrame and EndFrame, and refreshes the file
 * from time to time; at the size limit it closes the file and begins the next with the same frame.
 * The format and extra chunk methods supply what the header area says. Writing and closing share
 * one lock, which nested calls take again, so it must be re-entrant.
 */
#include "mediafiles/writers/DVAVIWriter.h"

#include <algorithm>
#include <cstring>

#include "base/ByteOrder.h"
#include "capture/ctrl/Timecode.h"
#include "framework/os/Clock.h"
#include "mediafiles/dv/DVAudio.h"
#include "mediafiles/dv/DVFrameHeader.h"

namespace qd::mediaio {

using namespace base::bytes;

namespace {

// Compares exactly four bytes, because the tags are copied without a terminator.
bool SameTag(const char* a, const char* b) { return std::memcmp(a, b, 4) == 0; }

}  // namespace

// An interleaved "00__" stream is never asked to remove pulldown. The requested values are kept
// apart from the working ones, which Open may change for each file.
DVAVIWriter::DVAVIWriter(const std::u16string& initialFileName, std::uint32_t queued, bool pulldown,
                         const char* chunk, const char* handlerTag, bool noAudio)
    : DVWriter(initialFileName, queued, pulldown && !SameTag(chunk, "00__"), noAudio) {
  std::memcpy(chunkId, chunk, 4);
  std::memcpy(handler, handlerTag, 4);
  std::memcpy(requestedChunkId_, chunk, 4);
  std::memcpy(requestedHandler_, handlerTag, 4);
  requestedPulldown_ = removePulldown != 0;
}

// The overrides of a derived class are gone by the time this runs, so a class whose overrides are
// needed for closing has to close in its own destructor.
DVAVIWriter::~DVAVIWriter() {
  // A writer dropped while a file is open still leaves a complete file.
  if (isOpen != 0) Close();
}

// The lock keeps the packet from changing while another thread is writing or closing.
void DVAVIWriter::SetXMP(const std::string& packet) {
  qd::os::CriticalSectionLock hold(lock);
  xmpPacket = packet;
}

std::int32_t DVAVIWriter::Open() {
  // Start again from what was requested: a DVCPRO50 file, for one, turns "00__" into "00db", and
  // without this the next file would inherit that.
  std::memcpy(chunkId, requestedChunkId_, 4);
  std::memcpy(handler, requestedHandler_, 4);
  removePulldown = requestedPulldown_ ? 1 : 0;
  const std::int32_t format = frame.format;
  const bool ntsc = frame.is525 != 0;
  int pairs = 1;
  if (format == qd::dv::kFormatDvcpro50 || format == qd::dv::kFormatHd1080 ||
      format == qd::dv::kFormatHd1035 || format == qd::dv::kFormatHd720)
    pairs = 2;
  const bool lowRate = frame.audioRate == 32000;
  // Four bytes per 16-bit stereo sample: 1620 * 4 = 6480 bytes for a 525-line frame, or 1944 * 4 =
  // 7776 for 625 lines, when the rate is not 32000.
  const std::uint32_t maxAudioBytes = 4 * (ntsc ? (lowRate ? 1080 : 1620) : (lowRate ? 1296 : 1944));
  // Only the two-pair formats keep a requested pulldown removal; the other two branches clear it.
  if (format == qd::dv::kFormatDvcpro25 && !ntsc) {
    std::memcpy(handler, "dv25", 4);
    removePulldown = 0;
  } else if (pairs == 2) {
    std::memcpy(handler, format == qd::dv::kFormatDvcpro50 ? "dv50" : "dvh1", 4);
    // Frames of two or four DIF channels are not written as one interleaved
    // stream: their pictures and audio pairs go to streams of their own.
    if (SameTag(chunkId, "00__")) std::memcpy(chunkId, "00db", 4);
  } else {
    if (!SameTag(handler, "CDVC")) std::memcpy(handler, "dvsd", 4);
    removePulldown = 0;
  }
  const bool interleaved = SameTag(chunkId, "00__");
  // With no pairs no PCM streams are made: the sound stays inside the interleaved frames, or is
  // switched off.
  if (interleaved || audioOff != 0) pairs = 0;
  // The size of one picture, not of the DV frame: a frame of 240000 bytes holding two pictures
  // gives 120000.
  const auto frameBytes = static_cast<std::uint32_t>(
      frame.frameBytes / (frame.picturesPerFrame > 0 ? frame.picturesPerFrame : 1));

  WriterCallback::infos_t infos;
  const char16_t* container = interleaved ? u"AVI T1" : SameTag(handler, "CDVC") ? u"AVI Canopus" : u"AVI T2";
  FillInfos(infos, container, static_cast<std::uint32_t>(2 * pairs));
  if (OpenFile(u"avi", infos, true, false) < 0) return kWriterFailed;
  const std::int32_t init = Init(file, pairs, maxAudioBytes, frameBytes, chunkId);
  // The file is already open here, so a failed layout has to free the buffers and close it; isOpen
  // is not set, and a later Write tries Open again.
  if (init < 0) {
    ReportMessage(init, u"Failed to initialize AVI writer.");
    FreeBuffers();
    CloseFile(frame.frameTicksPerFrame);
    return init;
  }
  ResetSound();
  // Must follow Init, which settles the slot size. The capacity is in bytes and is halved to count
  // 16-bit samples.
  frameAudio_.assign(audioStreams,
                     std::vector<std::int16_t>(audioStreams != 0 ? AudioDataCapacity() / 2 : 0));
  frameAudioBytes_.assign(audioStreams, 0);
  picturesSinceRefresh_ = 0;
  lastRefresh_ = qd::os::GetMicroseconds();
  isOpen = 1;
  return 0;
}

// Fills frameAudio_ and frameAudioBytes_ for AddFrameAudio. It has to run before BeginFrame, since
// owed silence is written as separate frames through WriteChunk.
std::int32_t DVAVIWriter::ReadFrameAudio(const std::uint8_t* sample, std::size_t bytes,
                                         const std::uint8_t* picture) {
  // The second picture of a 720-line pair, handed over alone, carries no
  // sound of the pairs written: its partner's frame held both pictures'.
  if (qd::dv::IsSecondPictureAlone(sample, bytes, frame)) {
    std::fill(frameAudioBytes_.begin(), frameAudioBytes_.end(), 0u);
    return 0;
  }
  const int first = picture[1] == 0x07 ? 0 : 2;
  for (std::uint32_t p = 0; p < audioStreams; ++p) {
    std::vector<std::int16_t>& out = frameAudio_[p];
    const int track = static_cast<int>(p);
    auto got = static_cast<std::uint32_t>(
        qd::dv::ExtractAudio(sample, bytes, out.data(), out.size() * 2, first + track));
    if (got == 0) {
      // Sound that cannot be read still lasted the frame.
      got = std::min<std::uint32_t>(SoundMissing(track) * 4, static_cast<std::uint32_t>(out.size() * 2));
      std::fill(out.begin(), out.begin() + got / 2, std::int16_t{0});
    } else {
      // Silence owed from before this stream had sound goes in first, in chunks as long as the
      // present one. With 3 owed and 6400 bytes read, three silent chunks of 6400 bytes and 1600
      // samples come ahead of the real sound.
      const std::uint32_t owed = SoundArrived(track, got / 4);
      const std::vector<std::uint8_t> silence(owed != 0 ? got : 0, 0);
      for (std::uint32_t k = 0; k < owed; ++k) {
        const std::int32_t r = WriteChunk(track + 1, silence.data(), got, got / 4);
        if (r < 0) return r;
      }
    }
    frameAudioBytes_[p] = got;
  }
  return 0;
}

// Runs between BeginFrame and EndFrame, so that the sound reaches the disk together with its
// pictures or not at all.
std::int32_t DVAVIWriter::AddFrameAudio() {
  for (std::uint32_t p = 0; p < audioStreams; ++p) {
    const std::uint32_t got = frameAudioBytes_[p];
    if (got == 0) continue;  // no sound in this stream yet
    const std::int32_t r = AddChunk(
        static_cast<int>(p + 1), reinterpret_cast<const std::uint8_t*>(frameAudio_[p].data()), got, got / 4);
    if (r < 0) return r;
  }
  return 0;
}

// Returns the number of pictures written, 0 when the input gave none, or a negative result. Once
// `stopped` is set, every call fails until Close clears it.
std::int32_t DVAVIWriter::Write(const void* data, std::uint32_t bytes, std::uint32_t queued, bool onePicture,
                                bool withAudio) {
  qd::os::CriticalSectionLock hold(lock);
  const auto* sample = static_cast<const std::uint8_t*>(data);
  if (stopped) return kWriterFailed;
  if (sample == nullptr || bytes == 0) return 0;
  if (isOpen == 0) {
    // Until a DV frame arrives there is nothing to describe the file with.
    if (!SetupFromFirstFrame(sample, bytes)) {
      ReportFrameDropped();
      return 0;
    }
    const std::int32_t opened = Open();
    if (opened < 0) return opened;
  } else if (SizeLimitReached()) {
    splitHappened = 1;
    Close();
    // The file is closed now, so this second pass opens the next one and writes the same frame as
    // its first; no frame is lost at the split.
    return Write(data, bytes, queued, onePicture, withAudio);
  }
  const std::uint8_t* picture = sample;
  const std::int32_t count = PrepareFrame(&picture, bytes, onePicture);
  if (count < 0) {
    // Not a DV frame: nothing of it can be written.
    ReportFrameDropped();
    return 0;
  }
  // A whole frame with no pictures to write goes on, because its sound must still be stored.
  if (count == 0 && onePicture) return 0;
  const bool audio = withAudio && audioStreams != 0;
  if (audio) {
    const std::int32_t r = ReadFrameAudio(sample, bytes, picture);
    if (r < 0) return StopAfterFailure(kWriterFailed, u"Failed at writeAudio()");
  }
  // PrepareFrame has moved `picture` to the first picture to write; the others follow it at this
  // spacing.
  const auto pictureBytes = static_cast<std::uint32_t>(frame.frameBytes / frame.picturesPerFrame);
  std::int32_t r = BeginFrame(static_cast<std::uint32_t>(count));
  if (r == 0 && audio) r = AddFrameAudio();
  for (std::int32_t i = 0; i < count && r == 0; ++i)
    r = AddChunk(0, picture + static_cast<std::size_t>(i) * pictureBytes, pictureBytes, 1);
  if (r == 0) r = EndFrame();
  if (r == 0) {
    // Once a second the header area and the indexes on disk catch up, so a
    // recording cut short by a crash plays to there: after a second of
    // pictures, and a second of time (a source faster than real time, as a
    // replay, brings no more than one a second).
    picturesSinceRefresh_ += static_cast<std::uint32_t>(count);
    const std::int64_t now = qd::os::GetMicroseconds();
    // Both conditions must hold. Adding 0.5 rounds the rate to whole pictures: 29.97 gives 30, and
    // 25 stays 25.
    if (picturesSinceRefresh_ >= static_cast<std::uint32_t>(frame.rate + 0.5f) &&
        now - lastRefresh_ >= kRefreshMicroseconds) {
      picturesSinceRefresh_ = 0;
      lastRefresh_ = now;
      r = Refresh();
    }
  }
  if (r < 0) return StopAfterFailure(kWriterFailed, u"Failed at writeVideo()");
  if (count == 0) return 0;
  ReportPosition(queued);
  return count;
}

std::int32_t DVAVIWriter::WriteSample(const void* data, std::uint32_t bytes, std::uint32_t queued,
                                      bool onePicture) {
  return Write(data, bytes, queued, onePicture, true);
}

// Leaves the sound inside the frame unread; the caller may supply it through WriteAudio.
std::int32_t DVAVIWriter::WriteVideo(const void* data, std::uint32_t bytes, std::uint32_t queued,
                                     bool onePicture) {
  return Write(data, bytes, queued, onePicture, false);
}

// `stream` counts from 0 among the audio streams, while stream 0 of the file is video, hence the +
// 1. `samples` counts stereo samples of four bytes, so 1600 of them are 6400 bytes with a duration
// of 1600.
std::int32_t DVAVIWriter::WriteAudio(std::int32_t stream, const void* data, std::uint32_t samples) {
  qd::os::CriticalSectionLock hold(lock);
  if (isOpen == 0 || stream < 0 || static_cast<std::uint32_t>(stream) >= audioStreams || data == nullptr)
    return -1;
  const std::int32_t r = WriteChunk(stream + 1, static_cast<const std::uint8_t*>(data), samples * 4, samples);
  return r < 0 ? StopAfterFailure(kWriterFailed, u"Failed at writeAudio()") : r;
}

std::int32_t DVAVIWriter::Close() {
  qd::os::CriticalSectionLock hold(lock);
  if (stopped) {
    // The file was finished when the recording failed.
    stopped = false;
    return 0;
  }
  // Closing twice, or before a frame has opened a file, is reported as a failure.
  if (isOpen == 0) return kWriterFailed;
  const std::int32_t finished = FinishFile();
  if (finished < 0) ReportMessage(finished, u"Failed to complete the AVI file.");
  return finished < 0 ? finished : 0;
}

// Finish rewrites areas of the file, so it must come before CloseFile. The file is closed and
// marked so even when Finish fails, and that result is passed on.
std::int32_t DVAVIWriter::FinishFile() {
  const std::int32_t finished = Finish();
  if (XmpLeftOut())
    ReportMessage(kWriterFailed, u"The XMP metadata does not fit in the AVI file and was not embedded.");
  isOpen = 0;
  // Counts only pictures on disk and indexed, so frames lost to a failed write are not included.
  TrimToWritten(static_cast<std::uint32_t>(PicturesInFile()));
  CloseFile(frame.frameTicksPerFrame);
  return finished;
}

// Trims before resolving the time codes, so that they are worked out for the pictures the file
// really holds.
void DVAVIWriter::BeforeHeaderUpdate() {
  TrimToWritten(static_cast<std::uint32_t>(PicturesInFile()));
  ResolveDVTimecodes();
}

void DVAVIWriter::GetVideoFormat(VideoFormat& format, VideoTiming& timing) {
  format.width = static_cast<std::uint32_t>(frame.width);
  format.height = static_cast<std::uint32_t>(frame.height);
  format.bytesPerPixel = 3;
  format.fieldFlags = 12;
  std::memcpy(format.handler, handler, 4);
  format.displayAspect = frame.wide == 1 ? 1.7777778f : 1.3333334f;
  timing.rateNum = static_cast<std::uint32_t>(frame.rateNum);
  timing.rateDen = static_cast<std::uint32_t>(frame.rateDen);
  timing.inset = 0;
  const bool ntsc = frame.is525 != 0;
  // The totals include blanking. At the lower frame rates the lines are longer, which keeps the
  // sample clock nearly equal: 864 * 625 * 25 is 13.5 million a second, as is 858 * 525 * 29.97
  // very nearly.
  switch (frame.format) {
    case qd::dv::kFormatDvcpro25:
    case qd::dv::kFormatDv25:
    case qd::dv::kFormatDvcpro50:
      timing.firstFieldLine = ntsc ? 285 : 335;
      timing.secondFieldLine = 23;
      timing.totalWidth = ntsc ? 858 : 864;
      timing.totalLines = ntsc ? 525 : 625;
      break;
    case qd::dv::kFormatHd1080:
    case qd::dv::kFormatHd1035:
      timing.firstFieldLine = 584;
      timing.secondFieldLine = 21;
      timing.totalWidth = ntsc ? 2200 : 2640;
      timing.totalLines = 1125;
      break;
    case qd::dv::kFormatHd720:
      timing.firstFieldLine = 26;
      timing.secondFieldLine = 26;
      timing.totalWidth = ntsc ? 1650 : 1980;
      timing.totalLines = 750;
      break;
    default:
      timing.firstFieldLine = timing.secondFieldLine = timing.totalWidth = timing.totalLines = 0;
      break;
  }
}

// The stream number is ignored because all streams share one format: stereo, 16 bits, four bytes
// per sample. At 48000 Hz that makes 192000 bytes a second. The closing 0 says that no extra
// format bytes follow the 18.
void DVAVIWriter::GetAudioFormat(int, std::uint8_t* wave) {
  const auto rate = static_cast<std::uint32_t>(frame.audioRate);
  std::uint8_t* p = PutLE16(wave, 1);  // PCM
  p = PutLE16(p, 2);
  p = PutLE32(p, rate);
  p = PutLE32(p, rate * 4);
  p = PutLE16(p, 4);
  p = PutLE16(p, 16);
  PutLE16(p, 0);
}

// Sizes are written ahead of their contents as constants, so any change to a chunk must be carried
// into its list. The result is 436 bytes with a start time code and 276 without.
std::uint32_t DVAVIWriter::WriteExtraChunks(std::uint8_t* buffer) {
  std::uint8_t* p = buffer;
  // -1 means that no start time code is known; the whole "Tdat" list is then left out.
  if (startTimecodeFrames != -1) {
    // The start time code as text, at 29.97 (drop-frame) or 25 frames per second.
    // The text counts DV frames, not the pictures of a 720p frame.
    const std::uint32_t packed = qd::ctrl::EncodeTimecodeForRate(
        startTimecodeFrames / TimecodeScale(), frame.is525 != 0 ? qd::ctrl::kRate2997 : qd::ctrl::kRate25);
    char formatted[16] = {};
    qd::ctrl::FormatTimecode(formatted, static_cast<std::int32_t>(packed & ~qd::ctrl::kTimecodeDropFrame),
                             ';', ';');
    // Eleven characters, as in 01;02;03;04, and the zero that ends them.
    char text[12] = {};
    std::memcpy(text, formatted, 11);
    p = PutTag(p, "LIST");
    // The list type takes 4 bytes, the two time code chunks 2 * (8 + 18) and the two reel names 2
    // * (8 + 40): 152 in all.
    p = PutLE32(p, 152);
    p = PutTag(p, "Tdat");
    static constexpr std::uint8_t kOriginal[6] = {0x24, 0xF3, 0x12, 0x00, 0, 0};
    static constexpr std::uint8_t kAlternate[6] = {0x12, 0x00, 0x07, 0x00, 0, 0};
    for (const std::uint8_t* tail : {kOriginal, kAlternate}) {
      p = PutTag(p, tail == kOriginal ? "tc_O" : "tc_A");
      p = PutLE32(p, 18);
      std::memcpy(p, text, 12);
      std::memcpy(p + 12, tail, 6);
      p += 18;
    }
    for (const char* tag : {"rn_O", "rn_A"}) {
      p = PutTag(p, tag);
      p = PutLE32(p, 40);
      std::memset(p, 0, 40);
      std::memcpy(p, "Untitled Tape", 13);
      p += 40;
    }
  }
  p = PutTag(p, "LIST");
  // 4 for the list type, 8 for the chunk header and 256 of text make 268. The text is padded with
  // zeros, which also end it.
  p = PutLE32(p, 268);
  p = PutTag(p, "Cdat");
  p = PutTag(p, "cmnt");
  p = PutLE32(p, 256);
  std::memset(p, 0, 256);
  std::memcpy(p, "Recorded with Vostrel Kelvra", 28);
  p += 256;
  return static_cast<std::uint32_t>(p - buffer);
}

}  // namespace qd::mediaio
