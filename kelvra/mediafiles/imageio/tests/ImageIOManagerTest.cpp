#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ImageTestKit.h"
#include "framework/property/ClassRegistry.h"
#include "mediafiles/imageio/ImageIOCodec.h"
#include "mediafiles/imageio/ImageIOIds.h"

namespace {

using namespace imagetest;
using qd::bitmap::bitmap_t;
namespace io = qd::imageio;

struct ManagerRef {
  io::IImageIOManager* p = Manager();
  ~ManagerRef() { p->Release(); }
  io::IImageIOManager* operator->() const { return p; }
};

TEST(ImageIOManager, OneProcessWideInstanceBuiltOnceEvenWhenAskedFromManyThreads) {
  std::vector<io::IImageIOManager*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { got[i] = Manager(); });
  for (auto& t : threads) t.join();
  for (auto* m : got) EXPECT_EQ(m, got[0]);
  for (auto* m : got) m->Release();

  // The factory refuses aggregation and other interfaces.
  com::IUnknown* object = reinterpret_cast<com::IUnknown*>(1);
  ManagerRef keep;
  EXPECT_EQ(QDCoCreateInstanceEx(io::kCLSID_ImageIOManager, keep.p, io::kIID_IImageIOManager,
                                 reinterpret_cast<void**>(&object)),
            com::CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(
      QDCoCreateInstance(io::kCLSID_ImageIOManager, io::kIID_IImageIO, reinterpret_cast<void**>(&object)),
      com::E_NOINTERFACE);
}

TEST(ImageIOManager, CodecIndexFollowsClassIdByteOrder) {
  ManagerRef m;
  ASSERT_EQ(m->GetCodecCount(), 7u);
  const com::CLSID order[] = {io::kCLSID_ImageIO_PSD,  io::kCLSID_ImageIO_PNG, io::kCLSID_ImageIO_BMP,
                              io::kCLSID_ImageIO_TIFF, io::kCLSID_ImageIO_PPM, io::kCLSID_ImageIO_JPEG,
                              io::kCLSID_ImageIO_TGA};
  for (std::uint32_t i = 0; i < 7; ++i) {
    com::CLSID id;
    ASSERT_EQ(m->GetCodecByIndex(i, nullptr, &id), com::S_OK);
    EXPECT_EQ(id, order[i]) << i;
  }
  com::CLSID id;
  EXPECT_EQ(m->GetCodecByIndex(7, nullptr, &id), com::E_INVALIDARG);
  EXPECT_EQ(m->GetCodecByIndex(0, nullptr, nullptr), com::E_POINTER);
  io::IImageIO* codec = nullptr;
  ASSERT_EQ(m->GetCodecByIndex(1, &codec, nullptr), com::S_OK);
  char mime[64];
  codec->GetMimeType(mime, 0);
  EXPECT_STREQ(mime, "image/png");
  codec->Release();
  EXPECT_EQ(m->CreateCodecByMimeType("image/PNG", &codec), com::E_NOINTERFACE) << "MIME types match exactly";
  EXPECT_EQ(m->CreateCodec(io::kIID_IImageIO, &codec), com::E_NOINTERFACE);
}

TEST(ImageIOManager, CodecStreamRulesAndMimeBuffers) {
  ManagerRef m;
  io::IImageIO* codec = nullptr;
  ASSERT_EQ(m->CreateCodec(io::kCLSID_ImageIO_PNG, &codec), com::S_OK);
  bitmap_t b;
  EXPECT_EQ(codec->GetInfo(&b, nullptr), io::kErrNoStream);
  EXPECT_EQ(codec->SetStream(nullptr, 0), io::kErrBadArgument);
  com::IStream* first = MemoryStream({1, 2, 3});
  com::IStream* second = MemoryStream({4});
  EXPECT_EQ(codec->SetStream(first, 0), com::S_OK);
  EXPECT_EQ(codec->SetStream(second, 0), io::kErrStreamAttached);
  EXPECT_EQ(codec->GetInfo(&b, nullptr), com::S_OK);
  // A buffer that cannot hold the text and its terminator gets an empty text.
  char small[10] = "xxxxxxxxx";
  EXPECT_EQ(codec->GetMimeType(small, 9), com::S_OK);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(codec->GetMimeType(small, 10), com::S_OK);
  EXPECT_STREQ(small, "image/png");
  EXPECT_STREQ(codec->GetExtension(0), "png");
  EXPECT_EQ(codec->GetExtension(1), nullptr);
  EXPECT_EQ(codec->IsPixelFormatSupported(qd::bitmap::FourCC("YUY2")), 0u);
  EXPECT_EQ(codec->IsPixelFormatSupported(qd::bitmap::FourCC("QD40")), 0u)
      << "through the packed intermediate";
  EXPECT_EQ(codec->IsPixelFormatSupported(qd::bitmap::FourCC("ZZZZ")), 1u);
  codec->Release();
  first->Release();
  second->Release();
  EXPECT_EQ(io::ImageIOCodec::LiveCount(), 0);
}

TEST(ImageIOManager, UnrecognisedBytesLeaveTheBitmapAlone) {
  ManagerRef m;
  com::IStream* stream = MemoryStream(std::vector<std::uint8_t>(300, 0x5A));
  bitmap_t b = MakePicture(3, 2, false);
  const std::uint8_t* pixels = b.planes[0];
  EXPECT_EQ(m->LoadImage(stream, &b, nullptr, nullptr), io::kErrNotRecognised);
  EXPECT_EQ(b.planes[0], pixels);
  EXPECT_EQ(b.width, 3u);
  std::uint64_t position = 1;
  stream->Seek(0, com::STREAM_SEEK_CUR, &position);
  EXPECT_EQ(position, 0u) << "recognition leaves the stream where it was";
  stream->Release();
}

}  // namespace
