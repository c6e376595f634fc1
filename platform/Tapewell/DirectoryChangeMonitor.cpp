/*
 * Turns inotify events and libmount's mount changes into broadcasts on the directory-change
 * station. One process-wide Monitor keeps counted watches behind a mutex, and its first user
 * starts a detached thread that polls inotify, a wake pipe and the mount descriptor. A change is
 * not broadcast from that thread: it is noted as pending and posted to the UI queue, whose task
 * clears the note and then broadcasts with the mutex released. Further changes to the same folder,
 * or to the volumes, merge into a task still waiting.
 */
#include "Tapewell/DirectoryChangeMonitor.h"

#include <fcntl.h>
#include <libmount/libmount.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/UiQueue.h"
#include "yulcore/Utf16.h"

namespace YW {

namespace {

// IN_ONLYDIR is no event but a condition: adding the watch fails when the path is not a directory.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kTableEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE;

// Lock order: the state's mutex only; nothing is called out while it is
// held but the system's calls.
struct Monitor {
  std::mutex mutex;
  int inotify = -1;
  int wake[2] = {-1, -1};
  bool started = false;
  // A `wd` of -1 with a count above 0 is a folder still held but not watched, because adding the
  // watch failed or the folder went.
  struct Watch {
    int wd = -1;
    std::size_t count = 0;
  };
  std::map<std::string, Watch> folders;
  // A folder reached by two paths (a link) is one watch of the kernel.
  std::multimap<int, std::string> pathsOfWatch;
  // Folders whose task in the UI queue has not yet run.
  std::set<std::string> pending;
  bool volumePending = false;

  std::size_t volumeHolders = 0;
  libmnt_monitor* mounts = nullptr;
  int mountFd = -1;
  // When not empty, this file stands in for libmount as the source of volume changes.
  std::string testTable;
  int tableWd = -1;

  // The caller holds the mutex. The descriptors do not block, so reads can run until nothing is
  // left and Wake cannot hang on a full pipe, which would wake the poll anyway.
  void Start() {
    if (started) return;
    started = true;
    inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
    std::thread([this] { Run(); }).detach();
  }

  void Wake() {
    if (wake[1] >= 0) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t written = write(wake[1], &byte, 1);
    }
  }

  void PostFolder(const std::string& path) {
    if (!pending.insert(path).second) return;
    base::UiQueue::Get().Post([this, path] {
      {
        std::lock_guard<std::mutex> hold(mutex);
        // Cleared before the broadcast, so a change arriving during it posts a new task and is not
        // lost.
        pending.erase(path);
      }
      // The mutex is free again here; it is not recursive, and a receiver that starts or stops a
      // watch takes it.
      KWB::StationUtils::BroadcastMessage(KWB::kStation_DirectoryChange,
                                          DirectoryChangedMessage(yulcore::ToUTF16(path)));
    });
  }

  void PostVolumes() {
    if (volumePending) return;
    volumePending = true;
    base::UiQueue::Get().Post([this] {
      {
        std::lock_guard<std::mutex> hold(mutex);
        volumePending = false;
      }
      KWB::StationUtils::BroadcastMessage(KWB::kStation_DirectoryChange, VolumeChangedMessage());
    });
  }

  void ReadFolderEvents() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t got = read(inotify, buffer, sizeof buffer);
      if (got <= 0) return;
      std::lock_guard<std::mutex> hold(mutex);
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Events vary in length: the fixed part plus `len` bytes of name. Stepping on before the
        // event is handled lets the `continue` below move to the next one.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // The kernel's queue-overflow event has a `wd` of -1, which would match an unset tableWd
        // without the second test.
        if (event->wd == tableWd && tableWd >= 0) {
          const std::string name = event->len != 0 ? event->name : "";
          if (testTable.substr(testTable.rfind('/') + 1) == name) PostVolumes();
          continue;
        }
        auto [from, to] = pathsOfWatch.equal_range(event->wd);
        std::vector<std::string> paths;
        for (auto it = from; it != to; ++it) paths.push_back(it->second);
        for (const std::string& path : paths) PostFolder(path);
        // Also sent after inotify_rm_watch, but by then StopMonitoringDirectory has removed the
        // paths and none are found.
        if ((event->mask & IN_IGNORED) != 0) {
          // The kernel dropped the watch (the folder went): its holders
          // stay counted, watching nothing.
          for (const std::string& path : paths) {
            auto folder = folders.find(path);
            if (folder != folders.end()) folder->second.wd = -1;
          }
          pathsOfWatch.erase(event->wd);
        }
      }
    }
  }

  void ReadMountEvents() {
    std::lock_guard<std::mutex> hold(mutex);
    // StopVolumes may have run between the poll and this lock.
    if (mounts == nullptr) return;
    // Takes every waiting change off the monitor and posts once for them all.
    bool changed = false;
    const char* file = nullptr;
    int type = 0;
    while (mnt_monitor_next_change(mounts, &file, &type) == 0) changed = true;
    if (changed) PostVolumes();
  }

  void Run() {
    for (;;) {
      pollfd fds[3];
      int count = 0;
      int mountFdNow = -1;
      {
        // Read afresh each round, so that after Wake the poll takes in a new mount descriptor or
        // leaves out a closed one. The lock ends before the poll, which would otherwise shut out
        // every caller.
        std::lock_guard<std::mutex> hold(mutex);
        mountFdNow = mountFd;
      }
      // poll ignores a negative descriptor, so a failed inotify or pipe does not stop the others.
      fds[count++] = {inotify, POLLIN, 0};
      fds[count++] = {wake[0], POLLIN, 0};
      if (mountFdNow >= 0) fds[count++] = {mountFdNow, POLLIN, 0};
      if (poll(fds, static_cast<nfds_t>(count), -1) < 0) continue;
      if ((fds[0].revents & POLLIN) != 0) ReadFolderEvents();
      if ((fds[1].revents & POLLIN) != 0) {
        char drain[64];
        // Emptied fully, or the next poll would return at once.
        while (read(wake[0], drain, sizeof drain) > 0) {
        }
      }
      if (count > 2 && (fds[2].revents & POLLIN) != 0) ReadMountEvents();
    }
  }

  void StartVolumes() {
    if (!testTable.empty()) {
      const std::string folder = testTable.substr(0, testTable.rfind('/'));
      // Watches the folder and not the file, so a table replaced by a rename is still noticed.
      // "/a/table" watches "/a"; "/table" leaves an empty folder, taken as "/".
      tableWd = inotify_add_watch(inotify, folder.empty() ? "/" : folder.c_str(), kTableEvents);
      return;
    }
    mounts = mnt_new_monitor();
    if (mounts == nullptr) return;
    mnt_monitor_enable_kernel(mounts, 1);
    mnt_monitor_enable_userspace(mounts, 1, nullptr);
    mountFd = mnt_monitor_get_fd(mounts);
    Wake();
  }

  void StopVolumes() {
    if (tableWd >= 0) {
      inotify_rm_watch(inotify, tableWd);
      tableWd = -1;
    }
    if (mounts != nullptr) {
      // A poll still waiting on the closed descriptor wakes with nothing to
      // read, and polls without it from then on.
      mountFd = -1;
      mnt_unref_monitor(mounts);
      mounts = nullptr;
      Wake();
    }
  }
};

