#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace yului::ui {
class UiTimer;
}

namespace zul::app {

// Runs the idle hooks of the application on the UI thread: on a tick of the
// process clock every kPeriodMicroseconds, also inside modal loops (the tick
// is a toolkit timer, which modal loops serve too). Twice as often as the
// 33.3 ms that the application's own idle work is paced at, so that work
// never misses its turn by a hair. A hook that is still running (a hook that
// runs a modal dialog) is not called again until it returns; the others go
// on. Between ticks nothing runs, so an idle program sleeps.
class IdleDriver {
 public:
  static constexpr std::int64_t kPeriodMicroseconds = 16667;

  IdleDriver();
  ~IdleDriver();
  IdleDriver(const IdleDriver&) = delete;
  IdleDriver& operator=(const IdleDriver&) = delete;

  // Hooks run in the order added; the returned number removes one.
  int AddHook(std::function<void()> hook);
  void RemoveHook(int id);

  void Start();
  void Stop();
  bool IsRunning() const;
  // One idle turn now (what a tick does).
  void RunHooks();
  std::uint64_t GetTicks() const { return ticks_; }

 private:
  struct Hook {
    int id;
    std::function<void()> run;
    std::shared_ptr<bool> busy;
  };
  std::unique_ptr<yului::ui::UiTimer> timer_;
  std::vector<Hook> hooks_;
  int nextId_ = 1;
  std::uint64_t ticks_ = 0;
};

}  // namespace zul::app
