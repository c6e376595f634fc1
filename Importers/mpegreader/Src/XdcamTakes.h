#pragma once

#include <string>
#include <vector>

// XDCAM EX cards: which files are clips of a card, and the clips of the
// take a clip belongs to, in play order, over cards copied side by side.
namespace mpegreader {

// <card>/BPAV/CLPR/<clip>/<clip>.MP4 (extension in any case) on a card
// whose BPAV holds MEDIAPRO.XML.
bool IsXdcamClipFile(const std::u16string& path);

// The essence files of the take holding `clipFile`, from the card's media
// profile and take list, following a take that goes on to a sibling card.
// The clip alone when it belongs to no take; when some of the take's clips
// are missing, the unbroken run of found clips that holds it.
std::vector<std::u16string> FindTakeClips(const std::u16string& clipFile);

// One card's share of what a copy of a clip carries: the folders below its
// BPAV ("CLPR/<clip>", "TAKR/<take>") and the umids its media profile names
// them by. UTF-8 paths.
struct TakeCardShare {
  std::string card;  // the folder holding BPAV
  std::vector<std::string> folders;
  std::vector<std::string> umids;
};

// The cards the clips FindTakeClips gives lie on, with every take list of
// those cards that names one of them; the clip's own card first. Empty when
// the card's media profile does not name the clip.
std::vector<TakeCardShare> FindTakeCards(const std::u16string& clipFile);

}  // namespace mpegreader
