// The files the writer leaves, walked chunk by chunk by an independent reader.

#include <dirent.h>

#include <cstring>

#include "AviTestSupport.h"

using namespace avitest;

namespace {

constexpr uint64_t kBigVolume = 1ull << 40;  // 1 TiB: files are split into pieces

// Slot count of the super indexes for `frames` expected frames on kBigVolume.
uint32_t Slots(uint32_t frames) {
  // The cap is 2 * 512 + 2 = 1026 before the last 2 are added. For 40 frames this gives 42 and for
  // 2 frames 4; the frames / 1983 term takes over only beyond two million frames.
  const uint32_t pieceLimit = std::min<uint32_t>(2 * 512 + 2, frames) + 2;
  return std::max(frames / 1983 + 1, pieceLimit);
}

// Expected size of the header area: a fixed part, then for each stream its format, 116 bytes and
// 16 per index slot. With formats of 40 and 18 bytes, no slots give 6992 + 156 + 134 = 7282, and
// 42 slots add 2 * 672 to make 8626.
uint32_t HeaderArea(uint32_t slots, std::initializer_list<uint32_t> formatSizes, uint32_t markerBytes = 0) {
  uint32_t h = 6992 + markerBytes;
  for (uint32_t f : formatSizes) h += 16 * slots + f + 116;
  return h;
}

// Reports each fault the walker found as a failure of its own and lets the test continue.
void ExpectClean(const WalkResult& walk) {
  for (const auto& e : walk.errors) ADD_FAILURE() << e;
}

// Keeps a writer together with the stream numbers it handed out, so tests need not assume them.
struct DvWriter {
  riffwriter w;
  int video = -1;
  int audio = -1;
  int32_t Open(const std::string& path, uint32_t expected, uint64_t volume, uint32_t piece,
               uint32_t flags = 0) {
    // The limits go in before the file is opened, because OpenDvPcm also adds the streams.
    w.SetLimitsForTesting(volume, piece);
    return OpenDvPcm(w, path, expected, flags, &video, &audio);
  }
  // Writes one frame's video and then its audio. If the video is refused the audio is not tried,
  // so the stream counts stay equal; a refusal of the audio alone would leave one extra video
  // chunk.
  int32_t Frame(const std::vector<uint8_t>& v, const std::vector<uint8_t>& a) {
    int32_t r = w.Write(video, v.data(), static_cast<uint32_t>(v.size()), kDc, AVIIF_KEYFRAME);
    if (r == AVIERR_OK) r = w.Write(audio, a.data(), static_cast<uint32_t>(a.size()), kWb, AVIIF_KEYFRAME);
    return r;
  }
};

}  // namespace

