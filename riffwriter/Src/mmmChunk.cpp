/*
 * Writes RIFF chunks to a file descriptor through mmmck records, which remember where a chunk
 * began and how large it is. mmmCreateChunk puts down a provisional header, the payload follows at
 * the current position, and mmmAscend rewrites the header and moves behind the chunk. Nested
 * chunks must be ascended from the inside out.
 */
#include "mmmChunk.h"

#include <unistd.h>

#include <cerrno>

#include "AviHeaders.h"
#include "FilePosition.h"
#include "base/ByteOrder.h"

namespace {

// Writes all n bytes, at the current position or, when `at` is given, at that position
// without moving the current one.
bool WriteAll(int file, const void* data, size_t n, int64_t at = -1) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t done = at < 0 ? write(file, p, n) : pwrite(file, p, n, static_cast<off_t>(at));
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Without this a write that makes no progress would loop forever.
    if (done == 0) return false;
    p += done;
    n -= static_cast<size_t>(done);
    if (at >= 0) at += done;
  }
  return true;
}

bool SeekTo(int file, uint64_t position) {
  // A larger value would turn negative in off_t.
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return lseek(file, static_cast<off_t>(position), SEEK_SET) >= 0;
}

}  // namespace

int mmmCreateChunk(int file, mmmck* ck, int flags) {
  // The record is packed to 4 bytes, so the position goes through a local.
  uint64_t position = 0;
  if (!riffle::Tell(file, &position)) return MMIOERR_CANNOTSEEK;
  ck->qwPosition = position;
  uint8_t header[12];
  size_t n = 8;
  if (flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) {
    ck->ckid = (flags & MMIO_CREATERIFF) ? AviFourCC("RIFF") : AviFourCC("LIST");
    // A list's size counts its form type, hence 4 before it has any contents; a plain chunk starts
    // at 0.
    ck->cksize = 4;
    base::bytes::PutLE32(header + 8, ck->fccType);
    n = 12;
  } else {
    ck->cksize = 0;
    ck->fccType = 0;
  }
  base::bytes::PutLE32(header, ck->ckid);
  base::bytes::PutLE32(header + 4, n == 12 ? 4 : 0);
  return WriteAll(file, header, n) ? 0 : MMIOERR_CANNOTWRITE;
}

int mmmWrite(int file, mmmck* ck, const void* data, unsigned int n) {
  if (!WriteAll(file, data, n)) return MMIOERR_CANNOTWRITE;
  ck->cksize += n;
  return 0;
}

int mmmWriteChunk(int file, uint32_t id, const void* data, unsigned int n, mmmck* ck) {
  uint64_t position = 0;
  if (!riffle::Tell(file, &position)) return MMIOERR_CANNOTSEEK;
  uint8_t header[8];
  base::bytes::PutLE32(header, id);
  base::bytes::PutLE32(header + 4, n);
  if (!WriteAll(file, header, 8) || !WriteAll(file, data, n)) return MMIOERR_CANNOTWRITE;
  uint32_t size = n;
  if (n & 1) {
    const uint8_t pad = 0;
    if (!WriteAll(file, &pad, 1)) return MMIOERR_CANNOTWRITE;
    // The record's size includes the pad byte although the stored one does not: n = 5 stores 5 and
    // returns 6.
    ++size;
  }
  if (ck != nullptr) {
    ck->ckid = id;
    ck->cksize = size;
    ck->fccType = 0;
    ck->qwPosition = position;
  }
  return 0;
}

// With dirty set, the size comes from the current position, so that must be the end of the
// payload. A chunk at 100 with the position at 113 has size 5, and the file moves on to 114, past
// the pad byte.
int mmmAscend(int file, mmmck* ck, int dirty) {
  if (dirty) {
    uint64_t position = 0;
    if (!riffle::Tell(file, &position)) return MMIOERR_CANNOTSEEK;
    ck->cksize = static_cast<uint32_t>(position - ck->qwPosition - 8);
  }
  uint8_t header[8];
  base::bytes::PutLE32(header, ck->ckid);
  base::bytes::PutLE32(header + 4, ck->cksize);
  if (ck->qwPosition > static_cast<uint64_t>(INT64_MAX)) return MMIOERR_CANNOTSEEK;
  if (!WriteAll(file, header, 8, static_cast<int64_t>(ck->qwPosition))) return MMIOERR_CANNOTWRITE;
  const uint64_t end = ck->qwPosition + 8 + ck->cksize + (ck->cksize & 1);
  return SeekTo(file, end) ? 0 : MMIOERR_CANNOTSEEK;
}

// Enlarges the chunk without writing, leaving a gap to be filled later.
int mmmSkip(int file, mmmck* ck, unsigned int n) {
  if (!SeekTo(file, ck->qwPosition + 8 + ck->cksize + n)) return MMIOERR_CANNOTSEEK;
  ck->cksize += n;
  return 0;
}

int32_t mmmWriteToFile(int file, const void* data, uint32_t n) {
  return WriteAll(file, data, n) ? 0 : MMIOERR_CANNOTWRITE;
}
