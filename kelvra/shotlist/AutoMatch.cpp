#include "shotlist/AutoMatch.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "yulmediatypes/TickTime.h"

namespace kelvra::ui {

namespace {

using boost::posix_time::ptime;
using boost::posix_time::seconds;

// The whole second the time lies in (as an XMP date without fraction keeps it).
ptime WholeSecond(const ptime& time) {
  const auto clock = time.time_of_day();
  return ptime(time.date(),
               boost::posix_time::time_duration(clock.hours(), clock.minutes(), clock.seconds()));
}

}  // namespace

bool IsInMatchWindow(const ptime& timestamp, const ptime& start, std::int64_t duration) {
  if (timestamp.is_special() || start.is_special()) return false;
  const ptime from = WholeSecond(start - seconds(4));
  const ptime to = WholeSecond(start + seconds(duration / yulmediatypes::kTicksPerSecond) + seconds(4));
  return from < timestamp && timestamp < to;
}

AutoMatchOutcome MatchFilesToPlaceholders(const std::vector<AutoMatchFile>& files,
                                          const std::vector<AutoMatchPlaceholder>& placeholders,
                                          bool multiCamera, const std::u16string& label) {
  struct Pairing {
    std::size_t file, placeholder;
    bool dropped;
  };
  AutoMatchOutcome outcome;
  outcome.filesGiven = static_cast<std::uint32_t>(files.size());
  std::vector<Pairing> pairings;
  for (std::size_t f = 0; f < files.size(); ++f) {
    std::uint32_t found = 0;
    bool dropped = false;
    for (std::size_t p = 0; p < placeholders.size(); ++p) {
      if (multiCamera && placeholders[p].cameraLabel != label) continue;
      if (!IsInMatchWindow(placeholders[p].timestamp, files[f].start, files[f].duration)) continue;
      bool again = false;
      for (Pairing& earlier : pairings) {
        if (earlier.file == f) {
          // This file matched before: none of its pairings stands.
          if (!earlier.dropped) ++outcome.oneToMany;
          earlier.dropped = true;
          again = true;
          break;
        }
        if (earlier.placeholder == p) {
          // Another file has this placeholder: neither stands.
          if (!earlier.dropped) ++outcome.manyToOne;
          earlier.dropped = true;
          dropped = true;
          break;
        }
      }
      if (again) {
        dropped = true;
        continue;
      }
      pairings.push_back({f, p, dropped});
      ++found;
    }
    if (found == 0) ++outcome.withoutMatch;
  }
  for (const Pairing& pairing : pairings)
    if (!pairing.dropped) outcome.matches.emplace_back(pairing.file, pairing.placeholder);
  return outcome;
}

}  // namespace kelvra::ui
