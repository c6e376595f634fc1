#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CVM/CVM.h"
#include "CreatorAtomChecks.h"
#include "base/ByteOrder.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType1Writer.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "yulmediatypes/TickTime.h"

namespace {

using base::bytes::GetLE32;
using writertest::DvFixture;
using writertest::DvFixtureSpec;
using writertest::RecordingCallback;

constexpr std::int64_t kPalTicks = yulmediatypes::kTicksPerSecond / 25;
constexpr std::int64_t kNtscTicks = yulmediatypes::kTicksPerSecond * 1001 / 30000;

bool HaveFfmpeg() { return writertest::HaveTool("ffmpeg") && writertest::HaveTool("ffprobe"); }

std::unique_ptr<qd::mediaio::DVAVIWriter> MakeWriter(int type, std::uint32_t queued = 0) {
  if (type == 1) return std::make_unique<qd::mediaio::DVAVIType1Writer>(u"", queued);
  return std::make_unique<qd::mediaio::DVAVIType2Writer>(u"", queued, false, false, false);
}

// Pushes every frame of a fixture and closes the file; the pictures written.
std::int32_t Record(qd::mediaio::DVAVIWriter& writer, const DvFixture& fixture) {
  std::int32_t pictures = 0;
  for (const auto& f : fixture.frames) {
    const std::int32_t r = writer.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 3, false);
    if (r < 0) return r;
    pictures += r;
  }
  const std::int32_t closed = writer.Close();
  return closed < 0 ? closed : pictures;
}

// One chunk of a RIFF file: where its header is, its id, its data size and,
// for lists, the list type.
struct Chunk {
  std::uint64_t at;
  std::string id;
  std::uint32_t size;
  std::string listType;
};

