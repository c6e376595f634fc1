/*
 * Drives the movie builder directly past 4 GiB and checks that the media header and the chunk
 * offset tables switch to their 64-bit forms. The sink tracks position and size but stores just
 * the first 512 bytes and the latest write. The builder writes pictures and sound in turn, then
 * finishes the media and appends the movie resource. That resource has to be the final write,
 * because the checks parse it out of the sink's last buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/os/File.h"
#include "framework/os/Memory.h"
#include "mediafiles/testkit/QtMovieAtoms.h"
#include "mediafiles/writers/QTFile.h"

namespace {

using namespace qttest;

// A file that keeps only what lands in its first unit and in its last write
// (the movie resource), so that a movie past 4 GiB costs no disk space.
class SinkFile : public qd::os::File {
 public:
  SinkFile() : File(u"sink", qd::os::kOpenCreate) {}

  std::int32_t Read(void*, std::int32_t, IORequest*) override { return -1; }
  std::int32_t Write(const void* buffer, std::int32_t count, IORequest*) override {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // A write that crosses byte 512 is cut to fit: at position 500, 12 bytes are kept. Seeking
    // back and writing again patches head, which is how a header completed late still shows up
    // here.
    if (position_ < 512) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), 512 - position_);
      std::memcpy(head.data() + position_, bytes, n);
    }
    last.assign(bytes, bytes + count);
    lastPosition = position_;
    position_ += static_cast<std::uint64_t>(count);
    // The maximum keeps the size from shrinking when an earlier part is rewritten.
    size_ = std::max(size_, position_);
    return count;
  }
  std::int64_t Seek(std::int64_t offset, std::int32_t origin) override {
    // Offsets from any other origin leave the position alone and just report it.
    if (origin == 0) position_ = static_cast<std::uint64_t>(offset);
    return static_cast<std::int64_t>(position_);
  }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(size_); }
  std::int32_t SetSize(std::int64_t) override { return -1; }
  std::int32_t IsOpen() override { return 0; }

  Bytes head = Bytes(512, 0);
  Bytes last;
  std::uint64_t lastPosition = 0;

 private:
  std::uint64_t position_ = 0;
  std::uint64_t size_ = 0;
};

// The movie builder on its own, describing 25 fps pictures and 48 kHz sound.
class Movie : public qd::mediaio::QTFile {
 public:
  using QTFile::AddAudio;
  using QTFile::AddVideoSample;
  using QTFile::FinishMedia;
  using QTFile::Init;
  using QTFile::WriteMovie;

 protected:
  void GetVideoDescription(VideoFormat& format, VideoTiming& timing) override {
    format.width = 720;
    format.height = 576;
    format.codec = "dvcp";
    format.aspect = 4.0f / 3.0f;
    timing.rateNum = 25;
    timing.rateDen = 1;
    timing.cleanWidth = 720;
    timing.cleanHeight = 576;
    timing.codecName = "DV - PAL";
  }
  void GetAudioFormat(int, winmm::WAVEFORMATEX& format) override {
    format.nChannels = 2;
    format.nSamplesPerSec = 48000;
    format.wBitsPerSample = 16;
  }
};

// Past 4 GiB the movie starts with a 64-bit "mdat" header and every track
// gives its chunk offsets in 64 bits.
TEST(QtWriterLargeFile, PastFourGigabytesOffsetsAreSixtyFourBit) {
  constexpr std::uint32_t kSample = 1u << 20;  // whole units from aligned memory: written as they are
  auto* picture = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(kSample));
  ASSERT_NE(nullptr, picture);
  auto* sink = new SinkFile;
  Movie movie;
  ASSERT_EQ(0, movie.Init(sink, 1, 7680, kSample));
  // One picture's sound: 48,000 / 25 = 1,920 stereo samples of 4 bytes, or 7,680 bytes.
  const std::vector<std::uint8_t> sound(7680, 0x11);
  // The pictures alone take 4,200 * 1,048,576 = 4,404,019,200 bytes, against a 32-bit limit of
  // 4,294,967,296.
  constexpr int kPictures = 4200;  // a little over 4 GiB
  for (int i = 0; i < kPictures; ++i) {
    ASSERT_EQ(0, movie.AddVideoSample(picture, kSample));
    ASSERT_EQ(0, movie.AddAudio(0, sound.data(), static_cast<std::uint32_t>(sound.size())));
  }
  ASSERT_EQ(0, movie.FinishMedia());
  ASSERT_EQ(0, movie.WriteMovie(true, 90000, false));
  qd::os::VirtualRelease(picture);

  const Bytes& head = sink->head;
  // A size field of 1 tells a QuickTime reader that the real size follows the type as 64 bits,
  // here in bytes 8 to 15.
  EXPECT_EQ(1u, Be32(head, 0));
  EXPECT_EQ(0, std::memcmp(&head[4], "mdat", 4));
  const std::uint64_t mdatSize = (std::uint64_t{Be32(head, 8)} << 32) | Be32(head, 12);
  EXPECT_EQ(sink->lastPosition, mdatSize) << "mdat covers everything before the movie resource";
  EXPECT_GT(mdatSize, 0xFFFFFFFFull);
  EXPECT_EQ(90000u, Be32(head, 16)) << "the time code sample";

  const Bytes& moov = sink->last;
  ASSERT_EQ(0, std::memcmp(&moov[4], "moov", 4));
  EXPECT_EQ(moov.size(), Be32(moov, 0));
  const std::vector<std::size_t> tracks = Tracks(moov);
  ASSERT_EQ(3u, tracks.size());
  // This includes the time code track, although its one offset would fit in 32 bits.
  for (std::size_t trak : tracks) {
    const std::size_t stbl = Inside(moov, trak, {"mdia", "minf", "stbl"});
    EXPECT_EQ(std::string::npos, Inside(moov, stbl, {"stco"}));
    EXPECT_NE(std::string::npos, Inside(moov, stbl, {"co64"})) << HandlerOf(moov, trak);
  }
  const std::size_t video = Inside(moov, TrackOf(moov, "vide"), {"mdia", "minf", "stbl", "co64"});
  // In "co64" the entry count is at 12 and the 8-byte entries start at 16. One chunk per picture
  // makes the count equal kPictures.
  ASSERT_EQ(static_cast<std::uint32_t>(kPictures), Be32(moov, video + 12));
  const std::size_t lastEntry = video + 16 + 8 * (kPictures - 1);
  const std::uint64_t lastOffset = (std::uint64_t{Be32(moov, lastEntry)} << 32) | Be32(moov, lastEntry + 4);
  EXPECT_GT(lastOffset, 0xFFFFFFFFull);
  EXPECT_EQ(0u, lastOffset % 512);
  const std::size_t timecode = Inside(moov, TrackOf(moov, "tmcd"), {"mdia", "minf", "stbl", "co64"});
  // High and low half of the offset 16, directly behind the 16-byte header.
  EXPECT_EQ(0u, Be32(moov, timecode + 16));
  EXPECT_EQ(16u, Be32(moov, timecode + 20));
  // The checks above read the sink's buffers, so this reference is given up last.
  sink->Release();
}

}  // namespace
