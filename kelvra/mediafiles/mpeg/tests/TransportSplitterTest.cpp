#include <gtest/gtest.h>

#include <random>
#include <string>

#include "TsBuilder.h"
#include "capture/ctrl/VideoStreamReport.h"
#include "mediafiles/mpeg/PMTSection.h"
#include "mediafiles/mpeg/ProgramAssociation.h"
#include "mediafiles/mpeg/TransportSplitter.h"
#include "mediafiles/testkit/MpegFixtures.h"

using namespace qd::mpeg;
using namespace tsbuild;

namespace {

// Records what the demultiplexer hands on.
class Recorder : public TransportSplitter {
 public:
  std::vector<Bytes> video, audio;
  int resyncs = 0;
  int auxCount = 0;
  HDVAuxInfo lastAux;

 protected:
  int OnVideoPacket(StreamEntry&, const PESPacket& p) override {
    video.emplace_back(p.payload, p.payload + p.payloadSize);
    return 0;
  }
  int OnAudioPacket(StreamEntry&, const PESPacket& p) override {
    audio.emplace_back(p.payload, p.payload + p.payloadSize);
    return 0;
  }
  int OnAuxInfo(const HDVAuxInfo& info) override {
    lastAux = info;
    ++auxCount;
    return 0;
  }
  void OnResync() override { ++resyncs; }
  void OnPicturesLost(const StreamEntry&, std::uint32_t pictures, int cause) override {
    lost.emplace_back(pictures, cause);
  }
  void OnStreamIgnored(const StreamEntry& entry) override { ignored.push_back(entry.pid); }

 public:
  std::vector<std::pair<std::uint32_t, int>> lost;
  std::vector<int> ignored;
};

constexpr int kPmtPid = 0x100, kVideoPid = 0x810, kAudioPid = 0x814;

Bytes Header() {
  Bytes ts = Packet(0, 0, Psi(Pat({{0, 0x10}, {1, kPmtPid}})));
  Append(ts, Packet(kPmtPid, 0, Psi(Pmt({{2, kVideoPid}, {3, kAudioPid}}))));
  return ts;
}

const Bytes kGop = {0, 0, 1, 0xB8, 0x08, 0x00, 0x08, 0x00, 0, 0, 1, 0, 0, 0x0F, 0xFF, 0xF8};
const Bytes kPicture = {0, 0, 1, 0x00, 0x00, 0x57, 0xFF, 0xF8, 0, 0, 1, 1, 0x12, 0x34};

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& b : parts) Append(all, b);
  return all;
}

}  // namespace

TEST(ProgramAssociationTest, ReadsNetworkAndFirstProgram) {
  struct Case {
    std::vector<std::pair<int, int>> programs;
    bool ok;
    int network, pmt;
  };
  const Case cases[] = {
      {{{1, 0x1000}}, true, -1, 0x1000},             // one entry, as ffmpeg writes
      {{{0, 0x10}, {1, 0x100}}, true, 0x10, 0x100},  // HDV cameras
      {{{5, 0x42}, {0, 0x10}, {6, 0x43}}, true, 0x10, 0x42},
      {{{0, 0x10}}, false, -1, -1},  // no program at all
      {{}, false, -1, -1},
  };
  for (const Case& c : cases) {
    const Bytes section = Pat(c.programs);
    ProgramAssociation pat;
    EXPECT_EQ(ParseProgramAssociation(section.data(), section.size(), pat), c.ok);
    EXPECT_EQ(pat.networkPid, c.network);
    EXPECT_EQ(pat.pmtPid, c.pmt);
  }
  // A section length that claims more than the packet holds is read only as
  // far as the bytes go.
  Bytes cut = Pat({{0, 0x10}, {1, 0x100}});
  cut[1] = 0xB3;
  cut[2] = 0xFF;
  ProgramAssociation pat;
  EXPECT_TRUE(ParseProgramAssociation(cut.data(), cut.size(), pat));
  EXPECT_EQ(pat.pmtPid, 0x100);
  EXPECT_FALSE(ParseProgramAssociation(cut.data(), 10, pat));
}