std::string Tag(const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

void WalkChunks(const std::vector<std::uint8_t>& file, std::uint64_t begin, std::uint64_t end,
                std::vector<Chunk>& out) {
  std::uint64_t at = begin;
  while (at + 8 <= end) {
    Chunk c{at, Tag(&file[at]), GetLE32(&file[at + 4]), ""};
    const bool list = c.id == "RIFF" || c.id == "LIST";
    if (list) c.listType = Tag(&file[at + 8]);
    out.push_back(c);
    if (list) WalkChunks(file, at + 12, std::min<std::uint64_t>(at + 8 + c.size, end), out);
    at += 8 + c.size + (c.size & 1);
  }
}

std::vector<Chunk> Walk(const std::vector<std::uint8_t>& file) {
  std::vector<Chunk> chunks;
  WalkChunks(file, 0, file.size(), chunks);
  return chunks;
}

const Chunk* Find(const std::vector<Chunk>& chunks, const std::string& id, int nth = 0) {
  for (const auto& c : chunks)
    if (c.id == id && nth-- == 0) return &c;
  return nullptr;
}

int Count(const std::vector<Chunk>& chunks, const std::string& id, const std::string& listType = "") {
  int n = 0;
  for (const auto& c : chunks) n += c.id == id && (listType.empty() || c.listType == listType) ? 1 : 0;
  return n;
}

// The first RIFF's "idx1" entries in order, each with the chunk it names.
struct LegacyEntry {
  std::string id;
  std::uint32_t flags;
  std::uint32_t offset;
  std::uint32_t size;
};

std::vector<LegacyEntry> LegacyIndex(const std::vector<std::uint8_t>& file,
                                     const std::vector<Chunk>& chunks) {
  std::vector<LegacyEntry> entries;
  const Chunk* idx1 = Find(chunks, "idx1");
  if (idx1 == nullptr) return entries;
  for (std::uint64_t p = idx1->at + 8; p + 16 <= idx1->at + 8 + idx1->size; p += 16)
    entries.push_back({Tag(&file[p]), GetLE32(&file[p + 4]), GetLE32(&file[p + 8]), GetLE32(&file[p + 12])});
  return entries;
}

std::vector<std::uint8_t> DecodedAudio(const std::string& path) {
  const std::string out = path + ".s16le";
  if (!writertest::RunCommand("ffmpeg -nostdin -y -v error -i " + writertest::Quote(path) +
                              " -map 0:a:0 -f s16le " + writertest::Quote(out)))
    return {};
  return writertest::ReadBytes(out);
}

struct Case {
  const char* name;
  bool ntsc;
  int type;
};

class DVAVIFiles : public ::testing::TestWithParam<Case> {};

// The files we write are read back by independent tools: ffprobe sees DV
// video with the right count, rate and duration (and PCM audio in type 2),
// the pictures hash as the source frames do, the audio decodes to the
// source's samples, and mediainfo finds the time code.
TEST_P(DVAVIFiles, IndependentToolsReadWhatWeWrote) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const Case c = GetParam();
  const std::string tc = c.ntsc ? "01:00:00;00" : "10:20:30:00";
  const DvFixture dv = writertest::MakeDvFixture({c.name, c.ntsc, 2.0, true, tc, ""});
  ASSERT_TRUE(dv.ok());
  const auto n = static_cast<std::int32_t>(dv.frames.size());
  RecordingCallback cb(c.name);
  auto writer = MakeWriter(c.type, 3);
  writer->SetCallback(&cb);
  ASSERT_EQ(n, Record(*writer, dv));
  const std::string avi = cb.Path();
  ASSERT_FALSE(avi.empty());

  // What the writer reported.
  ASSERT_EQ(1u, cb.started.size());
  const auto& infos = cb.started[0].infos;
  EXPECT_EQ(c.type == 1 ? u"AVI T1" : u"AVI T2", infos.containerName);
  // ffmpeg marks its 525-line frames as DVCPRO 25, its 625-line ones as
  // consumer DV; the name follows what the frame says.
  qd::dv::DVFrameInfo first;
  ASSERT_GE(qd::dv::ParseFrameHeader(dv.frames[0].data(), dv.frames[0].size(), first), 0);
  const std::u16string system = c.ntsc ? u" NTSC" : u" PAL";
  EXPECT_EQ((first.format == qd::dv::kFormatDv25 ? u"DV 25" : u"DVCPRO25") + system, infos.formatName);
  EXPECT_EQ(720u, infos.width);
  EXPECT_EQ(c.ntsc ? 480u : 576u, infos.height);
  EXPECT_FLOAT_EQ(4.0f / 3.0f, infos.aspectRatio);
  // The pixels of 4:3 DV: 10/11 (525 lines) or 768/702 (625), as the
  // picture's aspect says, not square.
  EXPECT_EQ(c.ntsc ? 1u : 3u, infos.formatCode);
  EXPECT_EQ(c.type == 1 ? 0u : 2u, infos.audioChannels);
  EXPECT_EQ(48000u, infos.audioRate);
  EXPECT_EQ(3u, cb.started[0].queuedFrames);
  ASSERT_EQ(1u, cb.finished.size());
  const std::int64_t ticks = c.ntsc ? kNtscTicks : kPalTicks;
  EXPECT_EQ(n * ticks, cb.finished[0].duration);
  // 01:00:00;00 drop-frame is frame 107892; 10:20:30:00 at 25 is 930750.
  const std::int64_t startFrames = c.ntsc ? 107892 : 930750;
  EXPECT_EQ(startFrames * ticks, cb.finished[0].startTimecode);
  EXPECT_EQ((startFrames + n - 1) * ticks, cb.finished[0].endTimecode);
  ASSERT_EQ(static_cast<std::size_t>(n), cb.timecodes.size());
  EXPECT_EQ(n * ticks, cb.timecodes.back().position);
  EXPECT_TRUE(cb.messages.empty());

  // ffprobe.
  const std::string probe = writertest::FfprobeJson(avi, "-count_frames");
  EXPECT_EQ("avi", writertest::JsonValue(probe, "format_name"));
  EXPECT_EQ("dvvideo", writertest::JsonValue(probe, "codec_name"));
  EXPECT_EQ(std::to_string(n), writertest::JsonValue(probe, "nb_read_frames"));
  EXPECT_EQ(c.ntsc ? "30000/1001" : "25/1", writertest::JsonValue(probe, "r_frame_rate"));
  const double duration = std::stod("0" + writertest::JsonValue(probe, "duration"));
  EXPECT_NEAR(n * (c.ntsc ? 1001.0 / 30000.0 : 0.04), duration, 0.001);
  EXPECT_EQ("pcm_s16le", writertest::JsonValue(probe, "codec_name", 1));
  EXPECT_EQ("48000", writertest::JsonValue(probe, "sample_rate"));
  EXPECT_EQ("2", writertest::JsonValue(probe, "channels"));
  if (c.type == 2) {
    EXPECT_EQ("0x0001", writertest::JsonValue(probe, "codec_tag", 1)) << "a PCM stream of its own";
  }

  // A full read by ffmpeg meets no error.
  EXPECT_EQ(
      "", writertest::Capture("(ffmpeg -nostdin -v error -i " + writertest::Quote(avi) + " -f null - 2>&1)"));

  // Every picture as the source had it.
  const auto ours = writertest::FrameHashes(avi, "v:0");
  EXPECT_EQ(static_cast<std::size_t>(n), ours.size());
  EXPECT_EQ(writertest::FrameHashes(dv.path, "v:0"), ours);

  // The audio decodes to the samples the DV frames carry.
  const auto source = DecodedAudio(dv.path);
  ASSERT_FALSE(source.empty());
  EXPECT_TRUE(source == DecodedAudio(avi)) << "decoded audio differs from the source";

  // mediainfo finds the time code.
  if (writertest::HaveTool("mediainfo")) {
    const std::string info = writertest::Capture("mediainfo --Output=JSON " + writertest::Quote(avi));
    EXPECT_EQ(c.ntsc ? "01:00:00;00" : "10:20:30:00", writertest::JsonValue(info, "TimeCode_FirstFrame"));
  }
  // And our own time-code chunk carries it too.
  const auto bytes = writertest::ReadBytes(avi);
  const auto chunks = Walk(bytes);
  const Chunk* tcO = Find(chunks, "tc_O");
  ASSERT_NE(nullptr, tcO);
  EXPECT_EQ(c.ntsc ? "01;00;00;00" : "10;20;30;00",
            std::string(reinterpret_cast<const char*>(&bytes[tcO->at + 8])));
}

