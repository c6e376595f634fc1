#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/TempFiles.h"
#include "xmp/XMP.h"

namespace {

using kelvra::testkit::TempDir;

void Touch(const std::string& path, const std::string& text = "media") {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(XMPFilesTest, SidecarNames) {
  struct Case {
    const char* media;
    const char* sidecar;
  };
  const Case cases[] = {
      {"/clips/A001.avi", "/clips/A001.xmp"},     {"/clips/A001.MOV", "/clips/A001.xmp"},
      {"/clips/take.2.m2t", "/clips/take.2.xmp"}, {"/clips/noext", "/clips/noext.xmp"},
      {"/clip.d/noext", "/clip.d/noext.xmp"},     {"/clips/.hidden", "/clips/.hidden.xmp"},
      {"/clips/meta.XMP", "/clips/meta.XMP"},
  };
  for (const Case& c : cases) EXPECT_EQ(xmp::XMPFilesCore::SidecarPath(c.media), c.sidecar) << c.media;
  EXPECT_EQ(SXMPFiles::CheckFileFormat("/x/A.AVI"), XMP_FileFormat(kXMP_AVIFile));
  EXPECT_EQ(SXMPFiles::CheckFileFormat("/x/A.foo"), XMP_FileFormat(kXMP_UnknownFile));
}

TEST(XMPFilesTest, UpdateWritesSidecarAndReadFindsIt) {
  const std::string media = TempDir() + "/A001.avi";
  const std::string sidecar = TempDir() + "/A001.xmp";
  Touch(media);
  std::remove(sidecar.c_str());

  SXMPFiles reader;
  ASSERT_TRUE(reader.OpenFile(media, kXMP_UnknownFile, kXMPFiles_OpenForRead));
  SXMPMeta meta;
  EXPECT_FALSE(reader.GetXMP(&meta));  // no sidecar yet
  EXPECT_THROW(reader.PutXMP(meta), XMP_Error);
  XMP_OptionBits handler = 0;
  XMP_FileFormat format = 0;
  ASSERT_TRUE(reader.GetFileInfo(nullptr, nullptr, &format, &handler));
  EXPECT_EQ(format, XMP_FileFormat(kXMP_AVIFile));
  EXPECT_TRUE((handler & kXMPFiles_CanInjectXMP) && (handler & kXMPFiles_CanExpand));
  reader.CloseFile();

  {
    SXMPFiles writer;
    ASSERT_TRUE(writer.OpenFile(media, kXMP_UnknownFile, kXMPFiles_OpenForUpdate));
    meta.SetProperty(kXMP_NS_DM, "xmpDM:scene", "007");
    writer.PutXMP(meta);
    // A broken packet is refused and the good one stays queued.
    EXPECT_THROW(writer.PutXMP("<x:xmpmeta", 10), XMP_Error);
    writer.CloseFile();
  }
  std::ifstream media2(media);
  std::string mediaText((std::istreambuf_iterator<char>(media2)), std::istreambuf_iterator<char>());
  EXPECT_EQ(mediaText, "media");  // the media itself is untouched

  SXMPFiles again;
  ASSERT_TRUE(again.OpenFile(media, kXMP_UnknownFile, kXMPFiles_OpenForRead));
  SXMPMeta back;
  std::string packet;
  XMP_PacketInfo info;
  ASSERT_TRUE(again.GetXMP(&back, &packet, &info));
  std::string scene;
  EXPECT_TRUE(back.GetProperty(kXMP_NS_DM, "xmpDM:scene", &scene, nullptr));
  EXPECT_EQ(scene, "007");
  EXPECT_TRUE(info.hasWrapper);
  EXPECT_EQ(size_t(info.length), packet.size());

  // The sidecar opened directly is its own packet.
  SXMPFiles direct;
  ASSERT_TRUE(direct.OpenFile(sidecar, kXMP_UnknownFile, kXMPFiles_OpenForRead));
  EXPECT_TRUE(direct.GetXMP(&back));
}

// A card's essence files carry no XMP of their own: read, they answer the
// metadata of the clip XML that describes them (a P2 clip's video and sound
// files, an XDCAM EX clip's MP4), unless the program wrote a sidecar beside
// them; a file of that name off a card, or whose XML is missing, reads
// nothing, and an update still goes to the sidecar.
TEST(XMPFilesTest, CardEssenceFilesReadTheirClipsXml) {
  namespace fs = std::filesystem;
  const std::string card = TempDir() + "/essence-card";
  fs::remove_all(card);
  for (const char* folder : {"/P2/CONTENTS/CLIP", "/P2/CONTENTS/VIDEO", "/P2/CONTENTS/AUDIO", "/P2/VIDEO",
                             "/EX/BPAV/CLPR/100_0001_01", "/EX/BPAV/CLPR/other"})
    fs::create_directories(card + folder);
  Touch(card + "/P2/CONTENTS/CLIP/0001AB.XML",
        "<P2Main><ClipContent><ClipName>0001AB</ClipName><GlobalClipID>ID1</GlobalClipID><ClipMetadata>"
        "<UserClipName>Harbour</UserClipName></ClipMetadata></ClipContent></P2Main>");
  Touch(card + "/EX/BPAV/CLPR/100_0001_01/100_0001_01M01.XML",
        "<NonRealTimeMeta><TargetMaterial umidRef=\"UMID1\"/><Title usAscii=\"Crane\"/></NonRealTimeMeta>");
  Touch(card + "/P2/CONTENTS/CLIP/0003AB.XML",
        "<P2Main><ClipContent><ClipName>0003AB</ClipName><GlobalClipID>ID3</GlobalClipID><ClipMetadata>"
        "<UserClipName>ID3</UserClipName></ClipMetadata></ClipContent></P2Main>");
  for (const char* file :
       {"/P2/CONTENTS/VIDEO/0003AB.MXF", "/P2/CONTENTS/VIDEO/0001AB.MXF", "/P2/CONTENTS/AUDIO/0001AB00.MXF",
        "/P2/CONTENTS/VIDEO/0002AB.MXF", "/P2/CONTENTS/AUDIO/0001AB.MXF", "/P2/VIDEO/0001AB.MXF",
        "/EX/BPAV/CLPR/100_0001_01/100_0001_01.MP4", "/EX/BPAV/CLPR/other/100_0001_01.MP4"})
    Touch(card + file);

  const auto shotName = [](const std::string& path) {
    SXMPFiles files;
    if (!files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForRead)) return std::string("(no open)");
    SXMPMeta meta;
    std::string name;
    if (files.GetXMP(&meta)) meta.GetProperty(kXMP_NS_DM, "xmpDM:shotName", &name, nullptr);
    return name;
  };
  const struct {
    const char* file;
    const char* name;
  } cases[] = {
      {"/P2/CONTENTS/VIDEO/0001AB.MXF", "Harbour"},
      {"/P2/CONTENTS/AUDIO/0001AB00.MXF", "Harbour"},
      {"/EX/BPAV/CLPR/100_0001_01/100_0001_01.MP4", "Crane"},
      {"/P2/CONTENTS/VIDEO/0003AB.MXF", ""},        // the clip's id as its user name: none given
      {"/P2/CONTENTS/VIDEO/0002AB.MXF", ""},        // no clip XML
      {"/P2/CONTENTS/AUDIO/0001AB.MXF", ""},        // no channel number
      {"/P2/VIDEO/0001AB.MXF", ""},                 // not in a card's CONTENTS
      {"/EX/BPAV/CLPR/other/100_0001_01.MP4", ""},  // not in its clip's folder
  };
  for (const auto& c : cases) EXPECT_EQ(shotName(card + c.file), c.name) << c.file;

  const std::string video = card + "/P2/CONTENTS/VIDEO/0001AB.MXF";
  {
    SXMPFiles writer;
    ASSERT_TRUE(writer.OpenFile(video, kXMP_UnknownFile, kXMPFiles_OpenForUpdate));
    SXMPMeta meta;
    meta.SetProperty(kXMP_NS_DM, "xmpDM:shotName", "Harbour at dusk");
    writer.PutXMP(meta);
    writer.CloseFile();
  }
  EXPECT_TRUE(fs::exists(card + "/P2/CONTENTS/VIDEO/0001AB.xmp"));
  EXPECT_EQ(shotName(video), "Harbour at dusk");
}

TEST(XMPFilesTest, MissingFileDoesNotOpen) {
  SXMPFiles files;
  EXPECT_FALSE(files.OpenFile(TempDir() + "/missing.avi"));
  EXPECT_FALSE(files.GetFileInfo());
  EXPECT_THROW(SXMPFiles(std::string(TempDir() + "/missing.avi").c_str()), XMP_Error);
}

}  // namespace
