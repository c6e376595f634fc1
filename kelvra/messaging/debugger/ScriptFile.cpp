#include "messaging/debugger/ScriptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "yulcore/Utf16.h"

namespace ZqObjects::ScriptFile {

namespace {

// Strict UTF-8: false at the first malformed sequence.
bool DecodeUtf8(const std::string& bytes, std::size_t from, std::u16string& out) {
  out.clear();
  for (std::size_t i = from; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    char32_t c;
    std::size_t n;
    if (b < 0x80) {
      c = b;
      n = 1;
    } else if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
      c = b & 0x1F;
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      n = 3;
    } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      n = 4;
    } else {
      return false;
    }
    if (i + n > bytes.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto cb = static_cast<unsigned char>(bytes[i + k]);
      if ((cb & 0xC0) != 0x80) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)))
      return false;
    char16_t units[2];
    const std::size_t count = yulcore::EncodeUTF16(c, units);
    out.append(units, count);
    i += n;
  }
  return true;
}

void DecodeWide(const std::string& bytes, std::size_t from, int width, bool big, std::u16string& out) {
  out.clear();
  for (std::size_t i = from; i + static_cast<std::size_t>(width) <= bytes.size();
       i += static_cast<std::size_t>(width)) {
    char32_t c = 0;
    for (int k = 0; k < width; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(big ? k : width - 1 - k)]);
      c = (c << 8) | b;
    }
    if (width == 2) {
      out += static_cast<char16_t>(c);
    } else {
      char16_t units[2];
      out.append(units, yulcore::EncodeUTF16(c > 0x10FFFF ? 0xFFFD : c, units));
    }
  }
}

}  // namespace

int read(const std::string& path, std::u16string& text) {
  text.clear();
  // Non-blocking, so that opening a FIFO nobody writes to returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return kErrorOpen;
  struct stat st {};
  int code = 0;
  std::string bytes;
  if (::fstat(fd, &st) != 0) {
    code = kErrorRead;
  } else if (!S_ISREG(st.st_mode)) {
    code = kErrorNotRegular;
  } else if (static_cast<unsigned long long>(st.st_size) > kMaxBytes) {
    code = kErrorTooLarge;
  } else {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // A file that shrank while read is read as far as it goes.
    bytes.resize(at);
  }
  ::close(fd);
  if (code != 0) return code;
  auto starts = [&](const char* mark, std::size_t n) { return bytes.compare(0, n, mark, n) == 0; };
  if (starts("\xFF\xFE\x00\x00", 4)) {
    DecodeWide(bytes, 4, 4, false, text);
  } else if (starts("\x00\x00\xFE\xFF", 4)) {
    DecodeWide(bytes, 4, 4, true, text);
  } else if (starts("\xFF\xFE", 2)) {
    DecodeWide(bytes, 2, 2, false, text);
  } else if (starts("\xFE\xFF", 2)) {
    DecodeWide(bytes, 2, 2, true, text);
  } else if (!DecodeUtf8(bytes, starts("\xEF\xBB\xBF", 3) ? 3 : 0, text)) {
    // Not UTF-8: the system encoding, Latin-1, reads every byte.
    text.assign(bytes.begin(), bytes.end());
    for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<unsigned char>(bytes[i]);
  }
  return 0;
}

std::string errorText(int code, const std::string& path) {
  switch (code) {
    case kErrorOpen:
      return "Error: cannot open " + path;
    case kErrorNotRegular:
      return "Error: not a regular file: " + path;
    case kErrorTooLarge:
      return "Error: file too large: " + path;
    default:
      return "Error: cannot read " + path;
  }
}

}  // namespace ZqObjects::ScriptFile
