#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "ImageTestSupport.h"
#include "framework/property/ClassRegistry.h"
#include "mediafiles/imageio/ImageIOCodec.h"
#include "mediafiles/imageio/ImageIOCodecTable.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "yulcore/Utf16.h"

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

// A codec of the test's own: files that begin "KVTI".
class TestCodec : public io::ImageIOCodec {
 public:
  TestCodec() : ImageIOCodec(kDescription) {}
  static void* Create() { return static_cast<io::IImageIO*>(new TestCodec()); }
  com::HRESULT Load(bitmap_t*, qd::property::IPropertySet*) override { return io::kErrUnsupported; }
  com::HRESULT Save(const bitmap_t*, qd::property::IPropertySet*) override { return io::kErrUnsupported; }
  com::HRESULT CheckSignature(const void* bytes, std::uint32_t count) override {
    return count >= 4 && std::memcmp(bytes, "KVTI", 4) == 0 ? com::S_OK : io::kWarnNotThisFormat;
  }

 private:
  static constexpr const char* kExtensions[] = {"kvti", nullptr};
  static constexpr io::ImageIOCodec::Description kDescription{"image/x-kelvra-test", kExtensions, 0, nullptr,
                                                              0};
};

// {0b1d5e3a-4c7f-4a61-9d2e-6f1a2b3c4d5e}
constexpr com::CLSID kCLSID_TestCodec{
    0x0b1d5e3a, 0x4c7f, 0x4a61, {0x9d, 0x2e, 0x6f, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}};

// A new codec is one row: the class registry and the manager both learn it.
TEST(ImageIOManager, ACodecAddedAsOneRowIsRegisteredOfferedAndRecognised) {
  io::AddImageIOCodec({kCLSID_TestCodec, &TestCodec::Create, "Test"});
  io::AddImageIOCodec({kCLSID_TestCodec, &TestCodec::Create, "Test"});  // listed once
  ASSERT_EQ(io::ImageIOCodecs().size(), 8u);
  ManagerRef m;
  EXPECT_EQ(m->GetCodecCount(), 8u);
  io::IImageIO* codec = nullptr;
  ASSERT_EQ(m->CreateCodecByMimeType("image/x-kelvra-test", &codec), com::S_OK);
  EXPECT_STREQ(codec->GetExtension(0), "kvti");
  codec->Release();
  const char data[40] = "KVTI and then the picture";
  com::CLSID id;
  ASSERT_EQ(m->GetClassOfData(data, sizeof data, &id), com::S_OK);
  EXPECT_EQ(id, kCLSID_TestCodec);
  ASSERT_EQ(QDCoCreateInstance(kCLSID_TestCodec, io::kIID_IImageIO, reinterpret_cast<void**>(&codec)),
            com::S_OK);
  codec->Release();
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

namespace {

TEST(ImageIOManager, RecognitionOrderExtensionsAndFileQueries) {
  ManagerRef m;
  const std::string dir = TempDirectory();
  // Recognition asks PSD first and Targa last: bytes that pass PSD's test and
  // would pass Targa's (type 3, 8 bits, 8 x 8 here) go to PSD.
  std::vector<std::uint8_t> both = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                    3,   0,   0,   0,   8, 0, 0, 0, 8, 0, 8, 0, 3};
  both.resize(40, 0);
  com::CLSID id{};
  ASSERT_EQ(m->GetClassOfData(both.data(), 40, &id), com::S_OK);
  EXPECT_EQ(id, io::kCLSID_ImageIO_PSD);
  // Bytes only Targa takes (a bare 18-byte grey header).
  const std::uint8_t targa[18] = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 8, 0};
  ASSERT_EQ(m->GetClassOfData(targa, 18, &id), com::S_OK);
  EXPECT_EQ(id, io::kCLSID_ImageIO_TGA);

  // Unrecognised content: the extension decides, without regard to case.
  WriteBytes(dir + "/still.JPG", std::vector<std::uint8_t>(300, 0x5A));
  WriteBytes(dir + "/noextension", std::vector<std::uint8_t>(300, 0x5A));
  ASSERT_EQ(m->GetClassOfFile(u"dummy", &id), com::E_FAIL) << "no such file";
  const std::u16string jpg = yulcore::ToUTF16(dir + "/still.JPG");
  ASSERT_EQ(m->GetClassOfFile(jpg.c_str(), &id), com::S_OK);
  EXPECT_EQ(id, io::kCLSID_ImageIO_JPEG);
  EXPECT_EQ(m->GetClassOfFile(yulcore::ToUTF16(dir + "/noextension").c_str(), &id), io::kErrNotRecognised);

  // The MIME type of a PNG file into a buffer too small for it.
  bitmap_t b = MakePicture(4, 4, false);
  ASSERT_EQ(SaveFile(dir + "/p.png", b, io::kCLSID_ImageIO_PNG), com::S_OK);
  char small[4] = "xyz";
  EXPECT_EQ(m->GetMimeTypeOfFile(yulcore::ToUTF16(dir + "/p.png").c_str(), small, 4), com::S_OK);
  EXPECT_STREQ(small, "");
  char mime[64];
  EXPECT_EQ(m->GetMimeTypeOfFile(yulcore::ToUTF16(dir + "/p.png").c_str(), mime, 0), com::S_OK);
  EXPECT_STREQ(mime, "image/png");

  // Saving without a MIME type writes BMP; by MIME type, the codec named.
  for (const char* type : {static_cast<const char*>(nullptr), "image/png", "image/jpeg", "image/tiff",
                           "image/psd", "image/ppm", "image/targa", "image/bmp"}) {
    com::IStream* s = MemoryStream({});
    ASSERT_EQ(m->SaveImageAs(s, &b, nullptr, type), com::S_OK) << (type ? type : "null");
    s->Seek(0, com::STREAM_SEEK_SET, nullptr);
    com::CLSID used{};
    bitmap_t back;
    ASSERT_EQ(m->LoadImage(s, &back, nullptr, &used), com::S_OK) << (type ? type : "null");
    char name[64];
    io::IImageIO* codec = nullptr;
    m->CreateCodec(used, &codec);
    codec->GetMimeType(name, 64);
    codec->Release();
    EXPECT_STREQ(name, type ? type : "image/bmp");
    EXPECT_EQ(back.width, 4u);
    s->Release();
  }
  EXPECT_EQ(io::ImageIOCodec::LiveCount(), 0);
}

}  // namespace