// Never deleted, as the detached thread uses it until the process ends.
Monitor& TheMonitor() {
  static Monitor* monitor = new Monitor;
  return *monitor;
}

}  // namespace

void DirectoryChangeMonitor::MonitorDirectory(const std::u16string& path) {
  if (path.empty()) return;
  const std::string folder = yulcore::ToUTF8(path);
  Monitor& m = TheMonitor();
  std::lock_guard<std::mutex> hold(m.mutex);
  m.Start();
  Monitor::Watch& watch = m.folders[folder];
  // Only the first holder adds a kernel watch; later ones just count, even if that watch failed.
  if (watch.count++ != 0) return;
  watch.wd = m.inotify >= 0 ? inotify_add_watch(m.inotify, folder.c_str(), kFolderEvents) : -1;
  if (watch.wd >= 0) m.pathsOfWatch.emplace(watch.wd, folder);
}

void DirectoryChangeMonitor::StopMonitoringDirectory(const std::u16string& path) {
  const std::string folder = yulcore::ToUTF8(path);
  Monitor& m = TheMonitor();
  std::lock_guard<std::mutex> hold(m.mutex);
  auto found = m.folders.find(folder);
  if (found == m.folders.end()) return;
  if (--found->second.count != 0) return;
  const int wd = found->second.wd;
  m.folders.erase(found);
  if (wd < 0) return;
  auto [from, to] = m.pathsOfWatch.equal_range(wd);
  for (auto it = from; it != to; ++it) {
    if (it->second == folder) {
      m.pathsOfWatch.erase(it);
      break;
    }
  }
  // Another path may share this watch, so the kernel's goes only with the last path.
  if (m.pathsOfWatch.count(wd) == 0) inotify_rm_watch(m.inotify, wd);
}

void DirectoryChangeMonitor::MonitorVolumeChanges() {
  Monitor& m = TheMonitor();
  std::lock_guard<std::mutex> hold(m.mutex);
  m.Start();
  if (m.volumeHolders++ == 0) m.StartVolumes();
}

void DirectoryChangeMonitor::StopMonitoringVolumeChanges() {
  Monitor& m = TheMonitor();
  std::lock_guard<std::mutex> hold(m.mutex);
  // An extra stop is ignored; the unsigned count would wrap below 0.
  if (m.volumeHolders == 0) return;
  if (--m.volumeHolders == 0) m.StopVolumes();
}

std::size_t DirectoryChangeMonitor::GetMonitorCount(const std::u16string& path) {
  Monitor& m = TheMonitor();
  std::lock_guard<std::mutex> hold(m.mutex);
  auto found = m.folders.find(yulcore::ToUTF8(path));
  return found != m.folders.end() ? found->second.count : 0;
}

std::size_t DirectoryChangeMonitor::GetMonitoredDirectoryCount() {
  Monitor& m = TheMonitor();
  std::lock_guard<std::mutex> hold(m.mutex);
  return m.folders.size();
}

void DirectoryChangeMonitor::SetMountTableForTesting(const std::string& path) {
  Monitor& m = TheMonitor();
  std::lock_guard<std::mutex> hold(m.mutex);
  m.Start();
  // The old source is closed before the path changes and the new one opened after it, while the
  // holders' count stays. An empty path returns to libmount.
  if (m.volumeHolders != 0) m.StopVolumes();
  m.testTable = path;
  if (m.volumeHolders != 0) m.StartVolumes();
}

// Takes the same queue and merging as a real event, and the folder need not be monitored.
void DirectoryChangeMonitor::RaiseDirectoryChanged(const std::u16string& path) {
  Monitor& m = TheMonitor();
  std::lock_guard<std::mutex> hold(m.mutex);
  m.PostFolder(yulcore::ToUTF8(path));
}

void DirectoryChangeMonitor::RaiseVolumeChanged() {
  Monitor& m = TheMonitor();
  std::lock_guard<std::mutex> hold(m.mutex);
  m.PostVolumes();
}

}  // namespace YW
