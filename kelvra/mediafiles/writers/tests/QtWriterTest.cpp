/*
 * Runs the DV writer from the first sample to the closed file and judges the result with outside
 * tools as well as by its raw atoms. Fixtures supply DV frames, the writer asks the recording
 * callback for a file name and reports starts, finishes, time codes, drops and messages to it, and
 * the finished file is then probed. The tests cover the normal path, time code edge cases,
 * failures, splitting at a size limit and embedded metadata. A movie can be probed only after the
 * writer has been closed, since closing completes it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mediafiles/testkit/QtMovieAtoms.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVQTWriter.h"
#include "yulmediatypes/FrameRate.h"

namespace {

using qd::mediaio::DVQTWriter;
using writertest::DvFixture;
using writertest::DvFixtureSpec;
using writertest::RecordingCallback;
using namespace qttest;

std::string MediainfoTimecode(const std::string& path) {
  // Asks for the format and first time code of the "Other" stream, joined by a bar, so that one
  // comparison covers both.
  std::string text = writertest::Capture("mediainfo --Inform='Other;%Format%|%TimeCode_FirstFrame%' " +
                                         writertest::Quote(path));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Line ends are gone by now, so callers can compare the text exactly.
  return text;
}

// Removes every subcode time code pack from a frame, as a source without
// time code would deliver it.
void StripTimecode(Bytes& frame) {
  // In each DIF sequence, blocks 1 and 2 carry the subcode. The sequence count comes from the
  // frame's size, so the loop fits 525-line and 625-line frames alike.
  for (std::size_t seq = 0; seq * qd::dv::kDifSequenceBytes < frame.size(); ++seq) {
    for (std::size_t block = 1; block <= 2; ++block) {
      const std::size_t base = seq * qd::dv::kDifSequenceBytes + block * qd::dv::kDifBlockBytes;
      for (std::size_t sync = 0; sync < 6; ++sync) {
        // Behind the 3-byte block ID come six sync blocks of 8 bytes, each a 3-byte ID and a
        // 5-byte pack. The pack's first byte names its type: with 80-byte blocks, the first one in
        // block 1 is at 80 + 3 + 3 = 86.
        std::uint8_t& id = frame[base + 3 + sync * 8 + 3];
        // 0x13 is the time code pack and 0xFF means no information. Changing the type is enough to
        // hide the pack; its four value bytes stay as they were.
        if (id == 0x13) id = 0xFF;
      }
    }
  }
}

// A source variant and what the tools and the raw time code description must show for it.
// timecodeFrames is the whole number of frames counted per second, 30 for 29.97.
struct MovieCase {
  const char* name;
  bool ntsc;
  bool avid;
  const char* timecode;  // as ffmpeg writes it into the DV and ffprobe reads it back
  const char* codecTag;
  const char* frameRate;  // a time scale of 29970 reads as 29.97 exactly
  std::uint32_t timeScale;
  std::uint32_t timecodeFlags;  // 7 drop frame, 6 not
  std::uint8_t timecodeFrames;
};

// The main path: DV made by ffmpeg, frame by frame through the writer, judged
// by ffprobe, ffmpeg and mediainfo against the source.
TEST(QtWriter, MoviesCarryTheSourcePicturesSoundAndTimeCode) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const bool haveMediainfo = writertest::HaveTool("mediainfo");
  // The semicolon in the second case marks drop frame time code, which is why it expects flags 7
  // where the other 29.97 case expects 6.
  const std::vector<MovieCase> cases = {
      {"pal-apple", false, false, "10:00:00:00", "dvcp", "25/1", 25000, 6, 25},
      {"ntsc-apple", true, false, "01:02:03;04", "dvc ", "2997/100", 29970, 7, 30},
      {"pal-avid", false, true, "23:59:58:12", "AVdv", "25/1", 25000, 6, 25},
      {"ntsc-avid", true, true, "05:06:07:08", "AVdv", "2997/100", 29970, 6, 30},
  };
  for (const MovieCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DvFixture fx =
        writertest::MakeDvFixture({std::string("src-") + c.name, c.ntsc, 2.0, true, c.timecode, ""});
    ASSERT_TRUE(fx.ok());
    RecordingCallback cb(std::string("movie-") + c.name);
    Options options;
    options.avid = c.avid;
    const std::string path = WriteMovie(fx.frames, cb, options);
    ASSERT_EQ(1u, cb.started.size());
    EXPECT_EQ(c.avid ? u"QT Avid" : u"QT Apple", cb.started[0].infos.containerName);
    EXPECT_EQ(2u, cb.started[0].infos.audioChannels);
    ASSERT_EQ(1u, cb.finished.size());
    // The callback hears of one time code for each frame written.
    EXPECT_EQ(fx.frames.size(), cb.timecodes.size());

    const std::string json = writertest::FfprobeJson(path);
    ASSERT_FALSE(json.empty());
    // Tracks come sound, time code, video.
    EXPECT_EQ("3", writertest::JsonValue(json, "nb_streams"));
    const std::string sound = writertest::FfprobeJson(path, "-select_streams a");
    EXPECT_EQ("pcm_s16le", writertest::JsonValue(sound, "codec_name"));
    EXPECT_EQ("48000", writertest::JsonValue(sound, "sample_rate"));
    EXPECT_EQ("2", writertest::JsonValue(sound, "channels"));
    EXPECT_EQ("0x1", writertest::JsonValue(sound, "id")) << "track 1";
    const std::string timecode = writertest::FfprobeJson(path, "-select_streams d");
    EXPECT_EQ("tmcd", writertest::JsonValue(timecode, "codec_tag_string"));
    EXPECT_EQ(c.timecode, writertest::JsonValue(timecode, "timecode"));
    const std::string video = writertest::FfprobeJson(path, "-select_streams v");
    EXPECT_EQ("dvvideo", writertest::JsonValue(video, "codec_name"));
    EXPECT_EQ(c.codecTag, writertest::JsonValue(video, "codec_tag_string"));
    EXPECT_EQ(c.frameRate, writertest::JsonValue(video, "r_frame_rate"));
    EXPECT_EQ(std::to_string(fx.frames.size()), writertest::JsonValue(video, "nb_frames"));
    EXPECT_EQ(c.timecode, writertest::JsonValue(video, "timecode"));
    const double seconds = std::stod(writertest::JsonValue(video, "duration"));
    // The expectation uses the exact rate of 30000/1001 while the file counts at 29.97. For 60
    // pictures that is 2.002 against 2.002002 seconds, well inside the tolerance.
    const double expected = static_cast<double>(fx.frames.size()) * (c.ntsc ? 1001.0 / 30000.0 : 1.0 / 25.0);
    EXPECT_NEAR(expected, seconds, 0.0005);

    const std::string ourAudio = DecodedAudio(path, "a:0");
    EXPECT_FALSE(ourAudio.empty());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole decoded sound.
    EXPECT_TRUE(ourAudio == DecodedAudio(fx.path, "a:0")) << "sound differs from the source's";
    EXPECT_EQ(writertest::FrameHashes(fx.path, "v:0"), writertest::FrameHashes(path, "v:0"));
    if (haveMediainfo) {
      EXPECT_EQ(std::string("QuickTime TC|") + c.timecode, MediainfoTimecode(path));
    }

    // The time code description counts at the movie's rate.
    const Bytes file = writertest::ReadBytes(path);
    const std::size_t tmcd = TrackOf(file, "tmcd");
    ASSERT_NE(std::string::npos, tmcd);
    // Skips the "stsd" header, version, flags and entry count, as the offsets below count from the
    // description itself.
    const std::size_t desc = Inside(file, tmcd, {"mdia", "minf", "stbl", "stsd"}) + 16;
    EXPECT_EQ(c.timecodeFlags, Be32(file, desc + 20));
    EXPECT_EQ(c.timeScale, Be32(file, desc + 24));
    // Units per frame: 25,000 / 1,000 gives 25 frames per second, 29,970 / 1,000 gives 29.97.
    EXPECT_EQ(1000u, Be32(file, desc + 28));
    EXPECT_EQ(c.timecodeFrames, file[desc + 32]);
    const std::size_t mvhd = Find(file, 0, file.size(), {"moov", "mvhd"});
    EXPECT_EQ(c.timeScale, Be32(file, mvhd + 20));
    EXPECT_EQ(0u, Find(file, 0, file.size(), {"moov"}) % 512) << "movie resource in whole units";
    EXPECT_EQ(0u, Be32(file, Find(file, 0, file.size(), {"moov"})) % 512);
  }
}

// A recording whose time code starts at midnight still has its time code
// track: the track follows whether time code was seen, not its value.
TEST(QtWriter, TimecodeStartingAtMidnightKeepsItsTrack) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture fx = writertest::MakeDvFixture({"src-midnight", false, 1.0, true, "00:00:00:00", ""});
  ASSERT_TRUE(fx.ok());
  RecordingCallback cb("midnight");
  const std::string path = WriteMovie(fx.frames, cb);
  const Bytes file = writertest::ReadBytes(path);
  ASSERT_GT(file.size(), 512u);
  // The first media byte is at 16, behind two 8-byte atom headers. Zero is a real frame number
  // here, so the track and the video's reference to it are checked as well.
  EXPECT_EQ(0u, Be32(file, 16)) << "start time code sample is frame 0";
  EXPECT_NE(std::string::npos, TrackOf(file, "tmcd"));
  EXPECT_NE(std::string::npos, Inside(file, TrackOf(file, "vide"), {"tref", "tmcd"}));
  const std::string json = writertest::FfprobeJson(path);
  EXPECT_EQ("3", writertest::JsonValue(json, "nb_streams"));
  EXPECT_EQ("00:00:00:00", writertest::JsonValue(json, "timecode"));
  if (writertest::HaveTool("mediainfo")) {
    EXPECT_EQ("QuickTime TC|00:00:00:00", MediainfoTimecode(path));
  }
  ASSERT_EQ(1u, cb.finished.size());
  const std::int64_t frameTicks = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
  EXPECT_EQ(0, cb.finished[0].startTimecode);
  // The end is the time code of the last frame, not the one after it: 25 frames end at 24 frame
  // lengths.
  EXPECT_EQ(static_cast<std::int64_t>(fx.frames.size() - 1) * frameTicks, cb.finished[0].endTimecode);
}

// Without a running time code there is nothing to put in a time code track.
TEST(QtWriter, NoRunningTimecodeNoTrack) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture fx = writertest::MakeDvFixture({"src-notc", false, 0.4, true, "10:00:00:00", ""});
  ASSERT_TRUE(fx.ok());
  std::vector<Bytes> stripped = fx.frames;
  for (Bytes& f : stripped) StripTimecode(f);
  // Five copies of one frame carry a valid time code that stands still, which must count as no
  // running time code.
  const std::vector<Bytes> frozen(5, fx.frames.front());
  const struct {
    const char* name;
    // A reference, so the frames are not copied; both vectors outlive the array.
    const std::vector<Bytes>& frames;
  } cases[] = {{"stripped", stripped}, {"frozen", frozen}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCallback cb(std::string("notc-") + c.name);
    const std::string path = WriteMovie(c.frames, cb);
    const Bytes file = writertest::ReadBytes(path);
    EXPECT_EQ(std::string::npos, TrackOf(file, "tmcd"));
    EXPECT_EQ(std::string::npos, Inside(file, TrackOf(file, "vide"), {"tref"}));
    const std::string json = writertest::FfprobeJson(path);
    // Sound and video remain.
    EXPECT_EQ("2", writertest::JsonValue(json, "nb_streams"));
    EXPECT_EQ("", writertest::JsonValue(json, "timecode"));
    const std::string video = writertest::FfprobeJson(path, "-select_streams v");
    EXPECT_EQ(std::to_string(c.frames.size()), writertest::JsonValue(video, "nb_frames"));
    ASSERT_EQ(1u, cb.finished.size());
    // Start and end stay 0 even for the frozen frames, which carry ten o'clock. A recording from
    // midnight also starts at 0, so these values alone don't tell whether time code was seen.
    EXPECT_EQ(0, cb.finished[0].startTimecode);
    EXPECT_EQ(0, cb.finished[0].endTimecode);
  }
}

}  // namespace

namespace {

// A small frame set shared by the failure cases.
const DvFixture& ShortFixture() {
  // Built on first use and then kept for the whole run, even if making it failed. Callers
  // therefore check for the tools first and treat the frames as read-only. At 25 fps, 0.12 seconds
  // give the three frames that the size limit test counts on.
  static const DvFixture fx = writertest::MakeDvFixture({"src-short", false, 0.12, true, "10:00:00:00", ""});
  return fx;
}

// Each block has a writer of its own, and a callback where one is needed, so that messages and
// counts from one failure don't leak into the next.
TEST(QtWriter, FailuresAreReportedAndReturned) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture& fx = ShortFixture();
  ASSERT_TRUE(fx.ok());
  const Bytes& f = fx.frames.front();
  const auto size = static_cast<std::uint32_t>(f.size());
  constexpr std::int32_t kFailed = qd::mediaio::kWriterFailed;

  {
    SCOPED_TRACE("no callback to name the file");
    DVQTWriter writer(u"", 0, false, false, false, false, false);
    // The writer opens its file on the first sample, so a missing name shows up here and not in
    // the constructor.
    EXPECT_EQ(kFailed, writer.WriteSample(f.data(), size, 0, false));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(kFailed, writer.Close()) << "nothing open";
  }
  {
    SCOPED_TRACE("file cannot be created");
    RecordingCallback cb;
    cb.nextName = writertest::Utf16(writertest::TempDir() + "/no-such-folder/clip.mov");
    DVQTWriter writer(u"", 0, false, false, false, false, false);
    writer.SetCallback(&cb);
    EXPECT_EQ(kFailed, writer.WriteSample(f.data(), size, 0, false));
    // Two messages for one failure: the first says the file could not be created, the second that
    // the sample was lost, and that one carries the result code.
    ASSERT_EQ(2u, cb.messages.size());
    EXPECT_EQ(u"Failed to create clip file.", cb.messages[0].text);
    EXPECT_EQ(u"QTEncoder: Failed to write DV sample to disk", cb.messages[1].text);
    EXPECT_EQ(kFailed, cb.messages[1].result);
    EXPECT_TRUE(cb.started.empty());
  }
  {
    SCOPED_TRACE("not a DV frame");
    RecordingCallback cb;
    DVQTWriter writer(u"", 0, false, false, false, false, false);
    writer.SetCallback(&cb);
    const Bytes junk(f.size(), 0xFF);
    // A negative result while no file is open; once one is open, the same junk gives 0. A stored
    // frame gives 1.
    EXPECT_GT(0, writer.WriteSample(junk.data(), size, 0, false));
    EXPECT_TRUE(cb.started.empty()) << "no file for something that is not DV";
    // The earlier rejection must not spoil the writer: a good frame still opens a file.
    ASSERT_EQ(1, writer.WriteSample(f.data(), size, 0, false));
    EXPECT_EQ(0, writer.WriteSample(junk.data(), size, 0, false)) << "skipped once a file is open";
    EXPECT_EQ(2u, cb.dropped) << "both samples that are not DV are reported dropped";
    EXPECT_TRUE(cb.messages.empty());
    EXPECT_EQ(0, writer.Close());
    const std::string video = writertest::FfprobeJson(cb.Path(), "-select_streams v");
    EXPECT_EQ("1", writertest::JsonValue(video, "nb_frames"));
  }
  {
    SCOPED_TRACE("disk full");
    RecordingCallback cb;
    // This Linux device can be opened like a file but refuses every write with "no space left".
    cb.nextName = u"/dev/full";
    DVQTWriter writer(u"", 0, false, false, false, false, false);
    writer.SetCallback(&cb);
    // Frames go to the disk in large writes: this one waits for the close.
    EXPECT_EQ(1, writer.WriteSample(f.data(), size, 0, false));
    // The earlier 1 meant accepted, not on disk, so the caller learns of the full disk here.
    EXPECT_EQ(kFailed, writer.Close()) << "neither the frame nor the movie resource could be written";
    ASSERT_EQ(1u, cb.messages.size());
    EXPECT_EQ(u"QTEncoder: Failed to write DV sample to disk", cb.messages[0].text);
    ASSERT_EQ(1u, cb.finished.size()) << "a failed finish still reports the file finished";
    EXPECT_EQ(0, cb.finished[0].duration) << "with no frame in it";
    EXPECT_FALSE(writer.IsOpen());
  }
}

// A writer whose files may not grow past a size, as a recorder could ask.
class LimitedWriter : public DVQTWriter {
 public:
  using DVQTWriter::DVQTWriter;
  // Sets the limit inherited from the writer, which lets a test impose it in the middle of a
  // recording.
  void Limit(std::int64_t bytes) { sizeLimit = bytes; }
};

// A file past its size limit is finished (reported as split) and the sample
// goes on in the next file, sound included.
TEST(QtWriter, SizeLimitGoesOnInANewFile) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture& fx = ShortFixture();
  // The counts below, one frame in the first file and two in the second, depend on exactly three
  // frames.
  ASSERT_EQ(3u, fx.frames.size());
  RecordingCallback cb("split");
  LimitedWriter writer(u"", 0, false, false, false, false, false);
  writer.SetCallback(&cb);
  const auto write = [&](const Bytes& f) {
    return writer.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false);
  };
  ASSERT_EQ(1, write(fx.frames[0]));
  // Set after the first frame is in, so the file is already past the limit when the second frame
  // arrives. One split is expected in all: the second file takes both remaining frames, though
  // either is larger than 4,096 bytes.
  writer.Limit(4096);
  ASSERT_EQ(1, write(fx.frames[1]));
  ASSERT_EQ(1, write(fx.frames[2]));
  ASSERT_EQ(0, writer.Close());
  ASSERT_EQ(2u, cb.finished.size());
  // The flag tells a file ended by the limit from one ended by Close.
  EXPECT_TRUE(cb.finished[0].split);
  EXPECT_FALSE(cb.finished[1].split);
  ASSERT_EQ(2u, cb.requestedNames.size());
  const std::string first = cb.Path(0);
  const std::string second = cb.Path(1);
  EXPECT_EQ("1", writertest::JsonValue(writertest::FfprobeJson(first, "-select_streams v"), "nb_frames"));
  EXPECT_EQ("2", writertest::JsonValue(writertest::FfprobeJson(second, "-select_streams v"), "nb_frames"));
  // The second file starts at the time code of its own first frame, one frame after 10:00:00:00.
  EXPECT_EQ("10:00:00:01", writertest::JsonValue(writertest::FfprobeJson(second), "timecode"));
  // Joined together, the sound of both files must equal the source's, so nothing is lost or
  // doubled at the split.
  EXPECT_TRUE(DecodedAudio(first, "a:0") + DecodedAudio(second, "a:0") == DecodedAudio(fx.path, "a:0"));
}

// The XMP packet handed to the writer ends up in the movie, where exiftool
// finds it.
TEST(QtWriter, XmpPacketIsEmbedded) {
  if (!HaveJudges() || !writertest::HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool missing";
  const DvFixture& fx = ShortFixture();
  ASSERT_TRUE(fx.ok());
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Scene 12 take 3</rdf:li></rdf:Alt></dc:title>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  RecordingCallback cb("xmp");
  Options options;
  options.xmp = packet;
  const std::string path = WriteMovie(fx.frames, cb, options);
  // Three -s options make exiftool print the bare value, which leaves just the line end to expect.
  EXPECT_EQ("Scene 12 take 3\n",
            writertest::Capture("exiftool -s -s -s -XMP-dc:Title " + writertest::Quote(path)));
  // The pictures must still be counted correctly with the packet in the movie.
  EXPECT_EQ(std::to_string(fx.frames.size()),
            writertest::JsonValue(writertest::FfprobeJson(path, "-select_streams v"), "nb_frames"));
}

}  // namespace