INSTANTIATE_TEST_SUITE_P(Systems, DVAVIFiles,
                         ::testing::Values(Case{"pal_t1", false, 1}, Case{"pal_t2", false, 2},
                                           Case{"ntsc_t1", true, 1}, Case{"ntsc_t2", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The audio of a type 2 file is the PCM that went into the DV frames, sample
// for sample.
TEST(DVAVIWriter, Type2AudioEqualsTheGeneratedPcm) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture dv = writertest::MakeDvFixture({"pcm_pal", false, 2.0, true, "", ""});
  ASSERT_TRUE(dv.ok());
  const std::string pcm = writertest::TempDir() + "/pcm_pal.s16le";
  ASSERT_TRUE(writertest::RunCommand(
      "ffmpeg -nostdin -y -f lavfi -i sine=frequency=997:sample_rate=48000 -t 2 -ac 2 -f s16le " + pcm));
  RecordingCallback cb("pcm");
  qd::mediaio::DVAVIType2Writer w(u"", 0, false, false, false);
  w.SetCallback(&cb);
  ASSERT_EQ(50, Record(w, dv));
  const auto generated = writertest::ReadBytes(pcm);
  const auto decoded = DecodedAudio(cb.Path());
  ASSERT_EQ(96000u * 4, generated.size());
  EXPECT_TRUE(generated == decoded);
}

// Layout of a 525-line type 2 file: header area, index slots, chunk slots,
// the stream headers and the legacy index.
TEST(DVAVIWriter, Type2LayoutAndLegacyIndex) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture dv = writertest::MakeDvFixture({"layout_ntsc", true, 1.0, true, "", ""});
  ASSERT_TRUE(dv.ok());
  const auto n = static_cast<std::uint32_t>(dv.frames.size());
  RecordingCallback cb("layout");
  qd::mediaio::DVAVIType2Writer w(u"", 0, false, false, false);
  w.SetCallback(&cb);
  ASSERT_EQ(static_cast<std::int32_t>(n), Record(w, dv));
  const auto file = writertest::ReadBytes(cb.Path());
  const auto chunks = Walk(file);

  ASSERT_EQ(0u, file.size() % 512);
  EXPECT_EQ("RIFF", chunks.at(0).id);
  EXPECT_EQ(file.size() - 8, chunks[0].size) << "one RIFF, its size covers the idx1";
  EXPECT_EQ(0, Count(chunks, "RIFF", "AVIX"));
  // The movi list starts 12 bytes before the 65,536-byte header area ends.
  const Chunk* movi = nullptr;
  for (const auto& c : chunks)
    if (c.listType == "movi") movi = &c;
  ASSERT_NE(nullptr, movi);
  EXPECT_EQ(65536u - 12, movi->at);
  // Index slots of both streams, then the first audio chunk at 65,536 + 64,512.
  EXPECT_EQ(65536u, Find(chunks, "ix00")->at);
  EXPECT_EQ(65536u + 32256, Find(chunks, "ix01")->at);
  const Chunk* audio = Find(chunks, "01wb");
  const Chunk* video = Find(chunks, "00db");
  ASSERT_NE(nullptr, audio);
  ASSERT_NE(nullptr, video);
  EXPECT_EQ(65536u + 64512, audio->at);
  EXPECT_EQ(audio->at + 6656, video->at) << "audio slot of 6,656 bytes";
  EXPECT_EQ(120000u, video->size);
  EXPECT_EQ(video->at + 120320, Find(chunks, "01wb", 1)->at) << "video slot of 120,320 bytes";
  EXPECT_EQ(n, static_cast<std::uint32_t>(Count(chunks, "00db")));
  EXPECT_EQ(n, static_cast<std::uint32_t>(Count(chunks, "01wb")));

  // Header records.
  const Chunk* avih = Find(chunks, "avih");
  ASSERT_NE(nullptr, avih);
  EXPECT_EQ(33366u, GetLE32(&file[avih->at + 8])) << "microseconds per frame";
  EXPECT_EQ(n, GetLE32(&file[avih->at + 8 + 16])) << "total frames";
  EXPECT_EQ(2u, GetLE32(&file[avih->at + 8 + 24])) << "streams";
  const Chunk* strh = Find(chunks, "strh");
  EXPECT_EQ("vids", Tag(&file[strh->at + 8]));
  EXPECT_EQ("dvsd", Tag(&file[strh->at + 12]));
  EXPECT_EQ(1001u, GetLE32(&file[strh->at + 8 + 20]));
  EXPECT_EQ(30000u, GetLE32(&file[strh->at + 8 + 24]));
  EXPECT_EQ(n, GetLE32(&file[strh->at + 8 + 32]));
  const Chunk* dmlh = Find(chunks, "dmlh");
  ASSERT_NE(nullptr, dmlh);
  EXPECT_EQ(n, GetLE32(&file[dmlh->at + 8]));
  ASSERT_NE(nullptr, Find(chunks, "CvmA"));
  EXPECT_EQ(2, Count(chunks, "indx"));
  EXPECT_EQ(2, Count(chunks, "vprp") + Count(chunks, "strf") - 1);
  const Chunk* cmnt = Find(chunks, "cmnt");
  ASSERT_NE(nullptr, cmnt);
  EXPECT_STREQ("Recorded with Vostrel Kelvra", reinterpret_cast<const char*>(&file[cmnt->at + 8]));

  // The legacy index lists the chunks of the first RIFF in the order they were
  // written (audio before video in every frame), with offsets from the "movi"
  // tag, and every entry names the chunk found there.
  const auto entries = LegacyIndex(file, chunks);
  ASSERT_EQ(2 * n, entries.size());
  const std::uint64_t moviTag = movi->at + 8;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& e = entries[i];
    EXPECT_EQ(i % 2 == 0 ? "01wb" : "00db", e.id);
    EXPECT_EQ(0x10u, e.flags);
    const std::uint64_t at = moviTag + e.offset;
    ASSERT_LT(at + 8, file.size());
    EXPECT_EQ(e.id, Tag(&file[at]));
    EXPECT_EQ(e.size, GetLE32(&file[at + 4]));
    EXPECT_GT(at, previous);
    previous = at;
  }
}

