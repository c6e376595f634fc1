#include "xmp/XMPMOVHandler.h"

#include <algorithm>
#include <cstring>

#include "xmp/XMP_Error.h"

namespace xmp {

namespace {

std::uint32_t BE32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

std::uint64_t BE64(const unsigned char* p) { return std::uint64_t{BE32(p)} << 32 | BE32(p + 4); }

void PutBE32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

bool IsType(const unsigned char* p, const char* type) { return std::memcmp(p + 4, type, 4) == 0; }

// A child atom of [begin, end) inside `bytes`: its offset and size, or false.
bool FindChild(const std::vector<unsigned char>& bytes, std::size_t begin, std::size_t end, const char* type,
               std::size_t* at, std::size_t* size) {
  std::size_t p = begin;
  while (p + 8 <= end) {
    const std::size_t s = BE32(&bytes[p]);
    if (s < 8 || p + s > end) return false;
    if (IsType(&bytes[p], type)) {
      *at = p;
      *size = s;
      return true;
    }
    p += s;
  }
  return false;
}

void AppendAtom(std::vector<unsigned char>& out, const char* type, const unsigned char* data,
                std::size_t size) {
  unsigned char header[8];
  PutBE32(header, static_cast<std::uint32_t>(size + 8));
  std::memcpy(header + 4, type, 4);
  out.insert(out.end(), header, header + 8);
  out.insert(out.end(), data, data + size);
}

// The user type of the top-level "uuid" box that holds an MP4 file's XMP.
const unsigned char kXmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                    0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

}  // namespace

bool XMPMOVHandler::Sniff(const unsigned char* head, std::size_t size) {
  if (size < 8) return false;
  static const char* const kTypes[] = {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"};
  for (const char* type : kTypes)
    if (IsType(head, type)) return true;
  return false;
}

bool XMPMOVHandler::Open(const std::string& path, bool update) {
  if (!file_.Open(path, update)) return false;
  const std::uint64_t fileSize = file_.Size();
  std::uint64_t at = 0;
  bool haveMovie = false;
  while (at + 8 <= fileSize) {
    unsigned char header[16];
    if (!file_.ReadAt(at, header, 8)) return false;
    Atom atom;
    atom.offset = at;
    atom.size = BE32(header);
    std::memcpy(atom.type, header + 4, 4);
    if (atom.size == 1) {
      if (!file_.ReadAt(at + 8, header + 8, 8)) return false;
      atom.size = BE64(header + 8);
      atom.header = 16;
    } else if (atom.size == 0) {
      atom.size = fileSize - at;
      toEnd_ = true;
    }
    if (atom.size < atom.header || atom.size > fileSize - at) return false;
    if (!haveMovie && std::memcmp(atom.type, "moov", 4) == 0) {
      haveMovie = true;
      movie_ = atoms_.size();
    }
    if (atoms_.empty() && std::memcmp(atom.type, "ftyp", 4) == 0 && atom.size >= atom.header + 4) {
      // An ISO file (major brand other than QuickTime's) keeps its XMP in a
      // top-level "uuid" box rather than in the movie's user data.
      unsigned char brand[4];
      if (!file_.ReadAt(at + atom.header, brand, 4)) return false;
      isoBox_ = std::memcmp(brand, "qt  ", 4) != 0;
    }
    if (xmpBox_ == kNone && std::memcmp(atom.type, "uuid", 4) == 0 && atom.size >= atom.header + 16) {
      unsigned char user[16];
      if (!file_.ReadAt(at + atom.header, user, 16)) return false;
      if (std::memcmp(user, kXmpUuid, 16) == 0) xmpBox_ = atoms_.size();
    }
    atoms_.push_back(atom);
    at += atom.size;
  }
  end_ = at;
  return haveMovie;
}

bool XMPMOVHandler::ReadMovie(std::vector<unsigned char>* bytes) const {
  const Atom& movie = atoms_[movie_];
  if (movie.size > (1u << 30)) return false;  // no movie resource is this large
  bytes->resize(static_cast<std::size_t>(movie.size));
  return file_.ReadAt(movie.offset, bytes->data(), bytes->size());
}

bool XMPMOVHandler::ReadXmpBox(std::string* packet) const {
  if (xmpBox_ == kNone) return false;
  const Atom& box = atoms_[xmpBox_];
  const std::uint64_t skip = box.header + 16;
  if (box.size - skip > (1u << 30)) return false;  // no packet is this large
  std::string bytes(static_cast<std::size_t>(box.size - skip), '\0');
  if (!file_.ReadAt(box.offset + skip, bytes.data(), bytes.size())) return false;
  *packet = std::move(bytes);
  return true;
}

bool XMPMOVHandler::ReadUserDataXmp(std::string* packet) const {
  std::vector<unsigned char> movie;
  if (!ReadMovie(&movie)) return false;
  const std::size_t header = atoms_[movie_].header;
  std::size_t udta = 0, udtaSize = 0, xmp = 0, xmpSize = 0;
  if (!FindChild(movie, header, movie.size(), "udta", &udta, &udtaSize)) return false;
  if (!FindChild(movie, udta + 8, udta + udtaSize, "XMP_", &xmp, &xmpSize)) return false;
  packet->assign(reinterpret_cast<const char*>(&movie[xmp + 8]), xmpSize - 8);
  return true;
}

bool XMPMOVHandler::Get(std::string* packet) {
  if (pending_) {
    *packet = packet_;
    return true;
  }
  // Each kind of file in its own place first, the other place second.
  if (isoBox_) return ReadXmpBox(packet) || ReadUserDataXmp(packet);
  return ReadUserDataXmp(packet) || ReadXmpBox(packet);
}

void XMPMOVHandler::Put(const std::string& packet) {
  // An atom that runs to the end of the file leaves no room behind it.
  if (toEnd_) throw XMP_Error(kXMPErr_BadFileFormat, "The movie's last atom has no size");
  if (!isoBox_ && atoms_[movie_].header != 8)
    throw XMP_Error(kXMPErr_BadFileFormat, "The movie atom is too large to rewrite");
  packet_ = packet;
  pending_ = true;
}

void XMPMOVHandler::Fail(const char* what) const {
  throw XMP_Error(kXMPErr_ExternalFailure, std::string(what) + " " + file_.Path());
}

void XMPMOVHandler::Write() {
  if (!pending_) return;
  const auto* xmpBytes = reinterpret_cast<const unsigned char*>(packet_.data());
  if (isoBox_) {
    // A new XMP box, the old one (if any) retired once the new one is on disk.
    std::vector<unsigned char> data(kXmpUuid, kXmpUuid + 16);
    data.insert(data.end(), xmpBytes, xmpBytes + packet_.size());
    std::vector<unsigned char> box;
    AppendAtom(box, "free", data.data(), data.size());
    Place(box, "uuid", xmpBox_);
    return;
  }
  std::vector<unsigned char> old;
  if (!ReadMovie(&old)) Fail("Cannot read the movie atom of");

  // The new movie atom: the old children, padding left out, with the user
  // data's "XMP_" replaced (the user data made when missing).
  std::vector<unsigned char> children;
  bool haveUserData = false;
  for (std::size_t p = 8; p + 8 <= old.size();) {
    const std::size_t s = BE32(&old[p]);
    if (s < 8 || p + s > old.size()) Fail("A broken movie atom in");
    if (IsType(&old[p], "free") || IsType(&old[p], "skip")) {
      p += s;
      continue;
    }
    if (IsType(&old[p], "udta")) {
      haveUserData = true;
      std::vector<unsigned char> data;
      for (std::size_t q = p + 8; q + 8 <= p + s;) {
        const std::size_t t = BE32(&old[q]);
        if (t < 8 || q + t > p + s) break;
        if (!IsType(&old[q], "XMP_")) data.insert(data.end(), old.begin() + q, old.begin() + q + t);
        q += t;
      }
      AppendAtom(data, "XMP_", xmpBytes, packet_.size());
      AppendAtom(children, "udta", data.data(), data.size());
    } else {
      children.insert(children.end(), old.begin() + p, old.begin() + p + s);
    }
    p += s;
  }
  if (!haveUserData) {
    std::vector<unsigned char> data;
    AppendAtom(data, "XMP_", xmpBytes, packet_.size());
    AppendAtom(children, "udta", data.data(), data.size());
  }
  std::vector<unsigned char> movie;
  // Written as a free atom first: nobody reads it until it is complete.
  AppendAtom(movie, "free", children.data(), children.size());
  Place(movie, "moov", movie_);
}

void XMPMOVHandler::Place(const std::vector<unsigned char>& movie, const char* type, std::size_t replaced) {
  // Where it goes: a run of free atoms that it fills exactly or leaves room
  // for the header of another, else the end of the file.
  const Atom* oldAtom = replaced == kNone ? nullptr : &atoms_[replaced];
  auto isFree = [&](const Atom& atom) {
    return &atom != oldAtom && atom.header == 8 &&
           (std::memcmp(atom.type, "free", 4) == 0 || std::memcmp(atom.type, "skip", 4) == 0);
  };
  // Appended right behind the last atom: stray bytes after it, too few for
  // an atom header, would otherwise stand before the new movie atom and hide
  // it from every reader.
  std::uint64_t target = end_;
  std::uint64_t region = 0;
  std::size_t runLength = 0;
  for (std::size_t i = 0; i < atoms_.size() && region == 0; ++i) {
    std::uint64_t total = 0;
    for (std::size_t j = i; j < atoms_.size() && isFree(atoms_[j]); ++j) {
      total += atoms_[j].size;
      if (total == movie.size() || total >= movie.size() + 8) {
        target = atoms_[i].offset;
        region = total;
        runLength = j - i + 1;
        break;
      }
    }
  }
  const std::uint64_t rest = region > 0 ? region - movie.size() : 0;
  unsigned char header[8];
  if (runLength > 1) {
    // Free atoms in a row become one, so that no crash leaves a header that
    // points into the new atom.
    if (region > 0xFFFFFFFFu) Fail("A free region too large in");
    PutBE32(header, static_cast<std::uint32_t>(region));
    if (!file_.WriteAt(target, header, 4) || !file_.Sync()) Fail("Cannot join free atoms in");
  }
  if (rest > 0) {
    PutBE32(header, static_cast<std::uint32_t>(rest));
    std::memcpy(header + 4, "free", 4);
    if (!file_.WriteAt(target + movie.size(), header, 8) || !file_.Sync())
      Fail("Cannot write a free atom in");
  }
  if (!file_.WriteAt(target, movie.data(), movie.size()) || !file_.Sync())
    Fail("Cannot write the new atom of");
  // The new atom first, then the old one retired.
  if (!file_.WriteAt(target + 4, type, 4) || !file_.Sync()) Fail("Cannot enable the new atom of");
  if (oldAtom && (!file_.WriteAt(oldAtom->offset + 4, "free", 4) || !file_.Sync()))
    Fail("Cannot retire the old atom of");
  pending_ = false;

  // Free atoms at the end of the file are cut off.
  const std::uint64_t end = file_.Size();
  std::uint64_t at = 0, cut = end;
  while (at + 8 <= end) {
    unsigned char atom[8];
    if (!file_.ReadAt(at, atom, sizeof atom)) return;
    const std::uint64_t size = BE32(atom);
    if (size < 8 || size > end - at) return;  // a 64-bit or open-ended atom: leave the end alone
    const bool free = IsType(atom, "free") || IsType(atom, "skip");
    if (free && cut == end) cut = at;
    if (!free) cut = end;
    at += size;
  }
  if (at == end && cut < end && !file_.Truncate(cut)) Fail("Cannot shorten");
}

XMP_OptionBits XMPMOVHandler::Flags() const {
  return kXMPFiles_CanInjectXMP | kXMPFiles_CanExpand | kXMPFiles_AllowsOnlyXMP | kXMPFiles_ReturnsRawPacket |
         kXMPFiles_AllowsSafeUpdate;
}

}  // namespace xmp
