#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "KWBMessaging/ImmutableString.h"
#include "Tapewell/Abort.h"
#include "com/Guid.h"

namespace KZ {

// {2B3E8874-FB0A-4C40-B874-1109724620A0}: a file-backed audio source, whose
// background work (conforming, peaks) may be run to its end on the caller's
// thread.
inline constexpr com::GUID kIID_IAudioSourceFileRun{
    0x2B3E8874, 0xFB0A, 0x4C40, {0xB8, 0x74, 0x11, 0x09, 0x72, 0x46, 0x20, 0xA0}};
class IAudioSourceFileRun : public KWB::KWBUnknown {
 public:
  virtual bool IsFinished(bool wait) = 0;
  // Runs the rest of the work here; stops early when `abort` says so. The
  // messages of the work go to `station`.
  virtual std::int32_t RunToCompletion(YW::IAbort* abort, const KWB::ImmutableString& station) = 0;
};

}  // namespace KZ
