#pragma once
// XMP of an AVI file: the packet in the "_PMX" chunk of the first RIFF form.
// An update goes into that chunk, padded to its size, when it fits (after its
// padding is dropped). Otherwise, and in a file without the chunk, a new
// chunk is added at the end of the first form when that form ends the file:
// the chunk is written past the form, the form's size then takes it in, and
// only then the old chunk turns into "JUNK". A file with further forms after
// the first (a large OpenDML file) takes only what fits.

#include <cstdint>
#include <string>

#include "xmp/XMPFileAccess.h"
#include "xmp/XMPFileHandler.h"

namespace xmp {

class XMPAVIHandler : public XMPFileHandler {
 public:
  // Whether the first bytes of a file are those of an AVI.
  static bool Sniff(const unsigned char* head, std::size_t size);

  // Opens and walks the file; false when it cannot be opened (see
  // XMPFileAccess) or is not a well-formed RIFF AVI.
  bool Open(const std::string& path, bool update);

  bool Get(std::string* packet) override;
  void Put(const std::string& packet) override;
  void Write() override;
  XMP_OptionBits Flags() const override;

 private:
  // Whether a packet fits a chunk of that size once its padding is dropped.
  static bool Fits(const std::string& packet, std::uint32_t chunkSize);

  XMPFileAccess file_;
  std::uint64_t chunkData_ = 0;  // offset of the "_PMX" chunk's data, 0 when none
  std::uint32_t chunkSize_ = 0;
  std::uint64_t formEnd_ = 0;  // where the first form's chunks end
  bool formEndsFile_ = false;  // the first form is the file's last bytes
  std::string pending_;
  bool appendPending_ = false;  // pending_ is a new chunk at formEnd_
};

}  // namespace xmp
