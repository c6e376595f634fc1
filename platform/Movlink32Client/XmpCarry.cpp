/*
 * Lifts the XMP packet out of one movie and splices it, wrapped as an 'XMP_' atom, into the movie
 * atom that ends another file. The source is parsed with QT::ReadMovie, while the copy is walked
 * atom by atom here, because the sizes of the enclosing atoms have to be patched. The edit is made
 * in memory first, so the copy's bytes change only in the final write loop. Having nothing to do
 * counts as success: false comes only from failing to open the copy for writing or from a failed
 * write.
 */
#include "Movlink32Client/XmpCarry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "Movscan/Movie.h"

namespace Movlink32Client::detail {

namespace {

// An open file that reads whole ranges and closes itself.
struct File {
  explicit File(const std::string& path, int flags) : fd(::open(path.c_str(), flags | O_CLOEXEC)) {}
  ~File() {
    if (fd >= 0) ::close(fd);
  }
  // pread may deliver less than asked, so it is repeated until the range is full. End of file
  // counts as failure, so true means every byte of the buffer was filled.
  bool Read(std::uint64_t offset, void* buffer, std::size_t size) const {
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
      const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
      if (got <= 0) return false;
      out += got, offset += static_cast<std::uint64_t>(got), size -= static_cast<std::size_t>(got);
    }
    return true;
  }
  // A failed fstat gives 0, which makes the atom walk below find nothing and leave the copy alone.
  std::uint64_t Size() const {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  int fd;
};

std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
void PutBe32(std::uint8_t* p, std::uint64_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24), p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8), p[3] = static_cast<std::uint8_t>(v);
}

constexpr std::uint64_t kMaxPacket = 16u << 20;

}  // namespace

bool CarryXmpPacket(const std::string& source, const std::string& copy) {
  std::vector<std::uint8_t> packet;
  {
    const File in(source, O_RDONLY);
    if (in.fd < 0) return true;
    QT::Movie movie;
    const auto read = [&in](std::uint64_t offset, void* buffer, std::size_t size) {
      return in.Read(offset, buffer, size);
    };
    if (QT::ReadMovie(read, in.Size(), &movie) != QT::MovieStatus::Ok) return true;
    const auto found = movie.userData.find(QT::FourCC("XMP_"));
    if (found == movie.userData.end() || found->second.empty() || found->second.size() > kMaxPacket)
      return true;
    packet = found->second;
  }
  const File out(copy, O_RDWR);
  if (out.fd < 0) return false;
  const std::uint64_t size = out.Size();
  // The top-level atoms, to the movie atom that ends the file.
  std::uint64_t at = 0, moovAt = 0, moovSize = 0;
  while (at + 8 <= size) {
    std::uint8_t head[8];
    if (!out.Read(at, head, sizeof head)) return true;
    const std::uint64_t atomSize = Be32(head);
    if (atomSize < 8 || atomSize > size - at) return true;  // 64-bit or damaged sizes: left alone
    if (Be32(head + 4) == QT::FourCC("moov")) moovAt = at, moovSize = atomSize;
    at += atomSize;
  }
  // The atoms must tile the file exactly, with the movie atom last: growing it anywhere else would
  // overwrite what follows it.
  if (moovSize == 0 || moovAt + moovSize != size || at != size) return true;
  std::vector<std::uint8_t> moov(static_cast<std::size_t>(moovSize));
  if (!out.Read(moovAt, moov.data(), moov.size())) return true;

  std::vector<std::uint8_t> xmp(8);
  PutBe32(xmp.data(), 8 + packet.size());
  xmp[4] = 'X', xmp[5] = 'M', xmp[6] = 'P', xmp[7] = '_';
  xmp.insert(xmp.end(), packet.begin(), packet.end());
  // Into the movie's user data when it has some, else in user data of its own.
  std::size_t child = 8, udta = 0;
  // Children start after the movie atom's own 8-byte header, so 0 can never be a real position and
  // stands for "no user data".
  while (child + 8 <= moov.size()) {
    const std::uint64_t childSize = Be32(moov.data() + child);
    if (childSize < 8 || childSize > moov.size() - child) return true;
    if (Be32(moov.data() + child + 4) == QT::FourCC("udta")) udta = child;
    child += static_cast<std::size_t>(childSize);
  }
  if (udta != 0) {
    const std::uint64_t udtaSize = Be32(moov.data() + udta);
    if (udtaSize + xmp.size() > 0xFFFFFFFFu) return true;
    // With user data at 500, 40 bytes long, and a 108-byte atom, the insertion goes to 540 and the
    // size becomes 148. The insertion may move the buffer, so the size is patched through a fresh
    // pointer.
    moov.insert(moov.begin() + static_cast<std::ptrdiff_t>(udta + udtaSize), xmp.begin(), xmp.end());
    PutBe32(moov.data() + udta, udtaSize + xmp.size());
  } else {
    std::vector<std::uint8_t> box(8);
    PutBe32(box.data(), 8 + xmp.size());
    box[4] = 'u', box[5] = 'd', box[6] = 't', box[7] = 'a';
    box.insert(box.end(), xmp.begin(), xmp.end());
    moov.insert(moov.end(), box.begin(), box.end());
  }
  if (moov.size() > 0xFFFFFFFFu) return true;
  PutBe32(moov.data(), moov.size());
  // The movie atom ends the file, so nothing points past where it starts.
  for (std::size_t done = 0; done < moov.size();) {
    const ssize_t wrote =
        ::pwrite(out.fd, moov.data() + done, moov.size() - done, static_cast<off_t>(moovAt + done));
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace Movlink32Client::detail
