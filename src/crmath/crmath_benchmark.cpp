// The correctly rounded functions against the C library's, one call at a time over
// arguments of the kinds designopt takes: the jumps' tangents tan(2hu - h), acceptance
// exponents, lengths for the logarithm, pressures to the power 0.3234. Each benchmark
// reports the time per call and how many calls the slow path took.
// Run: build-release/src/crmath/crmath_benchmark (docs/performance.md).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "crmath/correctly_rounded.h"
#include "crmath/multiprecision.h"

namespace designopt {
namespace {

constexpr std::size_t kArguments = 1 << 14;

// Fixed seeds give the same arguments on every run, so each library benchmark and its correctly
// rounded twin time identical inputs; for example, both exp benchmarks use seed 2 over [-700, 0).
std::vector<double> arguments(double low, double high, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> u(low, high);
  std::vector<double> values(kArguments);
  for (double& v : values) v = u(random);
  return values;
}

// Sums all four counters; each benchmark calls only one function, so the difference taken in run
// counts that function's slow-path calls.
std::uint64_t slowRuns() {
  const slowpath::SlowPathRuns r = slowpath::slowPathRuns();
  return r.tan + r.exp + r.log + r.pow;
}

template <typename Function>
void run(benchmark::State& state, const std::vector<double>& values, Function f) {
  // The counter is read before and after the timing loop; library functions never touch it, so
  // their benchmarks report 0.
  const std::uint64_t before = slowRuns();
  std::size_t calls = 0;
  for (auto _ : state) {
    double sum = 0;
    for (double v : values) sum += f(v);
    // Consuming the sum keeps the compiler from dropping calls whose results would otherwise go
    // unused.
    benchmark::DoNotOptimize(sum);
    calls += values.size();
  }
  // kIsRate turns the call count into calls per second and kInvert turns that into seconds per
  // call, which the library prints with a prefix such as n.
  state.counters["ns/call"] = benchmark::Counter(
      static_cast<double>(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Example: 3 slow calls over 100 iterations of 16384 arguments gives 1e6 * 3 / 1638400, about
  // 1.83.
  state.counters["slow/1e6 calls"] =
      1e6 * static_cast<double>(slowRuns() - before) / static_cast<double>(calls);
}

// Below pi/2 (about 1.5707963), so the mapped arguments stay strictly between the tangent's poles.
const double kHalfAngle = 1.5707813268;
const std::vector<double>& uniforms() {
  // Drawn once with seed 1 and kept; each call of tangentArguments copies it instead of redrawing.
  static const std::vector<double> v = arguments(0, 1, 1);
  return v;
}
std::vector<double> tangentArguments() {
  std::vector<double> v = uniforms();
  // Maps u in [0, 1) onto [-h, h): u = 0 gives -h and u = 0.5 gives 0.
  for (double& u : v) u = 2 * kHalfAngle * u - kHalfAngle;
  return v;
}

void BM_TanLibrary(benchmark::State& state) {
  run(state, tangentArguments(), [](double x) { return std::tan(x); });
}
void BM_TanCorrectlyRounded(benchmark::State& state) {
  run(state, tangentArguments(), [](double x) { return crTan(x); });
}
void BM_ExpLibrary(benchmark::State& state) {
  run(state, arguments(-700, 0, 2), [](double x) { return std::exp(x); });
}
void BM_ExpCorrectlyRounded(benchmark::State& state) {
  run(state, arguments(-700, 0, 2), [](double x) { return crExp(x); });
}
void BM_LogLibrary(benchmark::State& state) {
  run(state, arguments(1, 200, 3), [](double x) { return std::log(x); });
}
void BM_LogCorrectlyRounded(benchmark::State& state) {
  run(state, arguments(1, 200, 3), [](double x) { return crLog(x); });
}
void BM_PowLibrary(benchmark::State& state) {
  run(state, arguments(0.001, 1, 4), [](double x) { return std::pow(x, 0.3234); });
}
void BM_PowCorrectlyRounded(benchmark::State& state) {
  run(state, arguments(0.001, 1, 4), [](double x) { return crPow(x, 0.3234); });
}
// The same without the processor's fused multiply-add (exact products by splitting), as
// on a processor that has none.
template <typename Function>
void runSplit(benchmark::State& state, const std::vector<double>& values, Function f) {
  // This switches a global setting, so it is restored after run; otherwise every later benchmark
  // would also run without fused multiply-add.
  crmath::useFusedMultiplyAddForTesting(false);
  run(state, values, f);
  crmath::useFusedMultiplyAddForTesting(true);
}
void BM_TanWithoutFma(benchmark::State& state) {
  runSplit(state, tangentArguments(), [](double x) { return crTan(x); });
}
void BM_ExpWithoutFma(benchmark::State& state) {
  runSplit(state, arguments(-700, 0, 2), [](double x) { return crExp(x); });
}
void BM_LogWithoutFma(benchmark::State& state) {
  runSplit(state, arguments(1, 200, 3), [](double x) { return crLog(x); });
}
void BM_PowWithoutFma(benchmark::State& state) {
  runSplit(state, arguments(0.001, 1, 4), [](double x) { return crPow(x, 0.3234); });
}

// The slow path alone, as the fast paths hand it a case.
void BM_TanSlowPath(benchmark::State& state) {
  // These arguments are random rather than near rounding boundaries, and every call counts as
  // slow, so slow/1e6 calls reads 1e6.
  run(state, arguments(-1.5, 1.5, 5), [](double x) { return slowpath::tanSlow(x); });
}
void BM_ExpSlowPath(benchmark::State& state) {
  run(state, arguments(-700, 0, 6), [](double x) { return slowpath::expSlow(x); });
}
void BM_LogSlowPath(benchmark::State& state) {
  run(state, arguments(1, 200, 7), [](double x) { return slowpath::logSlow(x); });
}
void BM_PowSlowPath(benchmark::State& state) {
  run(state, arguments(0.001, 1, 8), [](double x) { return slowpath::powSlow(x, 0.3234); });
}

BENCHMARK(BM_TanLibrary);
BENCHMARK(BM_TanCorrectlyRounded);
BENCHMARK(BM_ExpLibrary);
BENCHMARK(BM_ExpCorrectlyRounded);
BENCHMARK(BM_LogLibrary);
BENCHMARK(BM_LogCorrectlyRounded);
BENCHMARK(BM_PowLibrary);
BENCHMARK(BM_PowCorrectlyRounded);
BENCHMARK(BM_TanWithoutFma);
BENCHMARK(BM_ExpWithoutFma);
BENCHMARK(BM_LogWithoutFma);
BENCHMARK(BM_PowWithoutFma);
// Each slow-path call costs far more than a fast one, so the number of passes is fixed at two over
// the 16384 arguments instead of letting the library choose it.
BENCHMARK(BM_TanSlowPath)->Iterations(2);
BENCHMARK(BM_ExpSlowPath)->Iterations(2);
BENCHMARK(BM_LogSlowPath)->Iterations(2);
BENCHMARK(BM_PowSlowPath)->Iterations(2);

}  // namespace
}  // namespace designopt
