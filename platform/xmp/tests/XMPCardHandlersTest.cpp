// The start time code of XDCAM EX clips, judged by exiftool reading the
// packet the card handler makes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "xmp/XMPCardHandlers.h"

namespace {

using kelvra::testkit::Quote;
using kelvra::testkit::RunTool;
using kelvra::testkit::TempDir;
using kelvra::testkit::WriteFile;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A clip's LtcChangeTable value is the camera's SMPTE time address, frames
// byte first, in BCD under its flag bits; the packet writes it at the
// clip's picture rate with that rate's time format, or leaves the start
// time code out when the value is none.
TEST(XMPCardHandlers, AnXDCAMEXClipStartsAtItsTimeCodeInTheFormatOfItsRate) {
  ASSERT_TRUE(kelvra::testkit::HaveTool("exiftool"));
  struct Case {
    const char* value;
    const char* tcFps;  // "" for no attribute
    const char* formatFps;
    const char* timeValue;   // "-": no start time code
    const char* timeFormat;  // as exiftool describes it
  };
  const Case cases[] = {
      {"10000000", "25", "25p", "00:00:00:10", "25 fps"},
      {"21553713", "25", "50i", "13:37:55:21", "25 fps"},
      {"23595923", "24", "23.98p", "23:59:59:23", "23.976 fps"},
      {"12345601", "24", "24p", "01:56:34:12", "24 fps"},
      {"00000010", "", "30p", "10:00:00:00", "30 fps"},
      // Bit 6 of the frames byte: drop-frame numbering, where the rate has it.
      {"64564420", "30", "59.94i", "20:44:56;24", "29.97 fps (drop)"},
      {"24564420", "30", "29.97p", "20:44:56:24", "29.97 fps (non-drop)"},
      {"40000000", "30", "30p", "00:00:00:00", "30 fps"},
      // Flag bits of the seconds, minutes and hours bytes are no part of the time.
      {"08C994C6", "25", "25p", "06:14:49:08", "25 fps"},
      // Time code at half the picture rate: the field mark tells the second
      // picture of a pair (hours byte at 25, seconds byte at 30).
      {"08491406", "25", "50p", "06:14:49:16", "50 fps"},
      {"20161586", "25", "50p", "06:15:16:41", "50 fps"},
      {"52A01306", "30", "59.94p", "06:13:20;25", "59.94 fps (drop)"},
      {"29595923", "30", "59.94p", "23:59:59:58", "59.94 fps (non-drop)"},
      {"30000000", "", "60p", "00:00:00:30", "60 fps"},
      // Not a time code of the clip's rate.
      {"1000000", "25", "25p", "-", "-"},
      {"1A000000", "25", "25p", "-", "-"},
      {"10 00000", "25", "25p", "-", "-"},
      {"25000000", "25", "25p", "-", "-"},
      {"00006000", "25", "25p", "-", "-"},
      {"00000024", "25", "25p", "-", "-"},
      {"10000000", "24", "25p", "-", "-"},
      {"10000000", "x5", "25p", "-", "-"},
      {"10000000", "25", "12p", "-", "-"},
      {"10000000", "25", "", "-", "-"},
  };
  const std::string clips = TempDir() + "/ex-timecode/BPAV/CLPR";
  std::filesystem::remove_all(TempDir() + "/ex-timecode");
  int index = 0;
  for (const Case& c : cases) {
    const std::string clip = "100_" + std::to_string(1000 + index++) + "_01";
    std::filesystem::create_directories(clips + "/" + clip);
    const std::string xml = clips + "/" + clip + "/" + clip + "M01.XML";
    const std::string tcFps = *c.tcFps ? std::string(" tcFps=\"") + c.tcFps + "\"" : std::string();
    ASSERT_TRUE(
        WriteFile(xml, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                           "<NonRealTimeMeta xmlns=\"urn:schemas-professionalDisc:nonRealTimeMeta:ver.1.20\">"
                           "<Duration value=\"250\"/><LtcChangeTable" +
                           tcFps + " halfStep=\"false\"><LtcChange frameCount=\"0\" value=\"" + c.value +
                           "\" status=\"increment\"/></LtcChangeTable><VideoFormat><VideoFrame "
                           "formatFps=\"" +
                           c.formatFps + "\"/></VideoFormat></NonRealTimeMeta>\n"));
    std::string packet;
    ASSERT_TRUE(xmp::MakeXDCAMEXClipPacket(xml, &packet)) << c.value;
    const std::string sidecar = clips + "/" + clip + ".xmp";
    ASSERT_TRUE(WriteFile(sidecar, packet));
    const std::string label = std::string(c.value) + " at " + c.formatFps + " under " + c.tcFps;
    EXPECT_EQ(Trimmed(RunTool("exiftool -s3 -f -XMP-xmpDM:StartTimecodeTimeValue " + Quote(sidecar))),
              c.timeValue)
        << label;
    EXPECT_EQ(Trimmed(RunTool("exiftool -s3 -f -XMP-xmpDM:StartTimecodeTimeFormat " + Quote(sidecar))),
              c.timeFormat)
        << label;
  }
}

}  // namespace
