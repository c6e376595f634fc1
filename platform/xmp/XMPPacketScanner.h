#pragma once
// XMP found by scanning a file's bytes for a packet ("<?xpacket begin=" to the
// end of its "<?xpacket end=...?>" trailer), for formats without a handler of
// their own. Read-only: a scanned file takes no update.

#include <string>

#include "xmp/XMPFileAccess.h"
#include "xmp/XMPFileHandler.h"

namespace xmp {

class XMPPacketScanner : public XMPFileHandler {
 public:
  bool Open(const std::string& path);

  bool Get(std::string* packet) override;
  void Put(const std::string& packet) override;
  void Write() override {}
  XMP_OptionBits Flags() const override { return kXMPFiles_ReturnsRawPacket; }

 private:
  XMPFileAccess file_;
};

}  // namespace xmp
