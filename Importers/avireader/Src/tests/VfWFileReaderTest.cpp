// The AVI reader over files built in memory: hostile headers refused with
// their codes, each kind of index read to the same chunks, offsets past
// 4 GB, frame rates, key frames and audio that spans chunks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RiffBuilder.h"
#include "TakeFiles.h"
#include "VfWFileReader.h"
#include "base/Clock.h"
#include "testing/TempFiles.h"

namespace {

using namespace avitest;
using avireader::VfWFileReader;

std::string WriteAvi(const std::string& name, const Bytes& bytes) {
  const std::string path = kelvra::testkit::TempPath(name);
  EXPECT_TRUE(kelvra::testkit::WriteFile(path, std::string(bytes.begin(), bytes.end())));
  return path;
}

// Rate 25 over scale 1 is 25 frames a second, and the length of 3 matches the three frames of
// SmallMovie.
Bytes VideoList(const char* handler = "dvsd") {
  return List("LIST", "strl", {StreamHeader("vids", handler, 1, 25, 3), BitmapFormat(8, 4, handler)});
}
// 192000 bytes a second over a scale of 4 is 48000 samples a second. The default length of 6 is
// the 2 + 4 samples of SmallMovie's two audio chunks.
Bytes AudioList(std::uint32_t length = 6) {
  return List("LIST", "strl",
              {StreamHeader("auds", "\0\0\0\0", 4, 192000, length), WaveFormat(1, 2, 48000, 16)});
}

// Three video frames (sizes 10, 0, 12) and two audio chunks of 2 and 4
// stereo 16-bit samples, the frames holding their number in every byte.
struct Movie {
  // The complete LIST chunk with its 8-byte head, so "movi" itself is at index 8.
  Bytes movi;
  std::vector<Entry> entries;  // offsets relative to "movi"
};
Movie SmallMovie(bool withRecList = false) {
  Movie m;
  Bytes data;
  PutTag(data, "movi");
  const auto add = [&](const char* id, std::uint32_t flags, const Bytes& bytes) {
    // The offset is taken before the chunk is appended and so names its head; the data starts 8
    // bytes later. From the 4 bytes of "movi" on, the heads are at 4, 22, 38, 46 and 70 without a
    // "rec " list.
    m.entries.push_back(
        {id, flags, static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(bytes.size())});
    Append(data, Chunk(id, bytes));
  };
  add("00dc", 0x10, Bytes(10, 0));
  add("01wb", 0x10, Bytes(8, 0xA1));
  if (withRecList) {
    Bytes rec;
    PutTag(rec, "rec ");
    Append(rec, Chunk("00dc", {}));
    Append(rec, Chunk("01wb", Bytes(16, 0xA2)));
    // These two entries are written by hand because the chunks lie inside the nested list. Its
    // head and type take 12 bytes, and the empty frame's head takes 8 more, which puts the audio
    // chunk at 20.
    m.entries.push_back({"00dc", 0, static_cast<std::uint32_t>(data.size() + 12), 0});
    m.entries.push_back({"01wb", 0x10, static_cast<std::uint32_t>(data.size() + 20), 16});
    Append(data, Chunk("LIST", rec));
  } else {
    add("00dc", 0, Bytes{});
    add("01wb", 0x10, Bytes(16, 0xA2));
  }
  add("00dc", 0x10, Bytes(12, 2));
  m.movi = Chunk("LIST", data);
  return m;
}

Bytes Headers(std::uint32_t flags = 0x10) {
  return List("LIST", "hdrl", {MainHeader(2, flags), VideoList(), AudioList()});
}

// Where the data of "movi" starts in a file of Headers() then movi.
std::uint32_t MoviOffset() { return static_cast<std::uint32_t>(12 + Headers().size() + 8); }

// Turns offsets counted from "movi" into offsets counted from the start of the file, when given
// MoviOffset().
std::vector<Entry> Shifted(std::vector<Entry> entries, std::uint32_t by) {
  for (Entry& e : entries) e.offset += by;
  return entries;
}

// The default name is the same file on each call, so a reader opened on it earlier has to be done
// with it before the next call rewrites it.
std::int32_t OpenBytes(const Bytes& bytes, VfWFileReader& reader, const std::string& name = "t.avi") {
  return reader.Open(WriteAvi(name, bytes), false);
}

std::vector<std::uint64_t> VideoOffsets(const VfWFileReader& r) {
  std::vector<std::uint64_t> out;
  for (const auto& e : r.VideoIndex().entries) out.push_back(e.offset);
  return out;
}

TEST(VfWFileReaderTest, HostileHeadersAreRefusedWithTheirCodes) {
  const Bytes noStrf = List("LIST", "strl", {StreamHeader("vids", "dvsd", 1, 25, 3)});
  // One byte less than the 24-byte head of an index chunk.
  Bytes shortIndex = Bytes(23, 0);
  Bytes hugeStrf;
  PutTag(hugeStrf, "strf");
  // Only the tag and the size are written. The 17 MiB are announced but not there, so the refusal
  // has to come from the size field.
  Put32(hugeStrf, 17u << 20);
  Bytes lyingIdx1;
  PutTag(lyingIdx1, "idx1");
  Put32(lyingIdx1, 0xFFFFFFF0u);
  Bytes hugeIndx(24, 0);  // a standard index naming entries it does not hold
  // Byte 0 is the low byte of the words per entry, byte 3 the index type, and byte 7 the top byte
  // of the little-endian entry count.
  hugeIndx[0] = 2;
  hugeIndx[3] = 1;
  hugeIndx[7] = 0x20;  // 0x20000000 entries: 4 × 2 × that wraps to 0 in 32 bits
  const Movie movie = SmallMovie();
  const Bytes idx1 = LegacyIndex(movie.entries);
  struct Case {
    const char* name;
    Bytes file;
    std::int32_t result;
  } cases[] = {
      {"no RIFF", Bytes(64, 'x'), avireader::kAviBadFormat},
      {"no streams", Riff({List("LIST", "hdrl", {MainHeader(0), VideoList()}), movie.movi, idx1}),
       avireader::kAviBadFormat},
      {"256 streams", Riff({List("LIST", "hdrl", {MainHeader(256), VideoList()}), movie.movi, idx1}),
       avireader::kAviBadFormat},
      {"fewer lists than streams",
       Riff({List("LIST", "hdrl", {MainHeader(2), VideoList()}), movie.movi, idx1}),
       avireader::kAviBadFormat},
      {"more lists than streams",
       Riff({List("LIST", "hdrl", {MainHeader(1), VideoList(), AudioList()}), movie.movi, idx1}),
       avireader::kAviBadFormat},
      {"no strf", Riff({List("LIST", "hdrl", {MainHeader(1), noStrf}), movie.movi, idx1}),
       avireader::kAviBadFormat},
      {"23-byte indx",
       Riff({List("LIST", "hdrl",
                  {MainHeader(1), List("LIST", "strl",
                                       {StreamHeader("vids", "dvsd", 1, 25, 3), BitmapFormat(8, 4, "dvsd"),
                                        Chunk("indx", shortIndex)})}),
             movie.movi, idx1}),
       avireader::kAviBadFormat},
      {"indx naming more than it holds",
       Riff({List("LIST", "hdrl",
                  {MainHeader(1), List("LIST", "strl",
                                       {StreamHeader("vids", "dvsd", 1, 25, 3), BitmapFormat(8, 4, "dvsd"),
                                        Chunk("indx", hugeIndx)})}),
             movie.movi, idx1}),
       avireader::kAviBadFormat},
      {"strf of 17 MiB",
       Riff({List("LIST", "hdrl",
                  {MainHeader(1), List("LIST", "strl", {StreamHeader("vids", "dvsd", 1, 25, 3)})}),
             hugeStrf}),
       avireader::kAviBadFormat},
      {"idx1 larger than the file", Riff({Headers(), movie.movi, lyingIdx1}), avireader::kAviFileRead},
      {"no movi", Riff({Headers(), idx1}), avireader::kAviBadFormat},
  };
  // A strf announcing 17 MiB inside its list.
  {
    Bytes hdrl = List("LIST", "hdrl", {MainHeader(1)});
    Bytes strl;
    PutTag(strl, "LIST");
    // The list's own size is true: 4 for "strl", the stream header, and the 8 bytes of the strf
    // head. Only the strf inside it announces more than there is.
    Put32(strl,
          static_cast<std::uint32_t>(4 + StreamHeader("vids", "dvsd", 1, 25, 3).size() + hugeStrf.size()));
    PutTag(strl, "strl");
    Append(strl, StreamHeader("vids", "dvsd", 1, 25, 3));
    Append(strl, hugeStrf);
    // Drops the old 8-byte head but keeps "hdrl" in front, so that Chunk can write a new size that
    // covers the added stream list.
    Bytes hdrlData(hdrl.begin() + 8, hdrl.end());
    Append(hdrlData, strl);
    // Index 8 is the "strf of 17 MiB" row, counted from 0. A row added above it moves that place,
    // and this number has to follow.
    cases[8].file = Riff({Chunk("LIST", hdrlData)});
  }
  for (const Case& c : cases) {
    VfWFileReader reader;
    EXPECT_EQ(OpenBytes(c.file, reader), c.result) << c.name;
    EXPECT_FALSE(reader.HasVideo()) << c.name;
  }
  // Every cut of a good file is refused or read, never read past.
  const Bytes good = Riff({Headers(), movie.movi, idx1});
  // Steps of 7 bytes, an odd number, let the cuts fall inside heads and fields as well as between
  // them.
  for (std::size_t cut = 0; cut < good.size(); cut += 7) {
    VfWFileReader reader;
    const std::int32_t result =
        OpenBytes(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), reader);
    if (result == 0) {
      // A chunk without data may start right at the end of the file, so an offset equal to the cut
      // is allowed.
      for (const auto& e : reader.VideoIndex().entries) EXPECT_LE(e.offset, cut) << cut;
    }
  }
  VfWFileReader missing;
  EXPECT_EQ(missing.Open(kelvra::testkit::TempPath("absent.avi"), false), 31);
}

