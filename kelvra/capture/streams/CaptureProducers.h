#pragma once

namespace qd::ctrl {

// Fills the controller's producer factories: capture devices open through
// the device manager as a RawDevice (kind 1), a DVDevice (kinds 2 to 4) or an
// HDVDevice (kind 5); still pictures become a BitmapVideoProducer; clip files
// an ImporterFileProducer, which opens them through the importer host,
// unless a clip-file factory is already set.
void RegisterCaptureProducers();

}  // namespace qd::ctrl
