#pragma once

#include <cstddef>
#include <string>

#include "KWBMessaging/Allocator.h"
#include "KWBMessaging/Message.h"
#include "KWBMessaging/Station.h"

namespace YW {

// The content of a watched folder changed: an entry was made, removed,
// renamed or written, or the folder itself went.
class DirectoryChangedMessage : public KWB::MessageImpl<DirectoryChangedMessage>,
                                public KWB::Allocated<DirectoryChangedMessage> {
 public:
  explicit DirectoryChangedMessage(std::u16string path) : path(std::move(path)) {}
  std::u16string path;
};

// A volume was mounted or unmounted.
class VolumeChangedMessage : public KWB::MessageImpl<VolumeChangedMessage>,
                             public KWB::Allocated<VolumeChangedMessage> {};

// Watches folders (inotify) and the mount table (libmount's monitor) on a
// thread of its own, and announces changes on KWB::kStation_DirectoryChange
// through the UI queue: a folder's changes as one DirectoryChangedMessage
// until it is delivered (however many files a copy writes), volume changes
// likewise as one VolumeChangedMessage. Watches are counted per path: each
// MonitorDirectory is undone by one StopMonitoringDirectory, so one holder's
// stop keeps another holder's watch. A folder that cannot be watched (it is
// gone, or the system's watches ran out) is still counted, and announces
// nothing. Any thread.
class DirectoryChangeMonitor {
 public:
  static void MonitorDirectory(const std::u16string& path);
  static void StopMonitoringDirectory(const std::u16string& path);
  static void MonitorVolumeChanges();
  static void StopMonitoringVolumeChanges();

  // How many holders watch the folder (0: not watched).
  static std::size_t GetMonitorCount(const std::u16string& path);
  // Folders with at least one holder.
  static std::size_t GetMonitoredDirectoryCount();

  // Tests: the mount table is the file at `path` (watched for being
  // rewritten) rather than the system's; empty gives the system's back.
  static void SetMountTableForTesting(const std::string& path);
  // Tests: announces a change as the watching thread would.
  static void RaiseDirectoryChanged(const std::u16string& path);
  static void RaiseVolumeChanged();
};

}  // namespace YW
