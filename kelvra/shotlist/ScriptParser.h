#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/ctrl/CallBackDelayer.h"
#include "framework/ctrl/ListenerList.h"
#include "framework/os/CriticalSection.h"
#include "framework/skeleton/WorkQueueHelper.h"

namespace kelvra::ui {

// The screenplay parser: one per process, on its own thread
// "ScriptParserThread". A parse turns a ".pltx" file into one XMP packet per
// scene, kept with the object id of its scene; the listeners hear of its
// start, success and failure as delayed calls on the application's queue,
// so on the UI thread at its idle pass.
//
// Threads: ParseScript, the listener list and Destroy belong to the UI
// thread; the requests and their callbacks run on the worker. The result
// vectors are the only state both touch, under `lock_`.
class ScriptParser : public trovan::skeleton::WorkQueueHelper {
 public:
  class ScriptListener {
   public:
    virtual ~ScriptListener() = default;
    virtual void ScriptParseStarted(ScriptParser* parser) = 0;
    virtual void ScriptMetadataParsed(ScriptParser* parser) = 0;
    virtual void ScriptParseFailed(ScriptParser* parser, std::int32_t code) = 0;
  };

  // The file cannot be parsed (no XML parser, malformed XML, a wrong version
  // or structure), and the file gives no scene packet.
  static constexpr std::int32_t kMalformedScript = static_cast<std::int32_t>(0xA0160033);
  static constexpr std::int32_t kEmptyScript = static_cast<std::int32_t>(0xA0160034);
  // Object ids are kept to this many characters.
  static constexpr std::size_t kMaxObjectId = 1023;

  // Makes the instance (once) with the queue its reports go to.
  static ScriptParser* Create(qd::ctrl::CallBackDelayer* delayer);
  static ScriptParser* Get();
  // Stops the worker (queued parses are abandoned), drops the reports not
  // yet delivered and deletes the instance.
  static void Destroy();

  void Stop(bool finish) override;

  // Queues a parse of the file; 0. Throws KWB::NullInterfaceException when
  // the worker has no queue any more (after Stop).
  std::int32_t ParseScript(const std::u16string& path);

  // Copies of the last successful parse's object ids and packets.
  void GetShotObjectIDs(std::vector<std::u16string>& ids);
  void GetShotXMPPackets(std::vector<std::string>& packets);

  void AddListener(ScriptListener* listener) { listeners_.AddListener(listener); }
  void RemoveListener(ScriptListener* listener) { listeners_.RemoveListener(listener); }

  // The request's callbacks (worker thread); `context` is the parser.
  static void OnStarted(void* context);
  static void OnDone(void* context, const std::vector<std::u16string>& ids,
                     const std::vector<std::string>& packets);
  static void OnFailed(void* context, const std::int32_t* code);

 private:
  explicit ScriptParser(qd::ctrl::CallBackDelayer* delayer);
  ~ScriptParser() override;

  template <class... Params, class... Args>
  void Report(void (ScriptListener::*method)(Params...), Args&&... args);

  qd::ctrl::ListenerList<ScriptListener> listeners_;
  qd::os::CriticalSection lock_;
  std::vector<std::u16string> ids_;
  std::vector<std::string> packets_;
  qd::ctrl::CallBackDelayer* delayer_;
};

}  // namespace kelvra::ui
