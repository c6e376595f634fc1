/*
 * Turns each row into one UTF-8 line and writes it to a temporary file, which is renamed over the
 * target only after the writes, the fsync and the close have succeeded. A failure on the way
 * removes the temporary file.
 */
#include "model/PrintExporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "yulcore/Utf16.h"

namespace kelvra::ui {

PrintExporter::~PrintExporter() = default;

// The cell a"b becomes a""b; the enclosing quotes are added by WriteCSV.
std::u16string PrintExporter::QuoteCSVCell(const std::u16string& cell) {
  std::u16string quoted;
  quoted.reserve(cell.size());
  for (char16_t c : cell) {
    quoted += c;
    if (c == u'"') quoted += u'"';
  }
  return quoted;
}

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted call wrote nothing and is retried; a short write resumes at `done`.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

std::int32_t PrintExporter::WriteCSV(const std::u16string& path, Rows rows) {
  if (path.empty()) return kFail;
  const std::string target = yulcore::ToUTF8(path);
  const std::string temporary = target + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return kFail;
  bool ok = true;
  for (const std::vector<std::u16string>& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += '"';
      line += yulcore::ToUTF8(QuoteCSVCell(row[i]));
      line += '"';
      if (i + 1 < row.size()) line += ',';
    }
    line += '\n';
    if (!(ok = WriteAll(fd, line))) break;
  }
  ok = ok && ::fsync(fd) == 0;
  // The close stands first in the expression so that the descriptor is released even after a
  // failed write.
  ok = ::close(fd) == 0 && ok;
  if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) return 0;
  std::remove(temporary.c_str());
  return kFail;
}

}  // namespace kelvra::ui
