#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace avireader {

// One AVI file read in fixed blocks of 1 MiB (unbuffered where the file
// system allows it, plain reads elsewhere), the last few blocks kept in
// memory so that neighbouring frames and sound chunks come from one disk
// read. Beside the block reads it holds the plain descriptor the header
// parser and the chunk catalogue read through. Not shared between threads.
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
    std::uint64_t number = 0;
    std::size_t size = 0;
    std::size_t valid = 0;  // bytes the file filled
    std::uint8_t* data = nullptr;
    std::unique_ptr<std::uint8_t, void (*)(void*)> storage{nullptr, nullptr};
  };

  WinCachedFile() = default;
  WinCachedFile(const WinCachedFile&) = delete;
  WinCachedFile& operator=(const WinCachedFile&) = delete;
  ~WinCachedFile() { Close(); }

  void Init(const std::string& path, std::uint32_t blockSize = kBlockSize);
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

  // Disk reads so far (a test's view of what the kept blocks saved).
  std::uint64_t BlockReads() const { return blockReads_; }

 private:
  std::string path_;
  std::uint32_t blockSize_ = kBlockSize;
  std::uint32_t alignment_ = 512;
  int unbuffered_ = -1;
  int plain_ = -1;
  bool direct_ = false;
  std::uint64_t fileSize_ = 0;
  std::uint64_t blockReads_ = 0;
  // Most recently used at the front.
  std::deque<std::shared_ptr<Block>> kept_;
};

}  // namespace avireader
