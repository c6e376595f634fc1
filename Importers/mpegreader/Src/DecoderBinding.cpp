/*
 * Serves a decoder library's requests for memory, files and message output, and converts text
 * between UTF-16 and UTF-8. GetDecoderFunction hands out the memory and message functions by name;
 * file calls find their descriptor in a table keyed by the caller's handle number. Blocks and
 * files live in two tables, each under its own lock, and slow work such as closing files is kept
 * outside those locks. TakeMemoryRecycler and ReleaseModuleState bracket the module's use: the
 * second empties both tables, so a block or handle still held by the library is no longer known
 * afterwards.
 */
#include "DecoderBinding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "KWBFoundation/MemoryRecycler.h"
#include "yulcore/Trace.h"

namespace mpegreader {

namespace {

// One file the library opened, read only.
struct DecoderFile {
  int fd = -1;
  ~DecoderFile() {
    if (fd >= 0) ::close(fd);
  }
};

// handleLock guards handleTable; blockLock guards blockTable and the recycler pointer. No function
// here holds both at once, so there is no lock order to keep.
std::mutex handleLock;
std::map<std::int32_t, std::unique_ptr<DecoderFile>> handleTable;
std::mutex blockLock;
std::map<std::uint64_t, std::shared_ptr<KWB::MemoryRecycler::Buffer>> blockTable;
std::shared_ptr<KWB::MemoryRecycler> recycler;
std::atomic<std::uint64_t> bytesRead{0};

// The caller picks the handle number, and success returns that same number; -1 means nothing was
// stored and a file already open under it stays open.
std::int32_t OpenPath(std::int32_t handle, const std::string& path) {
  if (path.empty() || handle < 0) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  // open() with O_RDONLY also succeeds on a folder, so the type is checked here. Asking the
  // descriptor rather than the path means the file checked is the file opened.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  auto file = std::make_unique<DecoderFile>();
  file->fd = fd;
  std::unique_ptr<DecoderFile> replaced;
  {
    std::lock_guard<std::mutex> hold(handleLock);
    // A number reused while its file is open: that file is closed (below,
    // outside the lock) rather than lost.
    replaced = std::move(handleTable[handle]);
    handleTable[handle] = std::move(file);
  }
  return handle;
}

// Gives -1 for an unknown handle, which the seek and read functions turn into their own failure
// values.
int FdOf(std::int32_t handle) {
  std::lock_guard<std::mutex> hold(handleLock);
  const auto found = handleTable.find(handle);
  return found != handleTable.end() ? found->second->fd : -1;
}

}  // namespace

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A surrogate pair is joined into one code point and uses up two units: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = b;
    std::size_t more = 0;
    // The lead byte tells how many continuation bytes follow and which of its own bits belong to
    // the character. For E2 82 AC, c starts as 2 with two more to come, and becomes 0x20AC.
    if (b >= 0xF0) {
      c = b & 0x07;
      more = 3;
    } else if (b >= 0xE0) {
      c = b & 0x0F;
      more = 2;
    } else if (b >= 0xC0) {
      c = b & 0x1F;
      more = 1;
    }
    ++i;
    // The size test stops the loop when the text ends in the middle of a character.
    for (std::size_t k = 0; k < more && i < text.size(); ++k, ++i)
      c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// The names are matched exactly, and an unknown one gives null. Of the message functions handed
// out, only the warning one writes anything.
void* GetDecoderFunction(const char* name) {
  if (name == nullptr) return nullptr;
  const std::string n = name;
  if (n == "malloc") return reinterpret_cast<void*>(&DecoderMalloc);
  if (n == "free") return reinterpret_cast<void*>(&DecoderFree);
  if (n == "err_printf") return reinterpret_cast<void*>(&DecoderErrorPrintf);
  if (n == "wrn_printf") return reinterpret_cast<void*>(&DecoderWarningPrintf);
  if (n == "prg_printf" || n == "inf_printf") return reinterpret_cast<void*>(&DecoderQuietPrintf);
  return nullptr;
}

// The table entry keeps the buffer alive while the library has just its raw address, and lets
// DecoderFree find the buffer again.
void* DecoderMalloc(std::size_t size) {
  std::shared_ptr<KWB::MemoryRecycler> held;
  {
    std::lock_guard<std::mutex> hold(blockLock);
    held = recycler;
  }
  // Covers calls made before TakeMemoryRecycler or after ReleaseModuleState, when no reference is
  // held.
  if (!held) held = KWB::MemoryRecycler::Instance();
  std::shared_ptr<KWB::MemoryRecycler::Buffer> buffer = held->GetBuffer(size);
  if (!buffer || buffer->address == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(blockLock);
  blockTable[reinterpret_cast<std::uintptr_t>(buffer->address)] = buffer;
  return buffer->address;
}

void DecoderFree(void* address) {
  if (address == nullptr) return;
  std::shared_ptr<KWB::MemoryRecycler::Buffer> buffer;
  std::shared_ptr<KWB::MemoryRecycler> held;
  {
    std::lock_guard<std::mutex> hold(blockLock);
    const auto found = blockTable.find(reinterpret_cast<std::uintptr_t>(address));
    // An address that is not in the table, such as one already freed, is ignored instead of being
    // recycled twice.
    if (found == blockTable.end() || !found->second->valid) return;
    buffer = found->second;
    // The entry goes before the buffer is recycled: the recycler may hand the same address out
    // again at once, and a later erase would then remove the new owner's entry.
    blockTable.erase(found);
    held = recycler;
  }
  if (!held) held = KWB::MemoryRecycler::Instance();
  held->Recycle(buffer);
}

std::string FormatDecoderMessage(const char* format, va_list arguments) {
  if (format == nullptr) return {};
  char text[1024];
  // vsnprintf cuts the text at 1023 characters plus the ending zero. A longer message is
  // shortened, not refused, since the returned length is then still positive.
  const int written = std::vsnprintf(text, sizeof text, format, arguments);
  if (written < 0) return {};
  return text;
}

void DecoderErrorPrintf(const char*, ...) {}

void DecoderWarningPrintf(const char* format, ...) {
  // The trace setting is cached, because warnings can be frequent, and is asked for again when the
  // change count moves. The starting value makes the first call ask, unless the count happens to
  // equal it.
  static std::atomic<std::uint32_t> seenChange{0xFFFFFFFFu};
  static std::atomic<bool> enabled{false};
  const std::uint32_t change = yulcore::debug::TraceChangeCount();
  if (seenChange.load() != change) {
    enabled = yulcore::debug::TraceEnabled("mpegreader", 1, false);
    // Stored after `enabled`, so a thread that sees the new count also sees the setting that goes
    // with it.
    seenChange = change;
  }
  if (!enabled) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatDecoderMessage(format, arguments);
  va_end(arguments);
  std::ostringstream line;
  line << '<' << std::this_thread::get_id() << "> <mpegreader> <1> Warn_printf: " << text << "\r\n";
  yulcore::debug::Trace(line.str());
}

void DecoderQuietPrintf(const char*, ...) {}

std::int32_t DecoderOpenFileW(std::int32_t handle, const char16_t* path) {
  return path != nullptr ? OpenPath(handle, ToUtf8(path)) : -1;
}

std::int32_t DecoderOpenFileA(std::int32_t handle, const char* path) {
  return path != nullptr ? OpenPath(handle, path) : -1;
}

// Returns 0 for success and 1 for failure, unlike the open functions, which answer with the handle
// or -1.
std::int32_t DecoderSeek(std::int32_t handle, std::int64_t offset) {
  const int fd = FdOf(handle);
  if (fd < 0 || offset < 0) return 1;
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset) ? 0 : 1;
}

std::int32_t DecoderRead(std::int32_t handle, void* buffer, std::int32_t count) {
  const int fd = FdOf(handle);
  if (fd < 0 || buffer == nullptr || count <= 0) return 0;
  std::int32_t done = 0;
  // One read() may return fewer bytes than asked for, so it is repeated until the count is met.
  // End of file and an error both end the loop, and the caller sees a short count in either case.
  while (done < count) {
    const ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done));
    if (got <= 0) break;
    done += static_cast<std::int32_t>(got);
  }
  bytesRead += static_cast<std::uint64_t>(done);
  return done;
}

