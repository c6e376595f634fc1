/*
 * Serves domains of key and value text from an ini-style file through a C interface. Opening a
 * session reads and parses the whole file into a Contents; lookups then work on the newest
 * reading, without touching the disk. Walking the domain list is the point where a changed file is
 * read again. The strings and lists handed out belong to the session and live until it is closed,
 * and the qcd and caps calls share the same session type.
 */
#include "vostrel_caps/VostrelCaps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vostrel_caps;

// Keys stay in file order. The list of names points into the strings in `keys`, so `keys` must not
// change once Parse has built it.
struct Domain {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<const char*> keyList;  // null-terminated view of the names
};

// One reading of the file.
struct Contents {
  std::vector<std::unique_ptr<Domain>> domains;
  std::vector<const char*> domainList;
};

// A session reads the file again when it changed, at the start of a walk
// (the domain list); what it handed out before stays valid until it closes.
struct Session {
  // Grows by one with each changed file that parses, and is not trimmed before closing, as callers
  // may hold pointers into older entries. Open hands out a session only after a first successful
  // reading, so now() has an element to return.
  std::vector<std::unique_ptr<Contents>> readings;
  std::int64_t mtime = 0;
  std::int64_t size = -1;
  Contents& now() { return *readings.back(); }
};

std::string DatabasePath() {
  if (const char* path = std::getenv("KELVRA_CAPS_DB"); path != nullptr && *path != '\0') return path;
  const char* data = std::getenv("KELVRA_DATA_DIR");
  return std::string(data != nullptr ? data : ".") + "/vostrel_caps.ini";
}

// Reads the sequence length from the lead byte, then checks that the following bytes are
// continuation bytes. C3 A9 passes with need = 1, while a lone C3 at the end fails because 0 + 1
// reaches the size. C0, C1 and bytes above F4 are refused as lead bytes.
bool IsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t need = 0;
    if (b < 0x80) {
      need = 0;
    } else if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
      need = 1;
    } else if ((b & 0xF0) == 0xE0) {
      need = 2;
    } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
      need = 3;
    } else {
      return false;
    }
    if (need > 0 && i + need >= text.size()) return false;
    for (std::size_t j = 1; j <= need; ++j)
      if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) return false;
    i += need + 1;
  }
  return true;
}

bool ReadWhole(const std::string& path, std::string& text, int& code) {
  // O_NONBLOCK keeps the open from hanging when the path is a pipe with no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    code = kNotFound;
    return false;
  }
  // Asks the open descriptor and not the path, so the check applies to the very file that is read
  // below.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    // An oversized regular file counts as bad text, anything else as not found. If fstat failed,
    // the zeroed struct is not a regular file either.
    code = S_ISREG(st.st_mode) ? kBadText : kNotFound;
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after fstat, so the limit is checked again while reading.
    if (text.size() > kMaxFileBytes) break;
  }
  ::close(fd);
  if (text.size() > kMaxFileBytes || !IsUtf8(text)) {
    code = kBadText;
    return false;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Lines that are neither a header nor a key with a value are skipped, as are keys before the first
// header. An overlong line or a failed size check is different: it rejects the entire text.
int Parse(const std::string& text, Contents& session) {
  Domain* current = nullptr;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end - at > kMaxLineBytes) return kBadText;
    const std::string line = Trimmed(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
      const std::string name = line.substr(1, line.size() - 2);
      current = nullptr;
      // A header that appears twice continues the earlier domain, so its keys are merged.
      // `current` stays valid while the vector grows because each Domain has its own allocation.
      for (auto& d : session.domains)
        if (d->name == name) current = d.get();
      if (current == nullptr) {
        session.domains.push_back(std::make_unique<Domain>());
        current = session.domains.back().get();
        current->name = name;
      }
      continue;
    }
    // Splits at the first '=', so "a = b=c" gives key "a" and value "b=c".
    const std::size_t eq = line.find('=');
    if (current == nullptr || eq == std::string::npos || eq == 0) continue;
    const std::string key = Trimmed(line.substr(0, eq));
    const std::string value = Trimmed(line.substr(eq + 1));
    // Names are handed out as C strings, which a zero byte would cut short.
    if (key.empty() || key.find('\0') != std::string::npos) continue;
    bool replaced = false;
    // A repeated key keeps its place in the list and takes the last value.
    for (auto& [k, v] : current->keys) {
      if (k == key) {
        v = value;
        replaced = true;
      }
    }
    if (!replaced) current->keys.emplace_back(key, value);
  }
  // Runs after all lines are parsed: adding a key can move the strings in `keys`, and short
  // strings hold their characters inside themselves, so earlier c_str() pointers would dangle.
  for (auto& d : session.domains) {
    session.domainList.push_back(d->name.c_str());
    for (auto& kv : d->keys) d->keyList.push_back(kv.first.c_str());
    d->keyList.push_back(nullptr);
  }
  session.domainList.push_back(nullptr);
  return kOk;
}

