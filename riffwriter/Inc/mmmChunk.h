#pragma once

#include <cstdint>

// RIFF chunk writing over a POSIX file descriptor. Positions are 64-bit; sizes in the file
// are 32-bit little-endian.

// Packed to 20 bytes: copy qwPosition out before taking its address.
#pragma pack(push, 4)
struct mmmck {
  uint32_t ckid;        // chunk id
  uint32_t cksize;      // bytes of data so far (the form type included for lists)
  uint32_t fccType;     // form type of a RIFF or LIST, 0 for a plain chunk
  uint64_t qwPosition;  // file position of the chunk's 8-byte header
};
#pragma pack(pop)
static_assert(sizeof(mmmck) == 20);

inline constexpr int MMIO_CREATERIFF = 0x20;
inline constexpr int MMIO_CREATELIST = 0x40;

inline constexpr int MMIOERR_CANNOTWRITE = 262;
inline constexpr int MMIOERR_CANNOTSEEK = 263;

// Writes a chunk header at the current position and records it in ck. MMIO_CREATERIFF or
// MMIO_CREATELIST write "RIFF"/"LIST", size 4 and ck->fccType; otherwise ck->ckid with size 0.
int mmmCreateChunk(int file, mmmck* ck, int flags);
// Appends n bytes at the current position and counts them into ck.
int mmmWrite(int file, mmmck* ck, const void* data, unsigned int n);
// Writes a whole chunk {id, n, data} plus a zero pad byte when n is odd; ck (may be null)
// receives its position, id and padded size.
int mmmWriteChunk(int file, uint32_t id, const void* data, unsigned int n, mmmck* ck);
// Rewrites ck's header (its size taken from the current position when dirty) and moves to the
// end of the chunk, past the pad byte of an odd size.
int mmmAscend(int file, mmmck* ck, int dirty);
// Moves n bytes past the end of ck's data and counts them into ck; the bytes are not written.
int mmmSkip(int file, mmmck* ck, unsigned int n);
// Writes n bytes at the current position; MMIOERR_CANNOTWRITE unless all were written.
int32_t mmmWriteToFile(int file, const void* data, uint32_t n);
