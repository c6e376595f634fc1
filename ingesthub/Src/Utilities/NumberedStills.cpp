/*
 * Works with still sequences whose file names end in a number. Counting checks that the first file
 * exists and ends in a digit, then steps the name by one until a file is missing.
 */
#include "NumberedStills.h"

#include <cstdio>
#include <limits>

#include "KWBFoundation/PathUtils.h"

namespace QV {
namespace {

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// A number as "%i" writes it.
std::u16string NumberText(std::int64_t number) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%lli", static_cast<long long>(number));
  return std::u16string(digits, digits + length);
}

// Pads but never cuts: 7 at width 3 gives "007", and 1000 stays "1000".
std::u16string Padded(std::int64_t number, std::size_t width) {
  std::u16string text = NumberText(number);
  if (text.size() < width) text.insert(0, width - text.size(), u'0');
  return text;
}

constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();

}  // namespace

bool NumberedStills::IsIncrementalFilePath(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  const std::size_t begin = slash == std::u16string::npos ? 0 : slash + 1;
  std::size_t end = path.rfind(u'.');
  // A dot inside a folder name is no extension: in "v1.2/shot7" it lies before the name, so the
  // name runs to the end and its 7 counts.
  if (end == std::u16string::npos || end < begin) end = path.size();
  return end > begin && IsDigit(path[end - 1]);
}

// Steps the number before the extension and keeps its width: "shot099.png" by 1 gives
// "shot100.png". A name without a number counts as 0 and becomes "shot1.png". The output is
// cleared before the path is read, so the two must not be the same string.
bool NumberedStills::IncrementFilePath(const std::u16string& path, std::u16string& out, std::int32_t step) {
  if (step == 0) {
    out = path;
    return false;
  }
  out.clear();
  const std::size_t dot = path.rfind(u'.');
  const std::u16string base = dot == std::u16string::npos ? path : path.substr(0, dot);
  const std::u16string extension = dot == std::u16string::npos ? std::u16string() : path.substr(dot);
  if (base.size() < 2) return false;
  std::size_t i = base.size() - 1;
  while (i >= 1 && IsDigit(base[i])) --i;
  // The text before the number must reach past index 0, so "123.png" is refused.
  if (i < 1) return false;
  const std::u16string run = base.substr(i + 1);
  // Read and stepped in 64 bits: a number past the 32-bit range ends the
  // sequence instead of wrapping to a negative name.
  std::int64_t number = 0;
  for (char16_t unit : run) {
    number = number * 10 + (unit - u'0');
    // Tested at each digit, so a long run cannot overflow 64 bits either.
    if (number > kHighest) return false;
  }
  number += step;
  if (number < 0 || number > kHighest) return false;
  out = base.substr(0, i + 1) + Padded(number, run.size()) + extension;
  return true;
}

void NumberedStills::GenerateNumberedFileName(const std::u16string& path, std::int32_t number,
                                              std::int32_t highest, std::u16string& out) {
  // The width is the digit count of the highest number: 250 gives 3, and 0 gives no padding.
  std::size_t width = 0;
  for (std::int64_t rest = highest; rest != 0; rest /= 10) ++width;
  const std::size_t slash = path.rfind(u'/');
  const std::u16string directory =
      slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
  const std::u16string extension = KWB::PathUtils::GetExtensionPart(path);
  const std::u16string name =
      path.substr(directory.size(), path.size() - directory.size() - extension.size());
  out = directory + name + Padded(number, width) + extension;
}

std::int32_t NumberedStills::CountNumberedStillsFrames(const std::u16string& path) {
  if (!KWB::PathUtils::ExistsOnDisk(path)) return 0;
  if (!IsIncrementalFilePath(path)) return 1;
  std::int32_t count = 1;
  std::u16string next;
  std::u16string at = path;
  // The count ends at the first gap: with 1, 2 and 4 on disk, starting at 1 gives 2.
  while (IncrementFilePath(at, next, 1) && KWB::PathUtils::ExistsOnDisk(next)) {
    ++count;
    at = next;
  }
  return count;
}

}  // namespace QV
