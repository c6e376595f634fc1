#pragma once

#include <string>
#include <vector>

namespace p2reader {

// Appends every file of the clip (and of the shot it belongs to) that
// `path`, one of its essence files, names: essence, sound of channels 0 to
// 15, clip document with its XMP sidecar, icon. Names the card's documents
// give are followed only when plain, so the list stays on the cards.
void AppendClipFiles(const std::u16string& path, std::vector<std::u16string>* files);

}  // namespace p2reader