TEST(VfWFileReaderTest, TwoHundredFiftyFiveStreamsAreAccepted) {
  std::vector<Bytes> hdrl = {MainHeader(255)};
  // One video stream and 254 audio streams: the largest count accepted, next to the 256 refused
  // above. The first stream of each type is the one chosen.
  for (int i = 0; i < 255; ++i) hdrl.push_back(i == 0 ? VideoList() : AudioList());
  const Movie movie = SmallMovie();
  VfWFileReader reader;
  ASSERT_EQ(OpenBytes(Riff({List("LIST", "hdrl", hdrl), movie.movi, LegacyIndex(movie.entries)}), reader), 0);
  EXPECT_EQ(reader.StreamCount(), 255u);
  EXPECT_EQ(reader.VideoStreamNumber(), 0);
  EXPECT_EQ(reader.AudioStreamNumber(), 1);
}

TEST(VfWFileReaderTest, EveryKindOfLegacyIndexFindsTheSameChunks) {
  const Movie movie = SmallMovie();
  const std::uint32_t movi = MoviOffset();
  // The frames' heads are at 4, 38 and 70 from "movi", and the index gives the place of the data,
  // 8 bytes further on.
  const std::vector<std::uint64_t> expected = {movi + 12, movi + 46, movi + 78};
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"relative", Riff({Headers(), movie.movi, LegacyIndex(movie.entries)})},
      {"absolute", Riff({Headers(), movie.movi, LegacyIndex(Shifted(movie.entries, movi))})},
      {"must use index, relative", Riff({Headers(0x30), movie.movi, LegacyIndex(movie.entries)})},
      {"no index", Riff({Headers(), movie.movi})},
  };
  for (const Case& c : cases) {
    // A fresh reader for each file, so nothing found through one kind of index can hide a failure
    // of the next.
    VfWFileReader reader;
    ASSERT_EQ(OpenBytes(c.file, reader), 0) << c.name;
    EXPECT_EQ(VideoOffsets(reader), expected) << c.name;
    ASSERT_EQ(reader.AudioIndex().entries.size(), 2u) << c.name;
    EXPECT_EQ(reader.AudioIndex().entries[1].size, 16u) << c.name;
    std::vector<std::uint8_t> frame;
    ASSERT_EQ(reader.ReadFrame(2, &frame), 0) << c.name;
    EXPECT_EQ(frame, Bytes(12, 2)) << c.name;
    // The empty frame: from its key frame where the index flags key frames.
    ASSERT_EQ(reader.ReadFrame(1, &frame), 0) << c.name;
    // Frame 1 has no key-frame flag in the index, so an indexed file gives the ten zero bytes of
    // frame 0. The file without an index gives the empty chunk itself.
    EXPECT_EQ(frame, std::string(c.name) == "no index" ? Bytes{} : Bytes(10, 0)) << c.name;
  }
  // Members of "rec " lists are found by the scan as well.
  const Movie rec = SmallMovie(true);
  // This file has no idx1, so the two chunks in the nested list can be found only by going into
  // it.
  VfWFileReader reader;
  ASSERT_EQ(OpenBytes(Riff({Headers(), rec.movi}), reader), 0);
  EXPECT_EQ(reader.VideoIndex().entries.size(), 3u);
  ASSERT_EQ(reader.AudioIndex().entries.size(), 2u);
  std::vector<std::uint8_t> samples(16);
  std::size_t bytes = samples.size();
  // Samples 2 to 5 are the whole second audio chunk, the one inside the "rec " list: 4 samples of
  // 4 bytes.
  ASSERT_EQ(reader.ReadAudioSamples(2, 4, samples.data(), &bytes), 0);
  EXPECT_EQ(samples, Bytes(16, 0xA2));
}

