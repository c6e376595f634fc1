#pragma once

#include "KWBMessaging/Station.h"

namespace kelvra::mezzanine {

// Echoes the plug-in loader's status texts to standard output while the
// media layer starts: listens on the about-dialog station for as long as it
// lives.
class QVListener : public KWB::Listener {
 public:
  QVListener();
  ~QVListener() override;
  QVListener(const QVListener&) = delete;
  QVListener& operator=(const QVListener&) = delete;

  // "QV::LoadPlugins - " and the text of a status-text message, as UTF-8,
  // on a line of its own; every other message is ignored.
  void HandleMessage(const KWB::ImmutableString& station, const KWB::Message& message) override;
};

}  // namespace kelvra::mezzanine
