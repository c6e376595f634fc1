#include "Jaxtel/ZqFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Jaxtel/ZqCore.h"
#include "yulcore/Utf16.h"

namespace ZqCore {

namespace {

std::string Utf8(std::u16string_view text) { return yulcore::ToUTF8(std::u16string(text)); }
std::u16string Utf16(std::string_view text) { return yulcore::ToUTF16(text); }

// "." and ".." steps of an absolute path taken away, without looking at
// the disk (a link is not followed).
std::string Lexical(const std::string& absolute) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= absolute.size()) {
    std::size_t slash = absolute.find('/', at);
    if (slash == std::string::npos) slash = absolute.size();
    const std::string part = absolute.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// Appends one character as UTF-16.
void Put(char32_t c, std::u16string& out) {
  char16_t units[2];
  out.append(units, yulcore::EncodeUTF16(c > 0x10FFFF ? 0xFFFD : c, units));
}

// Strict UTF-8 from `at` on: 37 at a malformed sequence, 38 at one cut
// short by the end.
int DecodeUtf8(const std::string& bytes, std::size_t at, std::size_t limit, std::u16string& out,
               std::size_t& used) {
  const std::size_t start = at;
  while (at < bytes.size() && out.size() < limit) {
    const auto b = static_cast<unsigned char>(bytes[at]);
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
      return kFileErrorEncoding;
    }
    for (std::size_t k = 1; k < n; ++k) {
      if (at + k >= bytes.size()) return kFileErrorTruncated;
      const auto cb = static_cast<unsigned char>(bytes[at + k]);
      if ((cb & 0xC0) != 0x80) return kFileErrorEncoding;
      c = (c << 6) | (cb & 0x3F);
    }
    if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)))
      return kFileErrorEncoding;
    Put(c, out);
    at += n;
  }
  used = at - start;
  return 0;
}

