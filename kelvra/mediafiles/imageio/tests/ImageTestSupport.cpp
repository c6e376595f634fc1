#include "ImageTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "framework/os/MemoryFile.h"
#include "framework/os/MyStream.h"
#include "framework/os/OpenFile.h"
#include "framework/property/Atom.h"
#include "framework/property/Registrars.h"
#include "framework/property/TypeIds.h"
#include "picture/PixelFormat.h"
#include "yulcore/Utf16.h"

namespace imagetest {

namespace {

std::u16string Wide(const std::string& path) { return yulcore::ToUTF16(path); }

std::uint8_t Clamp(double v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

}  // namespace

std::string TempDirectory() {
  static std::atomic<int> counter{0};
  const std::string dir = kelvra::testkit::TempPath("imageio-" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  return dir;
}

bool Shell(const std::string& command) { return kelvra::testkit::RunCommand(command); }

std::string TestFile(const char* name) {
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  return std::string(source ? source : ".") + "/kelvra/mediafiles/imageio/tests/" + name;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  kelvra::testkit::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

com::IStream* OpenRead(const std::string& path) {
  return qd::os::CreateFileStream(qd::os::OpenFile(Wide(path).c_str(), qd::os::kOpenReadOnly));
}

com::IStream* OpenWrite(const std::string& path) {
  return qd::os::CreateFileStream(qd::os::OpenFile(Wide(path).c_str(), qd::os::kOpenCreate));
}

com::IStream* MemoryStream(const std::vector<std::uint8_t>& bytes) {
  auto* file = new qd::os::MemoryFile(nullptr, 0, 0, u"Mem:");
  if (!bytes.empty()) file->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), nullptr);
  file->Seek(0, 0);
  return qd::os::CreateFileStream(file);
}

std::vector<std::uint8_t> StreamBytes(com::IStream* stream) {
  com::STATSTG stat;
  stream->Stat(&stat, com::STATFLAG_NONAME);
  std::vector<std::uint8_t> bytes(stat.cbSize);
  stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
  std::uint32_t read = 0;
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &read);
  bytes.resize(read);
  return bytes;
}

std::vector<std::uint8_t> ToRgba(const qd::bitmap::bitmap_t& b) {
  namespace fmt = qd::bitmap::fmt;
  std::vector<std::uint8_t> out;
  if (!b.HasPixels()) return out;
  out.resize(static_cast<std::size_t>(b.width) * b.height * 4);
  for (std::uint32_t y = 0; y < b.height; ++y) {
    const std::uint32_t stored = (b.flags & qd::bitmap::bitmap_t::kBottomUp) ? b.height - 1 - y : y;
    const std::uint8_t* row = b.planes[0] + static_cast<std::size_t>(stored) * b.rowBytes[0];
    std::uint8_t* o = out.data() + static_cast<std::size_t>(y) * b.width * 4;
    for (std::uint32_t x = 0; x < b.width; ++x, o += 4) {
      auto word = [&](std::uint32_t bytesPerPixel, int i) {
        const std::uint8_t* p = row + bytesPerPixel * x + 2 * i;
        return static_cast<std::uint8_t>(p[1]);  // the high byte of a little-endian sample
      };
      switch (b.fourcc) {
        case 20: {
          const std::uint8_t* p = row + 3 * x;
          o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = 255;
          break;
        }
        case 21:
        case 22: {
          const std::uint8_t* p = row + 4 * x;
          o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = b.fourcc == 21 ? p[3] : 255;
          break;
        }
        case 32: {
          const std::uint8_t* p = row + 4 * x;
          o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = p[3];
          break;
        }
        case 36:
          o[0] = word(8, 0), o[1] = word(8, 1), o[2] = word(8, 2), o[3] = word(8, 3);
          break;
        case 50:
          o[0] = o[1] = o[2] = row[x], o[3] = 255;
          break;
        case 51:
          o[0] = o[1] = o[2] = row[2 * x], o[3] = row[2 * x + 1];
          break;
        case 81:
          o[0] = o[1] = o[2] = word(2, 0), o[3] = 255;
          break;
        case fmt::BGR8: {
          const std::uint8_t* p = row + 3 * x;
          o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = 255;
          break;
        }
        case fmt::BGR2:
          o[0] = word(6, 0), o[1] = word(6, 1), o[2] = word(6, 2), o[3] = 255;
          break;
        case fmt::AL16:
          o[0] = o[1] = o[2] = word(4, 0), o[3] = word(4, 1);
          break;
        case fmt::CMYK:
        case fmt::CMYB:
          std::memcpy(o, row + 4 * x, 4);  // compared as ink, not as colour
          break;
        case fmt::Y444:
        case fmt::YUY2:
        case qd::bitmap::FourCC("Y411"): {
          int yy, cb, cr;
          if (b.fourcc == fmt::Y444) {
            yy = row[3 * x], cb = row[3 * x + 1], cr = row[3 * x + 2];
          } else if (b.fourcc == fmt::YUY2) {
            const std::uint8_t* p = row + 4 * (x / 2);
            yy = p[(x & 1) * 2], cb = p[1], cr = p[3];
          } else {
            const std::uint8_t* p = row + 6 * (x / 4);
            static const int kLuma[4] = {1, 2, 4, 5};
            yy = p[kLuma[x & 3]], cb = p[0], cr = p[3];
          }
          // Full-range BT.601, as JPEG and TIFF YCbCr are coded.
          o[0] = Clamp(yy + 1.402 * (cr - 128));
          o[1] = Clamp(yy - 0.344136 * (cb - 128) - 0.714136 * (cr - 128));
          o[2] = Clamp(yy + 1.772 * (cb - 128));
          o[3] = 255;
          break;
        }
        default:
          return {};
      }
    }
  }
  return out;
}

int MaxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                  std::size_t* count) {
  if (a.size() != b.size()) {
    if (count) *count = std::max(a.size(), b.size());
    return 256;
  }
  int worst = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    if (d) ++differing;
    worst = std::max(worst, d);
  }
  if (count) *count = differing;
  return worst;
}