TEST(VfWFileReaderTest, StreamsAreChosenByTypeAndAnAudioLengthOfOneIsItsBytes) {
  const Movie movie = SmallMovie();
  // Audio first (as stream 0), then video: the chunk ids follow.
  std::vector<Entry> swapped = movie.entries;
  // Without the 8-byte head, "movi" is at index 0 and the entries' offsets can be used as indexes
  // into this vector.
  Bytes moviData(movie.movi.begin() + 8, movie.movi.end());
  for (Entry& e : swapped) {
    // Read before the id is replaced on the next line. The third letter tells video ("dc") from
    // audio ("wb").
    const bool video = e.id[2] == 'd';
    e.id = video ? "01dc" : "00wb";
    // Copies only the two digits. The chunk's type letters stay as they are, so index and chunk
    // heads agree on the new stream numbers.
    std::memcpy(&moviData[e.offset], e.id, 2);
  }
  const Bytes file = Riff({List("LIST", "hdrl", {MainHeader(3), AudioList(1), VideoList(), AudioList()}),
                           Chunk("LIST", moviData), LegacyIndex(swapped)});
  VfWFileReader reader;
  ASSERT_EQ(OpenBytes(file, reader), 0);
  EXPECT_EQ(reader.VideoStreamNumber(), 1);
  EXPECT_EQ(reader.AudioStreamNumber(), 0);
  EXPECT_EQ(reader.GetAudioLength(), 24u);                // 8 + 16 bytes
  EXPECT_EQ(reader.GetStream(2)->header.sampleSize, 4u);  // only its block alignment
  EXPECT_EQ(reader.VideoIndex().entries.size(), 3u);
}

