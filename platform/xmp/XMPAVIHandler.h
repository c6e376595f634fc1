#pragma once
// XMP of an AVI file: the packet in the "_PMX" chunk of the first RIFF form.
// An update goes into that chunk only, padded to its size: a packet that does
// not fit (after its padding is dropped) is refused and the file stays as it
// was. A file without such a chunk has no XMP and takes none.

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
  XMPFileAccess file_;
  std::uint64_t chunkData_ = 0;  // offset of the "_PMX" chunk's data, 0 when none
  std::uint32_t chunkSize_ = 0;
  std::string pending_;
};

}  // namespace xmp
