#pragma once

#include <cstdio>
#include <cstdlib>

// What a fuzz harness checks besides the absence of crashes: a broken rule
// (a round trip that does not give back what went in, success reported with
// data lost) aborts with the rule's text, so libFuzzer keeps the input as a
// finding and the replay test fails.
#define KELVRA_FUZZ_CHECK(condition)                                                          \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)
