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

// A take to write into: where its XMP lands (the take itself, or the
// sidecar of a format that holds none) and what ffprobe calls its pictures.
struct LoggedTake {
  std::string path;
  std::string xmpFile;
  std::string codec;
  bool hasShotName;  // recorded with kRecorderTakePacket
};

// ffprobe's codec name and count of the take's pictures, as a line.
inline std::string ProbedPictures(const std::string& take) {
  return kelvra::testkit::RunTool(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames -of "
      "csv=p=0 " +
      kelvra::testkit::Quote(take));
}

// Opens the take through the host with metadata writes allowed and sets a
// reel and a start timecode. Once the media layer has stopped, exiftool
// must read in the XMP file the shot name (when recorded), the reel, the
// timecode and the document id the host made; ffprobe must read the same
// pictures as before; the take opened again keeps the id.
inline void ExpectLoggingWrittenIntoTake(const LoggedTake& take) {
  const std::string pictures = ProbedPictures(take.path);
  ASSERT_EQ(pictures.rfind(take.codec + ",", 0), 0u) << pictures;
  yulcore::utility::Guid id;
  {
    HostClip clip(take.path, true);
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
  const std::string read = kelvra::testkit::RunTool(
      "exiftool -s -s -XMP-xmpDM:ShotName -XMP-xmpDM:TapeName -XMP-xmpDM:StartTimecodeTimeValue "
      "-XMP-xmpMM:DocumentID " +
      kelvra::testkit::Quote(take.xmpFile));
  EXPECT_EQ(read.rfind(std::string(take.hasShotName ? "ShotName: Harbour 3\n" : "") +
                           "TapeName: Reel 12\nStartTimecodeTimeValue: 10:00:00:00\nDocumentID: ",
                       0),
            0u)
      << read;
  const std::size_t at = read.find("DocumentID: ");
  ASSERT_NE(at, std::string::npos) << read;
  EXPECT_EQ(QV::FileImporter::GuidFromText(read.substr(at + 12, read.find('\n', at) - at - 12)), id) << read;
  EXPECT_EQ(ProbedPictures(take.path), pictures);
  HostClip again(take.path);
  ASSERT_EQ(again.Result(), 0);
  auto* importer = dynamic_cast<QV::FileImporter*>(again.Info().Get());
  ASSERT_NE(importer, nullptr);
  EXPECT_EQ(importer->GetDocumentID(), id);
  EXPECT_EQ(importer->GetTapeName(), u"Reel 12");
}

}  // namespace ImporterFrame::testing
