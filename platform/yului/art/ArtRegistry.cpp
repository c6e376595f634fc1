/*
 * Gathers the pictures that static registrations hand in and gives them out in the order in which
 * they arrived.
 */
#include "ArtRegistry.h"

namespace yului::art {

namespace {

// A static inside a function is built on first use, so a registration in any source finds the list
// ready, whatever the order of initialisation.
std::vector<Picture>& Pictures() {
  static std::vector<Picture> pictures;
  return pictures;
}

}  // namespace

ArtRegistration::ArtRegistration(std::initializer_list<Picture> pictures) {
  for (const Picture& p : pictures) Pictures().push_back(p);
}

ArtRegistration::ArtRegistration(const std::vector<Picture>& pictures) {
  for (const Picture& p : pictures) Pictures().push_back(p);
}

const std::vector<Picture>& RegisteredPictures() { return Pictures(); }

}  // namespace yului::art
