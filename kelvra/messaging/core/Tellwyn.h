#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "messaging/core/SoLock.h"
#include "messaging/core/SoString.h"

namespace TellwynData {
class PrivateData;
}

namespace ZqObjects {

class TellwynContext;

// A messaging endpoint of this process: it sends messages, takes in what
// its socket received, and hands received messages to its handlers. The
// static functions are the library's interface to the program: start and
// stop, the pump and the process-wide context.
//
// Threads: endpoints are made, used and deleted on the thread that pumps
// (the program's UI thread). The queues, the stream and the private data
// carry locks of their own.
class Tellwyn : public SoLockable {
 public:
  class Header;
  class Message;
  class Specifier;
  class MsgHandler;

  static constexpr std::int32_t kErrorSend = 59;
  static constexpr std::int32_t kErrorRejected = 53;
  static constexpr std::int64_t kOutgoingLifetime = 600;  // seconds

  // A main endpoint made without a context starts the library for its
  // specifier when it is not started yet.
  Tellwyn(std::string_view specifier, MsgHandler* handler, bool isMain, TellwynContext* context);
  ~Tellwyn() override;
  Tellwyn(const Tellwyn&) = delete;
  Tellwyn& operator=(const Tellwyn&) = delete;

  // Message flow. Messages given by pointer stay the caller's.
  bool send(Message& message, bool launch, int waitSeconds, const SoString* launchParameters);
  bool sendResult(const Message& request, std::string_view resultText);
  bool sendError(const Message& request, std::string_view errorText, std::int32_t code, int waitSeconds);
  bool reply(const Message& request, std::string_view word, Message* prepared);
  bool processIncoming(std::int32_t serial, bool dispatchIt);
  void processOutgoing();
  bool receiveFromStream();
  void dispatch(const Message& message);
  bool waitForAnswer(const Message& message, int seconds);
  bool hasInput();
  bool hasOutgoing();

  SoString getSpecifier() const;
  void setSpecifier(std::string_view text);
  SoString queuePath(std::string_view suffix) const;
  TellwynData::PrivateData& data() { return *data_; }

  // Handlers (the endpoint owns them).
  void addHandler(MsgHandler* handler);
  MsgHandler* findHandler(std::string_view type, std::int32_t serial);
  bool removeHandler(std::string_view type, std::int32_t serial);
  bool deleteHandler(MsgHandler* handler);
  bool deleteHandlersForSerial(std::int32_t serial);

  // The library's life.
  static bool init(std::string_view ownSpecifier, bool asynchronous);
  static bool shutdown();
  // The connector the library asks about targets: "refresh" drops the
  // current one's table, "removeAll" empties its store; "", "default" and
  // "QCD" name the installer database's. A new connector sets the message
  // switches from its settings for the own specifier. False when no
  // connector of that name can be made.
  static bool selectConnector(std::string_view name);
  // Moves messages of every endpoint: bit 1 takes in and dispatches, bit 2
  // retries what waits to go out. True when a message was handled.
  static bool pump(int flags, TellwynContext* context);
  static TellwynContext* getContext();
  static Tellwyn* getMainEndpoint(TellwynContext* context);
  static Tellwyn* findEndpoint(std::string_view specifier, TellwynContext* context);
  static std::uint32_t nextSerial(TellwynContext* context);
  static SoString getOwnSpecifier();

  // Whether an application answers at its endpoint (its ping endpoint, or
  // the specifier itself).
  static bool isRunning(std::string_view specifier);
  static bool ping(std::string_view target, std::string_view sender, std::uint32_t serial,
                   std::string_view channel);
  // Starts the installed program of `specifier` (when it does not run)
  // with the command line "-specifier <specifier> -nostartupscreen
  // [-instance <instance>] [<parameters>]" as its argument words; true when
  // it runs or was started.
  static bool launch(std::string_view specifier, std::string_view parameters, bool background,
                     TellwynContext* context);

 private:
  TellwynContext* context() const;

  std::unique_ptr<TellwynData::PrivateData> data_;
  bool ownsContext_ = false;
};

// A receiver of an endpoint's messages of one type (and one serial number,
// or all of them).
class Tellwyn::MsgHandler : public SoHeap {
 public:
  virtual void attached(Tellwyn* endpoint) { (void)endpoint; }
  // Answers 0 for success, else an error code; `result` is the answer text.
  virtual std::int32_t handle(int category, Message& message, SoString& result) = 0;
  virtual SoString getType() const { return SoString("Jaxtel"); }
  virtual std::int32_t getSerial() const { return -1; }
};

}  // namespace ZqObjects
