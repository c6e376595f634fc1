#include "Source/TestScripting/MessagingSeam.h"

namespace kelvra::testengine {

namespace {
// What the endpoint, handler and back end stand for while the library is
// not there: something that exists, so the environment pumps as it will.
int gPlaceholder = 0;
}  // namespace

bool MessagingSeam::TellwynStartup(const ZqCore::String& specifier, int flag) {
  (void)specifier;
  (void)flag;
  return true;
}

void MessagingSeam::TellwynSetConnectorType(const ZqCore::String& type) { (void)type; }

MessagingSeam::Handle MessagingSeam::CreateJaxtelHandler(ZqScript::Engine* engine) {
  (void)engine;
  return &gPlaceholder;
}

MessagingSeam::Handle MessagingSeam::CreateTellwyn(const std::string& specifier, Handle handler, bool create,
                                                   Handle parent) {
  (void)specifier;
  (void)handler;
  (void)create;
  (void)parent;
  return &gPlaceholder;
}

void MessagingSeam::DeleteTellwyn(Handle endpoint) { (void)endpoint; }
void MessagingSeam::DeleteJaxtelHandler(Handle handler) { (void)handler; }
MessagingSeam::Handle MessagingSeam::CreateIDEBackend() { return &gPlaceholder; }
void MessagingSeam::DeleteIDEBackend(Handle backend) { (void)backend; }

int MessagingSeam::TellwynRunStartupScript(const ZqCore::String& specifier, ZqScript::Engine* engine) {
  (void)specifier;
  (void)engine;
  return 0;
}

bool MessagingSeam::TellwynPump(int flags, Handle endpoint) {
  (void)flags;
  (void)endpoint;
  return false;
}

void MessagingSeam::TellwynShutdown() {}

}  // namespace kelvra::testengine