// Fills a volume too small for the input: 12 frames with audio need 12 * 151,680 = 1,820,160 data
// bytes and the volume has 1,500,000. The file must stay readable and stay within the volume after
// the writer has refused a chunk.
TEST(RiffWriterLayout, SmallVolumeGivesOnePieceThatStopsWhenFull) {
  const std::string path = TempPath("small.avi");
  const uint64_t volume = 1500000;  // under 2 GB: never split, the piece takes the whole volume
  const auto video = PatternChunks(12, kDvFrameBytes, 1);
  const auto audio = PatternChunks(12, kPcmBytesPerFrame, 2);
  DvWriter d;
  ASSERT_EQ(d.Open(path, 12, volume, 0), AVIERR_OK);
  int written = 0;
  int32_t r = AVIERR_OK;
  while (written < 12 && (r = d.Frame(video[written], audio[written])) == AVIERR_OK) ++written;
  EXPECT_EQ(r, AVIERR_FILEWRITE);
  ASSERT_GT(written, 5);
  ASSERT_LT(written, 12);
  // Once full, every further chunk is refused.
  EXPECT_EQ(d.w.Write(d.audio, audio[0].data(), 4, kWb, AVIIF_KEYFRAME), AVIERR_FILEWRITE);
  // Close still succeeds after a refusal and takes the counts of what really went in.
  EXPECT_EQ(d.w.Close(written, written * 1920), AVIERR_OK);

  const WalkResult walk = WalkAvi(path);
  ExpectClean(walk);
  // No slots, because a file that is never split carries no super index; the checks for missing
  // indx and dmlh keys below rest on the same rule.
  const uint32_t h = HeaderArea(0, {40, 18});
  EXPECT_EQ(walk.Int("pieces"), 1);
  EXPECT_EQ(walk.Int("header_area"), h);
  EXPECT_EQ(walk.Int("first_chunk_offset"), h + 12);
  EXPECT_EQ(walk.Int("idx1_first_offset"), 4);
  EXPECT_LE(static_cast<uint64_t>(walk.Int("piece0_size")), volume);
  EXPECT_FALSE(walk.Has("stream0_indx_entries"));
  EXPECT_FALSE(walk.Has("dmlh_total_frames"));
  // Equality here also shows that the refused chunk was the video one, since Frame would otherwise
  // have left an extra video chunk behind.
  EXPECT_EQ(walk.Int("chunks_00dc"), written);
  EXPECT_EQ(walk.Int("idx1_entries"), 2 * written);
  EXPECT_EQ(walk.Int("avih_total_frames"), written);
  EXPECT_EQ(walk.Int("avih_usec_per_frame"), 40000);
  EXPECT_EQ(walk.Int("avih_suggested_buffer"), kDvFrameBytes);
  EXPECT_EQ(walk.Int("avih_width"), 720);
  EXPECT_EQ(walk.Int("avih_height"), 576);
  EXPECT_EQ(walk.Int("stream0_length"), written);
  EXPECT_EQ(walk.Int("stream1_length"), written * 1920);
  // Rate over scale is 192000 / 4 = 48000 samples per second. PcmAudioHeader leaves these fields
  // at zero, so the writer worked them out from the format.
  EXPECT_EQ(walk.Int("stream1_scale"), 4);
  EXPECT_EQ(walk.Int("stream1_rate"), 192000);
  EXPECT_EQ(walk.Int("stream1_sample_size"), 4);
  EXPECT_EQ(walk.Int("stream1_suggested_buffer"), kPcmBytesPerFrame);
}

// Splits 40 frames into 1 MiB pieces, with and without interleaving, and checks that the indexes
// and both frame totals agree with the pieces found.
TEST(RiffWriterLayout, SplitFileIndexesEveryPiece) {
  struct Case {
    const char* name;
    uint32_t flags;
  };
  for (const Case c : {Case{"plain", 0u}, Case{"interleaved", AVIF_ISINTERLEAVED}}) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath(std::string(c.name) + ".avi");
    const int frames = 40;
    const auto video = PatternChunks(frames, kDvFrameBytes, 3);
    const auto audio = PatternChunks(frames, kPcmBytesPerFrame, 4);
    DvWriter d;
    ASSERT_EQ(d.Open(path, frames, kBigVolume, 1 << 20, c.flags), AVIERR_OK);
    for (int i = 0; i < frames; ++i) ASSERT_EQ(d.Frame(video[i], audio[i]), AVIERR_OK) << i;
    ASSERT_EQ(d.w.Close(frames, frames * 1920), AVIERR_OK);

    const WalkResult walk = WalkAvi(path);
    ExpectClean(walk);
    const int64_t pieces = walk.Int("pieces");
    // The data alone is 40 * 151,680 = 6,067,200 bytes, more than five times 1,048,576.
    EXPECT_GE(pieces, 5);
    EXPECT_EQ(walk.Int("header_area"), HeaderArea(Slots(frames), {40, 18}));
    EXPECT_EQ(walk.Int("first_chunk_offset"), walk.Int("header_area") + 12);
    EXPECT_EQ(walk.Int("idx1_first_offset"), 4);
    // The super index of each stream has one entry per piece.
    EXPECT_EQ(walk.Int("stream0_indx_entries"), pieces);
    EXPECT_EQ(walk.Int("stream1_indx_entries"), pieces);
    for (int64_t p = 0; p < pieces; ++p) {
      // One standard index for each of the two streams.
      EXPECT_EQ(walk.Int("piece" + std::to_string(p) + "_standard_indexes"), 2);
      EXPECT_EQ(walk.Int("piece" + std::to_string(p) + "_rec_lists"), c.flags ? 1 : 0);
    }
    // The main header counts the first piece; the OpenDML header the whole file.
    EXPECT_EQ(walk.Int("avih_total_frames"), walk.Int("stream0_indx_first_duration"));
    // Less than the whole file, which proves that the count above covers one piece and not all 40
    // frames.
    EXPECT_LT(walk.Int("avih_total_frames"), frames);
    EXPECT_EQ(walk.Int("dmlh_total_frames"), frames);
    EXPECT_EQ(walk.Int("stream0_length"), frames);
    EXPECT_EQ(walk.Int("stream1_length"), frames * 1920);
    EXPECT_EQ(walk.Int("chunks_00dc"), frames);
    EXPECT_EQ(walk.Int("chunks_01wb"), frames);
    // The first piece's legacy index lists its chunks (and its "rec " list when interleaving).
    EXPECT_EQ(walk.Int("idx1_entries"), 2 * walk.Int("avih_total_frames") + (c.flags ? 1 : 0));
  }
}