void DecoderClose(std::int32_t handle) {
  // Declared before the lock guard, so it is destroyed after it: the descriptor is closed once the
  // lock is free.
  std::unique_ptr<DecoderFile> file;
  std::lock_guard<std::mutex> hold(handleLock);
  const auto found = handleTable.find(handle);
  if (found == handleTable.end()) return;
  file = std::move(found->second);
  handleTable.erase(found);
}

std::uint64_t DecoderBytesRead() { return bytesRead.load(); }

std::size_t DecoderOpenFiles() {
  std::lock_guard<std::mutex> hold(handleLock);
  return handleTable.size();
}

void TakeMemoryRecycler() {
  std::lock_guard<std::mutex> hold(blockLock);
  if (!recycler) recycler = KWB::MemoryRecycler::Instance();
}

void ReleaseModuleState() {
  // These locals take over the contents under the locks and release them at the end of the
  // function, with no lock held. They go in reverse order: files, then blocks, then the recycler
  // reference.
  std::shared_ptr<KWB::MemoryRecycler> dropped;
  std::map<std::uint64_t, std::shared_ptr<KWB::MemoryRecycler::Buffer>> blocks;
  {
    std::lock_guard<std::mutex> hold(blockLock);
    dropped = std::move(recycler);
    blocks.swap(blockTable);
  }
  std::map<std::int32_t, std::unique_ptr<DecoderFile>> files;
  {
    std::lock_guard<std::mutex> hold(handleLock);
    files.swap(handleTable);
  }
}

}  // namespace mpegreader