TEST(VfWFileReaderTest, OffsetsOfASixGigabyteFileWithOnlyIdx1Grow) {
  // Chunks every 1.5 GB: their 32-bit offsets wrap twice inside 6 GB.
  std::vector<Entry> entries;
  // Gives four entries, at 0x100, 0x60000100, 0xC0000100 and 0x120000100. The last does not fit in
  // 32 bits and is stored as 0x20000100, lower than the one before it.
  for (std::uint64_t at = 0x100; at < (6ull << 30); at += 0x60000000ull)
    entries.push_back({"00dc", 0x10, static_cast<std::uint32_t>(at), 8});
  const Movie movie = SmallMovie();
  // The first entry names a real chunk, at 4 from "movi"; the made-up ones follow it and count
  // from the same place.
  std::vector<Entry> first = {movie.entries[0]};
  first.insert(first.end(), entries.begin(), entries.end());
  const Bytes file = Riff({Headers(), movie.movi, LegacyIndex(first)});
  for (const bool large : {true, false}) {
    const std::string path = WriteAvi(large ? "six.avi" : "small.avi", file);
    // Lengthens the file without writing data, so the 6 GB need not be stored where the file
    // system keeps holes. The index is the same in both files; only the file size differs.
    ASSERT_EQ(
        ::truncate(path.c_str(), large ? static_cast<off_t>(6ull << 30) : static_cast<off_t>(1ull << 30)), 0);
    VfWFileReader reader;
    ASSERT_EQ(reader.Open(path, false), 0);
    const std::vector<std::uint64_t> offsets = VideoOffsets(reader);
    ASSERT_EQ(offsets.size(), first.size());
    const std::uint64_t base = MoviOffset() + 8;
    for (std::size_t i = 1; i < offsets.size(); ++i) {
      // Entry 4 is expected at base + 0x120000100 in the large file. In the 1 GB file the offsets
      // stay as stored, which gives base + 0x20000100 for the same entry.
      const std::uint64_t expected = base + 0x100 + (i - 1) * 0x60000000ull;
      EXPECT_EQ(offsets[i], large ? expected : expected & 0xFFFFFFFFu) << i;
    }
    ::unlink(path.c_str());
  }
}

