#pragma once

#include <cstdlib>

#include "yulcore/Trace.h"

// What a fuzz harness checks besides the absence of crashes: a broken rule
// (a round trip that does not give back what went in, success reported with
// data lost) aborts with the rule's text, so libFuzzer keeps the input as a
// finding and the replay test fails. The text goes to the log, whose default
// sink writes it to standard error before the abort.
#define KELVRA_FUZZ_CHECK(condition)                                                                         \
  do {                                                                                                       \
    if (!(condition)) {                                                                                      \
      ::yulcore::debug::Log("fuzz", ::yulcore::debug::kTraceError, "%s:%d: fuzz check failed: %s", __FILE__, \
                            __LINE__, #condition);                                                           \
      std::abort();                                                                                          \
    }                                                                                                        \
  } while (0)