namespace {

// A stream whose disk fills up: writes fail once `room` bytes are taken.
class FullDiskStream final : public com::IStream {
 public:
  FullDiskStream(com::IStream* inner, std::uint32_t room) : inner_(inner), room_(room) {}
  com::HRESULT QueryInterface(const com::IID&, void** object) override {
    *object = nullptr;
    return com::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++count_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --count_;
    if (left == 0) {
      inner_->Release();
      delete this;
    }
    return left;
  }
  com::HRESULT Read(void* b, std::uint32_t n, std::uint32_t* r) override { return inner_->Read(b, n, r); }
  com::HRESULT Write(const void* b, std::uint32_t n, std::uint32_t* w) override {
    if (n > room_) return kDiskFull;
    room_ -= n;
    return inner_->Write(b, n, w);
  }
  com::HRESULT Seek(std::int64_t m, std::uint32_t o, std::uint64_t* p) override {
    return inner_->Seek(m, o, p);
  }
  com::HRESULT SetSize(std::uint64_t s) override { return inner_->SetSize(s); }
  com::HRESULT CopyTo(com::IStream* t, std::uint64_t c, std::uint64_t* r, std::uint64_t* w) override {
    return inner_->CopyTo(t, c, r, w);
  }
  com::HRESULT Commit(std::uint32_t f) override { return inner_->Commit(f); }
  com::HRESULT Revert() override { return inner_->Revert(); }
  com::HRESULT LockRegion(std::uint64_t a, std::uint64_t b, std::uint32_t c) override {
    return inner_->LockRegion(a, b, c);
  }
  com::HRESULT UnlockRegion(std::uint64_t a, std::uint64_t b, std::uint32_t c) override {
    return inner_->UnlockRegion(a, b, c);
  }
  com::HRESULT Stat(com::STATSTG* s, std::uint32_t f) override { return inner_->Stat(s, f); }
  com::HRESULT Clone(com::IStream** c) override { return inner_->Clone(c); }

  static constexpr com::HRESULT kDiskFull = static_cast<com::HRESULT>(0x80030070u);  // STG_E_MEDIUMFULL

 private:
  com::IStream* inner_;
  std::uint32_t room_;
  std::uint32_t count_ = 1;
};

TEST(ImageIOManager, AFullDiskFailsEverySave) {
  ManagerRef m;
  const bitmap_t picture = MakePicture(300, 200, true);
  for (const char* type :
       {"image/png", "image/jpeg", "image/bmp", "image/tiff", "image/psd", "image/ppm", "image/targa"}) {
    for (std::uint32_t room : {0u, 100u, 5000u}) {
      auto* stream = new FullDiskStream(MemoryStream({}), room);
      const com::HRESULT hr = m->SaveImageAs(stream, &picture, nullptr, type);
      EXPECT_LT(hr, 0) << type << " with room for " << room << " bytes";
      stream->Release();
    }
  }
}

}  // namespace