TEST(VfWFileReaderTest, OpenDmlSuperIndexesAreReadAndIdx1IsNot) {
  // A standard index of field entries (3 words) for video behind the idx1,
  // named by the super index of the video stream.
  const Movie movie = SmallMovie();
  const auto standardIndex = [](std::uint64_t movi) {
    Bytes ix;
    // Three 32-bit words for each entry, then subtype 1 for fields and type 1 for an index of
    // chunks.
    Put16(ix, 3);
    ix.push_back(1);
    ix.push_back(1);
    Put32(ix, 2);
    PutTag(ix, "00dc");
    Put64(ix, movi);
    Put32(ix, 0);
    // Places of the data, not of the heads: 4 + 8 for the first frame and 70 + 8 for the last. The
    // empty frame between them is left out, so frame 1 here is the twelve-byte one.
    for (std::uint32_t rel : {12u, 78u}) {
      Put32(ix, rel);
      // The top bit of the size marks a frame that is not a key frame. It applies to the second
      // entry alone, which is stored as 0x8000000C.
      Put32(ix, rel == 12u ? 10u : 12u | 0x80000000u);
      Put32(ix, 0);
    }
    return Chunk("ix00", ix);
  };
  const auto buildFile = [&](std::uint64_t ixAt, std::uint64_t movi) {
    const Bytes ixChunk = standardIndex(movi);
    Bytes super;
    // Four words for each entry, and type 0 for an index of indexes. Its one entry holds a 64-bit
    // place, the size of the index chunk with its head, and a duration of 2 frames.
    Put16(super, 4);
    super.push_back(0);
    super.push_back(0);
    Put32(super, 1);
    PutTag(super, "00dc");
    Put32(super, 0);
    Put32(super, 0);
    Put32(super, 0);
    Put64(super, ixAt);
    Put32(super, static_cast<std::uint32_t>(ixChunk.size()));
    Put32(super, 2);
    const Bytes hdrl = List(
        "LIST", "hdrl",
        {MainHeader(2),
         List("LIST", "strl",
              {StreamHeader("vids", "dvsd", 1, 25, 2), BitmapFormat(8, 4, "dvsd"), Chunk("indx", super)}),
         AudioList()});
    return std::make_pair(Riff({hdrl, movie.movi, LegacyIndex(movie.entries), ixChunk}),
                          static_cast<std::uint64_t>(12 + hdrl.size() + 8));
  };
  // Built twice, because the super index has to name a place known only once the file is laid out.
  // The offsets have a fixed width, so the first build with zeros has the same layout as the
  // second.
  const auto [probe, movi] = buildFile(0, 0);
  // The standard index is the last chunk, so it starts at the file's size less its own. Its size
  // does not depend on the offset passed in.
  const Bytes file = buildFile(probe.size() - standardIndex(0).size(), movi).first;
  VfWFileReader reader;
  ASSERT_EQ(OpenBytes(file, reader), 0);
  ASSERT_EQ(reader.VideoIndex().entries.size(), 2u);
  EXPECT_TRUE(reader.AudioIndex().entries.empty());  // idx1 never read
  EXPECT_EQ(reader.VideoIndex().entries[0].flags, avireader::kKeyFrameFlag);
  EXPECT_EQ(reader.VideoIndex().entries[1].flags, 0u);
  EXPECT_TRUE(reader.DistinguishesKeyFrames());
  // Frame 5 is past the two entries, and entry 1 is not a key frame, so the search has to end at
  // frame 0.
  std::int64_t frame = 5;
  ASSERT_EQ(reader.FindKeyFrame(&frame), 0);
  EXPECT_EQ(frame, 0);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(reader.ReadFrame(1, &bytes), 0);
  EXPECT_EQ(bytes, Bytes(12, 2));
}