TEST(PMTSectionTest, WalksEntriesInsideTheSection) {
  const Bytes s = Pmt({{2, 0x810, 3}, {0x81, 0x815, 0}, {3, 0x814, 200}});
  const PMTSection pmt(s.data(), s.size());
  ASSERT_EQ(pmt.StreamCount(), 3);
  int type = 0, pid = 0;
  std::uint8_t desc[180];
  std::size_t copied = 0;
  ASSERT_TRUE(pmt.GetStream(2, &type, &pid, desc, sizeof desc, &copied));
  EXPECT_EQ(type, 3);
  EXPECT_EQ(pid, 0x814);
  EXPECT_EQ(copied, 180u);  // a longer descriptor loop is cut to the room given
  EXPECT_EQ(desc[179], 179);
  EXPECT_FALSE(pmt.GetStream(3, &type, &pid));
  // Cut short in the middle of the last entry: only whole entries count.
  EXPECT_EQ(PMTSection(s.data(), 12 + 5 + 3 + 5 + 4).StreamCount(), 2);
  EXPECT_EQ(PMTSection(s.data(), 11).StreamCount(), 0);
}

TEST(TransportSplitterTest, DemultiplexesAnFfmpegStream) {
  const std::string ts = fixtures::SmallStream();
  ASSERT_FALSE(ts.empty());
  const std::string es = fixtures::Ffmpeg("small.m2v", "-i " + ts + " -map 0:v -c copy -f mpeg2video");
  const std::string mp2 = fixtures::Ffmpeg("small.mp2", "-i " + ts + " -map 0:a -c copy -f mp2");
  ASSERT_FALSE(es.empty());
  ASSERT_FALSE(mp2.empty());
  const Bytes data = fixtures::ReadBytes(ts);

  Recorder r;
  // Feed in uneven whole-packet chunks, as a device would.
  std::size_t at = 0;
  for (std::size_t chunk = 188; at < data.size(); chunk = chunk * 3 % (188 * 97) + 188) {
    const std::size_t n = std::min(chunk, data.size() - at);
    EXPECT_EQ(r.Parse(data.data() + at, n), 1);
    at += n;
  }
  EXPECT_TRUE(r.ProgramKnown());
  EXPECT_EQ(r.NetworkPid(), -1);
  ASSERT_EQ(r.StreamCount(), 2);
  EXPECT_EQ(r.resyncs, 0);
  EXPECT_EQ(r.video.size(), 49u);  // 50 pictures; the last PES waits for a successor

  // What we hand on is exactly the elementary stream ffmpeg extracts.
  const Bytes video = Concat(r.video);
  const Bytes reference = fixtures::ReadBytes(es);
  ASSERT_LT(video.size(), reference.size());
  EXPECT_TRUE(std::equal(video.begin(), video.end(), reference.begin()));
  const Bytes audio = Concat(r.audio);
  const Bytes audioReference = fixtures::ReadBytes(mp2);
  ASSERT_GT(audio.size(), audioReference.size() / 2);
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), audioReference.begin()));
}

TEST(TransportSplitterTest, ProgramStreamModeFindsTheSameVideo) {
  const std::string ps = fixtures::Ffmpeg("small.mpg", "-i " + fixtures::SmallStream() + " -c copy -f vob");
  const std::string es =
      fixtures::Ffmpeg("small.m2v", "-i " + fixtures::SmallStream() + " -map 0:v -c copy -f mpeg2video");
  ASSERT_FALSE(ps.empty());
  const Bytes data = fixtures::ReadBytes(ps);
  Recorder r;
  r.ProgramStreamMode = 1;
  for (std::size_t at = 0; at < data.size(); at += 1000)
    r.Parse(data.data() + at, std::min<std::size_t>(1000, data.size() - at));
  EXPECT_TRUE(r.ProgramKnown());
  EXPECT_GE(r.StreamCount(), 2);
  ASSERT_GT(r.video.size(), 10u);
  ASSERT_GT(r.audio.size(), 10u);
  const Bytes video = Concat(r.video);
  const Bytes reference = fixtures::ReadBytes(es);
  ASSERT_LE(video.size(), reference.size());
  EXPECT_TRUE(std::equal(video.begin(), video.end(), reference.begin()));
}

