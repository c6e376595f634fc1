/*
 * Drives the Writer base class through a small probe subclass and checks what reaches the
 * callback: the name request, the start and finish reports and the failure message. The usual
 * order is SetCallback, Open, Feed, Close; Feed stands in for the frames, so no sample data is
 * written. Time codes are packed as hours, minutes, seconds and frames, two decimal digits to a
 * byte, and come out as frame counts at 25 fps and as ticks in the finish report.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/Writer.h"
#include "yulmediatypes/TickTime.h"

namespace {

using qd::mediaio::Writer;

// Opens and closes files and feeds time codes as a concrete writer would.
class ProbeWriter : public Writer {
 public:
  using Writer::Writer;
  std::int32_t WriteSample(const void*, std::uint32_t, std::uint32_t, bool) override { return 0; }
  std::int64_t GetFrameDuration() override { return 1; }
  std::int32_t Close() override { return CloseFile(kTicks); }

  std::int32_t Open() {
    qd::mediaio::WriterCallback::infos_t infos;
    infos.containerName = u"Probe";
    ResetTimecodes();
    return OpenFile(u"bin", infos, false, false);
  }
  // Each code counts as one written frame, which is where the duration reported at Close comes
  // from: three codes give 3 * kTicks. ResolveTimecodes runs last, once the whole run of codes has
  // been tracked.
  void Feed(const std::vector<std::uint32_t>& codes) {
    for (std::uint32_t t : codes) {
      TrackTimecode(t, 0);
      ++framesWritten;
    }
    ResolveTimecodes(25.0);
  }
  bool Seen() const { return TimecodeSeen(); }
  std::int32_t Start() const { return startTimecodeFrames; }
  std::int32_t End() const { return endTimecodeFrames; }

  // 25 of these make one second of 254016000000 ticks. The 64-bit type makes the products with
  // 32-bit frame counts 64-bit too.
  static constexpr std::int64_t kTicks = 10160640000;  // one frame at 25 fps
};

TEST(Writer, OpenAsksForANameReportsStartAndFinish) {
  writertest::RecordingCallback cb("probe");
  ProbeWriter w(u"", 7);
  EXPECT_EQ(qd::mediaio::kWriterFailed, w.Open()) << "no callback, no name";
  w.SetCallback(&cb);
  w.SetSampleTime(1234);
  ASSERT_EQ(0, w.Open());
  ASSERT_EQ(1u, cb.requestedNames.size());
  ASSERT_EQ(1u, cb.started.size());
  EXPECT_EQ(7u, cb.started[0].queuedFrames);
  EXPECT_EQ(1234, cb.started[0].sampleTime);
  EXPECT_EQ(cb.requestedNames[0], cb.started[0].fileName);
  w.Feed({0x10203000, 0x10203001, 0x10203002});
  EXPECT_EQ(0, w.Close());
  ASSERT_EQ(1u, cb.finished.size());
  EXPECT_EQ(3 * ProbeWriter::kTicks, cb.finished[0].duration);
  EXPECT_FALSE(cb.finished[0].split);
  EXPECT_TRUE(w.FileName().empty()) << "the next file asks for a new name";
}

TEST(Writer, FileThatCannotBeCreatedIsReported) {
  writertest::RecordingCallback cb;
  // The parent folder does not exist, so creating the file fails although the callback supplied a
  // name.
  cb.nextName = writertest::Utf16(writertest::TempDir() + "/no-such-folder/clip.bin");
  ProbeWriter w(u"", 0);
  w.SetCallback(&cb);
  EXPECT_EQ(qd::mediaio::kWriterFailed, w.Open());
  ASSERT_EQ(1u, cb.messages.size());
  EXPECT_EQ(u"Failed to create clip file.", cb.messages[0].text);
  EXPECT_TRUE(cb.started.empty());
}

struct TimecodeCase {
  const char* name;
  std::vector<std::uint32_t> codes;
  bool seen;
  std::int32_t start;
  std::int32_t end;
};

TEST(Writer, TimecodeTracking) {
  constexpr std::uint32_t kNone = 0x3F7F7F3F;
  // 37230 seconds * 25 + 15 = 930765 frames.
  const std::int32_t tenTwenty = ((10 * 60 + 20) * 60 + 30) * 25 + 15;  // 10:20:30:15
  // A missing first code is worked out backwards: with none on the first frame and frame 16 on the
  // second, the start is frame 15. A value that never changes counts as seen but leaves start and
  // end at 0. Bits 0x80 and 0x40 of the lowest byte are not part of the frame number.
  const std::vector<TimecodeCase> cases = {
      {"no time code", {kNone, kNone, kNone}, false, 0, 0},
      {"one value throughout", {0x10203015, 0x10203015, 0x10203015}, true, 0, 0},
      {"running", {0x10203015, 0x10203016, 0x10203017}, true, tenTwenty, tenTwenty + 2},
      {"missing at the start", {kNone, 0x10203016, 0x10203017}, true, tenTwenty, tenTwenty + 2},
      {"step backwards ignored",
       {0x10203015, 0x10203016, 0x10203010, 0x10203018},
       true,
       tenTwenty,
       tenTwenty + 3},
      // Midnight is a time code like any other.
      {"starting at zero", {0x00000000, 0x00000001, 0x00000002}, true, 0, 2},
      {"zero then missing", {0x00000000, kNone, 0x00000002}, true, 0, 2},
      // Frames the camera sent that never reached the file: the start stays
      // the first frame's own time code and the end the last one's.
      {"frames dropped between",
       {0x10203015, 0x10203016, 0x10203020, 0x10203021},
       true,
       tenTwenty,
       tenTwenty + 6},
      {"frames dropped after a frame without",
       {kNone, 0x10203016, 0x10203024},
       true,
       tenTwenty,
       tenTwenty + 9},
      {"flags do not count",
       {0x10203015 | 0x80, 0x10203016 | 0x40, 0x10203017},
       true,
       tenTwenty,
       tenTwenty + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writertest::RecordingCallback cb;
    ProbeWriter w(u"", 0);
    w.SetCallback(&cb);
    ASSERT_EQ(0, w.Open());
    w.Feed(c.codes);
    EXPECT_EQ(c.seen, w.Seen());
    EXPECT_EQ(c.start, w.Start());
    EXPECT_EQ(c.end, w.End());
    w.Close();
    ASSERT_EQ(1u, cb.finished.size());
    EXPECT_EQ(c.start * ProbeWriter::kTicks, cb.finished[0].startTimecode);
    EXPECT_EQ(c.end * ProbeWriter::kTicks, cb.finished[0].endTimecode);
  }
}

TEST(Writer, MidnightAloneStillCountsAsSeen) {
  writertest::RecordingCallback cb;
  ProbeWriter w(u"", 0);
  w.SetCallback(&cb);
  ASSERT_EQ(0, w.Open());
  // Start and end are 0 here just as they are when no code was found, so the seen flag is what
  // tells the two apart.
  w.Feed({0x00000000});
  EXPECT_TRUE(w.Seen());
  w.Close();
}

}  // namespace
