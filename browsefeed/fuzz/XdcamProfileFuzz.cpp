// Fuzz harness: any bytes as an XDCAM EX card's media profile or take file
// (the first byte chooses). Every path read from a media profile must lie
// inside the card; a take's references are umids, never paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "browsefeed/ProviderXDCAMEX.h"
#include "testing/TempFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string card = kelvra::testkit::TempPath("CARD");
  static const bool made = std::filesystem::create_directories(card + "/BPAV/TAKR/100_0001") || true;
  (void)made;
  const bool profile = data[0] % 2 == 0;
  const std::string path = profile ? card + "/BPAV/MEDIAPRO.XML" : card + "/BPAV/TAKR/100_0001/100_0001.SMI";
  if (!kelvra::testkit::WriteFile(path, std::string(reinterpret_cast<const char*>(data + 1), size - 1)))
    std::abort();
  if (profile) {
    std::vector<QBF::XdcamMaterial> materials;
    QBF::ProviderXDCAMEX::ReadMediaProfile(path, materials);
    for (const QBF::XdcamMaterial& m : materials)
      for (const std::string* p :
           {&m.essencePath, &m.metadataPath, &m.binaryMetadataPath, &m.pictureIndexPath, &m.materialPath})
        if (!p->empty() && (p->rfind(card + "/", 0) != 0 || p->find("/../") != std::string::npos))
          std::abort();
  } else {
    std::vector<std::string> refs;
    bool complete = true;
    QBF::ProviderXDCAMEX::ReadTakeRefs(path, refs, complete);
    for (const std::string& ref : refs)
      if (ref.find('/') != std::string::npos) std::abort();
  }
  return 0;
}