TEST(TransportSplitterTest, ContinuityBreakWaitsForTheNextGop) {
  int vc = 0, ac = 0;
  Bytes ts = Header();
  Append(ts, Packetize(kVideoPid, vc, Pes(0xE0, kGop)));
  Append(ts, Packetize(kAudioPid, ac, Pes(0xC0, Bytes(300, 0xA1))));
  Append(ts, Packetize(kVideoPid, vc, Pes(0xE0, kPicture)));
  Recorder r;
  r.Parse(ts.data(), ts.size());
  ASSERT_EQ(r.video.size(), 1u);
  EXPECT_EQ(r.audio.size(), 0u);

  // The same packet twice: a discontinuity; the rest of the buffer is lost.
  Bytes broken = Packetize(kAudioPid, ac, Pes(0xC0, Bytes(100, 0xA2)));
  Append(broken, broken);
  Append(broken, Packetize(kVideoPid, vc, Pes(0xE0, kPicture)));
  EXPECT_EQ(r.Parse(broken.data(), broken.size()), 0);
  EXPECT_EQ(r.resyncs, 1);
  EXPECT_TRUE(r.Resyncing());
  EXPECT_EQ(r.video.size(), 1u);
  EXPECT_EQ(r.audio.size(), 1u);  // the open audio PES ended as the next one began

  // Pictures without a header are dropped, audio is held back, until a PES
  // with a GOP header has been handed on.
  Bytes after;
  for (const Bytes& es : {kPicture, kPicture, kGop, kPicture}) {
    Append(after, Packetize(kVideoPid, vc, Pes(0xE0, es)));
    Append(after, Packetize(kAudioPid, ac, Pes(0xC0, Bytes(50, 0xA3))));
  }
  EXPECT_EQ(r.Parse(after.data(), after.size()), 1);
  EXPECT_FALSE(r.Resyncing());
  ASSERT_EQ(r.video.size(), 2u);
  EXPECT_EQ(r.video[1], kGop);
  EXPECT_EQ(r.audio.size(), 1u);  // the first audio PES after the GOP is still open
}

TEST(TransportSplitterTest, FirstPacketWithAnotherCounterResyncs) {
  Bytes ts = Header();
  int vc = 5;
  Append(ts, Packetize(kVideoPid, vc, Pes(0xE0, kGop)));
  Recorder r;
  EXPECT_EQ(r.Parse(ts.data(), ts.size()), 0);
  EXPECT_EQ(r.resyncs, 1);
}

TEST(TransportSplitterTest, TrailingPartialPacketIsIgnored) {
  int vc = 0;
  Bytes ts = Header();
  Append(ts, Packetize(kVideoPid, vc, Pes(0xE0, kGop)));
  Append(ts, Packetize(kVideoPid, vc, Pes(0xE0, kPicture)));
  Recorder r;
  EXPECT_EQ(r.Parse(ts.data(), ts.size() - 100), 1);
  EXPECT_EQ(r.video.size(), 0u);  // the packet that would start the second PES was cut
  Recorder whole;
  whole.Parse(ts.data(), ts.size());
  EXPECT_EQ(whole.video.size(), 1u);
}

TEST(TransportSplitterTest, UnboundedVideoPesOverflowResyncs) {
  int vc = 0;
  Bytes ts = Header();
  Bytes big = kGop;
  big.resize(0x80000 + 400, 0x55);
  Append(ts, Packetize(kVideoPid, vc, Pes(0xE0, big, true)));
  Recorder r;
  r.Parse(ts.data(), ts.size());
  EXPECT_EQ(r.resyncs, 1);

  // Just under the limit is held and handed on.
  Recorder fits;
  vc = 0;
  Bytes ok = Header();
  big.resize(0x80000 + 100);
  Append(ok, Packetize(kVideoPid, vc, Pes(0xE0, big, true)));
  Append(ok, Packetize(kVideoPid, vc, Pes(0xE0, kPicture)));
  fits.Parse(ok.data(), ok.size());
  EXPECT_EQ(fits.resyncs, 0);
  ASSERT_EQ(fits.video.size(), 1u);
  EXPECT_EQ(fits.video[0].size(), big.size());
}

// A sequence header (1440 x 1080) and sequence extension with the given
// profile and level and VBV size (in units of 16 kbit), then a picture.
Bytes SequenceStart(int profileAndLevel, int vbv) {
  Bytes b = {0,
             0,
             1,
             0xB3,
             0x5A,
             0x04,
             0x38,
             0x33,
             0xFF,
             0xFF,
             static_cast<std::uint8_t>(0xE0 | ((vbv >> 5) & 0x1F)),
             static_cast<std::uint8_t>((vbv & 0x1F) << 3)};
  const Bytes extension = {0,
                           0,
                           1,
                           0xB5,
                           static_cast<std::uint8_t>(0x10 | (profileAndLevel >> 4)),
                           static_cast<std::uint8_t>(((profileAndLevel & 15) << 4) | 0x02),
                           0x00,
                           0x01,
                           static_cast<std::uint8_t>(vbv >> 10),
                           0x00};
  Append(b, extension);
  Append(b, kPicture);
  return b;
}

