#pragma once
// XMP beside the media: "clip.m2t" keeps it in "clip.xmp"; a ".xmp" file is
// its own packet. Updates are written to a temporary file that then replaces
// the sidecar, so a failed write keeps the old one whole.

#include <string>

#include "xmp/XMPFileHandler.h"

namespace xmp {

class XMPSidecarHandler : public XMPFileHandler {
 public:
  explicit XMPSidecarHandler(std::string packetPath) : packetPath_(std::move(packetPath)) {}

  bool Get(std::string* packet) override;
  void Put(const std::string& packet) override;
  void Write() override;
  XMP_OptionBits Flags() const override;

 private:
  std::string packetPath_;
  bool dirty_ = false;
  std::string pending_;
};

}  // namespace xmp
