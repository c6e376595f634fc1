#include "Source/TestScripting/MessagingSeam.h"

#include <set>

#include "messaging/connector/TellwynContext.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/debugger/IDEBackend.h"
#include "messaging/script/StartupScripts.h"
#include "messaging/script/TellwynFactory.h"
#include "messaging/script/TellwynLiveObject.h"
#include "messaging/transport/PrivateData.h"

namespace kelvra::testengine {

namespace {
using JaxtelHandler = ZqObjects::TellwynLiveObject::JaxtelHandler;

// The handlers this seam made. The environment deletes them itself, after
// the endpoint they serve, so an endpoint gives them back before it goes.
std::set<JaxtelHandler*>& Handlers() {
  static std::set<JaxtelHandler*> handlers;
  return handlers;
}
}  // namespace

bool MessagingSeam::TellwynStartup(const ZqCore::String& specifier, int flag) {
  return ZqObjects::initializeScriptClasses(specifier.utf8(), flag != 0);
}

// The target table is not kept yet: every connector name leaves the
// library with none, which only lower-cases specifiers.
void MessagingSeam::TellwynSetConnectorType(const ZqCore::String& type) {
  ZqObjects::Tellwyn::selectConnector(type.utf8());
}

MessagingSeam::Handle MessagingSeam::CreateJaxtelHandler(ZqScript::Engine* engine) {
  if (engine == nullptr) return nullptr;
  auto* handler = new JaxtelHandler(engine);
  Handlers().insert(handler);
  return handler;
}

MessagingSeam::Handle MessagingSeam::CreateTellwyn(const std::string& specifier, Handle handler, bool create,
                                                   Handle parent) {
  (void)parent;
  return new ZqObjects::Tellwyn(specifier, static_cast<JaxtelHandler*>(handler), create, nullptr);
}

void MessagingSeam::DeleteTellwyn(Handle endpoint) {
  auto* tellwyn = static_cast<ZqObjects::Tellwyn*>(endpoint);
  if (tellwyn == nullptr) return;
  for (JaxtelHandler* handler : Handlers()) tellwyn->data().detachHandler(handler);
  delete tellwyn;
}

void MessagingSeam::DeleteJaxtelHandler(Handle handler) {
  auto* jaxtel = static_cast<JaxtelHandler*>(handler);
  if (jaxtel == nullptr || Handlers().erase(jaxtel) == 0) return;
  if (auto* context = ZqObjects::Tellwyn::getContext()) {
    for (std::size_t i = 0; i < context->endpointCount(); ++i) {
      if (context->endpointAt(i)->data().detachHandler(jaxtel)) break;
    }
  }
  delete jaxtel;
}

// The back end is made without a name, after the main endpoint; the handle
// is the engine's debugger, as the environment installs it.
MessagingSeam::Handle MessagingSeam::CreateIDEBackend() {
  if (ZqObjects::Tellwyn::getMainEndpoint(nullptr) == nullptr) return nullptr;
  return static_cast<ZqScript::Debugger*>(new ZqObjects::IDEBackend());
}

void MessagingSeam::DeleteIDEBackend(Handle backend) {
  delete static_cast<ZqObjects::IDEBackend*>(static_cast<ZqScript::Debugger*>(backend));
}

int MessagingSeam::TellwynRunStartupScript(const ZqCore::String& specifier, ZqScript::Engine* engine) {
  return ZqObjects::runStartupScripts(specifier.utf8(), engine, nullptr, nullptr);
}

bool MessagingSeam::TellwynPump(int flags, Handle endpoint) {
  (void)endpoint;
  return ZqObjects::Tellwyn::pump(flags, nullptr);
}

void MessagingSeam::TellwynShutdown() { ZqObjects::terminateScriptClasses(); }

}  // namespace kelvra::testengine
