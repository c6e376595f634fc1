#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "messaging/core/SoLock.h"
#include "messaging/core/SoString.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/transport/InterAppStream.h"

namespace ZqObjects {

class TellwynContext;

// The process's messaging thread. It owns the thread endpoint (the own
// specifier with the endpoint "thread"), where other applications ask short
// questions ("STATUS", "ECHO_REQUEST") that are answered even while the UI
// thread is busy, and it keeps every endpoint's socket drained between two
// pumps so that senders are not refused. Dispatching stays with the pump.
//
// Locks: a cycle takes the thread's lock to read its own endpoint, answers
// the questions without it (an answer may ask other applications), then
// holds it again, then the context's, then an endpoint's private data and
// its stream, in this order; the status table takes the thread's lock.
class TellwynThread : public SoLockable {
 public:
  static constexpr int kCycleMilliseconds = 100;

  struct PingData {
    SoString name;
    SoString status;
    std::unique_ptr<Tellwyn::MsgHandler> handler;
    std::int64_t expiry = 0;  // seconds since 1970; 0: never
  };

  TellwynThread(TellwynContext* context, std::string_view ownSpecifier);
  // Stops the thread and waits for its end.
  ~TellwynThread() override;
  TellwynThread(const TellwynThread&) = delete;
  TellwynThread& operator=(const TellwynThread&) = delete;

  void start();
  // Asks the thread to stop and waits for it; true when it ended.
  bool signal();
  // One cycle: one request on the thread endpoint, the endpoints' sockets,
  // expired entries.
  void processCycle();

  int findEntry(std::string_view name) const;
  bool setStatus(std::string_view name, std::string_view status);
  SoString getStatus(std::string_view name) const;
  // The thread's lines of the diagnostics tree below `parent`.
  void writeThreadDiagnostics(SoString& out, std::string_view parent) const;
  bool setHandler(std::string_view name, std::unique_ptr<Tellwyn::MsgHandler> handler);
  Tellwyn::MsgHandler* getHandler(std::string_view name) const;
  bool setExpiry(std::string_view name, std::int64_t seconds);
  void removeExpired();
  double averagePumpInterval() const;

  SoString ownEndpointName() const;
  static SoString threadEndpointName(std::string_view specifier);
  bool sendEchoReply(const Tellwyn::Message& request, std::string_view answer);
  static TellwynThread* globalMessagingThread();
  // False exactly for the keys of forwarding questions ("KEY=specifier").
  static bool isNotForwardKey(std::string_view key);

  // The requester's side: asks the thread of `target` `question` and waits
  // at most `timeoutSeconds` (process clock) for its answer. Exchanges of
  // this process take turns on its ping endpoint, and a reply is taken only
  // from the endpoint asked; late replies to earlier exchanges are dropped.
  // The messaging thread itself asks from an endpoint of its own ("asks"):
  // the exchange another thread holds may be waiting for this thread's
  // answer.
  static SoString ping(std::string_view target, std::string_view question, std::int64_t timeoutSeconds,
                       const SoString* body);

 private:
  void run();
  bool openStream();
  InterAppStream* askingStream();

  TellwynContext* context_;
  SoString endpointName_;
  std::unique_ptr<InterAppStream> stream_;
  std::unique_ptr<InterAppStream> askingStream_;
  std::vector<PingData> entries_;
  double averagePumpInterval_ = 0;
  double lastPumpTime_ = 0;

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  std::thread thread_;
};

}  // namespace ZqObjects
