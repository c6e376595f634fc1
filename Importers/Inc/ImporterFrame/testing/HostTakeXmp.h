#pragma once

// The crew's logging written into a take of the program's recorder through
// the host, for the plug-ins' host tests, judged by exiftool and ffprobe.
// Tests that use it also include the import library's Src folder and
// GoogleTest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Importer/FileImporter.h"
#include "ImporterFrame/testing/HostClip.h"
#include "IngesthubInitialize.h"
#include "testing/Tools.h"

namespace ImporterFrame::testing {

// The clip's XMP the program hands the recorder for a take: its shot name,
// no document id yet.
inline constexpr char kRecorderTakePacket[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\" "
    "xmpDM:shotName=\"Harbour 3\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// Opens `take` (recorded with kRecorderTakePacket) through the host with
// metadata writes allowed and sets a reel and a start timecode. Once the
// media layer has stopped, exiftool must read in the file itself the shot
// name, the reel, the timecode and the document id the host made; ffprobe
// must still count `frames` DV frames; the take opened again keeps the id.
inline void ExpectLoggingWrittenIntoTake(const std::string& take, std::size_t frames) {
  yulcore::utility::Guid id;
  {
    HostClip clip(take, true);
    ASSERT_EQ(clip.Result(), 0);
    auto* importer = dynamic_cast<QV::FileImporter*>(clip.Info().Get());
    ASSERT_NE(importer, nullptr);
    id = importer->GetDocumentID();
    EXPECT_NE(id, yulcore::utility::Guid());
    EXPECT_EQ(importer->SetLoggingInfo(36000 * yulmediatypes::kTicksPerSecond, yulmediatypes::kTime_Invalid,
                                       u"Reel 12", u"", u"", yulmediatypes::kFrameRate_VideoPAL, false),
              0);
  }
  // The media layer's stop has written what the host queued.
  EXPECT_EQ(ingesthub::StartCount(), 0);
  using kelvra::testkit::Quote;
  const std::string read = kelvra::testkit::RunTool(
      "exiftool -s -s -XMP-xmpDM:ShotName -XMP-xmpDM:TapeName -XMP-xmpDM:StartTimecodeTimeValue "
      "-XMP-xmpMM:DocumentID " +
      Quote(take));
  EXPECT_EQ(read.rfind("ShotName: Harbour 3\nTapeName: Reel 12\nStartTimecodeTimeValue: 10:00:00:00\n"
                       "DocumentID: ",
                       0),
            0u)
      << read;
  const std::size_t at = read.find("DocumentID: ");
  ASSERT_NE(at, std::string::npos) << read;
  EXPECT_EQ(QV::FileImporter::GuidFromText(read.substr(at + 12, read.find('\n', at) - at - 12)), id) << read;
  EXPECT_EQ(kelvra::testkit::RunTool("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=codec_name,nb_read_frames -of csv=p=0 " +
                                     Quote(take)),
            "dvvideo," + std::to_string(frames) + "\n");
  HostClip again(take);
  ASSERT_EQ(again.Result(), 0);
  auto* importer = dynamic_cast<QV::FileImporter*>(again.Info().Get());
  ASSERT_NE(importer, nullptr);
  EXPECT_EQ(importer->GetDocumentID(), id);
  EXPECT_EQ(importer->GetTapeName(), u"Reel 12");
}

}  // namespace ImporterFrame::testing
