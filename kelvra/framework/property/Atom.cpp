#include "framework/property/Atom.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/debug/Server.h"
#include "framework/os/ReadWriteLock.h"
#include "framework/property/Framework.h"

using qd::property::QDAtom;

namespace {

constexpr const char* kPredefined[qd::property::kPredefinedAtomCount] = {
    "UNKNOWN",      "ATOM",           "INTEGER",       "FLOAT",           "STRING",
    "RSCSTRING",    "POINTER",        "TRUE",          "FALSE",           "TYPE",
    "NAME",         "DEFAULT",        "INT8",          "UINT8",           "INT16",
    "UINT16",       "INT32",          "UINT32",        "INT64",           "UINT64",
    "FLOAT32",      "FLOAT64",        "BOOLEAN",       "RANGE_INT8",      "RANGE_UINT8",
    "RANGE_INT16",  "RANGE_UINT16",   "RANGE_INT32",   "RANGE_UINT32",    "RANGE_INT64",
    "RANGE_UINT64", "RANGE_FLOAT32",  "RANGE_FLOAT64", "RANGE_INTEGER",   "VECTOR2",
    "VECTOR3",      "VECTOR4",        "QUATERNION",    "MATRIX33",        "MATRIX44",
    "RGB24",        "ARGB32",         "DATA",          "WCSTRING",        "PROPERTYSET",
    "UNSIGNED",     "RANGE_UNSIGNED", "GUID",          "PROPERTYSET_NULL"};

// Name slots live in segments of 2048 so the table can grow without moving
// slots that lock-free readers (QDAtomName) may be looking at.
constexpr std::uint32_t kSegmentSlots = 2048;
constexpr std::uint32_t kMaxSegments = 32;
constexpr std::uint32_t kMaxAtoms = kSegmentSlots * kMaxSegments;
static_assert(kMaxAtoms == qd::property::kMaxAtom + 1u);
constexpr std::uint32_t kInputAtoms = qd::property::kMaxInputAtom + 1u;
constexpr std::size_t kPoolSize = 4096;

// Counters registered for diagnostics; the table does not update them.
std::uint32_t g_atomCountValue = 0;
std::uint64_t g_getAtomCount = 0;
std::uint64_t g_findAtomCount = 0;
std::uint64_t g_atomNameCount = 0;

struct CounterRegistration {
  CounterRegistration() {
    qd::debug::Server::Register("Atom/Atom count", qd::debug::kUInt32, &g_atomCountValue);
    qd::debug::Server::Register("Atom/QDGetAtom count", qd::debug::kUInt64, &g_getAtomCount);
    qd::debug::Server::Register("Atom/QDFindAtom count", qd::debug::kUInt64, &g_findAtomCount);
    qd::debug::Server::Register("Atom/QDAtomName count", qd::debug::kUInt64, &g_atomNameCount);
  }
};
const CounterRegistration g_registration;

std::string FoldCase(const char* name) {
  // Case-insensitive as the C library compares in the "C" locale: ASCII
  // letters only; other bytes compare as they are.
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

class AtomTable {
 public:
  AtomTable() {
    auto* first = new std::array<std::atomic<const char*>, kSegmentSlots>{};
    for (int i = 0; i < qd::property::kPredefinedAtomCount; ++i) {
      (*first)[i].store(kPredefined[i], std::memory_order_relaxed);
      index_.emplace(FoldCase(kPredefined[i]), i);
    }
    segments_[0].store(first, std::memory_order_relaxed);
    count_.store(qd::property::kFirstUserAtom, std::memory_order_release);
  }

  qd::os::ReadWriteLock& lock() { return lock_; }

  // Caller holds the lock (either kind).
  QDAtom Find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? qd::property::kNoAtom : it->second;
  }

  // Caller holds the write lock. `limit` is the number of slots the caller
  // may fill: the whole table, or the share of names from outside input.
  QDAtom Add(const char* name, const std::string& key, bool staticText, std::uint32_t limit) {
    std::uint32_t index = count_.load(std::memory_order_relaxed);
    if (index >= kMaxAtoms) {
      return QDReportError(-1, __FILE__, __LINE__, "Atom table full: cannot intern \"%s\"", name);
    }
    if (index >= limit) {
      return QDReportError(-1, __FILE__, __LINE__, "Too many names from outside input: cannot intern \"%s\"",
                           name);
    }
    std::uint32_t segment = index / kSegmentSlots;
    auto* slots = segments_[segment].load(std::memory_order_relaxed);
    if (!slots) {
      slots = new std::array<std::atomic<const char*>, kSegmentSlots>{};
      segments_[segment].store(slots, std::memory_order_release);
    }
    const char* text = staticText ? name : Copy(name, key.size() + 1);
    (*slots)[index % kSegmentSlots].store(text, std::memory_order_relaxed);
    index_.emplace(key, static_cast<QDAtom>(index));
    // Publishing the count last makes the slot visible to lock-free readers.
    count_.store(index + 1, std::memory_order_release);
    return static_cast<QDAtom>(index);
  }

  const char* Name(QDAtom atom) const {
    if (atom < 0 || static_cast<std::uint32_t>(atom) >= count_.load(std::memory_order_acquire))
      return nullptr;
    auto* slots = segments_[atom / kSegmentSlots].load(std::memory_order_acquire);
    return slots ? (*slots)[atom % kSegmentSlots].load(std::memory_order_relaxed) : nullptr;
  }

 private:
  // Names are packed into shared pools; a name that cannot fit a pool at all
  // gets a block of its own instead of overrunning one.
  const char* Copy(const char* name, std::size_t bytes) {
    char* target;
    if (bytes >= kPoolSize) {
      target = new char[bytes];
      pools_.push_back(target);
    } else {
      if (!current_ || used_ + bytes >= kPoolSize) {
        current_ = new char[kPoolSize];
        pools_.push_back(current_);
        used_ = 0;
      }
      target = current_ + used_;
      used_ += bytes;
    }
    std::memcpy(target, name, bytes);
    return target;
  }

  qd::os::ReadWriteLock lock_;
  std::array<std::atomic<std::array<std::atomic<const char*>, kSegmentSlots>*>, kMaxSegments> segments_{};
  std::atomic<std::uint32_t> count_{0};
  std::unordered_map<std::string, QDAtom> index_;
  // Pools stay for the life of the process: atom texts are handed out as
  // plain pointers that any code may still hold while the process exits.
  std::vector<char*> pools_;
  char* current_ = nullptr;
  std::size_t used_ = 0;
};

AtomTable& Table() {
  // Built on first use, so atoms can be interned from static initialisers.
  static AtomTable* table = new AtomTable;
  return *table;
}

}  // namespace

namespace {

QDAtom FindUnderReadLock(AtomTable& table, const std::string& key) {
  table.lock().ReadLock();
  QDAtom atom = table.Find(key);
  table.lock().Unlock();
  return atom;
}

QDAtom Intern(const char* name, bool staticText, std::uint32_t limit) {
  if (!name) return qd::property::kNoAtom;
  AtomTable& table = Table();
  std::string key = FoldCase(name);
  QDAtom atom = FindUnderReadLock(table, key);
  if (atom != qd::property::kNoAtom) return atom;

  table.lock().WriteLock();
  atom = table.Find(key);  // another thread may have added it meanwhile
  if (atom == qd::property::kNoAtom) atom = table.Add(name, key, staticText, limit);
  table.lock().Unlock();
  return atom;
}

}  // namespace

QDAtom QDFindAtom(const char* name) {
  if (!name) return qd::property::kNoAtom;
  return FindUnderReadLock(Table(), FoldCase(name));
}

QDAtom QDGetAtom(const char* name, bool staticText) { return Intern(name, staticText, kMaxAtoms); }

QDAtom QDGetInputAtom(const char* name) { return Intern(name, false, kInputAtoms); }

const char* QDAtomName(QDAtom atom) { return Table().Name(atom); }
