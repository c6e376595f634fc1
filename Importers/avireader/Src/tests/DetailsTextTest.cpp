// The file details text over files built in memory, as whole texts: a DV
// type-1 file, a frame rate just under 25, dropped and delta frames,
// compressed sound no codec here names, time chunks and the INFO list with
// its cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChunkCatalogue.h"
#include "DetailsText.h"
#include "RiffBuilder.h"
#include "VfWFileReader.h"
#include "testing/TempFiles.h"

namespace {

using namespace avitest;
using avireader::ChunkCatalogue;
using avireader::DetailsText;
using avireader::VfWFileReader;

// Takes the whole string, zeros included, and adds no terminator, so a test decides itself how a
// chunk's text ends.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The text of a file made of `children` under "RIFF AVI ".
std::string DetailsOf(const std::string& name, const std::vector<Bytes>& children, bool compressed) {
  const Bytes file = Riff(children);
  const std::string path = kelvra::testkit::TempPath(name);
  // ASSERT would need a void function, so a failure here is recorded and the text is still made.
  EXPECT_TRUE(kelvra::testkit::WriteFile(path, std::string(file.begin(), file.end())));
  VfWFileReader reader;
  EXPECT_EQ(reader.Open(path, false), avireader::kAviOk);
  ChunkCatalogue catalogue;
  // The catalogue scans through the reader's own handle, so the reader has to be opened first.
  catalogue.Scan(reader.GetFileHandle());
  return DetailsText::Make(reader, catalogue, compressed);
}

// A movi list of the chunks and its legacy index.
std::vector<Bytes> Movie(const std::vector<std::pair<const char*, Bytes>>& chunks,
                         const std::vector<std::uint32_t>& flags) {
  Bytes data;
  // The tag goes in before any chunk, so index offsets count from "movi" and the first chunk is at
  // 4. In the DV test the second is at 4 + 8 + 120000 = 120012.
  PutTag(data, "movi");
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // `flags` needs an entry for each chunk, as it is indexed unchecked. The offset is taken
    // before the chunk is appended and so points at its header, while the length is that of the
    // data alone.
    entries.push_back({chunks[i].first, flags[i], static_cast<std::uint32_t>(data.size()),
                       static_cast<std::uint32_t>(chunks[i].second.size())});
    Append(data, Chunk(chunks[i].first, chunks[i].second));
  }
  return {Chunk("LIST", data), LegacyIndex(entries)};
}

TEST(DetailsTextTest, ADvType1FileWithoutTimeChunks) {
  // The format block is all zeros, so the 720 x 480 and the 24 bits expected below cannot be read
  // from it. The rate is 30000 / 1001 = 29.97.
  Bytes dvinfo(32, 0);
  std::vector<Bytes> file = {
      List("LIST", "hdrl",
           {MainHeader(1),
            List("LIST", "strl", {StreamHeader("iavs", "dvsd", 1001, 30000, 2), Chunk("strf", dvinfo)})})};
  for (Bytes& b : Movie({{"00__", Bytes(120000, 0x3F)}, {"00__", Bytes(120000, 0x3F)}}, {0x10, 0x10}))
    file.push_back(b);
  EXPECT_EQ(DetailsOf("details-type1.avi", file, false),
            "\n"
            "AVI File details:\n"
            "Contains 1 video track(s) and 0 audio track(s).\n"
            "\n"
            "Video track 1:\n"
            "Size is 240000 bytes (average frame = 120000.00 bytes)\n"
            "There are 2 keyframes.\n"
            "Frame rate is 29.97 fps\n"
            "Frame size is 720 x 480\n"
            "Depth is 24 bits.\n");
}

TEST(DetailsTextTest, CompressedVideoWithDropsAndCompressedSoundWithTimeChunks) {
  // The video header's rate is 99 / 4 = 24.75 fps, which the text gives as 25.00.
  std::vector<Bytes> file = {
      List("LIST", "hdrl",
           {MainHeader(2),
            List("LIST", "strl", {StreamHeader("vids", "MJPG", 4, 99, 4), BitmapFormat(64, 32, "MJPG", 24)}),
            List("LIST", "strl",
                 {StreamHeader("auds", "\0\0\0\0", 1, 16000, 2), WaveFormat(85, 2, 44100, 0)})}),
      List("LIST", "Tdat", {Chunk("tc_O", Text("01:02:03:04")), Chunk("rn_O", Text("Reel A"))})};
  // Of the four video chunks the first is the keyframe, those of 60 and 40 bytes are delta frames,
  // and the one without data counts as empty and not as a delta frame. The size is 100 + 60 + 0 +
  // 40 = 200; the sound chunks are left to their own track.
  for (Bytes& b : Movie({{"00dc", Bytes(100, 1)},
                         {"01wb", Bytes(50, 2)},
                         {"00dc", Bytes(60, 3)},
                         {"00dc", Bytes{}},
                         {"01wb", Bytes(50, 2)},
                         {"00dc", Bytes(40, 4)}},
                        {0x10, 0x10, 0, 0, 0x10, 0}))
    file.push_back(b);
  // This is the one call with `compressed` true, and its text is the one with a Compressor line
  // for the video. Sound with format tag 85 is given as unknown, without a ratio.
  EXPECT_EQ(DetailsOf("details-mjpeg.avi", file, true),
            "\n"
            "AVI File details:\n"
            "Timecode: 01:02:03:04\n"
            "Reel name: Reel A\n"
            "Contains 1 video track(s) and 1 audio track(s).\n"
            "Interleave: 1 : 2.00\n"
            "\n"
            "Video track 1:\n"
            "Size is 200 bytes (average frame = 75.00 bytes)\n"
            "This movie appears to have DROPPED FRAMES\n"
            "There are 1 keyframes, 2 delta frames.\n"
            "There are 1 empty frames.\n"
            "Frame rate is 25.00 fps\n"
            "Frame size is 64 x 32\n"
            "Depth is 24 bits.\n"
            "Compressor: 'MJPG'\n"
            "\n"
            "Audio track 1:\n"
            "Size is 100 bytes\n"
            "Rate is 44100 samples/sec\n"
            "Sample size is 0 bits\n"
            "Compatible compressor: Unknown (ID = 85)\n");
}

