#pragma once

#include <functional>
#include <string>

namespace yulcore::filesupport {

// Writes small files of the program (layouts, key maps) whole or not at all:
// the bytes go to a temporary file beside the target, which is synced and
// renamed over it, so a write cut off at any point leaves the old file. The
// folder is made when missing. Tests install a writer that stands in for the
// disk (one that fills up).
class WholeFileWriter {
 public:
  // False when the file could not be written; the old one is then unchanged.
  static bool Write(const std::string& path, const std::string& bytes);

  using Writer = std::function<bool(const std::string& path, const std::string& bytes)>;
  // Null restores the real writer.
  static void SetWriter(Writer writer);
};

}  // namespace yulcore::filesupport
