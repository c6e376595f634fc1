#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/Stream.h"
#include "framework/property/IPropertySet.h"
#include "mediafiles/imageio/IImageIOManager.h"
#include "picture/Bitmap.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace imagetest {

// A fresh folder below the test's temporary folder.
std::string TempDirectory();
// Runs a shell command; true when it exits with 0.
bool Shell(const std::string& command);
using kelvra::testkit::HaveTool;
// The Debian interpreter, where python3-pil and numpy live.
inline const char* kPython = "/usr/bin/python3";
// A file of this test folder in the source tree.
std::string TestFile(const char* name);

using kelvra::testkit::ReadBytes;
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Streams with one reference for the caller: a file opened for reading, a
// file created for writing, bytes in memory.
com::IStream* OpenRead(const std::string& path);
com::IStream* OpenWrite(const std::string& path);
com::IStream* MemoryStream(const std::vector<std::uint8_t>& bytes);
// The bytes a memory or file stream holds, read from its start.
std::vector<std::uint8_t> StreamBytes(com::IStream* stream);

// A picture as top-down R, G, B, A bytes, whatever format the codec
// delivered (16-bit samples by their high byte, grey spread to R, G and B).
// Empty for formats the helper does not know.
std::vector<std::uint8_t> ToRgba(const qd::bitmap::bitmap_t& bitmap);

// The largest difference of any byte; `count` receives how many differ.
int MaxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t* count);

// One fixture of a manifest the fixture script wrote: the file, the
// reference pixels (RGBA, top-down) and how close a load must come.
struct Fixture {
  std::string name;
  std::string file;
  std::string reference;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int tolerance = 0;
  std::string note;  // what the case covers
};

// Runs the fixture script for `group` into a fresh folder once per process
// and returns its manifest.
const std::vector<Fixture>& Fixtures(const std::string& group);

// A property set with one value.
qd::property::IPropertySet* NewProperties();
void SetUInt32(qd::property::IPropertySet* set, const char* name, std::uint32_t value);
void SetText(qd::property::IPropertySet* set, const char* name, const std::string& value);
void SetFloat(qd::property::IPropertySet* set, const char* name, float value);

// A test picture: a gradient with some noise, in pixel format 21 (B, G, R, A).
qd::bitmap::bitmap_t MakePicture(std::uint32_t width, std::uint32_t height, bool withAlpha);

}  // namespace imagetest

namespace imagetest {

// The pixels PIL reads from a file, as top-down RGBA bytes (16-bit grey by
// its high byte); empty when PIL cannot read it.
std::vector<std::uint8_t> PilRgba(const std::string& path);

// The manager with the framework and codec classes registered; one
// reference for the caller.
qd::imageio::IImageIOManager* Manager();

// Loads a file through the manager.
com::HRESULT LoadFile(const std::string& path, qd::bitmap::bitmap_t* bitmap,
                      qd::property::IPropertySet* properties = nullptr, com::CLSID* used = nullptr);
// Saves through the manager with a codec class.
com::HRESULT SaveFile(const std::string& path, const qd::bitmap::bitmap_t& bitmap, const com::CLSID& classId,
                      qd::property::IPropertySet* properties = nullptr);

// PNG chunks for hand-made files: signature, and one chunk with its CRC.
std::vector<std::uint8_t> PngSignature();
void AppendChunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& body);
std::vector<std::uint8_t> PngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                                    std::uint8_t colourType, std::uint8_t interlace = 0);
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& raw);

}  // namespace imagetest

namespace imagetest {

// Loads bytes held in memory through one codec class.
com::HRESULT LoadBytes(const com::CLSID& classId, const std::vector<std::uint8_t>& bytes,
                       qd::bitmap::bitmap_t* bitmap, qd::property::IPropertySet* properties = nullptr);

// Every fixture of a group loads to its reference; fixtures without one are
// refused with `refusal`. `check` sees each loaded bitmap.
void ExpectFixturesLoad(const std::string& group, com::HRESULT refusal,
                        void (*check)(const Fixture&, const qd::bitmap::bitmap_t&) = nullptr);

// Cuts a file at many lengths and flips bits all over it; every load must
// return (a clean failure or a picture) without touching memory it must not.
void ExpectDamageHandled(const com::CLSID& classId, const std::vector<std::uint8_t>& file,
                         std::size_t step = 7);

// A file's bytes as text (for reports of outside tools).
inline std::string TextOf(const std::string& path) { return kelvra::testkit::ReadFile(path); }

}  // namespace imagetest
