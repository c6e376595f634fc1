// Streams built packet by packet, for what an encoder run cannot be made to
// produce: every frame rate and aspect code, HDV aux packets, start codes
// that straddle packets, groups that cannot start a file.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mediafiles/mpeg/tests/TsBuilder.h"
#include "mediafiles/testkit/TsWriterSupport.h"
#include "mediafiles/writers/MPEG2TSWriter.h"

namespace {

using tsbuild::Append;
using tsbuild::Bytes;
using tstest::kHeader;
using tstest::kPacket;
using tstest::Recording;

constexpr int kPmtPid = 0x1000;
constexpr int kVideo = 0x100;
constexpr int kAuxPid = 0x811;

Bytes SequenceHeader(int width, int height, int aspectCode, int rateCode) {
  return {0,
          0,
          1,
          0xB3,
          static_cast<std::uint8_t>(width >> 4),
          static_cast<std::uint8_t>(((width & 15) << 4) | (height >> 8)),
          static_cast<std::uint8_t>(height),
          static_cast<std::uint8_t>((aspectCode << 4) | rateCode),
          0xFF,
          0xFF,
          0xE0,
          0x18};
}

Bytes GopHeader(int hours, int minutes, int seconds, int pictures) {
  // drop(1) hours(5) minutes(6) marker(1) seconds(6) pictures(6) closed(1) broken(1)
  const std::uint32_t bits = (static_cast<std::uint32_t>(hours) << 26) | (minutes << 20) | (1u << 19) |
                             (seconds << 13) | (pictures << 7) | (1u << 6);
  return {0,
          0,
          1,
          0xB8,
          static_cast<std::uint8_t>(bits >> 24),
          static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits)};
}

Bytes Picture() { return {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8}; }

Bytes Filler(std::size_t n) { return Bytes(n, 0xFF); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) Append(out, p);
  return out;
}

// A video PES with PTS and DTS.
Bytes VideoPes(const Bytes& es, std::int64_t dts) {
  Bytes b{0, 0, 1, 0xE0, 0, 0, 0x80, 0xC0, 10};
  const auto stamp = [&b](int prefix, std::int64_t t) {
    b.push_back(static_cast<std::uint8_t>((prefix << 4) | ((t >> 29) & 0x0E) | 1));
    b.push_back(static_cast<std::uint8_t>(t >> 22));
    b.push_back(static_cast<std::uint8_t>(((t >> 14) & 0xFE) | 1));
    b.push_back(static_cast<std::uint8_t>(t >> 7));
    b.push_back(static_cast<std::uint8_t>(((t << 1) & 0xFE) | 1));
  };
  stamp(3, dts + 7200);
  stamp(1, dts);
  Append(b, es);
  return b;
}

// An HDV aux packet carrying a packed time code and the stamp of the
// picture it belongs to.
Bytes AuxPacket(std::uint32_t packedTimecode, std::int64_t stamp, bool progressive) {
  Bytes payload(184, 0);
  for (int i = 0; i < 5; ++i) payload[16 + i] = static_cast<std::uint8_t>(stamp >> (8 * i));
  payload[21] = progressive ? 0x80 : 0x40;
  for (int i = 0; i < 4; ++i) payload[37 + i] = static_cast<std::uint8_t>(packedTimecode >> (8 * i));
  return tsbuild::Packet(kAuxPid, 0, payload);
}

// A packet that starts a section or PES says so.
Bytes UnitStart(Bytes packets) {
  packets[1] |= 0x40;
  return packets;
}

struct Stream {
  Bytes bytes;
  int videoCounter = 0;

  Stream() {
    Append(bytes, UnitStart(tsbuild::Packet(0, 0, tsbuild::Psi(tsbuild::Pat({{1, kPmtPid}})))));
    Append(bytes,
           UnitStart(tsbuild::Packet(kPmtPid, 0, tsbuild::Psi(tsbuild::Pmt({{2, kVideo}, {3, 0x101}})))));
  }
  std::size_t Packets() const { return bytes.size() / kPacket; }
  // Adds a video PES and returns the index of its first packet.
  std::size_t Video(const Bytes& es, std::int64_t dts = -1) {
    const std::size_t first = Packets();
    const Bytes pes = dts >= 0 ? VideoPes(es, dts) : tsbuild::Pes(0xE0, es, true);
    Append(bytes, UnitStart(tsbuild::Packetize(kVideo, videoCounter, pes)));
    return first;
  }
};

struct RateCase {
  int width, height, aspectCode, rateCode;
  float aspect;
  std::int64_t ticksPerFrame;
  std::uint32_t formatCode;
};

void PrintTo(const RateCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " aspect " << c.aspectCode << " rate " << c.rateCode;
}

class TsWriterSequenceTest : public ::testing::TestWithParam<RateCase> {};

