#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace shell {

// The program runs once per user. The first instance holds a lock file in
// the runtime folder (KELVRA_RUNTIME_DIR, else $XDG_RUNTIME_DIR/kelvra, made
// with mode 0700; a folder that is not the user's own and private is not
// used). While its main window exists it listens on a socket beside the
// lock; a second instance sends its command line there and exits.
//
// Hand-over frame: u32 0x53424F50 ("POBS"), u32 byte count, then the command
// line in UTF-16LE with its terminating zero; the receiver answers with the
// same u32 0x53424F50 once the command line has been handled. A sender of
// another user, a count above 64 KiB or one that is not whole UTF-16 units is
// refused (the connection is closed without an answer).
class SingleInstance {
 public:
  static constexpr char kLockName[] = "VostrelKelvraMK9Mutex-18B69034-8DC4-453a-A68B-99ACD859E7D6.lock";
  static constexpr char kSocketName[] = "Kelvra.sock";
  static constexpr std::uint32_t kMagic = 0x53424F50;
  static constexpr std::size_t kMaxBytes = 64 * 1024;

  // The runtime folder, made when missing; empty when it cannot be used.
  static std::string RuntimeDir();
};

// The lock of the first instance, held from Acquire until destruction.
class InstanceLock {
 public:
  enum class Result {
    kAcquired,       // this process is the first instance
    kHeldByAnother,  // another instance runs: hand the command line over
    kUnavailable,    // no lock can be had: run as if first
  };

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Result Acquire();
  bool IsHeld() const { return fd_ >= 0; }
  // Whether some InstanceLock of this process holds the lock.
  static bool HeldByThisProcess();

 private:
  int fd_ = -1;
};

// The first instance's side of the hand-over: a thread that accepts the
// second instances' connections while started. Each command line goes to
// the handler on the UI thread (through base::UiQueue); the sender gets its
// answer after the handler returned.
class InstanceServer {
 public:
  using Handler = std::function<void(const std::u16string& commandLine)>;
  // Decides whether a connected peer may hand over (default: the same user).
  using PeerCheck = std::function<bool(uid_t uid, pid_t pid)>;

  InstanceServer();
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Listens on the socket (a stale one left by an ended instance is removed
  // first). False unless this process holds the instance lock, or when the
  // socket cannot be made.
  bool Start(Handler handler);
  // Stops listening and removes the socket.
  void Stop();
  bool IsListening() const { return listenFd_ >= 0; }

  // Tests stand in for the peer check; null restores the default.
  static void SetPeerCheck(PeerCheck check);

 private:
  void Serve();
  void HandleConnection(int fd);

  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  std::string socketPath_;
  Handler handler_;
  std::thread thread_;
};

// The second instance's side: sends the command line and waits at most
// `timeout` for the answer. True when the running instance took it.
bool SendCommandLineToRunningInstance(const std::u16string& commandLine,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace shell
