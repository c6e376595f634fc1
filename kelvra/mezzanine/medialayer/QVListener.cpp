/*
 * Joins the about-dialog station on construction, leaves it on destruction, and prints the status
 * texts that arrive there in between.
 */
#include "mezzanine/medialayer/QVListener.h"

#include <cstdio>
#include <string>

#include "KWBMessaging/SetStatusTextMessage.h"
#include "yulcore/Utf16.h"

namespace kelvra::mezzanine {

QVListener::QVListener() { KWB::StationUtils::AddListener(KWB::kStation_AboutDialog, this); }

QVListener::~QVListener() { KWB::StationUtils::RemoveListener(KWB::kStation_AboutDialog, this); }

void QVListener::HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) {
  if (message.GetMessageID() != KWB::SetStatusTextMessage::ID()) return;
  // The ID comparison above is what makes this downcast valid.
  const auto& status = static_cast<const KWB::SetStatusTextMessage&>(message);
  const std::string line = "QV::LoadPlugins - " + yulcore::ToUTF8(status.GetStatusText()) + "\n";
  std::fputs(line.c_str(), stdout);
  // Flushed per message, so the line appears at once even when standard output is buffered.
  std::fflush(stdout);
}

}  // namespace kelvra::mezzanine
