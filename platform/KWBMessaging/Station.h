#pragma once

#include "KWBMessaging/ImmutableString.h"
#include "KWBMessaging/Message.h"

namespace KWB {

// The station on which start-up progress (plug-in loading) is announced.
inline const ImmutableString kStation_AboutDialog{"KWB.AboutDialog"};
// The station on which changes of watched folders and of the mounted
// volumes are announced (platform/Tapewell's DirectoryChangeMonitor).
inline const ImmutableString kStation_DirectoryChange{"KWB.DirectoryChange"};

// Receives the messages of the stations it listens on, on the UI thread.
class Listener {
 public:
  virtual ~Listener() = default;
  virtual void HandleMessage(const ImmutableString& station, const Message& message) = 0;
};

// Named message stations of this process.
class StationRegistry {
 public:
  // Registers `name`; false when it is registered already.
  static bool RegisterStation(const ImmutableString& name);
  // Registers a station under a name no other station of the process has had.
  static ImmutableString RegisterUniqueStation();
  // Unregisters the station and forgets its listeners; messages still on
  // their way to it reach nobody.
  static void DisposeStation(const ImmutableString& name);
  static bool IsStationRegistered(const ImmutableString& name);
};

class StationUtils {
 public:
  // Listeners are kept per station name (the empty name included); a
  // listener is called as long as it is added, and not after it was removed.
  static void AddListener(const ImmutableString& station, Listener* listener);
  static void RemoveListener(const ImmutableString& station, Listener* listener);

  // Queues a copy of `message` for the UI thread, where every listener of
  // `station` receives it when the UI queue is drained. With `dropIfQueued`
  // set, a message whose station and message id match one still queued
  // (posted with the flag and not yet delivered) is dropped: notices such as
  // "media changed" then reach the listeners once per drain, however often
  // they were posted. Posts without the flag are always delivered.
  static void PostMessageToUIThread(const ImmutableString& station, const Message& message,
                                    bool dropIfQueued);
  // On the UI thread: hands `message` to every listener of `station` now,
  // before returning.
  static void BroadcastMessage(const ImmutableString& station, const Message& message);
  // On the UI thread: delivers what was posted to it until now (a caller
  // that waits there for work that reports to the UI thread keeps it going).
  static void FlushPostedMessagesOnUIThread();
};

}  // namespace KWB
