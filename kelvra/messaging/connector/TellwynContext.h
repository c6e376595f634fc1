#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "messaging/core/SoLock.h"
#include "messaging/core/SoString.h"
#include "messaging/core/Tellwyn.h"

namespace ZqObjects {

class TellwynThread;

// The library's state in a process: its endpoints (in order of
// registration), the main endpoint and the serial numbers handed out.
// Every operation holds the context's lock.
class TellwynContext : public SoLockable {
 public:
  // Starts the messaging thread for the own specifier.
  explicit TellwynContext(std::string_view ownSpecifier);
  // Deletes the endpoints still registered.
  ~TellwynContext() override;
  TellwynContext(const TellwynContext&) = delete;
  TellwynContext& operator=(const TellwynContext&) = delete;

  std::uint32_t nextSerialNumber();
  std::uint32_t serialCounter() const;
  void setMainEndpoint(Tellwyn* endpoint);
  Tellwyn* mainEndpoint() const;
  std::size_t endpointCount() const;
  Tellwyn* endpointAt(std::size_t index) const;
  void addEndpoint(Tellwyn* endpoint);
  void removeEndpoint(Tellwyn* endpoint);
  Tellwyn* findEndpoint(std::string_view specifier) const;
  // The main endpoint's specifier, else the one the set-up chose, without
  // an endpoint part.
  SoString ownSpecifier() const;
  // True while the destructor deletes the endpoints.
  bool destroying() const { return destroying_; }
  TellwynThread* messagingThread() const { return thread_.get(); }
  // The logging switch scripts set ("Tellwyn.__log__").
  bool logging() const { return logging_.load(); }
  void setLogging(bool on) { logging_.store(on); }
  // The context's lines of the diagnostics tree below `prefix`.
  void writeDiagnostics(SoString& out, std::string_view prefix) const;

  // Set-up: the process-wide context made once per library life. The own
  // specifier is the one given, or what the command line's "-specifier"
  // and "-instance" say; "INVALIDSPEC" when it is empty. It first builds
  // the current connector's target table, which may take a while: the
  // asynchronous form runs it on a thread of its own, and whoever needs
  // the context first waits for it (at most 600 s of the process clock).
  // The messaging thread's "SETUPTIME" tells how long it took and how long
  // before the first need it was done ("left=") or how long that need
  // waited ("lost=").
  static bool runSetup(std::string_view ownSpecifier, SoString& errorText);
  static bool startSetupThread(std::string_view ownSpecifier);
  static bool runSetupSynchronously(std::string_view ownSpecifier);
  static bool isSetupRunning();
  static bool waitForSetup();
  // The calling thread answers with what exists at once instead of waiting
  // for a set-up that may need a lock it holds (the messaging thread).
  static void neverWaitForSetupOnThisThread();
  // Forgets a finished set-up (the library's shutdown): the next init sets
  // up again.
  static void resetSetup();
  static TellwynContext* globalContext();
  static void setGlobalContext(TellwynContext* context);
  // The words of the command line after the program name.
  static std::vector<std::string> commandLineArguments();

 private:
  SoString ownSpecifier_;
  std::uint32_t serialCounter_;
  std::vector<Tellwyn*> endpoints_;
  Tellwyn* main_ = nullptr;
  bool destroying_ = false;
  std::atomic<bool> logging_{false};
  std::unique_ptr<TellwynThread> thread_;
};

}  // namespace ZqObjects