// UCS-2 or UCS-4 units of `width` bytes.
int DecodeWide(const std::string& bytes, std::size_t at, std::size_t limit, int width, bool big,
               std::u16string& out, std::size_t& used) {
  const std::size_t start = at;
  const auto w = static_cast<std::size_t>(width);
  while (at < bytes.size() && out.size() < limit) {
    if (at + w > bytes.size()) return kFileErrorTruncated;
    char32_t c = 0;
    for (std::size_t k = 0; k < w; ++k)
      c = (c << 8) | static_cast<unsigned char>(bytes[at + (big ? k : w - 1 - k)]);
    if (width == 2) {
      out += static_cast<char16_t>(c);  // a surrogate pair stays two units
    } else {
      Put(c, out);
    }
    at += w;
  }
  used = at - start;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- FileSpec

int FileSpec::resolve(std::u16string_view path) {
  std::string text = Utf8(path);
  if (text.empty()) return kFileErrorOpen;
  if (text[0] == '~' && (text.size() == 1 || text[1] == '/')) {
    const char* home = std::getenv("HOME");
    text = std::string(home != nullptr ? home : "") + text.substr(1);
  }
  if (text.empty() || text[0] != '/') {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return kFileErrorOpen;
    text = std::string(buffer) + "/" + text;
  }
  path_ = Lexical(text);
  return 0;
}

FileSpec FileSpec::changed(std::u16string_view relative) const {
  FileSpec out;
  const std::string rest = Utf8(relative);
  out.path_ = Lexical(!rest.empty() && rest[0] == '/' ? rest : path_ + "/" + rest);
  return out;
}

std::u16string FileSpec::getPath() const { return Utf16(path_); }

std::u16string FileSpec::getName() const {
  const std::size_t slash = path_.rfind('/');
  return Utf16(slash == std::string::npos ? path_ : path_.substr(slash + 1));
}

std::u16string FileSpec::getAbsoluteURI(bool markFolders) const {
  return getPath() + (markFolders && isFolder() ? u"\\" : u"");
}

bool FileSpec::exists() const {
  struct stat st {};
  return !path_.empty() && ::lstat(path_.c_str(), &st) == 0;
}

bool FileSpec::isFolder() const {
  struct stat st {};
  return !path_.empty() && ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------- File

File::File(FileSpec spec) : spec_(std::move(spec)) {}

int File::open() {
  close();
  // Non-blocking, so that opening a FIFO nobody writes to returns at once.
  const int fd = ::open(spec_.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return kFileErrorOpen;
  struct stat st {};
  int code = 0;
  if (::fstat(fd, &st) != 0) {
    code = kFileErrorRead;
  } else if (!S_ISREG(st.st_mode)) {
    code = kFileErrorNotRegular;
  } else if (static_cast<unsigned long long>(st.st_size) > kMaxBytes) {
    code = kFileErrorTooLarge;
  } else {
    bytes_.resize(static_cast<std::size_t>(st.st_size));
    std::size_t at = 0;
    while (at < bytes_.size()) {
      const ssize_t n = ::read(fd, bytes_.data() + at, bytes_.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) code = kFileErrorRead;
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // A file that shrank while read is read as far as it goes.
    bytes_.resize(at);
  }
  ::close(fd);
  if (code != 0) {
    bytes_.clear();
    return code;
  }
  open_ = true;
  rewind();
  return 0;
}

void File::close() {
  open_ = false;
  bytes_.clear();
  at_ = 0;
}

std::string File::getEncoding() const {
  if (!open_) return {};
  auto starts = [&](const char* mark, std::size_t n) { return bytes_.compare(0, n, mark, n) == 0; };
  if (starts("\xFF\xFE\x00\x00", 4)) return "UCS-4LE";
  if (starts("\x00\x00\xFE\xFF", 4)) return "UCS-4BE";
  if (starts("\xFF\xFE", 2)) return "UCS-2LE";
  if (starts("\xFE\xFF", 2)) return "UCS-2BE";
  if (starts("\xEF\xBB\xBF", 3)) return "UTF-8";
  return {};
}

void File::setEncoding(std::string name) { encoding_ = std::move(name); }

std::string File::systemEncoding() { return "ISO-8859-1,latin1"; }

bool File::isUnicodeEncoding(std::string_view name) {
  return name == "UCS-2LE" || name == "UCS-2BE" || name == "UCS-4LE" || name == "UCS-4BE" || name == "UTF8" ||
         name == "UTF-8";
}

std::size_t File::markLength() const {
  const std::string mark = getEncoding();
  if (mark.empty()) return 0;
  if (mark == "UTF-8") return 3;
  return mark.rfind("UCS-4", 0) == 0 ? 4 : 2;
}

void File::rewind() { at_ = markLength(); }

int File::read(std::u16string& text, long length) {
  text.clear();
  if (!open_) return kFileErrorOpen;
  std::string encoding = encoding_.empty() ? getEncoding() : encoding_;
  if (encoding.empty()) encoding = "UTF-8";
  const std::size_t limit = length < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(length);
  std::size_t used = 0;
  int code = 0;
  if (encoding == "UTF-8" || encoding == "UTF8") {
    code = DecodeUtf8(bytes_, at_, limit, text, used);
  } else if (encoding.rfind("UCS-", 0) == 0) {
    const int width = encoding.rfind("UCS-4", 0) == 0 ? 4 : 2;
    code = DecodeWide(bytes_, at_, limit, width, encoding.compare(encoding.size() - 2, 2, "BE") == 0, text,
                      used);
  } else {
    // Latin-1: every byte is the character of its number.
    for (std::size_t i = at_; i < bytes_.size() && text.size() < limit; ++i)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes_[i]));
    used = text.size();
  }
  if (code != 0) {
    text.clear();
    return code;
  }
  at_ += used;
  return 0;
}

int ReadScriptText(const FileSpec& spec, std::u16string& text) {
  text.clear();
  File file(spec);
  if (const int code = file.open(); code != 0) return code;
  if (File::isUnicodeEncoding(file.getEncoding())) return file.read(text);
  file.setEncoding("UTF-8");
  int code = file.read(text);
  if (code == kFileErrorEncoding || code == kFileErrorTruncated) {
    const std::string system = File::systemEncoding();
    file.setEncoding(system.substr(0, system.find(',')));
    file.rewind();
    code = file.read(text);
  }
  return code;
}

// ---------------------------------------------------------------- FileFilter, Folder

FileFilter::FileFilter(std::u16string pattern) : pattern_(Utf8(pattern)) {}
FileFilter::~FileFilter() = default;

bool FileFilter::test(const std::u16string& name) const {
  return ::fnmatch(pattern_.c_str(), Utf8(name).c_str(), 0) == 0;
}

Folder::Folder(FileSpec spec) : spec_(std::move(spec)) {}

int Folder::iterate(FileFilter& filter, int depth) {
  DIR* dir = ::opendir(spec_.path().c_str());
  if (dir == nullptr) return kFileErrorOpen;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const FileSpec entry = spec_.changed(Utf16(name));
    if (entry.isFolder()) {
      filter.onFolder(entry);
      if (depth > 1) Folder(entry).iterate(filter, depth - 1);
    } else if (filter.test(entry.getName())) {
      filter.onFile(entry);
    }
  }
  return 0;
}

int FileUtils::getStartupDir(std::string& path) { return getSpecialDir(1, path); }

}  // namespace ZqCore
