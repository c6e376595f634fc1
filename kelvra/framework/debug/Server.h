#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/debug/LogFilter.h"
#include "framework/debug/Registry.h"
#include "framework/debug/ServerWorkItemHeader.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Socket.h"
#include "framework/os/Thread.h"
#include "framework/os/WorkQueue.h"

namespace qd::debug {

// Value types of registered debug values: what the value pointer points at.
enum ValueType : std::int32_t {
  kNoValue = 0,
  kUInt32 = 1,
  kUInt64 = 2,  // two 32-bit words, low first
  kFloat = 3,
  kDouble = 4,
  kFloatAlternate = 5,
  kDoubleAlternate = 6,
  kFloatPair = 7,  // two consecutive floats
  kUInt32Getter = 8,
  kUInt64Getter = 9,
  kFloatGetter = 10,
  kDoubleGetter = 11,
  kFloatGetterAlternate = 12,
  kDoubleGetterAlternate = 13,
  kFloatPairGetter = 14,  // void (*)(float*, float*)
};

// The process-wide registry of debug values and the server that can stream
// them to one monitoring client over TCP.
//
// Nothing in the program starts the server: values are registered (from
// static initialisers) and can be read in process, and no port is listened
// on. Start listens on 127.0.0.1 only.
//
// The protocol: on connection the server sends every group (a kind-3
// record and its name) and every item (kind 4), each answered by the client
// with 8 bytes {0 to enable, else disable; the client's id for it}. Then the
// client sends 8-byte commands {command, id}: 0/1 enable/disable, 2/3 set or
// clear a group's second flag, 4 end the connection, 5 send the item's
// value now (a value record, if the item is enabled). Records registered
// while connected are sent too, each answered by one byte (non-zero:
// enabled).
class Server : public os::Thread::Runnable {
 public:
  // Base of the queued records: an interlocked count that starts at 0; the
  // object deletes itself when it drops back to 0.
  class ServerRefCounted {
   public:
    virtual ~ServerRefCounted() = default;
    std::int32_t AddRef() { return ++count_; }
    std::int32_t Release() {
      const std::int32_t left = --count_;
      if (left == 0) delete this;
      return left;
    }

   private:
    std::atomic<std::int32_t> count_{0};
  };

  class WorkItem : public ServerRefCounted, public ServerWorkItemHeader {
   public:
    std::string name;
  };

  class ClientUpdater;

  Server();
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The process-wide server, created on first use and never destroyed
  // (values are registered from static initialisers and read until exit).
  static Server& Get();

  // Registers "group/item" with the process-wide server. Returns the item
  // id, or 0 when the path has no '/' or no group id is left.
  static std::uint32_t Register(const char* path, std::int32_t type, void* value);
  std::uint32_t RegisterValue(const char* path, std::int32_t type, void* value);

  // Queues the item's current value for the client: 0 queued, 1 the item is
  // not registered, not enabled or nobody listens, -2 it has no value, -1
  // its type is unknown.
  std::int32_t SendValue(std::uint32_t itemId);

  // Listens on 127.0.0.1 at `port` (0: any free port) and starts the
  // server's thread. The port listened on, 0 on failure.
  std::uint16_t Start(std::uint16_t port);
  // Ends the connection and the thread; waits for it.
  void Stop();

  // The server's thread: a client at a time, until Stop.
  int Run() override;

  Registry& registry() { return registry_; }
  LogFilter& logFilter() { return logFilter_; }
  os::WorkQueue<WorkItem>& queue() { return queue_; }
  bool connected() const { return connected_.load(); }

 private:
  // Sends a record (header and name); false when the connection failed.
  static bool SendRecord(os::Socket* client, const ServerWorkItemHeader& header, const std::string& name);
  bool Handshake(os::Socket* client);
  void Stream(os::Socket* client);
  void Push(std::uint32_t kind, std::uint32_t id, const std::string& name, std::uint32_t groupId,
            std::int32_t type);

  os::Thread* thread_ = nullptr;
  os::CriticalSection lock_;
  Registry registry_;
  LogFilter logFilter_;
  os::WorkQueue<WorkItem> queue_;
  std::atomic<bool> connected_{false};
  std::unique_ptr<os::Socket> listening_;
  // The connection in progress, for Stop to end it.
  qd::os::CriticalSection clientMutex_;
  os::Socket* client_ = nullptr;
  bool stopping_ = false;
};

}  // namespace qd::debug
