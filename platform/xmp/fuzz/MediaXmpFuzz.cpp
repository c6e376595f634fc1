// Fuzz harness: the XMP of a media file as a camera, a card or another program
// left it (a RIFF AVI with its "_PMX" chunk, a QuickTime movie with
// moov/udta/"XMP_", or anything else, which gets a sidecar). The file is read
// by its own handler and by packet scanning, then updated with a new title:
// an update that succeeds must read back, and one that is refused must leave
// the file as it was. The first byte chooses the file's name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"
#include "xmp/XMP.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("fuzz")

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The packet the file's own handler gives, parsed as the program would.
void ReadWith(const std::string& path, XMP_OptionBits flags) {
  SXMPFiles files;
  try {
    if (!files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForRead | flags)) return;
    SXMPMeta meta;
    files.GetXMP(&meta);
  } catch (const XMP_Error&) {
    // A damaged packet is refused, which is all a damaged file may cause.
  }
}

std::string TitleOf(const std::string& path) {
  SXMPFiles files;
  if (!files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForRead | kXMPFiles_OpenUseSmartHandler))
    return "<no open>";
  SXMPMeta meta;
  if (!files.GetXMP(&meta)) return "<no xmp>";
  std::string lang, title;
  meta.GetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", &lang, &title, nullptr);
  return title;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kNames[] = {"media.avi", "media.mov", "media.mp4", "media.dv"};
  const std::string path = kelvra::testkit::TempPath(kNames[data[0] % 4]);
  const std::string sidecar = path.substr(0, path.rfind('.')) + ".xmp";
  std::remove(sidecar.c_str());
  const std::string original(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(original.data(), static_cast<std::streamsize>(original.size()));
  }

  ReadWith(path, kXMPFiles_OpenUseSmartHandler);
  ReadWith(path, kXMPFiles_OpenUsePacketScanning);

  const std::string title = "Take " + std::to_string(size);
  bool updated = false;
  {
    SXMPFiles files;
    try {
      if (files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForUpdate | kXMPFiles_OpenUseSmartHandler)) {
        SXMPMeta meta;
        try {
          files.GetXMP(&meta);
        } catch (const XMP_Error&) {
          meta = SXMPMeta();  // a damaged packet is replaced whole
        }
        meta.SetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", title.c_str());
        files.PutXMP(meta);
        files.CloseFile();
        updated = true;
      }
    } catch (const XMP_Error& e) {
      const bool untouched = ReadAll(path) == original;
      if (!untouched) YUL_LOG_ERROR("refused (%s) but the file changed", e.GetErrMsg());
      KELVRA_FUZZ_CHECK(untouched);
    }
  }
  if (updated) {
    const std::string read = TitleOf(path);
    if (read != title) YUL_LOG_ERROR("wrote \"%s\", read back \"%s\"", title.c_str(), read.c_str());
    KELVRA_FUZZ_CHECK(read == title);
  }
  std::remove(sidecar.c_str());
  return 0;
}