// With the OpenDML indexes hidden, a reader has only the legacy index to go
// by; it must still find every frame.
TEST(DVAVIWriter, LegacyIndexAloneFindsEveryFrame) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture dv = writertest::MakeDvFixture({"legacy_pal", false, 1.0, true, "", ""});
  ASSERT_TRUE(dv.ok());
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    RecordingCallback cb("legacy" + std::to_string(type));
    auto w = MakeWriter(type);
    w->SetCallback(&cb);
    ASSERT_EQ(25, Record(*w, dv));
    auto file = writertest::ReadBytes(cb.Path());
    for (const auto& c : Walk(file))
      if (c.id == "indx" || c.id == "dmlh") std::memcpy(&file[c.at], "JUNK", 4);
    const std::string hidden = cb.Path() + ".legacy.avi";
    std::ofstream(hidden, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    EXPECT_EQ(writertest::FrameHashes(dv.path, "v:0"), writertest::FrameHashes(hidden, "v:0"));
    const std::string probe = writertest::FfprobeJson(hidden, "-count_frames");
    EXPECT_EQ("25", writertest::JsonValue(probe, "nb_read_frames"));
  }
}

// A file past its first RIFF: AVIX pieces follow, every stream starts new
// index slots, and nothing is lost.
TEST(DVAVIWriter, OpenDmlPiecesKeepEveryFrame) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  for (const bool ntsc : {false, true}) {
    for (int type : {1, 2}) {
      SCOPED_TRACE(std::string(ntsc ? "ntsc" : "pal") + " type " + std::to_string(type));
      const std::string name = std::string("odml_") + (ntsc ? "ntsc" : "pal");
      const DvFixture dv = writertest::MakeDvFixture({name, ntsc, 3.0, true, "", ""});
      ASSERT_TRUE(dv.ok());
      const auto n = static_cast<std::int32_t>(dv.frames.size());
      RecordingCallback cb(name + "_t" + std::to_string(type));
      auto w = MakeWriter(type);
      w->SetPieceBytesForTesting(3 << 20);
      w->SetSlotEntriesForTesting(16);
      w->SetCallback(&cb);
      ASSERT_EQ(n, Record(*w, dv));
      EXPECT_TRUE(cb.messages.empty());
      const auto file = writertest::ReadBytes(cb.Path());
      const auto chunks = Walk(file);
      EXPECT_GE(Count(chunks, "RIFF", "AVIX"), 2);
      EXPECT_EQ(1, Count(chunks, "idx1"));
      // The super index of the video lists every slot; the slots hold all
      // pictures between them.
      const Chunk* indx = Find(chunks, "indx");
      ASSERT_NE(nullptr, indx);
      const std::uint32_t slots = GetLE32(&file[indx->at + 12]);
      EXPECT_EQ(static_cast<std::uint32_t>((n + 15) / 16), slots);
      std::uint32_t listed = 0;
      for (std::uint32_t s = 0; s < slots; ++s) {
        const std::uint8_t* e = &file[indx->at + 32 + 16 * s];
        const std::uint64_t at = GetLE32(e) | static_cast<std::uint64_t>(GetLE32(e + 4)) << 32;
        ASSERT_LT(at + 32, file.size());
        EXPECT_EQ("ix00", Tag(&file[at]));
        EXPECT_EQ(s + 1 < slots ? 32256u : 8 * GetLE32(&file[at + 12]) + 32, GetLE32(e + 8));
        listed += GetLE32(&file[at + 12]);
        EXPECT_EQ(GetLE32(&file[at + 12]), GetLE32(e + 12)) << "duration of the slot";
      }
      EXPECT_EQ(static_cast<std::uint32_t>(n), listed);

      const std::string probe = writertest::FfprobeJson(cb.Path(), "-count_frames");
      EXPECT_EQ(std::to_string(n), writertest::JsonValue(probe, "nb_read_frames"));
      EXPECT_EQ("", writertest::Capture("(ffmpeg -nostdin -v error -i " + writertest::Quote(cb.Path()) +
                                        " -f null - 2>&1)"));
      EXPECT_EQ(writertest::FrameHashes(dv.path, "v:0"), writertest::FrameHashes(cb.Path(), "v:0"));
      if (type == 2) {
        EXPECT_TRUE(DecodedAudio(dv.path) == DecodedAudio(cb.Path()));
      }
    }
  }
}