TEST(RiffWriterLayout, SplitFileStopsAtThePieceLimit) {
  // Two frames expected: at most 2 + 2 pieces, however much the caller then writes.
  const std::string path = TempPath("limit.avi");
  // Forty frames would need more than five pieces, so the limit of four is reached before the
  // input runs out.
  const auto video = PatternChunks(40, kDvFrameBytes, 13);
  const auto audio = PatternChunks(40, kPcmBytesPerFrame, 14);
  DvWriter d;
  ASSERT_EQ(d.Open(path, 2, kBigVolume, 1 << 20), AVIERR_OK);
  int written = 0;
  int32_t r = AVIERR_OK;
  while (written < 40 && (r = d.Frame(video[written], audio[written])) == AVIERR_OK) ++written;
  EXPECT_EQ(r, AVIERR_FILEWRITE);
  // The refusal is lasting: a later frame does not open another piece.
  EXPECT_EQ(d.Frame(video[0], audio[0]), AVIERR_FILEWRITE);
  ASSERT_EQ(d.w.Close(written, written * 1920), AVIERR_OK);

  const WalkResult walk = WalkAvi(path);
  ExpectClean(walk);
  EXPECT_EQ(walk.Int("pieces"), 4);
  // Two expected frames give min(1026, 2) + 2 = 4 slots, as many as the pieces allowed.
  EXPECT_EQ(walk.Int("header_area"), HeaderArea(4, {40, 18}));
  EXPECT_EQ(walk.Int("stream0_indx_entries"), 4);
  EXPECT_EQ(walk.Int("chunks_00dc"), written);
  EXPECT_EQ(walk.Int("dmlh_total_frames"), written);
}

// Checks how the four letters of a chunk id are built from the stream number and the caller's
// two-letter code, including codes that are replaced by "xx".
TEST(RiffWriterLayout, ChunkIdsFollowStreamAndCode) {
  const std::string path = TempPath("codes.avi");
  const auto video = PatternChunks(30, 100001, 5);  // odd sizes: every chunk has a pad byte
  DvWriter d;
  ASSERT_EQ(d.Open(path, 30, kBigVolume, 1 << 20), AVIERR_OK);
  const uint16_t db = 'd' | 'b' << 8;
  for (int i = 0; i < 30; ++i) {
    // The stream changes its code half way; within a piece only the last code is indexed.
    ASSERT_EQ(d.w.Write(d.video, video[i].data(), 100001, i < 15 ? kDc : db, i % 5 ? 0 : AVIIF_KEYFRAME),
              AVIERR_OK);
  }
  EXPECT_EQ(d.w.Write(d.audio, nullptr, 0, kWb, 0), AVIERR_OK);     // not written
  EXPECT_EQ(d.w.Write(d.audio, nullptr, 0, 0x1234, 0), AVIERR_OK);  // code below 0x2000: "xx"
  // 'A' alone is 0x0041, also below 0x2000, so it makes the second "01xx" chunk counted below.
  EXPECT_EQ(d.w.Write(d.audio, nullptr, 0, 'A', 0), AVIERR_OK);
  ASSERT_EQ(d.w.Close(30, 1), AVIERR_OK);

  const WalkResult walk = WalkAvi(path);
  ExpectClean(walk);
  EXPECT_EQ(walk.Int("chunks_00dc"), 15);
  EXPECT_EQ(walk.Int("chunks_00db"), 15);
  EXPECT_EQ(walk.Int("chunks_01xx"), 2);
  // The empty write with the wb code succeeded but left no chunk, unlike the two empty writes with
  // other codes.
  EXPECT_FALSE(walk.Has("chunks_01wb"));
  // Each piece holds one code of stream 0 except the one where it changed, whose index
  // leaves the older chunks out; the walker checked each index against its own code.
  EXPECT_EQ(walk.Int("stream0_length"), 30);
}