TEST(VfWFileReaderTest, FrameRatesAreCleanedUp) {
  struct Case {
    // Rate and scale are compared one by one because equal speeds may come out as different
    // fractions: 1000000/40000 gives 2500/100, but 10000000/400000 gives 25/1. The result is not
    // stable under a second cleaning either, as 10000000/333667 gives 2997/100 and 2997/100 gives
    // 30000/1001. A zero in either field gives 0/0.
    std::uint32_t rate, scale, outRate, outScale;
  } cases[] = {
      {1000000, 66666, 30, 2},
      {1000000, 100000, 10, 1},
      {1000000, 40000, 2500, 100},
      {10000000, 333667, 2997, 100},
      {10000000, 333733, 2997, 100},
      {10000000, 400000, 25, 1},
      {10000000, 416667, 10000000, 416667},
      {2997, 100, 30000, 1001},
      {30000, 1001, 30000, 1001},
      {30000, 1000, 3000, 100},
      {25, 1, 25, 1},
      {0, 1, 0, 0},
      {50, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const avireader::FrameRate r = VfWFileReader::CleanFrameRate(c.rate, c.scale);
    EXPECT_EQ(r.rate, c.outRate) << c.rate << "/" << c.scale;
    EXPECT_EQ(r.scale, c.outScale) << c.rate << "/" << c.scale;
  }
}

TEST(VfWFileReaderTest, AudioReadsSpanChunksAndStopAtTheEnd) {
  const Movie movie = SmallMovie();
  VfWFileReader reader;
  ASSERT_EQ(OpenBytes(Riff({Headers(), movie.movi, LegacyIndex(movie.entries)}), reader), 0);
  // Samples 1 to 4: the last of the first chunk and three of the second.
  std::vector<std::uint8_t> out(16);
  std::size_t bytes = out.size();
  ASSERT_EQ(reader.ReadAudioSamples(1, 4, out.data(), &bytes), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes(4, 0xA1));
  EXPECT_EQ(Bytes(out.begin() + 4, out.end()), Bytes(12, 0xA2));
  // Four samples need 16 bytes, so a buffer said to hold 8 is refused.
  bytes = 8;
  EXPECT_EQ(reader.ReadAudioSamples(0, 4, out.data(), &bytes), avireader::kAviBufferTooSmall);
  // The size goes in by pointer, so it is set again before the next call.
  bytes = out.size();
  // The file has 6 samples. Samples 4 and 5 exist, but a request that runs past the end is refused
  // whole instead of being cut short.
  EXPECT_EQ(reader.ReadAudioSamples(4, 4, out.data(), &bytes), avireader::kAviInternal);
  EXPECT_EQ(reader.ReadAudioSamples(6, 1, out.data(), &bytes), avireader::kAviInternal);
  std::vector<std::uint8_t> frame;
  ASSERT_EQ(reader.ReadFrame(99, &frame), 0);  // past the end: the last frame
  EXPECT_EQ(frame, Bytes(12, 2));
}

// The bytes where a file's first RIFF piece ends by its size.
std::uint64_t FirstPieceEnd(const std::string& path) {
  std::uint8_t head[8] = {};
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(head), sizeof head);
  // The size is little-endian and leaves out the 8-byte head. The top byte is widened first, since
  // a value of 0x80 or more shifted by 24 would not fit in an int. If the file can't be read, head
  // stays zero and the result is 8.
  return 8 + (head[4] | head[5] << 8 | head[6] << 16 | static_cast<std::uint64_t>(head[7]) << 24);
}

