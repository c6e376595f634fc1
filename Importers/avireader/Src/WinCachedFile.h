#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "ImporterHostSuites.h"
#include "hostsuites/HostSuiteTables.h"

namespace avireader {

// One AVI file read in fixed blocks of 1 MiB (unbuffered where the file
// system allows it, plain reads elsewhere), the last few blocks kept in
// memory so that neighbouring frames and sound chunks come from one disk
// read. With the host's suites, blocks are host buffers and whole blocks go
// into the host's raw-page cache under (instance id, block number), where
// the importer's other readers of the file (the background frame reader's
// pages of the same size) find them too. A block the page cache holds
// already is read from there: unbuffered reads only for what must come
// from the disk. Beside the block reads it holds the plain descriptor the
// header parser and the chunk catalogue read through. Not shared between
// threads.
class WinCachedFile {
 public:
  static constexpr std::uint32_t kBlockSize = 1u << 20;
  static constexpr std::size_t kBlocksKept = 4;
  static constexpr std::int32_t kNoBuffer = 4;
  static constexpr std::int32_t kReadFailed = 22;
  static constexpr std::int32_t kNotOpen = 99;

  // One block: `size` bytes (always the block size; what lies past the
  // end of the file is zero) from file offset number × size.
  struct Block {
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
      if (pix != nullptr) pixSuite->Dispose(pix);
    }
    std::uint64_t number = 0;
    std::size_t size = 0;
    std::size_t valid = 0;  // bytes the file filled
    std::uint8_t* data = nullptr;
    std::unique_ptr<std::uint8_t, void (*)(void*)> storage{nullptr, nullptr};
    // A host buffer instead of `storage`.
    CvCPixHandle pix = nullptr;
    const CvCPixSuite* pixSuite = nullptr;
  };

  // The host's suites that hold blocks; none of them null.
  struct HostCache {
    const CvCPixCacheSuite2* cache = nullptr;
    const CvCPixCreator2Suite* creator = nullptr;
    const CvCPixSuite* pix = nullptr;
    const CvCPix2Suite* pix2 = nullptr;
    std::int32_t instanceId = 0;
  };

  WinCachedFile() = default;
  WinCachedFile(const WinCachedFile&) = delete;
  WinCachedFile& operator=(const WinCachedFile&) = delete;
  ~WinCachedFile() { Close(); }

  void Init(const std::string& path, std::uint32_t blockSize = kBlockSize);
  // As Init, the blocks kept in the host's cache (when `host` holds every
  // suite).
  void Init(const std::string& path, const HostCache& host, std::uint32_t blockSize = kBlockSize);
  // 0, 99 when already open, else the errno of the failing open.
  std::int32_t Open(bool writable);
  // The block holding `offset` and the offset in it: 0, 4, 22 or 99.
  std::int32_t ReadBlock(std::uint64_t offset, std::shared_ptr<const Block>* block,
                         std::uint64_t* offsetInBlock);
  // Copies `size` bytes at `offset` block by block; false on success.
  bool ReadSpan(void* destination, std::uint64_t offset, std::size_t size);
  int GetPlainHandle() const { return plain_; }
  bool Unbuffered() const { return direct_; }
  std::uint64_t FileSize() const { return fileSize_; }
  void Close();

  // Block reads so far (a test's view of what the kept and cached blocks
  // saved), and those of them that went past the page cache.
  std::uint64_t BlockReads() const { return blockReads_; }
  std::uint64_t UnbufferedReads() const { return unbufferedReads_; }

 private:
  std::string path_;
  std::uint32_t blockSize_ = kBlockSize;
  std::uint32_t alignment_ = 512;
  int unbuffered_ = -1;
  int plain_ = -1;
  bool direct_ = false;
  std::uint64_t fileSize_ = 0;
  std::uint64_t blockReads_ = 0;
  std::uint64_t unbufferedReads_ = 0;
  HostCache host_;
  bool hosted_ = false;

  // The kept or host-cached block holding `offset`; false when neither
  // holds it.
  bool FindBlock(std::uint64_t offset, std::shared_ptr<const Block>* block, std::uint64_t* offsetInBlock);
  // Block `number` read from the file: 0, 4 or 22.
  std::int32_t ReadNewBlock(std::uint64_t number, std::shared_ptr<const Block>* block);
  // A cached block from the host, or null.
  std::shared_ptr<Block> FromHost(std::uint64_t number);
  // Whether the page cache holds every page of [start, start + size).
  bool InPageCache(std::uint64_t start, std::size_t size) const;
  // Reads the block at `start` into `into`: the bytes the file gave, or -1.
  std::int64_t ReadInto(std::uint8_t* into, std::uint64_t start);
  // Most recently used at the front.
  std::deque<std::shared_ptr<Block>> kept_;
};

}  // namespace avireader
