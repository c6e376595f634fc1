#pragma once

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBMessaging/ImmutableString.h"
#include "Stackroot/ProjectModel.h"
#include "Tapewell/Abort.h"

namespace QV {

// Whether audio in clips, sequences and projects still has to be conformed
// (its background work on file-backed sources not finished), optionally
// conforming it at once, and the wait for media still being opened.
//
// With `conformNow` a source's remaining work runs on the calling thread
// while the library's worker threads are paused; they are resumed however
// the run ends. Each list walked opens a range on the progress object (when
// there is one) that is closed again however the walk ends. Missing objects
// in a walk throw KWB::NullInterfaceException.
class INGESTHUB_API ConformUtils {
 public:
  using Label = KWB::ImmutableString;
  static bool NeedsConform(const KWB::InterfaceRef<JQ::IClip>& clip, bool conformNow, const Label& label,
                           YW::IAbort* abort, const KWB::InterfaceRef<JQ::IProgress>& progress);
  static bool NeedsConform(const KWB::InterfaceRef<JQ::IMasterClip>& clip, bool conformNow,
                           const Label& label, YW::IAbort* abort,
                           const KWB::InterfaceRef<JQ::IProgress>& progress);
  static bool NeedsConform(const KWB::InterfaceRef<JQ::IChildClip>& clip, bool conformNow, const Label& label,
                           YW::IAbort* abort, const KWB::InterfaceRef<JQ::IProgress>& progress);
  static bool NeedsConform(const KWB::InterfaceRef<JQ::ISequence>& sequence, bool conformNow,
                           const Label& label, YW::IAbort* abort,
                           const KWB::InterfaceRef<JQ::IProgress>& progress);
  static bool NeedsConform(const KWB::InterfaceRef<JQ::ITrackItemSelection>& selection, bool conformNow,
                           const Label& label, YW::IAbort* abort,
                           const KWB::InterfaceRef<JQ::IProgress>& progress);
  static bool NeedsConform(const KWB::InterfaceRef<JQ::IProjectItemSelection>& selection, bool conformNow,
                           const Label& label, YW::IAbort* abort,
                           const KWB::InterfaceRef<JQ::IProgress>& progress);
  static bool NeedsConform(const KWB::InterfaceRef<JQ::IProject>& project, bool conformNow,
                           const Label& label, YW::IAbort* abort,
                           const KWB::InterfaceRef<JQ::IProgress>& progress);
  // Waits until no media used in the sequence is pending; false when the
  // progress object reports a cancel.
  static bool WaitForPendingMedia(const KWB::InterfaceRef<JQ::ISequence>& sequence,
                                  const KWB::InterfaceRef<JQ::IProgress>& progress);
};

}  // namespace QV
