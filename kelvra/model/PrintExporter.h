#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/Result.h"

namespace kelvra::ui {

// Writes the Project panel's rows as a shot list for a spreadsheet: UTF-8
// without a byte order mark, every cell in double quotes (quotes inside
// doubled), cells separated by commas, each row ended by one line feed.
class PrintExporter {
 public:
  using Rows = std::vector<std::vector<std::u16string>>;
  static constexpr std::int32_t kFail = com::E_FAIL;

  virtual ~PrintExporter();

  // Writes `rows` to `path`: 0, or kFail when the file cannot be written
  // whole. The rows go to a temporary file beside it that replaces the old
  // file only once every byte is on disk, so a full disk or a refused
  // folder leaves an earlier export as it was.
  std::int32_t WriteCSV(const std::u16string& path, Rows rows);

  // The cell with every double quote doubled.
  static std::u16string QuoteCSVCell(const std::u16string& cell);
};

}  // namespace kelvra::ui
