#pragma once
// The file side of the XMP layer. Media formats keep their XMP in a sidecar
// file: "clip.avi" has "clip.xmp" beside it. A ".xmp" file is its own packet.
// Handlers that read XMP inside media files are added with the formats that need them.

#include <string>

#include "xmp/XMP_Const.h"

namespace xmp {

class XMPFilesCore {
 public:
  XMPFilesCore() = default;
  ~XMPFilesCore();

  static XMP_FileFormat FormatOfPath(const std::string& path);
  static std::string SidecarPath(const std::string& mediaPath);
  static XMP_OptionBits HandlerFlags();

  // False when the file does not exist. Throws BadParam for conflicting flags.
  bool Open(const std::string& path, XMP_FileFormat format, XMP_OptionBits openFlags);
  // Writes a packet given with Put (update mode) and closes.
  void Close();
  bool IsOpen() const { return open_; }

  // The packet text; false when the file has no XMP.
  bool Get(std::string* packet);
  void Put(const std::string& packet);

  const std::string& Path() const { return path_; }
  XMP_OptionBits OpenFlags() const { return openFlags_; }
  XMP_FileFormat Format() const { return format_; }

 private:
  bool open_ = false;
  std::string path_;
  std::string packetPath_;
  XMP_OptionBits openFlags_ = 0;
  XMP_FileFormat format_ = kXMP_UnknownFile;
  bool dirty_ = false;
  std::string pending_;
};

}  // namespace xmp
