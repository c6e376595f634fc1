/*
 * Offers xmp::XMPFilesCore to callers in their own string type. Opening, reading and storing are
 * passed to core_; this layer converts strings, replaces null paths by empty ones, and parses or
 * serialises packets through TXMPMeta. A file is opened by the constructor or OpenFile, GetXMP and
 * PutXMP then move packets, and CloseFile ends the session.
 */
#pragma once
// Opens a file to read or update its XMP. See XMPFilesCore for where the XMP of
// each format lives.

#include <string>

#include "xmp/TXMPMeta.h"
#include "xmp/XMPFilesCore.h"

// Filled by GetXMP, which resets it and then sets offset, length, writeable and hasWrapper; the
// other fields keep their zero defaults.
struct XMP_PacketInfo {
  XMP_Int64 offset = -1;
  XMP_Int32 length = 0;
  XMP_Int32 padSize = 0;
  XMP_Uns8 charForm = 0;
  XMP_Bool writeable = false;
  XMP_Bool hasWrapper = false;
  XMP_Uns8 pad = 0;
};

template <class tStringObj>
class TXMPFiles {
 public:
  static bool Initialize(XMP_OptionBits options = 0) {
    (void)options;
    return true;
  }
  static void Terminate() {}

  // The answer is the same for each format, since the format argument is not looked at.
  static bool GetFormatInfo(XMP_FileFormat format, XMP_OptionBits* handlerFlags) {
    (void)format;
    if (handlerFlags) *handlerFlags = xmp::XMPFilesCore::HandlerFlags();
    return true;
  }
  static XMP_FileFormat CheckFileFormat(XMP_StringPtr filePath) {
    return xmp::XMPFilesCore::FormatOfPath(filePath ? filePath : "");
  }

  TXMPFiles() = default;
  // A constructor cannot return false, so a failed open is thrown here, while OpenFile reports it
  // by its result.
  TXMPFiles(XMP_StringPtr filePath, XMP_FileFormat format = kXMP_UnknownFile, XMP_OptionBits openFlags = 0) {
    if (!OpenFile(filePath, format, openFlags))
      throw XMP_Error(kXMPErr_NoFileHandler, "Cannot open the file");
  }
  TXMPFiles(const TXMPFiles&) = delete;
  TXMPFiles& operator=(const TXMPFiles&) = delete;
  virtual ~TXMPFiles() = default;

  bool OpenFile(XMP_StringPtr filePath, XMP_FileFormat format = kXMP_UnknownFile,
                XMP_OptionBits openFlags = 0) {
    return core_.Open(filePath ? filePath : "", format, openFlags);
  }
  bool OpenFile(const tStringObj& filePath, XMP_FileFormat format = kXMP_UnknownFile,
                XMP_OptionBits openFlags = 0) {
    return OpenFile(filePath.c_str(), format, openFlags);
  }
  void CloseFile(XMP_OptionBits closeFlags = 0) {
    (void)closeFlags;  // updates are always written safely; a failed write throws
    core_.Close();
  }

  // When no file is open the outputs are left untouched.
  bool GetFileInfo(tStringObj* filePath = nullptr, XMP_OptionBits* openFlags = nullptr,
                   XMP_FileFormat* format = nullptr, XMP_OptionBits* handlerFlags = nullptr) const {
    if (!core_.IsOpen()) return false;
    if (filePath) filePath->assign(core_.Path().data(), core_.Path().size());
    if (openFlags) *openFlags = core_.OpenFlags();
    if (format) *format = core_.Format();
    if (handlerFlags) *handlerFlags = core_.Flags();
    return true;
  }

  bool GetXMP(TXMPMeta<tStringObj>* xmpObj = nullptr, tStringObj* xmpPacket = nullptr,
              XMP_PacketInfo* packetInfo = nullptr) {
    std::string packet;
    if (!core_.Get(&packet)) return false;
    // Parsing runs before the other outputs are filled, so if it throws, xmpPacket and packetInfo
    // keep their old contents.
    if (xmpObj) xmpObj->ParseFromBuffer(packet.data(), static_cast<XMP_StringLen>(packet.size()));
    if (xmpPacket) xmpPacket->assign(packet.data(), packet.size());
    if (packetInfo) {
      *packetInfo = XMP_PacketInfo();
      // The offset is set to 0 wherever the packet sits in the file, so it must not be used as a
      // file position.
      packetInfo->offset = 0;
      packetInfo->length = static_cast<XMP_Int32>(packet.size());
      packetInfo->writeable = (core_.OpenFlags() & kXMPFiles_OpenForUpdate) != 0;
      packetInfo->hasWrapper = packet.find("<?xpacket") != std::string::npos;
    }
    return true;
  }

  void PutXMP(const TXMPMeta<tStringObj>& xmpObj) {
    tStringObj packet;
    xmpObj.SerializeToBuffer(&packet);
    core_.Put(std::string(packet.data(), packet.size()));
  }
  void PutXMP(XMP_StringPtr xmpPacket, XMP_StringLen xmpLength) {
    // Check the packet before accepting it: a broken packet must not replace a good one.
    TXMPMeta<tStringObj> check(xmpPacket, xmpLength);
    core_.Put(std::string(xmpPacket, xmpLength));
  }
  // Looks only at whether a file is open for update; the object's contents and size play no part.
  bool CanPutXMP(const TXMPMeta<tStringObj>& xmpObj) const {
    (void)xmpObj;
    return core_.IsOpen() && (core_.OpenFlags() & kXMPFiles_OpenForUpdate);
  }

 private:
  xmp::XMPFilesCore core_;
};
