// The script layer against bare Duktape on the same heap: a registered
// two-argument method against a C function doing the same sum (called
// directly, and as a member of a plain object), and ProcessJaxtel of a short
// expression against duk_peval_string. Each pair's ratio of medians is
// printed after the runs.
//
// The machine this runs on is shared and its speed swings from second to
// second, so each benchmark runs as many short repetitions, interleaved at
// random with the others' (unless the command line says otherwise), and a
// ratio compares the medians: a swing then lands on both sides alike.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Source/TestScripting/ScriptEngine.h"
#include "Source/TestScripting/ScriptItemMakers.h"
#include "duktape.h"

namespace {

using kelvra::testengine::ScriptEngine;
using kelvra::testengine::ScriptObject;

class Adder : public ScriptObject {
 public:
  Adder() {
    RegisterItem(kelvra::testengine::MakeMethodItem("add", &Adder::Add, this,
                                                    kelvra::testengine::ValidateIn<double>(),
                                                    kelvra::testengine::ValidateIn<double>()));
  }
  double Add(double a, double b) { return a + b; }
};

duk_ret_t BareAdd(duk_context* ctx) {
  if (!duk_is_number(ctx, 0) || !duk_is_number(ctx, 1)) return DUK_RET_TYPE_ERROR;
  duk_push_number(ctx, duk_get_number(ctx, 0) + duk_get_number(ctx, 1));
  return 1;
}

struct Heap {
  boost::intrusive_ptr<ScriptEngine> engine{new ScriptEngine("bench")};
  boost::intrusive_ptr<Adder> adder{new Adder()};
  duk_context* ctx = static_cast<duk_context*>(engine->GetImplEngine()->nativeContext());
  Heap() {
    engine->RegisterScriptObject("adder", adder);
    duk_push_global_object(ctx);
    duk_push_c_function(ctx, BareAdd, 2);
    duk_put_prop_string(ctx, -2, "bareAdd");
    duk_pop(ctx);
  }
};

Heap& TheHeap() {
  static Heap heap;
  return heap;
}

constexpr const char16_t* kMethodLoop =
    u"var o = adder; var s = 0; for (var i = 0; i < 1000000; i++) s = o.add(i, 1); s";
constexpr const char* kBareLoop =
    "var f = bareAdd; var s = 0; for (var i = 0; i < 1000000; i++) s = f(i, 1); s";
// The bare function looked up as a member of a plain object at each call, as
// the method is: the ratio against it shows what the live object's lookup
// and call cost beyond the same script.
constexpr const char* kBareMemberLoop =
    "var p = {add: bareAdd}; var s = 0; for (var i = 0; i < 1000000; i++) s = p.add(i, 1); s";

void MethodCalls(benchmark::State& state) {
  Heap& heap = TheHeap();
  for (auto _ : state) {
    if (heap.engine->ProcessJaxtel(kMethodLoop) != u"1000000") state.SkipWithError("wrong sum");
  }
}

void BareCalls(benchmark::State& state) {
  Heap& heap = TheHeap();
  for (auto _ : state) {
    if (duk_peval_string(heap.ctx, kBareLoop) != 0 || duk_get_number(heap.ctx, -1) != 1000000)
      state.SkipWithError("wrong sum");
    duk_pop(heap.ctx);
  }
}

void BareMemberCalls(benchmark::State& state) {
  Heap& heap = TheHeap();
  for (auto _ : state) {
    if (duk_peval_string(heap.ctx, kBareMemberLoop) != 0 || duk_get_number(heap.ctx, -1) != 1000000)
      state.SkipWithError("wrong sum");
    duk_pop(heap.ctx);
  }
}

void ProcessShort(benchmark::State& state) {
  Heap& heap = TheHeap();
  for (auto _ : state) benchmark::DoNotOptimize(heap.engine->ProcessJaxtel(u"1 + 2 * 3"));
}

void PevalShort(benchmark::State& state) {
  Heap& heap = TheHeap();
  for (auto _ : state) {
    duk_peval_string(heap.ctx, "1 + 2 * 3");
    benchmark::DoNotOptimize(duk_get_number(heap.ctx, -1));
    duk_pop(heap.ctx);
  }
}

BENCHMARK(MethodCalls)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BareCalls)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BareMemberCalls)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(ProcessShort)->MinTime(0.1);
BENCHMARK(PevalShort)->MinTime(0.1);

// Keeps each benchmark's median (its only time when it ran once), by the
// benchmark's own name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : seconds.count(name) == 0)
        seconds[name] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  // 15 interleaved repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  const auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
  };
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=15";
  if (!given("--benchmark_enable_random_interleaving")) args.insert(args.begin() + 1, interleave);
  if (!given("--benchmark_repetitions")) args.insert(args.begin() + 1, repetitions);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ours, const char* peer) {
    auto a = reporter.seconds.find(ours);
    auto b = reporter.seconds.find(peer);
    if (a == reporter.seconds.end() || b == reporter.seconds.end() || b->second <= 0) return;
    std::printf("%s / %s = %.2f (medians)\n", ours, peer, a->second / b->second);
  };
  ratio("MethodCalls", "BareCalls");
  ratio("MethodCalls", "BareMemberCalls");
  ratio("ProcessShort", "PevalShort");
  return 0;
}
