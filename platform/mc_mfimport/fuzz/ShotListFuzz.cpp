// Any bytes as a shot list: what is taken names only stream files of one
// card's STREAM folder, or only XDCAM EX clips of cards in one folder, each
// as it stood in the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mc_mfimport/MfImport.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto files = mc_mfimport::ParseShotList(text);
  if (files.empty()) return 0;
  KELVRA_FUZZ_CHECK(text.compare(0, 5, "DZMP\n") == 0);
  // <cards>/<card>/BPAV/CLPR/<clip>/<clip>.MP4: the folder of the cards.
  const auto cards = [](const std::string& file) {
    std::string folder = file;
    for (int up = 0; up < 5 && folder.rfind('/') != std::string::npos; ++up) folder.resize(folder.rfind('/'));
    return folder;
  };
  const std::string folder = files.front().substr(0, files.front().rfind('/'));
  const bool clips = folder.size() < 12 || folder.compare(folder.size() - 12, 12, "/BDMV/STREAM") != 0;
  std::size_t at = 5;
  for (const std::string& file : files) {
    if (clips) {
      KELVRA_FUZZ_CHECK(cards(file) == cards(files.front()));
      KELVRA_FUZZ_CHECK(file.find("/BPAV/CLPR/", cards(file).size()) != std::string::npos);
    } else {
      KELVRA_FUZZ_CHECK(file.substr(0, file.rfind('/')) == folder);
      KELVRA_FUZZ_CHECK(folder.size() >= 12 && folder.compare(folder.size() - 12, 12, "/BDMV/STREAM") == 0);
    }
    KELVRA_FUZZ_CHECK(file.find("/../") == std::string::npos);
    KELVRA_FUZZ_CHECK(text.compare(at, file.size() + 2, file + ";\n") == 0);
    at += file.size() + 2;
  }
  KELVRA_FUZZ_CHECK(at == text.size());
  return 0;
}
