/*
 * Gives the client's version as a fixed string and finds the executable's path through Linux's
 * /proc/self/exe link.
 */
#include "yulcore/ClientVersion.h"

#include <unistd.h>

#include "yulcore/Utf16.h"

namespace yulcore::config {

std::u16string GetClientVersion() { return u"5.0"; }

}  // namespace yulcore::config

namespace yulcore::filesupport::commondirs {

std::u16string MainExecutableFile() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the length comes from n.
  return ToUTF16(std::string_view(buffer, static_cast<std::size_t>(n)));
}

}  // namespace yulcore::filesupport::commondirs
