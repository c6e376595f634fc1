/*
 * Passes each page request to the opener that was set, or to the help client while none is; the
 * function object is never destroyed.
 */
#include "Source/UI/HelpPage.h"

#include <utility>

#include "vhclient/HelpClient.h"

namespace kelvra::ui {

namespace {

// UI thread only, as every caller.
HelpPageOpener& Opener() {
  static HelpPageOpener* opener = new HelpPageOpener;
  return *opener;
}

}  // namespace

std::int32_t DisplayHelpPage(const char* pageId) {
  if (Opener()) return Opener()(pageId);
  return DisplayVostrelHelpClientPage(pageId);
}

void SetHelpPageOpener(HelpPageOpener opener) { Opener() = std::move(opener); }

}  // namespace kelvra::ui
