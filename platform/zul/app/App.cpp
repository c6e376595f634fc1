/*
 * Publishes the running App through an atomic pointer, which a destructor clears only if it is
 * still its own.
 */
#include "zul/app/App.h"

#include <atomic>

namespace zul::app {

namespace {
std::atomic<App*> theApp{nullptr};
}  // namespace

App::App() { theApp.store(this); }

App::~App() {
  App* self = this;
  theApp.compare_exchange_strong(self, nullptr);
}

App* App::GetApp() { return theApp.load(); }

}  // namespace zul::app
