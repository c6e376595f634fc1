#include <gtest/gtest.h>

#include <cstring>

#include "IconTestSupport.h"
#include "mediafiles/iconcache/IconCache.h"
#include "mediafiles/iconcache/IconCacheRetrieverBase.h"
#include "testing/Psnr.h"

namespace {

using namespace icontest;
using kelvra::testkit::Quote;
using kelvra::testkit::RunCommand;
using kelvra::testkit::SharedFile;

// Clips made by ffmpeg, shared by the tests of this program.
std::string Clip(const std::string& name, const std::string& args) {
  return SharedFile(name, [&](const std::string& path) {
    return RunCommand("ffmpeg -nostdin -v error -y " + args + " " + Quote(path));
  });
}

// Camera-like pictures: the test picture softened, as a lens would (a
// thumbnail made from block averages differs most at hard colour edges).
std::string DvClip(const std::string& container) {
  return Clip("soft-dv." + container,
              "-f lavfi -i testsrc2=size=720x480:rate=30000/1001,gblur=sigma=6 -frames:v 3 -pix_fmt yuv411p "
              "-c:v dvvideo -f " +
                  std::string(container == "dif" ? "dv" : container));
}

std::string HdvClip(int width) {
  return Clip(
      "soft-hdv" + std::to_string(width) + ".m2t",
      "-f lavfi -i testsrc2=size=" + std::to_string(width) +
          "x1080:rate=25,gblur=sigma=12 -frames:v 15 -c:v mpeg2video -b:v 25M -maxrate 25M -bufsize 8M "
          "-g 12 -bf 2 -pix_fmt yuv420p -f mpegts");
}

// ffmpeg's first picture of a clip as B, G, R, A (with the clip's colour
// matrix), area-scaled to `width` x `height` as our pictures are: after the
// conversion to RGB.
std::vector<std::uint8_t> Reference(const std::string& clip, std::uint32_t width, std::uint32_t height,
                                    const char* matrix) {
  const std::string out = kelvra::testkit::TempPath("reference.bgra");
  RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(clip) + " -frames:v 1 -vf scale=in_color_matrix=" +
             matrix + ",format=bgra,scale=" + std::to_string(width) + ":" + std::to_string(height) +
             ":flags=area -f rawvideo " + Quote(out));
  return kelvra::testkit::ReadBytes(out);
}

// ffmpeg's first picture of a DV clip as planar 4:1:1 (720 x 480).
std::vector<std::uint8_t> DvPlanes(const std::string& clip) {
  const std::string out = kelvra::testkit::TempPath("reference.yuv");
  RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(clip) + " -frames:v 1 -pix_fmt yuv411p -f rawvideo " +
             Quote(out));
  return kelvra::testkit::ReadBytes(out);
}

// A picture as tight B, G, R, A rows.
std::vector<std::uint8_t> Bgra(bitmap_t picture, std::uint32_t firstRow = 0, std::uint32_t rows = 0) {
  const std::uint8_t* before = picture.planes[0];
  EXPECT_TRUE(picture.ConvertFormat(21));
  if (picture.planes[0] != before && !picture.Owned()) picture.flags &= ~bitmap_t::kNotOwned;
  if (rows == 0) rows = picture.height;
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = firstRow; y < firstRow + rows; ++y) {
    const std::uint8_t* row = picture.planes[0] + static_cast<std::size_t>(y) * picture.rowBytes[0];
    for (std::uint32_t x = 0; x < picture.width; ++x)
      out.insert(out.end(), {row[4 * x], row[4 * x + 1], row[4 * x + 2], 255});
  }
  return out;
}

// An icon of a path in a cache of its own, to hand to a retriever.
struct LoneIcon {
  ic::IIconCache* cache = NewCache();
  ic::IIconCacheIcon* icon = nullptr;
  explicit LoneIcon(const std::string& path) { cache->GetIcon(Wide(path).c_str(), &icon); }
  ~LoneIcon() {
    icon->Release();
    EXPECT_TRUE(ReleaseCache(cache));
  }
};

com::HRESULT Retrieve(ic::IIconCacheRetriever* retriever, const std::string& path, bitmap_t* out) {
  LoneIcon lone(path);
  bool real = true;
  return retriever->Retrieve(lone.icon, 32, 24, 1.3333334f, out, &real);
}