const std::vector<Fixture>& Fixtures(const std::string& group) {
  static std::mutex lock;
  static std::map<std::string, std::vector<Fixture>> made;
  std::lock_guard<std::mutex> hold(lock);
  auto it = made.find(group);
  if (it != made.end()) return it->second;
  std::vector<Fixture>& list = made[group];
  // Every test runs in a process of its own: the fixtures of a group are
  // made once per version of the script and shared, under a file lock.
  const std::vector<std::uint8_t> script = ReadBytes(TestFile("make_fixtures.py"));
  const std::size_t version = std::hash<std::string>{}(std::string(script.begin(), script.end()));
  const std::string dir =
      kelvra::testkit::SharedTempDir() + "/fixtures-" + group + "-" + std::to_string(version);
  const int lockFile = ::open((kelvra::testkit::SharedTempDir() + "/fixtures-" + group + ".lock").c_str(),
                              O_CREAT | O_RDWR, 0644);
  if (lockFile >= 0) ::flock(lockFile, LOCK_EX);
  bool ok = true;
  if (ReadBytes(dir + "/manifest.txt").empty()) {
    const std::string work = dir + ".part";
    Shell("rm -rf '" + work + "' && mkdir -p '" + work + "'");
    const std::string command = std::string(kPython) + " '" + TestFile("make_fixtures.py") + "' " + group +
                                " '" + work + "' > '" + work + "/log.txt' 2>&1";
    ok = Shell(command);
    if (ok) {
      ok = Shell("rm -rf '" + dir + "' && mv '" + work + "' '" + dir + "'");
    } else {
      const std::vector<std::uint8_t> log = ReadBytes(work + "/log.txt");
      ADD_FAILURE() << "fixture script failed for " << group << ":\n" << std::string(log.begin(), log.end());
    }
  }
  if (lockFile >= 0) ::close(lockFile);
  if (!ok) return list;
  std::ifstream manifest(dir + "/manifest.txt");
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    Fixture f;
    fields >> f.name >> f.file >> f.reference >> f.width >> f.height >> f.tolerance;
    std::getline(fields >> std::ws, f.note);
    f.file = dir + "/" + f.file;
    f.reference = f.reference == "-" ? "" : dir + "/" + f.reference;
    list.push_back(f);
  }
  return list;
}

