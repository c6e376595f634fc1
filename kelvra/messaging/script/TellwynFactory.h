#pragma once
// The class object of "Tellwyn": it makes the instances, holds the static
// members (who this application is, questions about others, pumping) and
// keeps the books of the reply handlers that scripts installed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messaging/script/HelperObjects.h"
#include "messaging/script/TellwynLiveObject.h"

namespace ZqObjects {

class TellwynLiveObjectFactory : public TellwynLiveObject, public ZqCore::Listener {
 public:
  enum StaticId : std::int32_t {
    kClass = 0,
    kLog = 21,
    kAppSpecifier = 22,
    kAppName = 23,
    kAppVersion = 24,
    kAppLocale = 25,
    kAppInfo = 26,
    kAppInstance = 27,
    kAppStatus = 28,
    kDiagnostics = 29,
    kVersion = 30,
    kLaunch = 201,
    kIsRunning = 202,
    kStaticPump = 103,
    kGetSpecifier = 204,
    kGetTargets = 205,
    kGetDisplayName = 206,
    kBringToFront = 207,
    kLoadAppScript = 208,
    kPing = 209,
    kGetStatus = 210,
    kGetAppPath = 213,
    kGetPreferredApp = 217,
    kGetInfo = 218,
    kPendingResponses = 219,
    kSupportsJXTK = 224,
    kGetOMVDictionaryType = 227,
    kIsInstalled = 228,
    kUpdateConnectorCache = 229,
    kJxVersion = 231,
    kGetGroupForSpecifier = 232,
    kGetSpecifierForGroup = 233,
  };

  struct MsgHandlerToEngine {
    ZqScript::Engine* engine;
    Tellwyn* endpoint;
    ZqCore::LiveObject* liveObject;
    TellwynLiveObject::GenericMsgHandler* handler;
  };
  struct EnginePending {
    ZqScript::Engine* engine;
    std::uint32_t count;
  };

  TellwynLiveObjectFactory();
  ~TellwynLiveObjectFactory() override;

  // The registered class object, or none.
  static TellwynLiveObjectFactory* registered();

  int clone(ZqCore::LiveObject*& copy, bool deep) override;
  int initialize(const ZqCore::Array& args, ZqCore::Error& error) override;
  int get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) override;
  int put(std::int32_t id, const ZqCore::Variant& value, ZqCore::Error& error) override;
  int call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
           ZqCore::Error& error) override;
  bool notify(std::uint32_t code, void* sender) override;
  TellwynContext* libraryContext() const;

  // Reply-handler books.
  void bind(ZqScript::Engine* engine, Tellwyn* endpoint, ZqCore::LiveObject* object,
            TellwynLiveObject::GenericMsgHandler* handler);
  void forgetHandler(TellwynLiveObject::GenericMsgHandler* handler, bool removeFromEndpoint);
  void forgetObject(ZqCore::LiveObject* object, bool removeFromEndpoint);
  void forgetEngine(ZqScript::Engine* engine, bool removeFromEndpoint);
  std::uint32_t pendingCount(ZqScript::Engine* engine) const;
  std::size_t bindingCount() const { return handlerBindings_.size(); }
  std::size_t pendingEngineCount() const { return pendingEngines_.size(); }

  GlossetLocalizer& localizer() { return localizer_; }

 private:
  template <class Match>
  void forget(Match match, bool removeFromEndpoint);
  void removeRecord(const MsgHandlerToEngine& record, bool removeFromEndpoint);
  std::string ownSpecifier() const;
  // The status word of `target` for `key` (the messaging thread answers).
  static std::string status(const std::string& target, const std::string& key, int waitSeconds,
                            const std::string* text);
  std::string appStatus() const;

  GlossetLocalizer localizer_;
  std::vector<MsgHandlerToEngine> handlerBindings_;
  std::vector<EnginePending> pendingEngines_;
};

// Registers the classes "Tellwyn" and "ProxyObject" with the engine,
// starting the library first when it has not started (then
// terminateScriptClasses stops it again). Always true.
bool initializeScriptClasses(const std::string& ownSpecifier, bool asynchronous);
bool terminateScriptClasses();

}  // namespace ZqObjects