TEST(IconRetrievers, MatchByExtensionWithoutRegardToCase) {
  ic::IIconCacheRetriever* dv = ic::CreateDVRetriever();
  ic::IIconCacheRetriever* m2t = ic::CreateM2TRetriever();
  struct Case {
    const char* path;
    com::HRESULT dv, m2t;
  } cases[] = {{"/a/clip.AVI", 0, 2}, {"/a/clip.mov", 0, 2}, {"/a/clip.dif", 0, 2}, {"/a/clip.mxf", 0, 2},
               {"/a/clip.omf", 0, 2}, {"/a/clip.dv", 2, 2},  {"/a/clip.M2T", 2, 0}, {"/a.avi/clip", 2, 2}};
  for (const Case& c : cases) {
    LoneIcon lone(c.path);
    EXPECT_EQ(dv->Match(lone.icon, ic::kRequestRetrieve), c.dv) << c.path;
    EXPECT_EQ(m2t->Match(lone.icon, ic::kRequestRefresh), c.m2t) << c.path;
    EXPECT_EQ(dv->Match(lone.icon, ic::kRequestFirst), 2) << c.path;
    EXPECT_EQ(m2t->Match(lone.icon, ic::kRequestDefault), 2) << c.path;
  }
  dv->Release();
  m2t->Release();
}

TEST(IconRetrievers, DvPicturesLookLikeFfmpegsFirstFrame) {
  ic::IIconCacheRetriever* dv = ic::CreateDVRetriever();
  for (const char* container : {"avi", "mov", "dif"}) {
    SCOPED_TRACE(container);
    const std::string clip = DvClip(container);
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
    bitmap_t picture;
    ASSERT_EQ(Retrieve(dv, clip, &picture), com::S_OK);
    ASSERT_EQ(picture.width, 90u) << "an eighth of 720";
    ASSERT_EQ(picture.height, 60u);
    ASSERT_EQ(picture.fourcc, qd::bitmap::fmt::YUY2);
    // The picture is made of the blocks' DC values: its luma is the 8 x 8
    // area average of ffmpeg's decode; its chroma, one value per 32 pixels
    // of the frame in 4:1:1, follows the average of 4 chroma samples only
    // roughly.
    const std::vector<std::uint8_t> planes = DvPlanes(clip);
    ASSERT_EQ(planes.size(), 720u * 480 * 3 / 2);
    std::vector<std::uint8_t> ourLuma, theirLuma, ourChroma, theirChroma;
    for (std::uint32_t y = 0; y < 60; ++y) {
      const std::uint8_t* row = picture.planes[0] + y * picture.rowBytes[0];
      for (std::uint32_t x = 0; x < 90; ++x) {
        int sum = 0;
        for (std::uint32_t dy = 0; dy < 8; ++dy)
          for (std::uint32_t dx = 0; dx < 8; ++dx) sum += planes[(8 * y + dy) * 720 + 8 * x + dx];
        ourLuma.push_back(row[2 * x]);
        theirLuma.push_back(static_cast<std::uint8_t>((sum + 32) / 64));
      }
      for (std::uint32_t pair = 0; pair < 45; ++pair)
        for (int c = 0; c < 2; ++c) {
          const std::uint8_t* plane = planes.data() + 720 * 480 + c * 180 * 480;
          int sum = 0;
          for (std::uint32_t dy = 0; dy < 8; ++dy)
            for (std::uint32_t dx = 0; dx < 4; ++dx) sum += plane[(8 * y + dy) * 180 + 4 * pair + dx];
          ourChroma.push_back(row[4 * pair + 1 + 2 * c]);
          theirChroma.push_back(static_cast<std::uint8_t>((sum + 16) / 32));
        }
    }
    EXPECT_GE(kelvra::testkit::Psnr(ourLuma.data(), theirLuma.data(), ourLuma.size()), 28.0);
    EXPECT_GE(kelvra::testkit::Psnr(ourChroma.data(), theirChroma.data(), ourChroma.size()), 20.0);
  }
  // A frame starting at byte 7; a file without DV; a file that is not there.
  const std::vector<std::uint8_t> dif = kelvra::testkit::ReadBytes(DvClip("dif"));
  std::string shifted(7, 'x');
  shifted.append(dif.begin(), dif.end());
  const std::string shiftedPath = kelvra::testkit::TempPath("shifted.dif");
  kelvra::testkit::WriteFile(shiftedPath, shifted);
  bitmap_t found;
  EXPECT_EQ(Retrieve(dv, shiftedPath, &found), com::S_OK);
  EXPECT_EQ(found.width, 90u);
  const std::string noise = kelvra::testkit::TempPath("noise.avi");
  kelvra::testkit::WriteFile(noise, std::string(400000, 'n'));
  bitmap_t none;
  EXPECT_EQ(Retrieve(dv, noise, &none), com::E_FAIL);
  EXPECT_EQ(Retrieve(dv, kelvra::testkit::TempPath("missing.avi"), &none), com::E_FAIL);
  dv->Release();
}