// Fills all stream places and tries the numbers just outside them. Stream numbers run from 0 to
// 15.
TEST(RiffWriterLayout, StreamNumbersOutsideTheFileAreRefused) {
  riffwriter w;
  const MainAVIHeader main = MainHeader(1);
  ASSERT_EQ(w.Open(Utf16(TempPath("streams.avi")).c_str(), &main), AVIERR_OK);
  const AVIStreamHeader vh = DvVideoHeader();
  const auto bih = DvBitmapInfo();
  int index = -1;
  for (int i = 0; i < riffwriter::kMaxStreams; ++i) {
    ASSERT_EQ(w.AddStream(&index, &vh, bih.data(), 40), AVIERR_OK);
    EXPECT_EQ(index, i);
  }
  EXPECT_EQ(w.AddStream(&index, &vh, bih.data(), 40), AVIERR_BADPARAM);
  // A refused AddStream leaves the caller's index as it was, here at 15.
  EXPECT_EQ(index, riffwriter::kMaxStreams - 1);
  const uint8_t byte = 0;
  EXPECT_EQ(w.Write(16, &byte, 1, kDc, 0), AVIERR_BADPARAM);
  EXPECT_EQ(w.Write(-1, &byte, 1, kDc, 0), AVIERR_BADPARAM);
  EXPECT_EQ(w.Write(15, &byte, 1, kDc, 0), AVIERR_OK);
  EXPECT_EQ(w.Write(15, nullptr, 0, kDc, 0), AVIERR_OK);           // an empty chunk still counts
  EXPECT_EQ(w.Write(15, &byte, 1, kDc, AVIIF_NOTIME), AVIERR_OK);  // takes no time
  EXPECT_EQ(w.Close(1, 0), AVIERR_OK);
  const WalkResult walk = WalkAvi(TempPath("streams.avi"));
  ExpectClean(walk);
  EXPECT_EQ(walk.Int("avih_streams"), 16);
  // The stream number is written as two hexadecimal digits, so stream 15 gives "0F".
  EXPECT_EQ(walk.Int("chunks_0Fdc"), 3);
  // Three chunks were written but the one marked AVIIF_NOTIME does not count, which leaves 2.
  EXPECT_EQ(walk.Int("stream15_length"), 2);
}

// With audio as the first stream there is no frame rate to go by, so the main header counts in
// milliseconds: 10 chunks of 4800 samples are 48000 samples, or 1000 units of 1000 microseconds.
TEST(RiffWriterLayout, AudioFirstFileCountsMilliseconds) {
  const std::string path = TempPath("audio.avi");
  riffwriter w;
  const MainAVIHeader main = MainHeader(0);
  ASSERT_EQ(w.Open(Utf16(path).c_str(), &main), AVIERR_OK);
  const AVIStreamHeader ah = PcmAudioHeader();
  const auto wfx = PcmWaveFormat();
  ASSERT_EQ(w.AddStream(nullptr, &ah, wfx.data(), 18), AVIERR_OK);
  const auto audio = PatternChunks(10, 19200, 6);  // 4800 samples = 100 ms each
  for (const auto& a : audio) ASSERT_EQ(w.Write(0, a.data(), 19200, kWb, AVIIF_KEYFRAME), AVIERR_OK);
  ASSERT_EQ(w.Close(0, 48000), AVIERR_OK);
  const WalkResult walk = WalkAvi(path);
  ExpectClean(walk);
  EXPECT_EQ(walk.Int("avih_usec_per_frame"), 1000);
  EXPECT_EQ(walk.Int("avih_total_frames"), 1000);  // one second in milliseconds
  EXPECT_EQ(walk.Int("stream0_length"), 48000);
}