// At the real piece size: a recording of a little more than 1 GiB leaves the
// first RIFF below 1 GiB with its legacy index, goes on in an "AVIX" piece, and
// every stream starts a second index slot after 4,028 chunks.
TEST(DVAVIWriter, FirstGigabyteAndBeyond) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  // The recording needs a little over 1 GiB; a machine short of space skips
  // rather than fails with a full disk that is not the writer's fault.
  std::error_code spaceError;
  const auto space = std::filesystem::space(writertest::TempDir(), spaceError);
  if (spaceError || space.available < (3ull << 30))
    GTEST_SKIP() << "less than 3 GiB free for the 1 GiB recording";
  const DvFixture dv = writertest::MakeDvFixture({"gig_pal", false, 2.0, true, "", ""});
  ASSERT_TRUE(dv.ok());
  constexpr int kFrames = 7600;  // 1.06 GiB of frames with their audio
  RecordingCallback cb("gig");
  {
    qd::mediaio::DVAVIType2Writer w(u"", 0, false, false, false);
    w.SetCallback(&cb);
    for (int i = 0; i < kFrames; ++i) {
      const auto& f = dv.frames[static_cast<std::size_t>(i) % dv.frames.size()];
      ASSERT_EQ(1, w.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false));
    }
    ASSERT_EQ(0, w.Close());
  }
  EXPECT_TRUE(cb.messages.empty());
  // Only the chunk headers and indexes are read, not the whole file.
  std::ifstream in(cb.Path(), std::ios::binary);
  const auto read = [&in](std::uint64_t at, std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    return bytes;
  };
  const auto head = read(0, 12);
  EXPECT_EQ("RIFF", Tag(&head[0]));
  const std::uint64_t firstRiffEnd = 8 + std::uint64_t{GetLE32(&head[4])};
  EXPECT_LT(firstRiffEnd, 0x40000000u);
  const auto piece = read(firstRiffEnd, 24);
  EXPECT_EQ("RIFF", Tag(&piece[0]));
  EXPECT_EQ("AVIX", Tag(&piece[8]));
  EXPECT_EQ("movi", Tag(&piece[20]));
  EXPECT_EQ(std::filesystem::file_size(cb.Path()), firstRiffEnd + 8 + GetLE32(&piece[4]))
      << "the piece ends the file";

  // The header area in full: both super indexes list two slots.
  const auto header = read(0, 65536);
  const auto chunks = Walk(header);
  for (int stream : {0, 1}) {
    SCOPED_TRACE(stream);
    const Chunk* indx = Find(chunks, "indx", stream);
    ASSERT_NE(nullptr, indx);
    ASSERT_EQ(2u, GetLE32(&header[indx->at + 12]));
    EXPECT_EQ(32256u, GetLE32(&header[indx->at + 32 + 8]));
    EXPECT_EQ(stream == 0 ? 4028u : 4028u * 1920, GetLE32(&header[indx->at + 32 + 12]));
    const std::uint8_t* second = &header[indx->at + 48];
    EXPECT_EQ(8u * (kFrames - 4028) + 32, GetLE32(second + 8));
    const auto slot = read(GetLE32(second) | std::uint64_t{GetLE32(second + 4)} << 32, 32);
    EXPECT_EQ(stream == 0 ? "ix00" : "ix01", Tag(&slot[0]));
    EXPECT_EQ(static_cast<std::uint32_t>(kFrames - 4028), GetLE32(&slot[12]));
  }
  const std::string probe = writertest::FfprobeJson(cb.Path(), "-count_packets -select_streams v");
  EXPECT_EQ(std::to_string(kFrames), writertest::JsonValue(probe, "nb_read_packets"));
  in.close();
  std::filesystem::remove(cb.Path());
}