qd::property::IPropertySet* NewProperties() {
  qd::property::RegisterFrameworkClasses();
  return qd::property::CreatePropertySet();
}

void SetUInt32(qd::property::IPropertySet* set, const char* name, std::uint32_t value) {
  set->SetProp(qd::property::kTypeUInt32, 0, QDGetAtom(name), &value, 4);
}

void SetText(qd::property::IPropertySet* set, const char* name, const std::string& value) {
  set->SetProp(qd::property::kTypeString, 0, QDGetAtom(name), value.data(),
               static_cast<std::int32_t>(value.size()));
}

void SetFloat(qd::property::IPropertySet* set, const char* name, float value) {
  set->SetProp(qd::property::kTypeFloat32, 0, QDGetAtom(name), &value, 4);
}

qd::bitmap::bitmap_t MakePicture(std::uint32_t width, std::uint32_t height, bool withAlpha) {
  qd::bitmap::bitmap_t b;
  b.width = width;
  b.height = height;
  b.fourcc = 21;
  b.bytesPerPixel = 4;
  b.displayAspect = static_cast<float>(width) / static_cast<float>(height);
  b.SetStride(16);
  b.Allocate(0);
  std::mt19937 noise(width * 31 + height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* p = b.planes[0] + static_cast<std::size_t>(y) * b.rowBytes[0];
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, width - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, height - 1));
      p[2] = static_cast<std::uint8_t>(noise() & 0xFF);
      p[3] = withAlpha ? static_cast<std::uint8_t>((x + y) * 7) : 255;
    }
  }
  return b;
}

}  // namespace imagetest

#include <zlib.h>

#include "framework/property/ClassRegistry.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/ImageIORegistration.h"

namespace imagetest {

std::vector<std::uint8_t> PilRgba(const std::string& path) {
  const std::string out = path + ".pil.rgba";
  const std::string command =
      std::string(kPython) + " -c \"import sys, numpy as np; from PIL import Image; " +
      "im = Image.open(sys.argv[1]); im.load(); " +
      "a = (np.dstack([(np.array(im).astype(np.uint32) >> 8).astype(np.uint8)] * 3 + " +
      "[np.full(im.size[::-1], 255, np.uint8)]) if im.mode.startswith('I') " +
      "else np.array(im.convert('RGBA'))); open(sys.argv[2], 'wb').write(a.tobytes())\" '" + path + "' '" +
      out + "' 2>/dev/null";
  if (!Shell(command)) return {};
  return ReadBytes(out);
}

qd::imageio::IImageIOManager* Manager() {
  qd::property::RegisterFrameworkClasses();
  qd::imageio::RegisterImageIOClasses();
  qd::imageio::IImageIOManager* manager = nullptr;
  QDCoCreateInstance(qd::imageio::kCLSID_ImageIOManager, qd::imageio::kIID_IImageIOManager,
                     reinterpret_cast<void**>(&manager));
  return manager;
}

com::HRESULT LoadFile(const std::string& path, qd::bitmap::bitmap_t* bitmap,
                      qd::property::IPropertySet* properties, com::CLSID* used) {
  qd::imageio::IImageIOManager* manager = Manager();
  com::IStream* stream = OpenRead(path);
  if (stream == nullptr) {
    manager->Release();
    return com::E_FAIL;
  }
  const com::HRESULT hr = manager->LoadImage(stream, bitmap, properties, used);
  stream->Release();
  manager->Release();
  return hr;
}

com::HRESULT SaveFile(const std::string& path, const qd::bitmap::bitmap_t& bitmap, const com::CLSID& classId,
                      qd::property::IPropertySet* properties) {
  qd::imageio::IImageIOManager* manager = Manager();
  com::IStream* stream = OpenWrite(path);
  const com::HRESULT hr = manager->SaveImage(stream, &bitmap, properties, classId);
  stream->Release();
  manager->Release();
  return hr;
}

std::vector<std::uint8_t> PngSignature() { return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}; }

void AppendChunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& body) {
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<std::uint8_t>(v >> s));
  };
  be32(static_cast<std::uint32_t>(body.size()));
  const std::size_t start = file.size();
  file.insert(file.end(), type, type + 4);
  file.insert(file.end(), body.begin(), body.end());
  be32(static_cast<std::uint32_t>(crc32(0, file.data() + start, static_cast<uInt>(body.size() + 4))));
}

std::vector<std::uint8_t> PngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                                    std::uint8_t colourType, std::uint8_t interlace) {
  std::vector<std::uint8_t> body;
  for (std::uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) body.push_back(static_cast<std::uint8_t>(v >> s));
  body.insert(body.end(), {depth, colourType, 0, 0, interlace});
  std::vector<std::uint8_t> file = PngSignature();
  AppendChunk(file, "IHDR", body);
  return file;
}

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> out(size);
  compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

}  // namespace imagetest

namespace imagetest {

com::HRESULT LoadBytes(const com::CLSID& classId, const std::vector<std::uint8_t>& bytes,
                       qd::bitmap::bitmap_t* bitmap, qd::property::IPropertySet* properties) {
  qd::imageio::IImageIOManager* manager = Manager();
  qd::imageio::IImageIO* codec = nullptr;
  com::HRESULT hr = manager->CreateCodec(classId, &codec);
  manager->Release();
  if (hr < 0) return hr;
  com::IStream* stream = MemoryStream(bytes);
  codec->SetStream(stream, 0);
  stream->Release();
  hr = codec->Load(bitmap, properties);
  codec->Release();
  return hr;
}

void ExpectFixturesLoad(const std::string& group, com::HRESULT refusal,
                        void (*check)(const Fixture&, const qd::bitmap::bitmap_t&)) {
  const auto& fixtures = Fixtures(group);
  ASSERT_FALSE(fixtures.empty());
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name + ":" + f.note);
    qd::bitmap::bitmap_t b;
    const com::HRESULT hr = LoadFile(f.file, &b);
    if (f.reference.empty()) {
      if (f.note.find("(any refusal)") != std::string::npos) {
        EXPECT_LT(hr, 0);
      } else {
        EXPECT_EQ(hr, refusal);
      }
      continue;
    }
    ASSERT_EQ(hr, com::S_OK);
    ASSERT_EQ(b.width, f.width);
    ASSERT_EQ(b.height, f.height);
    std::size_t differing = 0;
    const int worst = MaxDifference(ToRgba(b), ReadBytes(f.reference), &differing);
    EXPECT_LE(worst, f.tolerance) << differing << " bytes differ";
    if (check) check(f, b);
  }
}

void ExpectDamageHandled(const com::CLSID& classId, const std::vector<std::uint8_t>& file, std::size_t step) {
  ASSERT_FALSE(file.empty());
  for (std::size_t cut = 0; cut < file.size(); cut += step) {
    qd::bitmap::bitmap_t b;
    LoadBytes(classId,
              std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)), &b);
  }
  std::mt19937 random(static_cast<unsigned>(file.size()));
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> bad = file;
    for (int flips = 0; flips < 1 + round % 4; ++flips) {
      const std::size_t at = random() % bad.size();
      bad[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    }
    qd::bitmap::bitmap_t b;
    LoadBytes(classId, bad, &b);
  }
}

}  // namespace imagetest