// What a take's file holds when its program is killed mid-take: the writer
// brought its header, indexes and last piece up to date at its last
// refresh (once a second), and the frames written since follow in the file.
// Every whole frame is read, as ffmpeg reads it; one cut short by the kill
// is not.
TEST(VfWFileReaderTest, AKilledTakesFramesPastItsLastRefreshAreRead) {
  const writertest::DvFixture dv = writertest::MakeDvFixture({"killed-take", false, 1.0, true});
  ASSERT_TRUE(dv.ok());
  for (const bool type2 : {false, true}) {
    SCOPED_TRACE(type2 ? "type 2" : "type 1");
    // The test moves the time by hand, so the writer's refreshes depend on the number of frames
    // written and not on how fast the test runs.
    base::ManualClock clock;
    base::ScopedClock installed(clock);
    writertest::RecordingCallback cb(type2 ? "killed-type2" : "killed-type1");
    std::unique_ptr<qd::mediaio::Writer> writer;
    if (type2)
      writer = std::make_unique<qd::mediaio::DVAVIType2Writer>(u"", 0, false, false, false);
    else
      writer = std::make_unique<qd::mediaio::DVAVIType1Writer>(u"", 0);
    writer->SetCallback(&cb);
    // The writer writes a second's frames, then brings the header and
    // indexes up to date: killed between the two, the file holds the frames
    // of the last second past what its header names. Made here from the file
    // at two refreshes: the later one's frames under the earlier header.
    std::vector<std::vector<std::uint8_t>> refreshes;
    std::uint64_t named = 0;  // the bytes the header names
    // The limit of 250 frames, 10 seconds at 40 ms each, ends the loop if the header stops moving.
    // The count of refreshes checked after it then fails.
    for (std::size_t written = 0; written < 250 && refreshes.size() < 2; ++written) {
      const auto& frame = dv.frames[written % dv.frames.size()];
      ASSERT_GE(writer->WriteSample(frame.data(), static_cast<std::uint32_t>(frame.size()), 0, false), 0);
      clock.Advance(40000);
      const std::uint64_t end = FirstPieceEnd(cb.Path());
      // The end changes from 0 at the first frame, which is the start of the file and not a
      // refresh, so changes among the first frames are passed over. After that, a changed end
      // means the header has just been rewritten, and the whole file is copied at that moment.
      if (written > 10 && end != named) refreshes.push_back(kelvra::testkit::ReadBytes(cb.Path()));
      named = end;
    }
    writer.reset();
    ASSERT_EQ(refreshes.size(), 2u);
    const std::string earlier = kelvra::testkit::TempPath(type2 ? "earlier2.avi" : "earlier1.avi");
    ASSERT_TRUE(kelvra::testkit::WriteFile(earlier, std::string(refreshes[0].begin(), refreshes[0].end())));
    std::uint64_t firstFrame = 0, refreshedEnd = 0;
    {
      VfWFileReader first;
      ASSERT_EQ(first.Open(earlier, false), avireader::kAviOk);
      // The index gives the place of the data; 8 bytes back is the chunk's head, where the part to
      // be taken from the earlier file ends.
      firstFrame = first.VideoIndex().entries.front().offset - 8;
      refreshedEnd = FirstPieceEnd(earlier);
    }
    std::vector<std::uint8_t> bytes = refreshes[1];
    // Only the bytes before the first frame are replaced. The later frames stay in place behind a
    // header that still gives the earlier, smaller size.
    std::copy(refreshes[0].begin(), refreshes[0].begin() + static_cast<std::ptrdiff_t>(firstFrame),
              bytes.begin());
    const std::string killed = kelvra::testkit::TempPath(type2 ? "killed2.avi" : "killed1.avi");
    ASSERT_TRUE(kelvra::testkit::WriteFile(killed, std::string(bytes.begin(), bytes.end())));

    VfWFileReader reader;
    ASSERT_EQ(reader.Open(killed, false), avireader::kAviOk);
    const std::size_t pictures = reader.VideoIndex().entries.size();
    EXPECT_EQ(PacketHashes(killed).size(), pictures) << "as ffmpeg reads the file";
    EXPECT_GT(reader.VideoIndex().entries.back().offset, refreshedEnd) << "frames past the last refresh";
    // The stream's length has to count the frames found, not repeat the number in the outdated
    // header.
    EXPECT_EQ(reader.GetStream(reader.VideoStreamNumber())->header.length, pictures);
    for (std::size_t i = 0; i < pictures; ++i) {
      std::vector<std::uint8_t> bytes;
      ASSERT_EQ(reader.ReadFrame(static_cast<std::int64_t>(i), &bytes), avireader::kAviOk) << i;
      // The frames were written by going round the fixture, so the same remainder finds the one to
      // compare with.
      ASSERT_EQ(bytes, dv.frames[i % dv.frames.size()]) << "frame " << i;
    }
    // Type 2 keeps its sound in a stream of its own, while type 1 carries it inside the DV frames.
    if (type2) {
      ASSERT_TRUE(reader.HasAudio());
      // The sound of every frame read: 1920 sample frames each.
      EXPECT_EQ(reader.GetAudioLength(), pictures * 1920);
    }
    // Taken before Close, while the index still belongs to the open file. The same reader is then
    // opened again on the cut copy.
    const std::uint64_t last = reader.VideoIndex().entries.back().offset;
    reader.Close();

    const std::string cut = kelvra::testkit::TempPath(type2 ? "cut2.avi" : "cut1.avi");
    std::filesystem::copy_file(killed, cut, std::filesystem::copy_options::overwrite_existing);
    // Leaves the last frame's head and 1000 bytes of its data, far less than a whole DV frame.
    std::filesystem::resize_file(cut, last + 1000);
    ASSERT_EQ(reader.Open(cut, false), avireader::kAviOk);
    EXPECT_EQ(reader.VideoIndex().entries.size(), pictures - 1) << "the frame the kill cut short";
  }
}

}  // namespace