// The sequence header gives size, aspect and frame rate; a 1280-wide stream
// sent at 50 or 59.94 frames per second is recorded at 25 or 23.976.
TEST_P(TsWriterSequenceTest, DescribesTheFileFromTheSequenceHeader) {
  const RateCase& c = GetParam();
  Stream s;
  s.Video(
      Cat({SequenceHeader(c.width, c.height, c.aspectCode, c.rateCode), GopHeader(0, 0, 0, 0), Picture()}));
  s.Video(Picture());
  s.Video(
      Cat({SequenceHeader(c.width, c.height, c.aspectCode, c.rateCode), GopHeader(0, 0, 0, 2), Picture()}));

  Recording r("seq");
  tstest::Feed(r.writer, s.bytes, 2);
  EXPECT_EQ(r.writer.GetFrameDuration(), c.ticksPerFrame);
  r.writer.Close();
  ASSERT_EQ(r.callback.started.size(), 1u);
  const auto& infos = r.callback.started[0].infos;
  EXPECT_EQ(infos.width, static_cast<std::uint32_t>(c.width));
  EXPECT_EQ(infos.height, static_cast<std::uint32_t>(c.height));
  EXPECT_FLOAT_EQ(infos.aspectRatio, c.aspect);
  EXPECT_EQ(infos.frameDuration, c.ticksPerFrame);
  EXPECT_EQ(infos.formatCode, c.formatCode);
  ASSERT_EQ(r.callback.finished.size(), 1u);
  EXPECT_EQ(r.callback.finished[0].duration, 2 * c.ticksPerFrame);
}

INSTANTIATE_TEST_SUITE_P(Codes, TsWriterSequenceTest,
                         ::testing::Values(RateCase{1440, 1080, 3, 3, 1.7777778f, 10160640000, 5},
                                           RateCase{1440, 1080, 3, 6, 1.7777778f, 5080320000, 5},
                                           RateCase{1440, 1080, 3, 7, 1.7777778f, 4237833600, 5},
                                           RateCase{1280, 720, 3, 6, 1.7777778f, 10160640000, 6},
                                           RateCase{1280, 720, 3, 7, 1.7777778f, 10594584000, 6},
                                           RateCase{720, 480, 2, 4, 1.3333334f, 8475667200, 6},
                                           RateCase{720, 480, 1, 1, 1.0f, 10594584000, 6},
                                           RateCase{704, 576, 4, 2, 2.21f, 10584000000, 6},
                                           RateCase{1920, 1080, 0, 5, 0.0f, 8467200000, 6},
                                           RateCase{720, 576, 5, 8, 0.0f, 4233600000, 6}));

// HDV aux packets give the time code (and the scan code) even where the
// group headers say otherwise; without them the group headers count. The
// end time code is that of the last picture kept.
TEST(TsWriterTimecodeTest, AuxPacketsWinOverGroupHeaders) {
  for (const bool aux : {true, false}) {
    SCOPED_TRACE(aux ? "aux packets" : "group headers only");
    Stream s;
    std::int64_t dts = 90000;
    int picture = 0;
    const auto add = [&](const Bytes& es) {
      if (aux)
        Append(s.bytes, AuxPacket(0x01000000u | static_cast<std::uint32_t>(picture), dts - 3600, true));
      s.Video(es, dts);
      dts += 3600;
      ++picture;
    };
    add(Cat({SequenceHeader(1440, 1080, 3, 3), GopHeader(10, 0, 0, 0), Picture()}));
    add(Picture());
    add(Picture());
    add(Cat({SequenceHeader(1440, 1080, 3, 3), GopHeader(10, 0, 0, 3), Picture()}));

    Recording r(aux ? "aux" : "gop");
    tstest::Feed(r.writer, s.bytes, 3);
    r.writer.Close();
    ASSERT_EQ(r.callback.finished.size(), 1u);
    const std::int64_t first = (aux ? 3600 : 36000) * 25 * tstest::kTicks25;
    EXPECT_EQ(r.callback.finished[0].duration, 3 * tstest::kTicks25);
    EXPECT_EQ(r.callback.finished[0].startTimecode, first);
    EXPECT_EQ(r.callback.finished[0].endTimecode, first + 2 * tstest::kTicks25);
    ASSERT_EQ(r.callback.started.size(), 1u);
    EXPECT_EQ(r.callback.started[0].infos.scanCode, aux ? 2u : 0u);
  }
}

class TsWriterStraddleTest : public ::testing::TestWithParam<std::size_t> {};