// DVCPRO 50 and DVCPRO HD frames are too large for one interleaved stream:
// even a type 1 request gives a type 2 file with two audio pairs.
TEST(DVAVIWriter, ProfessionalFormatsAreWrittenAsType2) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  struct Pro {
    const char* name;
    const char* size;
    const char* handler;
    std::uint32_t frameBytes;
    std::uint32_t slotBytes;
  };
  for (const Pro& p : {Pro{"dvcpro50", "720x576", "dv50", 288000, 288256},
                       Pro{"dvcprohd", "1440x1080", "dvh1", 576000, 576512}}) {
    SCOPED_TRACE(p.name);
    DvFixtureSpec spec{p.name, false, 0.2, true, "", ""};
    spec.size = p.size;
    spec.pixelFormat = "yuv422p";
    const DvFixture dv = writertest::MakeDvFixture(spec);
    ASSERT_TRUE(dv.ok());
    ASSERT_EQ(p.frameBytes, dv.frames[0].size());
    const auto n = static_cast<std::int32_t>(dv.frames.size());
    RecordingCallback cb(p.name);
    qd::mediaio::DVAVIType1Writer w(u"", 0);
    w.SetCallback(&cb);
    ASSERT_EQ(n, Record(w, dv));
    ASSERT_EQ(1u, cb.started.size());
    EXPECT_EQ(u"AVI T2", cb.started[0].infos.containerName);
    EXPECT_EQ(4u, cb.started[0].infos.audioChannels);

    const auto file = writertest::ReadBytes(cb.Path());
    const auto chunks = Walk(file);
    EXPECT_EQ(0, Count(chunks, "00__"));
    EXPECT_EQ(n, Count(chunks, "00db"));
    const Chunk* strh = Find(chunks, "strh");
    EXPECT_EQ("vids", Tag(&file[strh->at + 8]));
    EXPECT_EQ(p.handler, Tag(&file[strh->at + 12]));
    // The chunk after the first picture's slot (its own filler skipped).
    const Chunk* first = Find(chunks, "00db");
    const Chunk* after = nullptr;
    for (const auto& c : chunks)
      if (c.at > first->at && c.id != "JUNK" && after == nullptr) after = &c;
    ASSERT_NE(nullptr, after);
    EXPECT_EQ(first->at + p.slotBytes, after->at);
    EXPECT_EQ(98304u, Find(chunks, "ix00")->at) << "a header area of 32,768 bytes for each of three streams";
    EXPECT_EQ(98304u + 2 * 32256, Find(chunks, "ix02")->at);

    const std::string probe = writertest::FfprobeJson(cb.Path(), "-count_frames");
    EXPECT_EQ(std::to_string(n), writertest::JsonValue(probe, "nb_read_frames"));
    EXPECT_EQ(writertest::FrameHashes(dv.path, "v:0"), writertest::FrameHashes(cb.Path(), "v:0"));
    EXPECT_TRUE(DecodedAudio(dv.path) == DecodedAudio(cb.Path())) << "the first pair is the source's audio";
  }
}

// A 720p DVCPRO HD frame carries two pictures: each is a chunk of its own
// (half the frame), and the one-picture flag keeps only the first. The frame
// is made by hand: header block, a VAUX source pack naming 720p, nothing else.
TEST(DVAVIWriter, TwoPictureFrames) {
  std::vector<std::uint8_t> frame(480000, 0);
  frame[0] = 0x1F;  // header block of sequence 0
  frame[1] = 0x07;
  frame[3] = 0x3F;    // 525 lines
  frame[4] = 0xF9;    // professional application type
  frame[240] = 0x5F;  // first VAUX block
  const std::uint8_t source[5] = {0x60, 0xFF, 0xFF, 0xC0 | 24, 0xFF};
  std::memcpy(&frame[243], source, 5);
  qd::dv::DVFrameInfo info;
  ASSERT_EQ(1, qd::dv::ParseFrameHeader(frame.data(), frame.size(), info));
  ASSERT_EQ(2, info.picturesPerFrame);

  RecordingCallback cb("hd720");
  qd::mediaio::DVAVIType2Writer w(u"", 4, false, false, false);
  w.SetCallback(&cb);
  EXPECT_EQ(2, w.WriteSample(frame.data(), 480000, 0, false));
  EXPECT_EQ(2, w.WriteSample(frame.data(), 480000, 0, false));
  EXPECT_EQ(1, w.WriteSample(frame.data(), 480000, 0, true));
  ASSERT_EQ(0, w.Close());
  ASSERT_EQ(1u, cb.started.size());
  const auto& infos = cb.started[0].infos;
  EXPECT_EQ(8u, cb.started[0].queuedFrames) << "queued frames count pictures";
  EXPECT_EQ(u"DVCPRO 100 NTSC", infos.formatName);
  EXPECT_EQ(9u, infos.formatCode);
  EXPECT_EQ(2u, infos.scanCode);
  EXPECT_EQ(960u, infos.width);
  EXPECT_EQ(720u, infos.height);
  ASSERT_EQ(1u, cb.finished.size());
  EXPECT_EQ(5 * info.frameTicksPerFrame, cb.finished[0].duration);

  const auto file = writertest::ReadBytes(cb.Path());
  const auto chunks = Walk(file);
  EXPECT_EQ(5, Count(chunks, "00db"));
  EXPECT_EQ(240000u, Find(chunks, "00db")->size);
  EXPECT_EQ(0, Count(chunks, "01wb")) << "no audio in the frames, no audio chunks";
  const Chunk* strh = Find(chunks, "strh");
  EXPECT_EQ("dvh1", Tag(&file[strh->at + 12]));
  EXPECT_EQ(5u, GetLE32(&file[strh->at + 8 + 32]));
}

