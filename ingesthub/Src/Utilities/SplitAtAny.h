#pragma once

#include <string>
#include <vector>

namespace ingesthub {

// The pieces of `text` between the units of `delimiters`, empty ones left
// out: "*.AVI;*.MOV" at "*." gives "AVI;" and "MOV".
template <class Text>
std::vector<Text> SplitAtAny(const Text& text, const Text& delimiters) {
  std::vector<Text> pieces;
  Text piece;
  for (auto unit : text) {
    if (delimiters.find(unit) != Text::npos) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.push_back(unit);
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

}  // namespace ingesthub