bool FileState(std::int64_t& mtime, std::int64_t& size) {
  struct stat st {};
  if (::stat(DatabasePath().c_str(), &st) != 0) return false;
  // Nanoseconds, so that two writes within one second can still be told apart.
  mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  size = static_cast<std::int64_t>(st.st_size);
  return true;
}

int ReadInto(Session& session) {
  std::int64_t mtime = 0;
  std::int64_t size = 0;
  // The stamp is taken before the text is read. If the file changes in between, the session keeps
  // the older stamp and the next walk reads again.
  if (!FileState(mtime, size)) return kNotFound;
  std::string text;
  int code = kOk;
  if (!ReadWhole(DatabasePath(), text, code)) return code;
  // Parsed on the side and added only when complete, so a failure leaves the session's readings
  // and stamp as they were.
  auto contents = std::make_unique<Contents>();
  if ((code = Parse(text, *contents)) != kOk) return code;
  session.readings.push_back(std::move(contents));
  session.mtime = mtime;
  session.size = size;
  return kOk;
}

int Open(void** out) {
  if (out == nullptr) return kNoSession;
  *out = nullptr;
  auto session = std::make_unique<Session>();
  if (const int code = ReadInto(*session); code != kOk) return code;
  *out = session.release();
  return kOk;
}

const Domain* FindDomain(void* session, const char* name) {
  if (session == nullptr || name == nullptr) return nullptr;
  for (const auto& d : static_cast<Session*>(session)->now().domains)
    if (d->name == name) return d.get();
  return nullptr;
}

// An existing key with an empty value gives kOk and an empty string; a missing one gives kNoKey
// and null. The text points into the session, so the caller must not free it.
int Value(void* session, const char* domain, const char* key, const char** text) {
  if (session == nullptr || text == nullptr) return kNoSession;
  *text = nullptr;
  const Domain* d = FindDomain(session, domain);
  if (d == nullptr) return kNotFound;
  for (const auto& [k, v] : d->keys) {
    if (key != nullptr && k == key) {
      *text = v.c_str();
      return kOk;
    }
  }
  return kNoKey;
}

int Stamp(std::uint32_t* stamp) {
  if (stamp == nullptr) return kNoSession;
  struct stat st {};
  if (::stat(DatabasePath().c_str(), &st) != 0) return kNotFound;
  *stamp = static_cast<std::uint32_t>(st.st_mtime);
  return kOk;
}

}  // namespace

extern "C" {

int qcdOpenSessionNoCreate(void** session) { return Open(session); }

int qcdCloseSession(void* session) {
  if (session == nullptr) return kNoSession;
  delete static_cast<Session*>(session);
  return kOk;
}

int qcdGetDomainDataSubdomains(void* session, int kind, const char* const** list) {
  (void)kind;
  if (session == nullptr || list == nullptr) return kNoSession;
  auto* s = static_cast<Session*>(session);
  std::int64_t mtime = 0;
  std::int64_t size = 0;
  // Tests for a difference and not for a later time, so restoring an older copy of the file is
  // noticed too. After a failed reading the stamp stays old and the next walk tries again.
  if (FileState(mtime, size) && (mtime != s->mtime || size != s->size)) {
    // A file that became unreadable leaves the last reading in place.
    ReadInto(*s);
  }
  *list = s->now().domainList.data();
  return kOk;
}

int qcdGetDomainDataKeys(void* session, int kind, const char* domain, const char* const** list) {
  (void)kind;
  if (session == nullptr || list == nullptr) return kNoSession;
  // Looks in the newest reading, so a domain name kept from an earlier walk can be gone:
  // kNotFound.
  const Domain* d = FindDomain(session, domain);
  if (d == nullptr) return kNotFound;
  *list = d->keyList.data();
  return kOk;
}

int qcdGetDomainData(void* session, int kind, const char* domain, const char* key, const char** text) {
  (void)kind;
  return Value(session, domain, key, text);
}

int qcdGetLastModTime(std::uint32_t* stamp) { return Stamp(stamp); }

int capsOpenSession(void** session) { return Open(session); }

int capsCloseSession(void* session) { return qcdCloseSession(session); }

int capsGetLastModTime(std::uint32_t* stamp) { return Stamp(stamp); }

int capsGetPayloadData(void* session, const char* domain, int flags, const char* key, const char** text) {
  (void)flags;
  return Value(session, domain, key, text);
}
}