// Compressed sound a decoder here takes: its PCM rate and sample size, the
// decoder's name and how much the stored bytes grow by.
TEST(DetailsTextTest, CompressedSoundTheAudioCompressionManagerNames) {
  // The sample size is that of the decoded sound, 16 bits, though the format says 8. The 60 + 40 =
  // 100 stored bytes become 50 * 2 * 2 = 200, a ratio of 2.00.
  std::vector<Bytes> file = {List(
      "LIST", "hdrl",
      {MainHeader(1),
       List("LIST", "strl", {StreamHeader("auds", "\0\0\0\0", 2, 16000, 50), WaveFormat(7, 2, 8000, 8)})})};
  for (Bytes& b : Movie({{"00wb", Bytes(60, 0xFF)}, {"00wb", Bytes(40, 0x7F)}}, {0x10, 0x10}))
    file.push_back(b);
  // 50 blocks of two bytes become 50 stereo frames of 16 bits.
  EXPECT_EQ(DetailsOf("details-mulaw.avi", file, false),
            "\n"
            "AVI File details:\n"
            "Contains 0 video track(s) and 1 audio track(s).\n"
            "\n"
            "Audio track 1:\n"
            "Size is 100 bytes\n"
            "Rate is 8000 samples/sec\n"
            "Sample size is 16 bits\n"
            "Compatible compressor: u-law\n"
            "Compression ratio is 2.00:1\n");
}

TEST(DetailsTextTest, TheInfoListFollowsAndALongTextIsCut) {
  // The ISFT text has no terminator and the comment ends in three zeros; both come out whole and
  // without zeros. The INFO list sits ahead of the movi list in the file, but its texts come last.
  const auto file = [](const std::string& comment) {
    std::vector<Bytes> children = {
        List("LIST", "hdrl",
             {MainHeader(1),
              List("LIST", "strl", {StreamHeader("vids", "UYVY", 1, 25, 1), BitmapFormat(8, 4, "UYVY")})}),
        List("LIST", "INFO",
             {Chunk("ISFT", Text("Lavf")), Chunk("ICMT", Text(comment + std::string(3, '\0')))})};
    for (Bytes& b : Movie({{"00dc", Bytes(64, 0)}}, {0x10})) children.push_back(b);
    return children;
  };
  EXPECT_EQ(DetailsOf("details-info.avi", file("a note"), false),
            "\n"
            "AVI File details:\n"
            "Contains 1 video track(s) and 0 audio track(s).\n"
            "\n"
            "Video track 1:\n"
            "Size is 64 bytes (average frame = 64.00 bytes)\n"
            "There are 1 keyframes.\n"
            "Frame rate is 25.00 fps\n"
            "Frame size is 8 x 4\n"
            "Video format is UYVY 422 8-bit CCIR 601\n"
            "\n"
            "Additional information:\n"
            "Lavf\n"
            "a note\n");
  // The 40000 characters run past the limit, so the cut falls inside the comment: an x is the last
  // character kept, and the newline after it makes the size kCutTo + 1.
  const std::string cut = DetailsOf("details-long.avi", file(std::string(40000, 'x')), false);
  ASSERT_EQ(cut.size(), DetailsText::kCutTo + 1);
  EXPECT_EQ(cut.back(), '\n');
  EXPECT_EQ(cut[cut.size() - 2], 'x');

  // Into a host buffer of any size, cut and terminated.
  char small[8];
  // Eight bytes hold seven characters and the terminator, here a newline and "AVI Fi". Reading
  // `small` back as a string also checks where the terminator stands.
  DetailsText::CopyOut(cut, small, sizeof small);
  EXPECT_EQ(std::string(small), cut.substr(0, 7));
}

}  // namespace
