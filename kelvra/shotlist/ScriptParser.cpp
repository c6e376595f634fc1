/*
 * Runs screenplay parses on a worker queue and passes their outcome to listeners. ParseScript
 * queues a request carrying three static callbacks with the parser as their context. OnDone stores
 * the results under lock_, and the callbacks post listener calls through the delayer. The single
 * instance sits behind a lock of its own from Create to Destroy.
 */
#include "shotlist/ScriptParser.h"

#include "KWBFoundation/InterfaceRef.h"
#include "shotlist/ScriptParserParseXMPBlobsRequest.h"

namespace kelvra::ui {

namespace {

qd::os::CriticalSection& InstanceLock() {
  // Never deleted, so the lock remains usable while other statics are destroyed at exit.
  static auto* lock = new qd::os::CriticalSection;
  return *lock;
}
ScriptParser* instance = nullptr;

}  // namespace

ScriptParser::ScriptParser(qd::ctrl::CallBackDelayer* delayer)
    : WorkQueueHelper(3, 0, "ScriptParserThread", "KelvraApp"), delayer_(delayer) {}

ScriptParser::~ScriptParser() { WorkQueueHelper::Stop(false); }

ScriptParser* ScriptParser::Create(qd::ctrl::CallBackDelayer* delayer) {
  qd::os::CriticalSectionLock hold(InstanceLock());
  // A later call returns the existing instance and ignores its delayer argument.
  if (instance == nullptr) instance = new ScriptParser(delayer);
  return instance;
}

ScriptParser* ScriptParser::Get() {
  qd::os::CriticalSectionLock hold(InstanceLock());
  return instance;
}

void ScriptParser::Destroy() {
  ScriptParser* parser = nullptr;
  {
    // Unhooked under the lock but stopped outside it, so a concurrent Get returns null instead of
    // waiting for the stop.
    qd::os::CriticalSectionLock hold(InstanceLock());
    parser = instance;
    instance = nullptr;
  }
  if (parser == nullptr) return;
  // Stopping comes before the discard, since a callback running after the discard could post
  // another report.
  parser->Stop(false);
  // Reports still waiting on the queue point into the parser's list.
  if (parser->delayer_ != nullptr) parser->delayer_->DiscardPending(parser);
  delete parser;
}

void ScriptParser::Stop(bool finish) { WorkQueueHelper::Stop(finish); }

std::int32_t ScriptParser::ParseScript(const std::u16string& path) {
  KWB::InterfaceRef<KWB::ThreadedWorkQueue> queue = GetWorkQueue();
  if (!queue) throw KWB::NullInterfaceException();
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> request(
      new ScriptParserParseXMPBlobsRequest(path, &OnStarted, &OnDone, &OnFailed, this));
  if (queue->QueueRequest(request.Get()) != 0) throw KWB::NullInterfaceException();
  return 0;
}

void ScriptParser::GetShotObjectIDs(std::vector<std::u16string>& ids) {
  qd::os::CriticalSectionLock hold(lock_);
  ids = ids_;
}

void ScriptParser::GetShotXMPPackets(std::vector<std::string>& packets) {
  qd::os::CriticalSectionLock hold(lock_);
  packets = packets_;
}

template <class... Params, class... Args>
void ScriptParser::Report(void (ScriptListener::*method)(Params...), Args&&... args) {
  if (delayer_ == nullptr || listeners_.Empty()) return;
  // The last argument marks the post as this parser's, which is what Destroy discards by.
  delayer_->Post(new qd::ctrl::CallBackDelayer::Delayer<ScriptListener, Params...>(
                     &listeners_, method, std::forward<Args>(args)...),
                 nullptr, this);
}

void ScriptParser::OnStarted(void* context) {
  if (auto* parser = static_cast<ScriptParser*>(context))
    parser->Report(&ScriptListener::ScriptParseStarted, parser);
}

void ScriptParser::OnDone(void* context, const std::vector<std::u16string>& ids,
                          const std::vector<std::string>& packets) {
  auto* parser = static_cast<ScriptParser*>(context);
  if (parser == nullptr) return;
  {
    // Both lists are replaced in one locked step and before the report, so a listener that calls
    // the getters finds the new results.
    qd::os::CriticalSectionLock hold(parser->lock_);
    parser->ids_ = ids;
    parser->packets_ = packets;
  }
  parser->Report(&ScriptListener::ScriptMetadataParsed, parser);
}

void ScriptParser::OnFailed(void* context, const std::int32_t* code) {
  if (auto* parser = static_cast<ScriptParser*>(context))
    parser->Report(&ScriptListener::ScriptParseFailed, parser, code != nullptr ? *code : kMalformedScript);
}

}  // namespace kelvra::ui