// A video PES without a length grows as far as its stream's level and VBV
// size allow, never beyond 8 MiB; a larger one is dropped and reported.
TEST(TransportSplitterTest, UnboundedVideoPesGrowsToWhatItsLevelAllows) {
  const struct {
    const char* name;
    int profileAndLevel, vbv;  // -1: no sequence header
    std::size_t bytes;
    bool delivered;
  } cases[] = {
      {"no sequence header, 600 KB", -1, 0, 600000, false},
      {"high 1440, 1.2 MB", 0x46, 400, 1200000, true},
      {"high 1440, 1.3 MB", 0x46, 400, 1300000, false},
      {"main level, VBV of 1.5 MB", 0x48, 750, 1500000, true},
      {"4:2:2 high, 5.8 MB", 0x82, 2800, 5800000, true},
      {"VBV of 512 MiB, 8.5 MB", 0x46, 0x3FFFF, 8500000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int vc = 0;
    Bytes ts = Header();
    Bytes es = c.profileAndLevel < 0 ? kGop : SequenceStart(c.profileAndLevel, c.vbv);
    es.resize(c.bytes, 0x55);
    Append(ts, Packetize(kVideoPid, vc, Pes(0xE0, es, true)));
    Append(ts, Packetize(kVideoPid, vc, Pes(0xE0, kPicture)));
    Recorder r;
    r.Parse(ts.data(), ts.size());
    if (c.delivered) {
      ASSERT_EQ(r.video.size(), 1u);
      EXPECT_EQ(r.video[0].size(), es.size());
      EXPECT_TRUE(r.lost.empty());
    } else {
      EXPECT_TRUE(r.video.empty());
      ASSERT_EQ(r.lost.size(), 1u);
      EXPECT_EQ(r.lost[0].first, 1u);
      EXPECT_EQ(r.lost[0].second, qd::ctrl::VideoStreamReport::kPictureTooLarge);
      EXPECT_LE(r.Stream(0).buffer.size(), TransportSplitter::kHardPictureLimit + 256);
    }
  }
}

// Of two video streams in one program only the first is assembled; the
// second is told once and never mixed in, not even through its continuity.
TEST(TransportSplitterTest, SecondVideoStreamIsLeftAside) {
  constexpr int kSecondVideoPid = 0x812;
  Bytes ts = Packet(0, 0, Psi(Pat({{0, 0x10}, {1, kPmtPid}})));
  Append(ts, Packet(kPmtPid, 0, Psi(Pmt({{2, kVideoPid}, {2, kSecondVideoPid}, {3, kAudioPid}}))));
  int first = 0, second = 0;
  for (int n = 0; n < 3; ++n) {
    Append(ts, Packetize(kVideoPid, first, Pes(0xE0, Concat({kGop, kPicture}))));
    Append(ts, Packetize(kSecondVideoPid, second, Pes(0xE0, Concat({kGop, kPicture, kPicture}))));
    second += 3;  // a gap in the stream left aside
  }
  Recorder r;
  r.Parse(ts.data(), ts.size());
  EXPECT_EQ(r.resyncs, 0);
  EXPECT_EQ(r.video.size(), 2u);
  for (const Bytes& v : r.video) EXPECT_EQ(v, Concat({kGop, kPicture}));
  EXPECT_EQ(r.IgnoredVideoStreams(), 1);
  EXPECT_EQ(r.Stream(1).ignored, 1);
  EXPECT_EQ(r.ignored, std::vector<int>{kSecondVideoPid});
}

TEST(TransportSplitterTest, DamagedHeadersStayInsideTheirBuffers) {
  int vc = 0;
  Bytes ts = Packet(0, 0, Psi(Pat({{1, kPmtPid}})));
  // Nine streams with long descriptors: eight fit the table.
  std::vector<PmtStream> many;
  for (int i = 0; i < 9; ++i) many.push_back({i == 0 ? 2 : 0x81, 0x900 + i, i == 1 ? 40 : 2});
  Append(ts, Packet(kPmtPid, 0, Psi(Pmt(many))));
  // Adaptation field longer than the packet, a short aux payload, a PES whose
  // header length runs past its end, and a pointer field past the payload.
  Bytes p = Packet(0x900, 0, Bytes(10, 0), 3, 200);
  Append(ts, p);
  Append(ts, Packet(TransportSplitter::kAuxPid, 0, Bytes(20, 1), 3));
  Bytes badPes = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x00, 0xF0, 0, 0, 1, 0xB8};
  Append(ts, Packetize(0x900, vc, badPes));
  Append(ts, Packetize(0x900, vc, Pes(0xE0, kPicture)));
  Append(ts, Packet(kPmtPid, 1, Bytes{0xFF, 2, 3}));
  Recorder r;
  r.Parse(ts.data(), ts.size());
  EXPECT_EQ(r.StreamCount(), TransportSplitter::kMaxStreams);
  EXPECT_EQ(r.Stream(1).descriptorSize, 40u);
  EXPECT_EQ(r.Stream(7).pid, 0x907);
  EXPECT_EQ(r.auxCount, 0);
  EXPECT_TRUE(r.video.empty());
}

