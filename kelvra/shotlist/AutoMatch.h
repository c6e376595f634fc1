#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvra::ui {

// Pairing media files with timestamped placeholders by time: a placeholder
// belongs to a file when its timestamp falls inside the file's recording,
// widened by 4 s on each side. A pairing that is not one file to one
// placeholder is refused: it would put one shot's notes on another's media.

// The window's edges are whole seconds: from the start less 4 s to the
// start plus the whole seconds of the length plus 4 s, both edges outside.
// A file without a usable start (not-a-date-time) matches nothing.
bool IsInMatchWindow(const boost::posix_time::ptime& timestamp, const boost::posix_time::ptime& start,
                     std::int64_t duration);

struct AutoMatchPlaceholder {
  boost::posix_time::ptime timestamp;
  std::u16string cameraLabel;  // empty when it has none
};

struct AutoMatchFile {
  boost::posix_time::ptime start;  // not-a-date-time: no usable start
  std::int64_t duration = 0;       // ticks
};

struct AutoMatchOutcome {
  // (file, placeholder) indexes of the pairings that stand, in file order.
  std::vector<std::pair<std::size_t, std::size_t>> matches;
  std::uint32_t filesGiven = 0;
  std::uint32_t withoutMatch = 0;
  std::uint32_t oneToMany = 0;  // files that matched more than one placeholder
  std::uint32_t manyToOne = 0;  // placeholders that more than one file matched
};

// With `multiCamera`, only placeholders whose camera label is `label`
// (letter case included) are considered.
AutoMatchOutcome MatchFilesToPlaceholders(const std::vector<AutoMatchFile>& files,
                                          const std::vector<AutoMatchPlaceholder>& placeholders,
                                          bool multiCamera, const std::u16string& label);

}  // namespace kelvra::ui
