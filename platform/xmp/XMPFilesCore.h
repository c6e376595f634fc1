#pragma once
// The file side of the XMP layer. Where a file keeps its XMP follows its
// content: an AVI ("RIFF....AVI ") in its "_PMX" chunk, a QuickTime movie in
// moov/udta/"XMP_", a ".xmp" file is its own packet, and every other file
// keeps it in a sidecar ("clip.m2t" has "clip.xmp" beside it). Opening with
// the packet-scanning option reads a packet found in the file's bytes
// instead, read-only.

#include <memory>
#include <string>

#include "xmp/XMP_Const.h"

namespace xmp {

class XMPFileHandler;

class XMPFilesCore {
 public:
  XMPFilesCore();
  ~XMPFilesCore();

  static XMP_FileFormat FormatOfPath(const std::string& path);
  static std::string SidecarPath(const std::string& mediaPath);
  // The flags of the sidecar handler, which serves any format.
  static XMP_OptionBits HandlerFlags();

  // False when the file does not exist, or no handler can serve it as asked:
  // a file whose name claims AVI or QuickTime but whose content is not, when
  // the smart handler is required; an update of a read-only file or of one
  // that another updater holds (the embedding handlers); an update with
  // packet scanning. Throws BadParam for conflicting flags.
  bool Open(const std::string& path, XMP_FileFormat format, XMP_OptionBits openFlags);
  // Writes a packet given with Put (update mode) and closes. The file is
  // closed even when the write fails and throws.
  void Close();
  bool IsOpen() const { return handler_ != nullptr; }

  // The packet text; false when the file has no XMP.
  bool Get(std::string* packet);
  // Throws XMP_Error when the file is not open for update or cannot take the
  // packet (an AVI's chunk too small); the file is then left as it was.
  void Put(const std::string& packet);

  const std::string& Path() const { return path_; }
  XMP_OptionBits OpenFlags() const { return openFlags_; }
  XMP_FileFormat Format() const { return format_; }
  XMP_OptionBits Flags() const;

 private:
  std::unique_ptr<XMPFileHandler> handler_;
  std::string path_;
  XMP_OptionBits openFlags_ = 0;
  XMP_FileFormat format_ = kXMP_UnknownFile;
};

}  // namespace xmp
