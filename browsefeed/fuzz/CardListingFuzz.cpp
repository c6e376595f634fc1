// Fuzz harness: any bytes as the documents of one camera card, listed by the
// card's provider as the media browser lists it: the whole card, each row
// again on its own, and each row's thumbnail. The first byte chooses the
// card (P2, XDCAM EX or AVCHD); the rest is cut at each "@@@@" into the
// card's documents:
//   P2:       CLIP/0001AB.XML, CLIP/0002AB.XML, ICON/0001AB.BMP
//   XDCAM EX: MEDIAPRO.XML, the clip's M01.XML, the take's SMI
//   AVCHD:    PLAYLIST/00000.MPL, the first stream file's XMP sidecar
// Whatever the documents say, every path a row hands on lies inside the
// card, and every thumbnail made is the size asked and is given back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "browsefeed/Provider.h"
#include "browsefeed/ProviderAVCHD.h"
#include "browsefeed/ProviderP2.h"
#include "browsefeed/ProviderXDCAMEX.h"
#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"

namespace {

// Returns exactly three documents, so callers can index 0 to 2 without a check. Only the first two
// separators cut; a later one stays in the last document. "a@@@@b" gives "a", "b" and an empty
// one, and "a@@@@b@@@@c@@@@d" ends with "c@@@@d".
std::vector<std::string> Documents(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() < 2) {
    const std::size_t cut = bytes.find("@@@@", start);
    if (cut == std::string::npos) break;
    parts.push_back(bytes.substr(start, cut - start));
    start = cut + 4;
  }
  parts.push_back(bytes.substr(start));
  parts.resize(3);
  return parts;
}

// Makes the parent folders first, so card paths can be written in any order. A failed write trips
// the check, so a run does not go on with a stale or missing document.
void Write(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  KELVRA_FUZZ_CHECK(kelvra::testkit::WriteFile(path, bytes));
}

// Tests one path value by its text alone, without asking the file system. Empty values pass, a
// list passes when each item does, and a value that is neither a list nor text fails.
bool Inside(const std::string& card, const QBF::FieldValue& value) {
  if (value.IsEmpty()) return true;
  if (const QBF::FieldValue::List* items = value.Items()) {
    for (const QBF::FieldValue& item : *items)
      if (!Inside(card, item)) return false;
    return true;
  }
  const std::string* path = value.Text();
  if (path == nullptr) return false;
  // The slash after the card's name matters: without it "/tmp/CARD2/x" would count as inside
  // "/tmp/CARD".
  return path->empty() || (path->starts_with(card + "/") && path->find("/../") == std::string::npos &&
                           path->find("/./") == std::string::npos);
}

void CheckRow(const std::string& card, const QBF::ContentRow& row) {
  for (const char* field : {QBF::kPathField, QBF::kExtraPathField}) {
    const auto found = row.find(field);
    if (found != row.end()) KELVRA_FUZZ_CHECK(Inside(card, found->second));
  }
}

// Runs one card through the provider as the browser would and checks the rules on each row. The
// card has to be fully written before the call.
void List(const QBF::Provider& provider, const std::string& card, int width, int height) {
  (void)provider.CanProvideFor(card);
  const std::vector<std::string> defaults = provider.GetDefaultFieldList();
  std::set<std::string> fields(defaults.begin(), defaults.end());
  // Asked for explicitly, so that CheckRow can see the extra paths even when they are not among
  // the default columns.
  fields.insert(QBF::kExtraPathField);
  // Taken before any thumbnail is made and compared at the end: each one is disposed of in the
  // loop, so a difference means that a picture was left behind.
  const std::int64_t pictures = QBF::LivePictureCount();
  const QBF::ProviderContent content = provider.GetContent(card, fields, nullptr);
  for (const auto& [key, row] : content) {
    KELVRA_FUZZ_CHECK(!key.empty());
    CheckRow(card, row);
    const QBF::ProviderContent again = provider.GetContent(card, key, fields);
    // Asking for a single key may find nothing, but it must not give a second row or a row under
    // another key.
    KELVRA_FUZZ_CHECK(again.size() <= 1);
    for (const auto& [againKey, againRow] : again) {
      KELVRA_FUZZ_CHECK(againKey == key);
      CheckRow(card, againRow);
    }
    if (QBF::Picture* thumbnail = provider.GetThumbnail(card, key, width, height, nullptr)) {
      KELVRA_FUZZ_CHECK(thumbnail->width <= width && thumbnail->height <= height);
      // Rows hold four bytes a pixel and may be padded. A thumbnail 100 wide and 50 high needs a
      // stride of at least 400 and, at that stride, 20,000 bytes of pixels.
      KELVRA_FUZZ_CHECK(thumbnail->stride >= std::ptrdiff_t{thumbnail->width} * 4);
      KELVRA_FUZZ_CHECK(thumbnail->pixels.size() >= static_cast<std::size_t>(thumbnail->stride) *
                                                        static_cast<std::size_t>(thumbnail->height));
      QBF::DisposePicture(thumbnail);
    }
  }
  KELVRA_FUZZ_CHECK(QBF::LivePictureCount() == pictures);
}

