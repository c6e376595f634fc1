#pragma once

#include <functional>

namespace qd::ctrl {

// Where an analyzer leaves the calls its listeners are to receive later, on
// the thread that drains the queue (the capture controller's call-back
// delayer, run by the application at idle on the UI thread). Posting must not
// wait for that thread.
class AnalyzerCallQueue {
 public:
  virtual ~AnalyzerCallQueue() = default;
  virtual void Post(std::function<void()> call) = 0;
};

}  // namespace qd::ctrl
