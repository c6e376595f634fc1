#pragma once

#include <cstdint>
#include <string>

namespace kelvra::ui {

// How one Auto-Match run came out, counted over the files the crew chose.
struct AutoMatchCounts {
  std::uint32_t filesGiven = 0;  // duplicates and unreadable files included
  std::uint32_t matches = 0;
  std::uint32_t withoutMatch = 0;
  std::uint32_t oneToMany = 0;
  std::uint32_t manyToOne = 0;
  std::uint32_t markersOutOfRange = 0;
};

// What the crew is told before anything is merged: an error box (nothing is
// merged), nothing at all (every file matched cleanly), or a result box
// whose OK merges. `help` is the help page's topic.
struct AutoMatchVerdict {
  enum Box { kProceed, kError, kResult } box = kProceed;
  std::u16string text;
  std::string help;
  std::uint32_t successRatio = 0;  // matches of the files given, in whole percent
};

AutoMatchVerdict DecideAutoMatch(const AutoMatchCounts& counts);

}  // namespace kelvra::ui
