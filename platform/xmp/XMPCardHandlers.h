#pragma once
// Read-only XMP of camera-card clips, made from the card's own clip XML and
// picked by the file's place on the card:
// - P2: ".../CONTENTS/CLIP/<title>.XML";
// - XDCAM EX: ".../BPAV/CLPR/<clip>/<name>M01.XML", with the card's
//   "BPAV/MEDIAPRO.XML" consulted for the take the clip belongs to.
// The mapping tables are in the README.

#include <string>

#include "xmp/XMP.h"
#include "xmp/XMPFileHandler.h"

namespace xmp {

enum class CardClipKind { kNone, kP2, kXDCAMEX };

CardClipKind CardClipKindOfPath(const std::string& path);

// The clip XML that describes a card's essence file, when the path is one
// and that XML is on the card, else empty:
// - P2: ".../CONTENTS/VIDEO/<title>.MXF" and ".../CONTENTS/AUDIO/<title>NN.MXF"
//   are described by ".../CONTENTS/CLIP/<title>.XML";
// - XDCAM EX: ".../BPAV/CLPR/<clip>/<clip>.MP4" by its "<clip>M01.XML".
std::string CardClipXmlOfEssence(const std::string& path);

// The metadata of a card clip, set straight into `meta` from its XML (no
// packet is written or parsed), or false when its XML does not read.
bool MakeP2ClipMeta(const std::string& path, SXMPMeta& meta);
bool MakeXDCAMEXClipMeta(const std::string& path, SXMPMeta& meta);
bool MakeCardClipMeta(const std::string& path, CardClipKind kind, SXMPMeta& meta);

// The packet of a card clip, or false when its XML does not read.
bool MakeP2ClipPacket(const std::string& path, std::string* packet);
bool MakeXDCAMEXClipPacket(const std::string& path, std::string* packet);

class XMPCardClipHandler : public XMPFileHandler {
 public:
  XMPCardClipHandler(std::string path, CardClipKind kind) : path_(std::move(path)), kind_(kind) {}

  bool Get(std::string* packet) override;
  // The card's XML is the camera's: it takes no update.
  void Put(const std::string& packet) override;
  void Write() override {}
  XMP_OptionBits Flags() const override { return 0; }

 private:
  std::string path_;
  CardClipKind kind_;
};

}  // namespace xmp
