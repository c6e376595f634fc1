#pragma once
// XMP of a QuickTime movie: the packet in moov/udta/"XMP_"; of an MP4 file
// (an "ftyp" whose major brand is not QuickTime's), the packet in the
// top-level "uuid" box with the XMP user type, updated the same safe way. An update builds a
// new movie atom that carries the packet and puts it where nothing is yet, in
// a free atom large enough or at the end of the file; only once it is on disk
// is the old movie atom retired to a free atom. A crash in between leaves a
// playable file with the old or the new metadata. Free atoms left at the end
// of the file are cut off. Sample data never moves.

#include <cstdint>
#include <string>
#include <vector>

#include "xmp/XMPFileAccess.h"
#include "xmp/XMPFileHandler.h"

namespace xmp {

class XMPMOVHandler : public XMPFileHandler {
 public:
  // Whether the first bytes of a file are those of a QuickTime movie.
  static bool Sniff(const unsigned char* head, std::size_t size);

  // Opens and walks the file's top-level atoms; false when it cannot be
  // opened or holds no movie atom.
  bool Open(const std::string& path, bool update);

  bool Get(std::string* packet) override;
  void Put(const std::string& packet) override;
  void Write() override;
  XMP_OptionBits Flags() const override;

 private:
  struct Atom {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;    // header included
    std::uint32_t header = 8;  // 16 with a 64-bit size
    char type[5] = {};
  };

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  bool ReadMovie(std::vector<unsigned char>* bytes) const;
  bool ReadXmpBox(std::string* packet) const;
  bool ReadUserDataXmp(std::string* packet) const;
  // Writes `atom` (built as a free atom) into free space or at the end, then
  // turns it into `type` and retires atoms_[replaced] (kNone: nothing).
  void Place(const std::vector<unsigned char>& atom, const char* type, std::size_t replaced);
  void Fail(const char* what) const;

  XMPFileAccess file_;
  std::vector<Atom> atoms_;
  std::size_t movie_ = 0;       // index of the first movie atom in atoms_
  std::size_t xmpBox_ = kNone;  // the first top-level XMP "uuid" box
  bool isoBox_ = false;         // an ISO (MP4) file: its XMP goes in that box
  bool toEnd_ = false;          // an atom runs to the end of the file
  std::uint64_t end_ = 0;       // where the last atom ends (a few stray bytes may follow)
  bool pending_ = false;
  std::string packet_;
};

}  // namespace xmp