// Zero for both counts makes Close leave the header as it was at the start, even though three
// chunks were written.
TEST(RiffWriterLayout, CloseWithoutCountsOnlyClosesTheFile) {
  const std::string path = TempPath("placeholder.avi");
  const auto video = PatternChunks(3, 1000, 7);
  DvWriter d;
  ASSERT_EQ(d.Open(path, 3, kBigVolume, 0), AVIERR_OK);
  for (const auto& v : video) ASSERT_EQ(d.w.Write(d.video, v.data(), 1000, kDc, AVIIF_KEYFRAME), AVIERR_OK);
  EXPECT_EQ(d.w.Close(0, 0), AVIERR_OK);
  const auto bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), 12u);
  // The file still starts with the placeholder form "JUNQ" and a size that covers only those 4
  // bytes, so it does not announce itself as an AVI.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), std::string("RIFF\x04\0\0\0JUNQ", 12));
}

// Gives Close counts for 25 frames and 48000 samples when nothing was stored. The second round
// first makes an empty audio write, which succeeds without adding a chunk, and must end the same
// way.
TEST(RiffWriterLayout, CloseWithCountsButNoChunksWritesAnEmptyFile) {
  for (const bool reserveFirst : {false, true}) {
    SCOPED_TRACE(reserveFirst ? "after an empty audio write" : "no write at all");
    const std::string path = TempPath(reserveFirst ? "empty2.avi" : "empty1.avi");
    DvWriter d;
    ASSERT_EQ(d.Open(path, 25, kBigVolume, 0), AVIERR_OK);
    if (reserveFirst) {
      EXPECT_EQ(d.w.Write(d.audio, nullptr, 0, kWb, 0), AVIERR_OK);
    }
    ASSERT_EQ(d.w.Close(25, 48000), AVIERR_OK);
    const WalkResult walk = WalkAvi(path);
    ExpectClean(walk);
    EXPECT_EQ(walk.Int("idx1_entries"), 0);
    // No chunk, so no frame or sample is claimed.
    EXPECT_EQ(walk.Int("avih_total_frames"), 0);
    EXPECT_EQ(walk.Int("stream0_length"), 0);
    EXPECT_EQ(walk.Int("stream1_length"), 0);
    // ffprobe has to open the empty file without an error; its packet counts are not compared.
    const CommandResult probe = RunCommand(
        "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "'");
    EXPECT_EQ(probe.status, 0) << probe.output;
  }
}

// Lets the writer go out of scope without Close and checks that its descriptor is given back.
TEST(RiffWriterLayout, DroppingAWriterClosesItsFile) {
  // The count includes the "." and ".." entries and the descriptor opendir itself uses. They are
  // there every time, so only the difference between two counts means anything.
  auto openFiles = [] {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr) ++n;
    closedir(dir);
    return n;
  };
  const std::string path = TempPath("dropped.avi");
  const int before = openFiles();
  {
    DvWriter d;
    ASSERT_EQ(d.Open(path, 3, kBigVolume, 0), AVIERR_OK);
    const auto v = PatternChunks(1, 5000, 8);
    ASSERT_EQ(d.w.Write(d.video, v[0].data(), 5000, kDc, AVIIF_KEYFRAME), AVIERR_OK);
    EXPECT_EQ(openFiles(), before + 1);
  }
  EXPECT_EQ(openFiles(), before);
  const auto bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), 12u);
  // Destruction closes the file but does not complete it: the placeholder form is still in the
  // header.
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "JUNQ");
}

// The parent folder does not exist, so creating the file fails. No stream was added either, so
// writing to stream 0 is then refused as a bad parameter.
TEST(RiffWriterLayout, OpenReportsAFileThatCannotBeCreated) {
  riffwriter w;
  const MainAVIHeader main = MainHeader(1);
  EXPECT_EQ(w.Open(Utf16(TempPath("no-such-folder/x.avi")).c_str(), &main), AVIERR_FILEOPEN);
  const uint8_t byte = 0;
  EXPECT_EQ(w.Write(0, &byte, 1, kDc, 0), AVIERR_BADPARAM);
}