TEST(IconRetrievers, HdvPicturesAreSixtyFourWideWithBarsWhenWide) {
  ic::IIconCacheRetriever* m2t = ic::CreateM2TRetriever();
  {  // 1440 x 1080 (the display aspect is not applied): 64 x 48 without bars.
    const std::string clip = HdvClip(1440);
    ASSERT_FALSE(clip.empty());
    bitmap_t picture;
    ASSERT_EQ(Retrieve(m2t, clip, &picture), com::S_OK);
    ASSERT_EQ(picture.width, 64u);
    ASSERT_EQ(picture.height, 48u);
    const std::vector<std::uint8_t> ours = Bgra(picture), theirs = Reference(clip, 64, 48, "bt709");
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_GE(kelvra::testkit::Psnr(ours.data(), theirs.data(), ours.size()), 28.0);
  }
  {  // 1920 x 1080: 64 x 36 in rows 6 to 41, black above and below.
    const std::string clip = HdvClip(1920);
    ASSERT_FALSE(clip.empty());
    bitmap_t picture;
    ASSERT_EQ(Retrieve(m2t, clip, &picture), com::S_OK);
    ASSERT_EQ(picture.width, 64u);
    ASSERT_EQ(picture.height, 48u);
    EXPECT_EQ(picture.fourcc, 22u);
    for (std::uint32_t y : {0u, 5u, 42u, 47u}) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(picture.planes[0] + y * picture.rowBytes[0]);
      for (std::uint32_t x = 0; x < 64; ++x) ASSERT_EQ(row[x], 0xFF000000u) << y;
    }
    const std::vector<std::uint8_t> ours = Bgra(picture, 6, 36), theirs = Reference(clip, 64, 36, "bt709");
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_GE(kelvra::testkit::Psnr(ours.data(), theirs.data(), ours.size()), 28.0);
  }
  {  // A stream shorter than one read is parsed in one piece.
    const std::string clip = Clip("small.m2t",
                                  "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 4 -c:v mpeg2video "
                                  "-q:v 4 -g 2 -f mpegts");
    ASSERT_LT(kelvra::testkit::ReadBytes(clip).size(), 262072u);
    bitmap_t picture;
    ASSERT_EQ(Retrieve(m2t, clip, &picture), com::S_OK);
    EXPECT_EQ(picture.width, 64u);
    // No picture in the file: success, and nothing made.
    const std::string junk = kelvra::testkit::TempPath("junk.m2t");
    kelvra::testkit::WriteFile(junk, std::string(188 * 10, '\x47'));
    bitmap_t nothing;
    EXPECT_EQ(Retrieve(m2t, junk, &nothing), com::S_OK);
    EXPECT_FALSE(nothing.HasPixels());
  }
  m2t->Release();
}

TEST(IconRetrievers, TheCacheMakesIconsWithTheSystemsRetrievers) {
  ic::IIconCache* cache = NewCache();
  ic::IIconCacheRetriever* dv = ic::CreateDVRetriever();
  ic::IIconCacheRetriever* m2t = ic::CreateM2TRetriever();
  cache->AddRetriever(dv);
  cache->AddRetriever(m2t);
  cache->SetIconSize(32, 24, 1.3333334f);
  for (const std::string& clip : {DvClip("avi"), HdvClip(1440)}) {
    ic::IIconCacheIcon* icon = nullptr;
    cache->GetIcon(Wide(clip).c_str(), &icon);
    RecordingSink sink;
    ASSERT_EQ(icon->GetBitmap(&sink, true), com::S_OK) << clip;
    ASSERT_EQ(sink.Changes().size(), 1u);
    EXPECT_EQ(sink.Changes()[0].width, 32u);
    EXPECT_EQ(sink.Changes()[0].height, 24u);
    EXPECT_EQ(sink.Changes()[0].fourcc, 21u);
    icon->Release();
  }
  dv->Release();
  m2t->Release();
  EXPECT_TRUE(ReleaseCache(cache));
}

}  // namespace
