/*
 * Serves a media file's XMP through one handler, picked when the file is opened. Open tries packet
 * scanning if asked, then the path's place on a camera card, then the first bytes of the content,
 * and falls back to the sidecar. Get and Put pass straight to that handler, and a packet given to
 * Put goes out when Close calls Write. A set handler_ is what marks the file as open; path, flags
 * and format keep their values after Close.
 */
#include "xmp/XMPFilesCore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "xmp/XMPAVIHandler.h"
#include "xmp/XMPCardHandlers.h"
#include "xmp/XMPMOVHandler.h"
#include "xmp/XMPPacketScanner.h"
#include "xmp/XMPSidecarHandler.h"
#include "xmp/XMP_Error.h"

namespace xmp {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string LowerExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot in a directory name is no extension: "/a.b/clip" has its last dot before the last slash
  // and yields an empty string.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// The first bytes of a file, for telling its format by its content.
std::size_t ReadHead(const std::string& path, unsigned char* head, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, head, size);
  ::close(fd);
  // A failed read counts as no bytes, and a short file gives fewer than asked, so the caller must
  // pass the count on with the bytes.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

XMPFilesCore::XMPFilesCore() = default;

XMPFilesCore::~XMPFilesCore() {
  // A destructor never throws: an unsaved update is lost only if writing fails.
  try {
    Close();
  } catch (...) {
  }
}

XMP_FileFormat XMPFilesCore::FormatOfPath(const std::string& path) {
  static const struct {
    const char* ext;
    XMP_FileFormat format;
  } kFormats[] = {
      {"xmp", kXMP_XMLFile},   {"avi", kXMP_AVIFile},   {"mov", kXMP_MOVFile},    {"mpg", kXMP_MPEGFile},
      {"mpeg", kXMP_MPEGFile}, {"m2t", kXMP_MPEG2File}, {"m2ts", kXMP_MPEG2File}, {"mts", kXMP_MPEG2File},
      {"mp4", kXMP_MPEG4File}, {"wav", kXMP_WAVFile},   {"mxf", kXMP_MXFFile},    {"jpg", kXMP_JPEGFile},
      {"jpeg", kXMP_JPEGFile}, {"png", kXMP_PNGFile},   {"tif", kXMP_TIFFFile},   {"tiff", kXMP_TIFFFile},
  };
  std::string ext = LowerExtension(path);
  for (const auto& f : kFormats)
    if (ext == f.ext) return f.format;
  return kXMP_UnknownFile;
}

std::string XMPFilesCore::SidecarPath(const std::string& mediaPath) {
  if (LowerExtension(mediaPath) == "xmp") return mediaPath;
  size_t slash = mediaPath.find_last_of('/');
  size_t dot = mediaPath.find_last_of('.');
  // A name without an extension keeps its whole text, and so does one that starts with its only
  // dot: "/a/.clip" becomes "/a/.clip.xmp". Without a slash, npos + 1 wraps to 0, so the last test
  // also catches a bare ".clip". Files that differ only in their extension share one sidecar.
  std::string stem =
      (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
          ? mediaPath
          : mediaPath.substr(0, dot);
  return stem + ".xmp";
}

XMP_OptionBits XMPFilesCore::HandlerFlags() { return XMPSidecarHandler("").Flags(); }

XMP_OptionBits XMPFilesCore::Flags() const { return handler_ ? handler_->Flags() : HandlerFlags(); }

bool XMPFilesCore::Open(const std::string& path, XMP_FileFormat format, XMP_OptionBits openFlags) {
  if (handler_) throw XMP_Error(kXMPErr_BadObject, "A file is already open");
  if ((openFlags & kXMPFiles_OpenForRead) && (openFlags & kXMPFiles_OpenForUpdate))
    throw XMP_Error(kXMPErr_BadParam, "Open for read and for update at once");
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const bool update = (openFlags & kXMPFiles_OpenForUpdate) != 0;
  unsigned char head[16] = {};
  const std::size_t got = ReadHead(path, head, sizeof head);
  // The caller's format wins over the extension. It only feeds the smart-handler check and the
  // reported format; it does not choose between the handlers.
  const XMP_FileFormat named = format == kXMP_UnknownFile ? FormatOfPath(path) : format;

  // Held locally until everything has succeeded, so a false return or an exception leaves the
  // object closed and ready for another Open.
  std::unique_ptr<XMPFileHandler> handler;
  XMP_FileFormat found = named;
  if (openFlags & kXMPFiles_OpenUsePacketScanning) {
    if (update) return false;  // scanning reads only
    auto scanner = std::make_unique<XMPPacketScanner>();
    if (!scanner->Open(path)) return false;
    handler = std::move(scanner);
  } else if (const CardClipKind card = CardClipKindOfPath(path); card != CardClipKind::kNone) {
    if (update) return false;  // the camera's files take no update
    handler = std::make_unique<XMPCardClipHandler>(path, card);
    found = kXMP_XMLFile;
  } else if (const std::string clipXml =
                 update || Exists(SidecarPath(path)) ? std::string() : CardClipXmlOfEssence(path);
             !clipXml.empty()) {
    // A card's essence file is read through the clip XML that describes it
    // (the camera writes no XMP into the file); once the program has written
    // a sidecar beside it, the sidecar holds the clip's metadata.
    handler = std::make_unique<XMPCardClipHandler>(clipXml, CardClipKindOfPath(clipXml));
  } else if (XMPAVIHandler::Sniff(head, got)) {
    auto avi = std::make_unique<XMPAVIHandler>();
    if (!avi->Open(path, update)) return false;
    handler = std::move(avi);
    found = kXMP_AVIFile;
  } else if (XMPMOVHandler::Sniff(head, got) && LowerExtension(path) != "xmp") {
    // The test above keeps ".xmp" paths out, so a packet file is not taken for a movie even if its
    // bytes 4 to 7 happen to spell an atom type.
    auto mov = std::make_unique<XMPMOVHandler>();
    if (!mov->Open(path, update)) return false;
    handler = std::move(mov);
    found = kXMP_MOVFile;
  } else {
    // A file named as AVI or QuickTime whose content is not: its own handler
    // cannot serve it.
    if ((openFlags & kXMPFiles_OpenUseSmartHandler) && (named == kXMP_AVIFile || named == kXMP_MOVFile))
      return false;
    handler = std::make_unique<XMPSidecarHandler>(SidecarPath(path));
  }
  handler_ = std::move(handler);
  path_ = path;
  openFlags_ = openFlags;
  format_ = found;
  return true;
}

bool XMPFilesCore::Get(std::string* packet) {
  if (!handler_) throw XMP_Error(kXMPErr_BadObject, "No file is open");
  return handler_->Get(packet);
}

void XMPFilesCore::Put(const std::string& packet) {
  if (!handler_ || !(openFlags_ & kXMPFiles_OpenForUpdate))
    throw XMP_Error(kXMPErr_BadObject, "The file is not open for update");
  handler_->Put(packet);
}

void XMPFilesCore::Close() {
  if (!handler_) return;
  // Taken out of handler_ first: if Write throws, unwinding still destroys the handler, and the
  // object already counts as closed.
  std::unique_ptr<XMPFileHandler> handler = std::move(handler_);
  // Write runs even when nothing was Put, so a handler has to take that as nothing to do, as
  // XMPMOVHandler does.
  if (openFlags_ & kXMPFiles_OpenForUpdate) handler->Write();
}

}  // namespace xmp
