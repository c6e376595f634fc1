/* The peer of the debugger benchmark: Debian's own libduktape (built without
 * debugger support) runs the same loop; prints the loop's processor seconds. */
#include <duktape.h>
#include <stdio.h>
#include <time.h>

static double ThreadSeconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  duk_context* ctx = duk_create_heap_default();
  if (ctx == NULL) return 1;
  const double t0 = ThreadSeconds();
  if (duk_peval_string(ctx, argv[1]) != 0) return 1;
  const double t1 = ThreadSeconds();
  printf("%.9f %s\n", t1 - t0, duk_safe_to_string(ctx, -1));
  duk_destroy_heap(ctx);
  return 0;
}
