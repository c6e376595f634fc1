#include "shotlist/AutoMatch.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdint>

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

namespace {

struct Window {
  ptime from, to;  // both outside
};

Window MatchWindow(const ptime& start, std::int64_t duration) {
  return {WholeSecond(start - seconds(4)),
          WholeSecond(start + seconds(duration / yulmediatypes::kTicksPerSecond) + seconds(4))};
}

}  // namespace

bool IsInMatchWindow(const ptime& timestamp, const ptime& start, std::int64_t duration) {
  if (timestamp.is_special() || start.is_special()) return false;
  const Window window = MatchWindow(start, duration);
  return window.from < timestamp && timestamp < window.to;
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

  // The placeholders that can match, by timestamp: each file looks up its
  // window instead of walking them all.
  std::vector<std::pair<ptime, std::size_t>> byTime;
  byTime.reserve(placeholders.size());
  for (std::size_t p = 0; p < placeholders.size(); ++p) {
    if (placeholders[p].timestamp.is_special()) continue;
    if (multiCamera && placeholders[p].cameraLabel != label) continue;
    byTime.emplace_back(placeholders[p].timestamp, p);
  }
  std::sort(byTime.begin(), byTime.end());
  // The pairings, and each placeholder's first (at most one stands).
  std::vector<Pairing> pairings;
  std::vector<std::size_t> firstOfPlaceholder(placeholders.size(), SIZE_MAX);
  std::vector<std::size_t> inWindow;
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (files[f].start.is_special()) {
      ++outcome.withoutMatch;
      continue;
    }
    const Window window = MatchWindow(files[f].start, files[f].duration);
    inWindow.clear();
    auto it =
        std::upper_bound(byTime.begin(), byTime.end(), window.from,
                         [](const ptime& t, const std::pair<ptime, std::size_t>& e) { return t < e.first; });
    for (; it != byTime.end() && it->first < window.to; ++it) inWindow.push_back(it->second);
    // In the placeholders' own order.
    std::sort(inWindow.begin(), inWindow.end());

    std::uint32_t found = 0;
    bool dropped = false;
    std::size_t ownFirst = SIZE_MAX;  // this file's first pairing
    for (const std::size_t p : inWindow) {
      // The first earlier pairing of this file or this placeholder decides.
      const std::size_t other = firstOfPlaceholder[p];
      if (ownFirst != SIZE_MAX && (other == SIZE_MAX || ownFirst < other)) {
        // This file matched before: none of its pairings stands.
        if (!pairings[ownFirst].dropped) ++outcome.oneToMany;
        pairings[ownFirst].dropped = true;
        dropped = true;
        continue;
      }
      if (other != SIZE_MAX) {
        // Another file has this placeholder: neither stands.
        if (!pairings[other].dropped) ++outcome.manyToOne;
        pairings[other].dropped = true;
        dropped = true;
      }
      if (ownFirst == SIZE_MAX) ownFirst = pairings.size();
      if (other == SIZE_MAX) firstOfPlaceholder[p] = pairings.size();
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