TEST(TransportSplitterTest, AuxPacketFields) {
  Bytes aux(184, 0);
  aux[16] = 0x01, aux[20] = 0x05;
  aux[21] = 0xC3;
  aux[37] = 0x78, aux[38] = 0x56, aux[39] = 0x34, aux[40] = 0x12;
  aux[41] = 0x0F;                         // time zone unknown
  aux[42] = 0x31, aux[43] = 0x12 | 0x40;  // 31 December, week day 2
  aux[44] = 0x26;
  aux[45] = 0x24, aux[46] = 0x59, aux[47] = 0x58, aux[48] = 0x23;
  aux[50] = 0xAB;
  Bytes ts = Packet(TransportSplitter::kAuxPid, 0, aux);
  Recorder r;
  r.Parse(ts.data(), ts.size());
  ASSERT_EQ(r.auxCount, 1);
  const HDVAuxInfo& a = r.lastAux;
  EXPECT_EQ(a.p16_20, 0x0500000001ull);
  EXPECT_EQ(a.p21_7, 1);
  EXPECT_EQ(a.p21_6, 1);
  EXPECT_EQ(a.p21_low, 3);
  EXPECT_EQ(a.p37_40, 0x12345678u);
  EXPECT_EQ(a.timeZone, 0);
  EXPECT_EQ(a.day, 31);
  EXPECT_EQ(a.month, 12);
  EXPECT_EQ(a.weekDay, 2);
  EXPECT_EQ(a.year, 26);
  EXPECT_EQ(a.frames, 24);
  EXPECT_EQ(a.seconds, 59);
  EXPECT_EQ(a.minutes, 58);
  EXPECT_EQ(a.hours, 23);
  EXPECT_EQ(a.trailing[0], 0xAB);
}

TEST(TransportSplitterTest, PesTimestamp) {
  const Bytes withPts = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0x00, 0x03, 0xD4, 0xC1};
  PESPacket p;
  ASSERT_TRUE(p.Set(withPts.data(), withPts.size()));
  EXPECT_EQ(p.headerSize, 14u);
  std::uint64_t pts = 1;
  ASSERT_TRUE(ReadPesTimestamp(p, &pts));
  EXPECT_EQ(pts, 60000u);
  const Bytes noPts = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x00, 0, 0xB8};
  ASSERT_TRUE(p.Set(noPts.data(), noPts.size()));
  EXPECT_FALSE(ReadPesTimestamp(p, &pts));
  EXPECT_EQ(pts, 0u);
  EXPECT_FALSE(p.Set(noPts.data(), 8));
}

TEST(TransportSplitterTest, CorruptedStreamsNeverCrash) {
  const Bytes clean = fixtures::ReadBytes(fixtures::SmallStream());
  ASSERT_FALSE(clean.empty());
  std::mt19937 rng(1234);
  for (int round = 0; round < 40; ++round) {
    Bytes data = clean;
    const int hits = 1 + round * 20;
    for (int i = 0; i < hits; ++i) data[rng() % data.size()] = static_cast<std::uint8_t>(rng());
    Recorder r;
    r.ProgramStreamMode = round % 5 == 4 ? 1 : 0;
    for (std::size_t at = 0; at < data.size(); at += 188 * 50)
      r.Parse(data.data() + at, std::min<std::size_t>(188 * 50, data.size() - at));
  }
}
