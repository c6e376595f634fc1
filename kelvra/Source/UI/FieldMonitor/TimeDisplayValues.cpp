/*
 * Packs each displayed time code into one 64-bit number and keeps the latest per display in an
 * atomic. Show writes it, while Get and the getters registered with the debug server read it. One
 * word per display means a reader can't see the hours of one time with the frames of another, so
 * relaxed ordering is enough.
 */
#include "Source/UI/FieldMonitor/TimeDisplayValues.h"

#include <atomic>

#include "framework/debug/Server.h"

namespace kelvra::ui {

namespace {

// Written on the UI thread, read by the debug server's thread.
std::atomic<std::uint64_t> g_current{0};
std::atomic<std::uint64_t> g_duration{0};

std::uint64_t ReadCurrent() { return g_current.load(std::memory_order_relaxed); }
std::uint64_t ReadDuration() { return g_duration.load(std::memory_order_relaxed); }

void* AsValue(std::uint64_t (*getter)()) { return reinterpret_cast<void*>(getter); }

// Registered at program start, as the framework's own values are.
const bool g_registered = [] {
  qd::debug::Server::Register("Time Display/Current", qd::debug::kUInt64Getter, AsValue(&ReadCurrent));
  qd::debug::Server::Register("Time Display/Duration", qd::debug::kUInt64Getter, AsValue(&ReadDuration));
  return true;
}();

// Two digits at `at`, or -1.
int TwoDigits(const std::u16string& text, std::size_t at) {
  // Tests the second digit's index too, so a short text gives -1 instead of a read past its end.
  if (at + 1 >= text.size()) return -1;
  const char16_t a = text[at], b = text[at + 1];
  if (a < u'0' || a > u'9' || b < u'0' || b > u'9') return -1;
  return (a - u'0') * 10 + (b - u'0');
}

}  // namespace

// "01:02:03;04" gives 0x010203043B, where 3B is ';'. Even "00:00:00:00" packs to 0x3A, so 0 stays
// free to mean no time code.
std::uint64_t TimeDisplayValues::Pack(const std::u16string& text) {
  if (text.size() != 11) return 0;
  const int h = TwoDigits(text, 0), m = TwoDigits(text, 3), s = TwoDigits(text, 6), f = TwoDigits(text, 9);
  if (h < 0 || m < 0 || s < 0 || f < 0) return 0;
  for (std::size_t at : {2u, 5u, 8u})
    if (text[at] != u':' && text[at] != u';') return 0;
  return static_cast<std::uint64_t>(h) << 32 | static_cast<std::uint64_t>(m) << 24 |
         static_cast<std::uint64_t>(s) << 16 | static_cast<std::uint64_t>(f) << 8 |
         static_cast<std::uint64_t>(text[8]);
}

void TimeDisplayValues::Show(Display display, const std::u16string& text) {
  (display == Display::kCurrent ? g_current : g_duration).store(Pack(text), std::memory_order_relaxed);
}

std::uint64_t TimeDisplayValues::Get(Display display) {
  return (display == Display::kCurrent ? g_current : g_duration).load(std::memory_order_relaxed);
}

}  // namespace kelvra::ui
