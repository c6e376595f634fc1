#pragma once
#include <memory>
#include <string>

#include "Jaxtel/ZqScript.h"

namespace kelvra::testengine {

// The inter-application messaging library as the script environment calls
// it, one call for each of the library's operations; the default forwards to
// kelvra/messaging, and tests put a recorder in its place.
class MessagingSeam {
 public:
  using Handle = void*;
  virtual ~MessagingSeam() = default;
  virtual bool TellwynStartup(const ZqCore::String& specifier, int flag);
  virtual void TellwynSetConnectorType(const ZqCore::String& type);
  // ZqObjects::TellwynLiveObject::JaxtelHandler for `engine`.
  virtual Handle CreateJaxtelHandler(ZqScript::Engine* engine);
  // ZqObjects::Tellwyn for the specifier, with the handler.
  virtual Handle CreateTellwyn(const std::string& specifier, Handle handler, bool create, Handle parent);
  virtual void DeleteTellwyn(Handle endpoint);
  virtual void DeleteJaxtelHandler(Handle handler);
  // ZqObjects::IDEBackend, the debugger back end.
  virtual Handle CreateIDEBackend();
  virtual void DeleteIDEBackend(Handle backend);
  virtual int TellwynRunStartupScript(const ZqCore::String& specifier, ZqScript::Engine* engine);
  virtual bool TellwynPump(int flags, Handle endpoint);
  virtual void TellwynShutdown();
};

}  // namespace kelvra::testengine
