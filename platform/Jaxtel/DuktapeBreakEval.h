#pragma once

// Evaluations at a break with the time-out and execution hook in force
// (DuktapeBreakEval.inc, compiled with Duktape's own source).
#include "duktape.h"

#if defined(__cplusplus)
extern "C" {
#endif

typedef struct jaxtel_break_state {
  duk_debug_read_function read_cb;
  int processing;
  int interrupt_running;
} jaxtel_break_state;

void jaxtel_break_eval_enter(duk_context* ctx, jaxtel_break_state* saved);
void jaxtel_break_eval_leave(duk_context* ctx, const jaxtel_break_state* saved);

#if defined(__cplusplus)
}
#endif
