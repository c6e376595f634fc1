#pragma once

namespace qd::ctrl {

// Fills the controller's device and still-picture factories (the clip-file
// factory is left as it is): capture devices open through the device
// manager as a RawDevice (kind 1), a DVDevice (kinds 2 to 4) or an HDVDevice
// (kind 5); still pictures become a BitmapVideoProducer.
void RegisterCaptureProducers();

}  // namespace qd::ctrl
