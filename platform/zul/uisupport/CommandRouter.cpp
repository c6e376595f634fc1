/*
 * Keeps the one process-wide router pointer; a router being destroyed clears it only while it is
 * still the installed one.
 */
#include "zul/uisupport/CommandRouter.h"

#include <atomic>

namespace zul::uisupport {

namespace {
std::atomic<CommandRouter*> installed{nullptr};
}  // namespace

CommandRouter::~CommandRouter() {
  CommandRouter* self = this;
  installed.compare_exchange_strong(self, nullptr);
}

CommandRouter* CommandRouter::Get() { return installed.load(); }

void CommandRouter::Set(CommandRouter* router) { installed.store(router); }

}  // namespace zul::uisupport
