/*
 * Tests how CDVFrame reads the recording date, time, aspect and pulldown out of the small packs
 * scattered through a DV frame. Most tests build a blank frame, write five-byte packs at computed
 * offsets, then wrap the bytes in a CDVFrame and compare what its Find methods answer: 0 with the
 * values filled in, or -1 when the packs settle nothing. Values repeat across a frame, so several
 * tests are about which repeated value wins. The last test reads a file written by ffmpeg instead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ImporterFrame/CDVFrame.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace ImporterFrame {
namespace {

using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::SharedFile;

// A blank DV frame with packs written where a camera puts them.
struct Frame {
  // A size of 0 means the full frame: 144000 bytes (12 sequences of 12000) for PAL, 120000 (10
  // sequences) for NTSC. The 0xFF fill makes every pack not written later read as empty.
  explicit Frame(bool pal, std::size_t size = 0) : bytes(size != 0 ? size : (pal ? 144000 : 120000), 0xFF) {
    // The top bit of byte 3 is the PAL flag. A frame too short to hold that byte goes without it.
    if (bytes.size() > 3) bytes[3] = pal ? 0x80 : 0x00;
  }
  void Subcode(int sequence, int block, int k, std::uint8_t id, std::uint8_t pc1, std::uint8_t pc2,
               std::uint8_t pc3, std::uint8_t pc4) {
    // A sequence starts with one 80-byte header block, then two subcode blocks. Each has 3 bytes
    // of block ID, then six 8-byte entries whose pack follows 3 ID bytes. So block is 0 or 1 and k
    // is 0 to 5: sequence 0, block 1, k 5 gives 160 + 3 + 40 + 3 = 206.
    Put(static_cast<std::size_t>(sequence) * 12000 + 80 * (1 + block) + 3 + 8 * k + 3,
        {id, pc1, pc2, pc3, pc4});
  }
  void Vaux(int sequence, int n, std::uint8_t id, std::uint8_t pc1, std::uint8_t pc2, std::uint8_t pc3,
            std::uint8_t pc4) {
    // The three VAUX blocks start 240 bytes into the sequence and hold 15 packs each after a
    // 3-byte ID, so n runs from 0 to 44. In sequence 0, n = 40 falls in the third block: 240 + 160
    // + 3 + 50 = 453.
    Put(static_cast<std::size_t>(sequence) * 12000 + 240 + 80 * (n / 15) + 3 + (n % 15) * 5,
        {id, pc1, pc2, pc3, pc4});
  }
  void Put(std::size_t at, std::initializer_list<std::uint8_t> pack) {
    // Nothing checks the range here; the caller must keep the whole pack inside bytes.
    std::memcpy(bytes.data() + at, pack.begin(), pack.size());
  }
  std::vector<std::uint8_t> bytes;
};

TEST(CDVFrameTest, SystemAndSequencesFollowTheFlagAndTheSize) {
  Frame ntsc(false), pal(true), shortPal(true, 120000);
  EXPECT_EQ(CDVFrame(ntsc.bytes.data(), ntsc.bytes.size()).SequenceCount(), 10);
  EXPECT_TRUE(CDVFrame(ntsc.bytes.data(), ntsc.bytes.size()).IsNTSC());
  EXPECT_EQ(CDVFrame(pal.bytes.data(), pal.bytes.size()).SequenceCount(), 12);
  EXPECT_FALSE(CDVFrame(pal.bytes.data(), pal.bytes.size()).IsNTSC());

  // A PAL-flagged frame of 120,000 bytes reads as NTSC and yields no packs.
  for (int s = 0; s < 10; ++s) shortPal.Subcode(s, 0, 0, 0x63, 0, 0x30, 0x20, 0x10);
  CDVFrame frame(shortPal.bytes.data(), shortPal.bytes.size());
  EXPECT_TRUE(frame.IsNTSC());
  int h = 0, m = 0, s = 0;
  // Ten equal time packs would win the vote if they were read, so -1 shows that they were not.
  EXPECT_EQ(frame.FindRecordingTime(&h, &m, &s), -1);
}

TEST(CDVFrameTest, OnlyWholeSequencesInsideAShortFrameAreRead) {
  // 5.5 sequences of an NTSC frame: packs in the sixth lie half outside.
  Frame cut(false, 66000);
  for (int s = 0; s < 5; ++s) cut.Subcode(s, 1, 5, 0x62, 0, 0x04, 0x05, 0x09);
  std::vector<std::uint8_t> exact(cut.bytes.begin(), cut.bytes.end());  // ASan sees a read past the end
  CDVFrame frame(exact.data(), exact.size());
  int d = 0, mo = 0, y = 0;
  EXPECT_EQ(frame.FindRecordingDate(&d, &mo, &y), 0);
  // Day, month and year are folded into one number so that a single comparison covers all three.
  // The pack stores only 09; the century is added on reading.
  EXPECT_EQ(d * 10000 + mo * 100 + y, 4 * 10000 + 5 * 100 + 2009);
  // Three bytes end before the flag byte at offset 3.
  CDVFrame tiny(exact.data(), 3);
  EXPECT_EQ(tiny.FindAspect(&d), -1);
}

TEST(CDVFrameTest, RecordingTimeNeedsAFifthOfThePacks) {
  struct Case {
    int winning, others;
    // 3 of 20 is under a fifth and 4 of 20 is exactly a fifth, which is enough. A lone pack fails
    // even with all the votes, so a value also needs two.
    bool accepted;
  } cases[] = {{3, 17, false}, {4, 16, true}, {1, 0, false}, {2, 0, true}};
  for (const Case& c : cases) {
    Frame frame(true);
    int pack = 0;
    for (int i = 0; i < c.winning + c.others; ++i, ++pack) {
      // The others all differ, so none of them gathers a second vote.
      const bool win = i < c.winning;
      // Fills slots in order, 12 to a sequence: pack 19 lands in sequence 1, block 1, entry 1. The
      // bytes are BCD in the order seconds, minutes, hours, so the winner reads 10:20:30.
      frame.Subcode(pack / 12, pack / 6 % 2, pack % 6, 0x63, 0,
                    win ? 0x30 : static_cast<std::uint8_t>(i % 10), 0x20, win ? 0x10 : 0x05);
    }
    CDVFrame dv(frame.bytes.data(), frame.bytes.size());
    int h = 0, m = 0, s = 0;
    EXPECT_EQ(dv.FindRecordingTime(&h, &m, &s), c.accepted ? 0 : -1)
        << c.winning << " of " << c.winning + c.others;
    if (c.accepted) {
      EXPECT_EQ(h * 10000 + m * 100 + s, 10 * 10000 + 20 * 100 + 30);
    }
  }
}

TEST(CDVFrameTest, DatesWithUnsetFieldsAreSkipped) {
  Frame frame(true);
  frame.Subcode(0, 0, 0, 0x62, 0, 0xFF, 0xFF, 0xFF);
  // The day's low digit is 15, which is no decimal digit, so the whole pack is dropped although
  // its month and year are good.
  frame.Subcode(0, 0, 1, 0x62, 0, 0x3F, 0x05, 0x09);
  // Without the reserved bits, 0xC4 is day 04 and 0xE5 is month 05. The next pack repeats the date
  // to give it a second vote.
  frame.Subcode(1, 0, 0, 0x62, 0, 0xC4, 0xE5, 0x09);  // reserved top bits set, as cameras write them
  frame.Subcode(2, 0, 0, 0x62, 0, 0xC4, 0xE5, 0x09);
  CDVFrame dv(frame.bytes.data(), frame.bytes.size());
  int d = 0, mo = 0, y = 0;
  ASSERT_EQ(dv.FindRecordingDate(&d, &mo, &y), 0);
  EXPECT_EQ(d, 4);
  EXPECT_EQ(mo, 5);
  EXPECT_EQ(y, 2009);
}

TEST(CDVFrameTest, AspectVotesAndPulldown) {
  // A category of -1 means the lookup must fail. The same disp can mean different things under
  // another bcsys: 2 gives category 2 under 0 but nothing under 2.
  struct Case {
    std::uint8_t bcsys, disp;
    int category;
  } cases[] = {{0, 0, 0}, {0, 2, 2}, {0, 3, -1}, {1, 1, 3}, {1, 6, 4}, {1, 7, 2}, {1, 4, 1}, {2, 2, -1}};
  for (const Case& c : cases) {
    Frame frame(true);
    // The packs alternate between the third VAUX block (n = 40) and the first (n = 1), so both
    // places must be searched. The bits above disp and bcsys are set and must be masked off.
    for (int s = 0; s < 12; ++s)
      frame.Vaux(s, s % 2 == 0 ? 40 : 1, 0x61, 0, static_cast<std::uint8_t>(0xF8 | c.disp),
                 static_cast<std::uint8_t>(0xFC | c.bcsys), 0);
    int category = -9;
    CDVFrame dv(frame.bytes.data(), frame.bytes.size());
    EXPECT_EQ(dv.FindAspect(&category), c.category < 0 ? -1 : 0);
    if (c.category >= 0) {
      EXPECT_EQ(category, c.category) << int(c.bcsys) << "/" << int(c.disp);
    }
  }

  Frame frame(false);
  // The two packs disagree, and the expected answers below go with this one, in the earlier
  // sequence: type 2 matches its 0x02, not the 0x01 of the next.
  frame.Vaux(3, 20, 0x64, 0x80, 0x24, 0x02, 0);
  frame.Vaux(4, 2, 0x64, 0xC0, 0x24, 0x01, 0);
  CDVFrame dv(frame.bytes.data(), frame.bytes.size());
  // Starts as true so that the false expected below must have been written by the call.
  bool advanced = true;
  EXPECT_TRUE(dv.Find24pPulldown(&advanced));
  EXPECT_FALSE(advanced);
  EXPECT_EQ(dv.PulldownType(), 2);
  EXPECT_EQ(CDVFrame::PulldownKind(false, 2), 2);
  EXPECT_EQ(CDVFrame::PulldownKind(true, 0), 7);
  EXPECT_EQ(CDVFrame::PulldownKind(true, 4), 6);
  EXPECT_EQ(CDVFrame::PulldownKind(false, 5), 0);
}

TEST(CDVFrameTest, FieldOrderByCodec) {
  // Puts the first character in the highest byte, so "dvc " becomes 0x64766320.
  constexpr auto code = [](const char* c) {
    return std::uint32_t(std::uint8_t(c[0])) << 24 | std::uint32_t(std::uint8_t(c[1])) << 16 |
           std::uint32_t(std::uint8_t(c[2])) << 8 | std::uint8_t(c[3]);
  };
  EXPECT_EQ(CDVFrame::FieldOrderForDV(code("dvc "), 30000, 1001), 2);
  EXPECT_EQ(CDVFrame::FieldOrderForDV(code("dv1n"), 24000, 1001), 0);
  EXPECT_EQ(CDVFrame::FieldOrderForDV(code("dvh5"), 25, 1), 1);
  // A zero last argument must still get an answer.
  EXPECT_EQ(CDVFrame::FieldOrderForDV(code("dvh6"), 25, 0), 1);
  EXPECT_EQ(CDVFrame::FieldOrderForDV(code("dvhq"), 25, 1), 0);
  EXPECT_EQ(CDVFrame::FieldOrderForDV(code("2vuy"), 25, 1), 3);
  EXPECT_TRUE(CDVFrame::IsDVCodec(code("dv5p")));
  EXPECT_FALSE(CDVFrame::IsDVCodec(code("avc1")));
}

// ffmpeg's DV muxer writes the recording date and time of the creation time
// and the 16:9 display flag: the vote reads them back.
TEST(CDVFrameTest, ReadsWhatFfmpegsDvMuxerWrites) {
  // The frames built above follow this file's own idea of the layout; this one comes from an
  // independent writer, at the price of needing the tool.
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string path = SharedFile("wide.dv", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 -pix_fmt yuv420p "
        "-metadata creation_time=2009-05-04T10:20:30Z -aspect 16:9 -f dv " +
        Quote(out));
  });
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 2u * 144000u);
  // Only the first of the two frames is passed.
  CDVFrame frame(bytes.data(), 144000);
  DVInformationRecord record;
  frame.FillInformation(&record, true);
  EXPECT_EQ(record.isNTSC, 0);
  EXPECT_EQ(record.is16x9, 1);
  EXPECT_EQ(record.has24p, 0);
  ASSERT_EQ(record.recordDatePresent, 1);
  ASSERT_EQ(record.recordTimePresent, 1);
  // 4 May 2009 folds to 4 * 10000 + 5 * 100 + 9 = 40509.
  EXPECT_EQ(record.recordDay * 10000 + record.recordMonth * 100 + record.recordYear - 2000, 40509);
  EXPECT_EQ(record.recordHours * 10000 + record.recordMinutes * 100 + record.recordSeconds, 102030);
}

}  // namespace
}  // namespace ImporterFrame
