#pragma once

#include <cstdint>

// Plug-in memory: blocks that the host allocates for a plug-in to free, or a
// plug-in for the host. Plain C calls, so plug-ins written in C use them
// through the host's function table as well.
extern "C" {

// A new block of `size` bytes (0 gives a valid empty block), uninitialised
// or cleared to zero; null for a negative size or when memory runs out.
char* CvNewPtr(std::int32_t size);
char* CvNewPtrClear(std::int32_t size);

// The size the block was made with; -1 for a pointer that is not a live
// block of this library (never handed out, or disposed of already).
std::int32_t CvGetPtrSize(const void* block);

// Frees a live block; any other pointer, null among them, is left alone.
void CvDisposePtr(void* block);

// Test hook: how many blocks are live.
std::int64_t CvLivePtrCount();
}