// A sequence header whose start code or fields run into the next packet is
// still read, and the file is cut before the whole PES that carries it.
TEST_P(TsWriterStraddleTest, ReadsHeadersAcrossPackets) {
  // The first packet of a PES holds 175 bytes of elementary stream after the
  // 9-byte PES header; `filler` bytes come before the sequence header.
  const std::size_t filler = GetParam();
  Stream s;
  const std::size_t first =
      s.Video(Cat({Filler(filler), SequenceHeader(1440, 1080, 3, 3), GopHeader(0, 0, 0, 0), Picture()}));
  s.Video(Picture());
  const std::size_t second =
      s.Video(Cat({Filler(filler), SequenceHeader(1440, 1080, 3, 3), GopHeader(0, 0, 0, 2), Picture()}));
  s.Video(Picture());

  // The first group arrives in one buffer; after that, one packet per
  // buffer, so the second sequence header straddles buffers as well.
  Recording r("straddle");
  tstest::Feed(r.writer, s.bytes, first + 2, 0, 0, first + 2);
  tstest::Feed(r.writer, s.bytes, 1, 0, first + 2);
  r.writer.Close();
  ASSERT_EQ(r.callback.started.size(), 1u);
  EXPECT_EQ(r.callback.started[0].infos.width, 1440u);
  EXPECT_EQ(r.callback.started[0].infos.height, 1080u);
  ASSERT_EQ(r.callback.finished.size(), 1u);
  EXPECT_EQ(r.callback.finished[0].duration, 2 * tstest::kTicks25);
  const Bytes file = r.File();
  ASSERT_EQ(file.size(), kHeader + (second - first) * kPacket);
  EXPECT_TRUE(std::equal(file.begin() + kHeader, file.end(), tstest::Slice(s.bytes, first, second).begin()));
}

INSTANTIATE_TEST_SUITE_P(Splits, TsWriterStraddleTest,
                         ::testing::Values(std::size_t{173},    // start code split 2 + 2
                                           std::size_t{171},    // fields in the next packet
                                           std::size_t{169}));  // fields split 2 + 2

// A file begins only with a group that can be written whole: one whose PES
// began in the buffer at hand and carries a sequence header first.
TEST(TsWriterStartTest, StartsOnlyAtAWholeDecodableGroup) {
  Stream s;
  // A group header without a sequence header.
  s.Video(Cat({GopHeader(0, 0, 0, 0), Picture()}));
  // A group whose header lies in the PES's second packet, which arrives in
  // the next buffer.
  const std::size_t split =
      s.Video(Cat({SequenceHeader(720, 576, 2, 3), Filler(180), GopHeader(0, 0, 0, 1), Picture()}));
  const std::size_t whole = s.Video(Cat({SequenceHeader(720, 576, 2, 3), GopHeader(0, 0, 0, 2), Picture()}));
  s.Video(Picture());
  const std::size_t end = s.Video(Cat({SequenceHeader(720, 576, 2, 3), GopHeader(0, 0, 0, 4), Picture()}));

  Recording r("start");
  tstest::Feed(r.writer, s.bytes, split + 1);  // the second buffer begins after the split PES's first packet
  EXPECT_EQ(r.writer.Close(), 0);
  ASSERT_EQ(r.callback.started.size(), 1u);
  ASSERT_EQ(r.callback.finished.size(), 1u);
  EXPECT_EQ(r.callback.finished[0].duration, 2 * tstest::kTicks25);
  EXPECT_EQ(r.File().size(), kHeader + (end - whole) * kPacket);
}

}  // namespace

// Damaged packets on every PID the writer reads (tables, aux, video) with
// lengths that point anywhere: the writer stays inside its buffers and any
// file it makes is a header and whole packets.
TEST(TsWriterDamageTest, RandomPacketsOnTheWatchedPids) {
  std::mt19937 random(20261217);
  const int pids[] = {0, kPmtPid, kVideo, kAuxPid, 0x101};
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Stream s;
    s.Video(Cat({SequenceHeader(1440, 1080, 3, 3), GopHeader(0, 0, 0, 0), Picture()}));
    for (int i = 0; i < 400; ++i) {
      Bytes packet(kPacket);
      for (auto& b : packet) b = static_cast<std::uint8_t>(random());
      packet[0] = 0x47;
      const int pid = pids[random() % 5];
      packet[1] = static_cast<std::uint8_t>((packet[1] & 0xE0) | (pid >> 8));
      packet[2] = static_cast<std::uint8_t>(pid);
      if (random() % 4 == 0) {
        // A PES or section start with random lengths behind it.
        const std::size_t at = (packet[3] & 0x20) ? 5 + std::min<std::size_t>(packet[4], 170) : 4;
        if (at + 4 <= kPacket) {
          packet[at] = 0;
          packet[at + 1] = 0;
          packet[at + 2] = 1;
          packet[at + 3] = random() % 2 ? 0xE0 : 0xB3;
        }
      }
      Append(s.bytes, packet);
    }
    s.Video(Cat({SequenceHeader(720, 576, 2, 3), GopHeader(0, 0, 0, 1), Picture()}));

    Recording r("damage_" + std::to_string(round));
    tstest::Feed(r.writer, s.bytes, 1 + random() % 20);
    EXPECT_EQ(r.writer.Close(), 0);
    EXPECT_LE(r.callback.finished.size(), 1u);
    if (!r.callback.finished.empty()) {
      const std::size_t size = r.File().size();
      EXPECT_GE(size, static_cast<std::size_t>(kHeader));
      EXPECT_EQ(size % kPacket, 0u);
    }
  }
}
