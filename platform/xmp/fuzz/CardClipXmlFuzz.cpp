// Fuzz harness: any bytes as a camera card's clip XML, read by the P2 or the
// XDCAM EX handler (the first byte chooses) as the media browser reads it.
// The packet a handler makes must parse back; nothing may be written to the
// card, and the handler must not open for update.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/TempFiles.h"
#include "xmp/XMP.h"
#include "xmp/XMPCardHandlers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string root = kelvra::testkit::TempPath("card");
  static const std::string p2 = root + "/CONTENTS/CLIP/0001AB.XML";
  static const std::string ex = root + "/BPAV/CLPR/100_0001_01/100_0001_01M01.XML";
  static const bool made = [] {
    std::filesystem::create_directories(root + "/CONTENTS/CLIP");
    std::filesystem::create_directories(root + "/BPAV/CLPR/100_0001_01");
    return true;
  }();
  (void)made;
  // Every third input is the XDCAM EX card's media profile, for the take.
  const int choice = data[0] % 3;
  const std::string path = choice == 0 ? p2 : choice == 1 ? ex : root + "/BPAV/MEDIAPRO.XML";
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!kelvra::testkit::WriteFile(path, bytes)) std::abort();
  const std::string clip = choice == 0 ? p2 : ex;
  if (choice == 2 &&
      !kelvra::testkit::WriteFile(ex, "<NonRealTimeMeta><TargetMaterial umidRef=\"A\"/></NonRealTimeMeta>"))
    std::abort();

  std::string packet;
  const bool made2 =
      choice == 0 ? xmp::MakeP2ClipPacket(clip, &packet) : xmp::MakeXDCAMEXClipPacket(clip, &packet);
  if (made2) {
    SXMPMeta meta;
    try {
      meta.ParseFromBuffer(packet.data(), static_cast<XMP_StringLen>(packet.size()));
    } catch (const XMP_Error&) {
      std::abort();  // our own packet must parse
    }
  }
  SXMPFiles files;
  if (files.OpenFile(clip, kXMP_UnknownFile, kXMPFiles_OpenForUpdate)) std::abort();
  if (files.OpenFile(clip, kXMP_UnknownFile, kXMPFiles_OpenForRead | kXMPFiles_OpenUseSmartHandler)) {
    SXMPMeta meta;
    try {
      files.GetXMP(&meta);
    } catch (const XMP_Error&) {
    }
    files.CloseFile();
  }
  if (kelvra::testkit::ReadFile(path) != bytes) std::abort();
  return 0;
}
