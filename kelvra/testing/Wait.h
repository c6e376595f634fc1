#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// Waiting in tests for work other threads do. The wait reads the process
// clock (steady_clock) and polls; its bound only ends a test that hangs, so it
// is generous, and a condition that holds returns at once. Tests of timing use
// the manual clock (base::ManualClock) instead.
namespace kelvra::testkit {

using Seconds = std::chrono::duration<double>;

// Polls `done` until it holds (true) or `timeout` has passed (false).
bool WaitFor(const std::function<bool()>& done, Seconds timeout = std::chrono::seconds(10));

// As WaitFor, for long work that reports its progress: the bound counts from
// the last change of `progress`, so only a wait in which nothing moves for
// `still` fails, however long the whole work takes.
bool WaitFor(const std::function<bool()>& done, const std::function<std::int64_t()>& progress,
             Seconds still = std::chrono::seconds(60));

}  // namespace kelvra::testkit