std::string XmpPacket(const std::string& title, std::size_t padding) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
         "<rdf:li xml:lang=\"x-default\">" +
         title + "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>\n" +
         std::string(padding, ' ') + "\n<?xpacket end=\"w\"?>";
}

// exiftool reads the XMP we embed; a packet too large for its chunk is
// reported rather than cut, and its padding goes first.
TEST(DVAVIWriter, XmpPacket) {
  if (!HaveFfmpeg() || !writertest::HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool missing";
  const DvFixture dv = writertest::MakeDvFixture({"xmp_pal", false, 0.2, true, "", ""});
  ASSERT_TRUE(dv.ok());
  struct XmpCase {
    const char* name;
    std::string packet;
    bool embedded;
  };
  const std::vector<XmpCase> cases = {
      {"small", XmpPacket("Scene 12 take 3", 2000), true},
      {"padding trimmed to fit", XmpPacket("Scene 12 take 4", 30000), true},
      {"too large", XmpPacket(std::string(17000, 'x'), 100), false},
      {"no trailer", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCallback cb("xmp");
    qd::mediaio::DVAVIType2Writer w(u"", 0, false, false, false);
    w.SetCallback(&cb);
    w.SetXMP(c.packet);
    ASSERT_EQ(5, Record(w, dv));
    const std::string title =
        writertest::Capture("exiftool -s3 -XMP-dc:Title " + writertest::Quote(cb.Path()));
    if (c.embedded) {
      EXPECT_TRUE(cb.messages.empty());
      EXPECT_EQ(c.packet.substr(c.packet.find("Scene"), 15) + "\n", title);
    } else {
      ASSERT_EQ(1u, cb.messages.size());
      EXPECT_NE(std::u16string::npos, cb.messages[0].text.find(u"XMP"));
      EXPECT_EQ("", title);
    }
    // The chunk keeps its size and always holds a packet ending with its
    // trailer: the one given, or an empty one in its place.
    const auto file = writertest::ReadBytes(cb.Path());
    const auto chunks = Walk(file);
    const Chunk* pmx = Find(chunks, "_PMX");
    ASSERT_NE(nullptr, pmx);
    EXPECT_EQ(16384u, pmx->size);
    const std::string data(reinterpret_cast<const char*>(&file[pmx->at + 8]), 16384);
    EXPECT_EQ("<?xpacket end=\"w\"?>", data.substr(16384 - 19));
    EXPECT_EQ(0u, data.find("<?xpacket begin="));
    EXPECT_EQ(c.embedded, data.find("Scene 12") != std::string::npos);
  }
}

// A host that writes a creator atom embeds it in the packet a take starts
// with: exiftool reads the atom from the AVI, and so does ReadFromXMP from
// the packet in the file's XMP chunk.
TEST(DVAVIWriter, CreatorAtomOfEachHostInATake) {
  if (!HaveFfmpeg() || !writertest::HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool missing";
  const DvFixture dv = writertest::MakeDvFixture({"atom_pal", false, 0.2, true, "", ""});
  ASSERT_TRUE(dv.ok());
  const std::pair<std::int32_t, CreatorAtom> hosts[] = {
      {1, LatewellEditOriginal()}, {2, WavecraftEditOriginal()}, {5, CorvaneEditOriginal()}};
  for (const auto& [host, atom] : hosts) {
    SCOPED_TRACE(host);
    CVM::Initialize(host, "Host", "1", false);
    SXMPMeta packet;
    packet.SetProperty(kXMP_NS_XMP, "xmp:CreatorTool", "Vostrel Host 1");
    QV::EmbedCreatorAtom(&packet);
    std::string text;
    packet.SerializeToBuffer(&text, 0, 0, "\n");
    RecordingCallback cb("atom" + std::to_string(host));
    qd::mediaio::DVAVIType2Writer w(u"", 0, false, false, false);
    w.SetCallback(&cb);
    w.SetXMP(text);
    ASSERT_EQ(5, Record(w, dv));
    EXPECT_TRUE(cb.messages.empty());

    ingesthub_testing::ExpectExiftoolReadsCreatorAtom(cb.Path(), atom);
    const auto file = writertest::ReadBytes(cb.Path());
    const auto chunks = Walk(file);
    const Chunk* pmx = Find(chunks, "_PMX");
    ASSERT_NE(nullptr, pmx);
    const std::string chunk(reinterpret_cast<const char*>(&file[pmx->at + 8]), pmx->size);
    ingesthub_testing::ExpectPacketHoldsCreatorAtom(chunk, atom);
    SXMPMeta reread(chunk.data(), static_cast<XMP_StringLen>(chunk.size()));
    std::string tool;
    reread.GetProperty(kXMP_NS_XMP, "xmp:CreatorTool", &tool, nullptr);
    EXPECT_EQ(tool, "Vostrel Host 1");
  }
  CVM::Initialize(CVM::kApplicationTypeUnknown, "", "", false);
}

// Time codes: a recording that starts at 00:00:00:00 has a time code from its
// first frame on.
TEST(DVAVIWriter, TimecodeStartingAtMidnight) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture dv = writertest::MakeDvFixture({"midnight_pal", false, 1.0, true, "00:00:00:00", ""});
  ASSERT_TRUE(dv.ok());
  RecordingCallback cb("midnight");
  qd::mediaio::DVAVIType2Writer w(u"", 0, false, false, false);
  w.SetCallback(&cb);
  ASSERT_EQ(25, Record(w, dv));
  ASSERT_EQ(25u, cb.timecodes.size());
  EXPECT_EQ(0u, cb.timecodes[0].timecode) << "00:00:00:00 is a time code, not a missing one";
  EXPECT_EQ(0x00000024u, cb.timecodes[24].timecode & 0x3F7F7F3F);
  ASSERT_EQ(1u, cb.finished.size());
  EXPECT_EQ(0, cb.finished[0].startTimecode);
  EXPECT_EQ(24 * kPalTicks, cb.finished[0].endTimecode);
  const auto file = writertest::ReadBytes(cb.Path());
  const auto chunks = Walk(file);
  const Chunk* tcO = Find(chunks, "tc_O");
  ASSERT_NE(nullptr, tcO);
  EXPECT_STREQ("00;00;00;00", reinterpret_cast<const char*>(&file[tcO->at + 8]));
}

// Input the writer cannot use is skipped or refused with a clear result;
// nothing is written half-way.
TEST(DVAVIWriter, BadInput) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture dv = writertest::MakeDvFixture({"bad_pal", false, 0.4, true, "", ""});
  ASSERT_TRUE(dv.ok());
  RecordingCallback cb("bad");
  qd::mediaio::DVAVIType2Writer w(u"", 0, false, false, false);
  EXPECT_EQ(qd::mediaio::kWriterFailed, w.Close()) << "nothing open";
  w.SetCallback(&cb);
  std::vector<std::uint8_t> garbage(144000, 0xA5);
  EXPECT_EQ(0, w.WriteSample(garbage.data(), 144000, 0, false));
  EXPECT_TRUE(cb.requestedNames.empty()) << "no file for something that is not DV";
  EXPECT_EQ(1, w.WriteSample(dv.frames[0].data(), 144000, 0, false));
  EXPECT_EQ(0, w.WriteSample(garbage.data(), 144000, 0, false)) << "skipped";
  EXPECT_EQ(2u, cb.dropped) << "both samples that are not DV are reported dropped";
  // A short sample is written as one picture of its own size.
  EXPECT_EQ(1, w.WriteSample(dv.frames[1].data(), 100000, 0, false));
  for (std::size_t i = 2; i < dv.frames.size(); ++i)
    EXPECT_EQ(1, w.WriteSample(dv.frames[i].data(), 144000, 0, false));
  EXPECT_EQ(0, w.Close());
  EXPECT_EQ(qd::mediaio::kWriterFailed, w.Close());
  const auto file = writertest::ReadBytes(cb.Path());
  const auto chunks = Walk(file);
  EXPECT_EQ(static_cast<int>(dv.frames.size()), Count(chunks, "00db"));
  EXPECT_EQ(100000u, Find(chunks, "00db", 1)->size);

  // A file that cannot be created.
  RecordingCallback nowhere("nowhere");
  nowhere.nextName = writertest::Utf16(writertest::TempDir() + "/missing-folder/clip.avi");
  qd::mediaio::DVAVIType1Writer t1(u"", 0);
  t1.SetCallback(&nowhere);
  EXPECT_EQ(qd::mediaio::kWriterFailed, t1.WriteSample(dv.frames[0].data(), 144000, 0, false));
  ASSERT_EQ(1u, nowhere.messages.size());
  EXPECT_EQ(u"Failed to create clip file.", nowhere.messages[0].text);
  EXPECT_FALSE(t1.IsOpen());
}

// After a file is closed the next sample starts a new one under a new name.
TEST(DVAVIWriter, NextFileAfterClose) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture dv = writertest::MakeDvFixture({"next_pal", false, 0.4, true, "", ""});
  ASSERT_TRUE(dv.ok());
  RecordingCallback cb("next");
  qd::mediaio::DVAVIType1Writer w(u"", 0);
  w.SetCallback(&cb);
  ASSERT_EQ(10, Record(w, dv));
  ASSERT_EQ(10, Record(w, dv));
  ASSERT_EQ(2u, cb.finished.size());
  EXPECT_NE(cb.finished[0].fileName, cb.finished[1].fileName);
  for (int i = 0; i < 2; ++i) {
    const std::string probe = writertest::FfprobeJson(cb.Path(static_cast<std::size_t>(i)), "-count_frames");
    EXPECT_EQ("10", writertest::JsonValue(probe, "nb_read_frames"));
  }
}

}  // namespace