// The folders and empty media files are made once per process, while the three documents are
// overwritten for each input. What one input leaves behind is therefore replaced before the next
// listing.
void P2(const std::vector<std::string>& documents, int width, int height) {
  static const std::string card = kelvra::testkit::TempPath("P2-CARD");
  static const bool made = [] {
    for (const char* sub : {"AUDIO", "CLIP", "ICON", "PROXY", "VIDEO"})
      std::filesystem::create_directories(card + "/CONTENTS/" + sub);
    Write(card + "/CONTENTS/VIDEO/0001AB.MXF", "");
    Write(card + "/CONTENTS/VIDEO/0002AB.MXF", "");
    Write(card + "/CONTENTS/AUDIO/0002AB00.MXF", "");
    return true;
  }();
  (void)made;
  Write(card + "/CONTENTS/CLIP/0001AB.XML", documents[0]);
  Write(card + "/CONTENTS/CLIP/0002AB.XML", documents[1]);
  Write(card + "/CONTENTS/ICON/0001AB.BMP", documents[2]);
  List(QBF::ProviderP2(), card, width, height);
}

void XdcamEx(const std::vector<std::string>& documents, int width, int height) {
  static const std::string card = kelvra::testkit::TempPath("EX-CARD");
  static const bool made = [] {
    Write(card + "/BPAV/CLPR/100_0001_01/100_0001_01.MP4", "");
    Write(card + "/BPAV/CLPR/100_0002_01/100_0002_01.MP4", "");
    // The second clip's document is fixed and refers to "B", so the card has one well-formed clip
    // next to the one whose documents vary.
    Write(card + "/BPAV/CLPR/100_0002_01/100_0002_01M01.XML",
          "<NonRealTimeMeta><TargetMaterial umidRef=\"B\"/></NonRealTimeMeta>");
    return true;
  }();
  (void)made;
  Write(card + "/BPAV/MEDIAPRO.XML", documents[0]);
  Write(card + "/BPAV/CLPR/100_0001_01/100_0001_01M01.XML", documents[1]);
  Write(card + "/BPAV/TAKR/100_0001/100_0001.SMI", documents[2]);
  List(QBF::ProviderXDCAMEX(), card, width, height);
}

// Uses two of the three documents; the third is ignored. Of the three streams only the first has a
// sidecar, so the other two are listed without one.
void Avchd(const std::vector<std::string>& documents, int width, int height) {
  static const std::string card = kelvra::testkit::TempPath("AVCHD-CARD");
  static const std::string bdmv = card + "/AVCHD/BDMV";
  static const bool made = [] {
    for (const char* stream : {"00000", "00001", "00002"}) {
      Write(bdmv + "/STREAM/" + stream + ".MTS", "");
      Write(bdmv + "/CLIPINF/" + stream + ".CPI", "HDMV0100");
    }
    Write(bdmv + "/INDEX.BDM", "INDX0100");
    Write(bdmv + "/MOVIEOBJ.BDM", "MOBJ0100");
    return true;
  }();
  (void)made;
  Write(bdmv + "/PLAYLIST/00000.MPL", documents[0]);
  Write(bdmv + "/STREAM/00000.xmp", documents[1]);
  List(QBF::ProviderAVCHD(), card, width, height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes choose the card and the thumbnail size, so shorter input is passed over.
  // Exactly two bytes are enough and give three empty documents.
  if (size < 2) return 0;
  // The second byte is the thumbnail's size: 1 to 128 wide, 1 to 64 high.
  const int width = 1 + (data[1] & 0x7f);
  // Width and height share bits of the same byte: 0x10 gives 17 by 5, and 0xff gives 128 by 64.
  // Neither can be 0.
  const int height = 1 + (data[1] >> 2);
  const std::vector<std::string> documents = Documents(data + 2, size - 2);
  // The remainder lets every byte value choose a card. The characters "0", "1" and "2" have the
  // codes 48, 49 and 50, so they choose P2, XDCAM EX and AVCHD, which makes seeds easy to write by
  // hand.
  switch (data[0] % 3) {
    case 0:
      P2(documents, width, height);
      break;
    case 1:
      XdcamEx(documents, width, height);
      break;
    default:
      Avchd(documents, width, height);
      break;
  }
  return 0;
}
