// The System Id composition itself, with a fake adapter source.
#include <benchmark/benchmark.h>

#include "sysid/machine/reading.h"
#include "sysid/id/text.h"
#include "tests/fake_source.h"

static void BM_ComposeSystemId(benchmark::State& state) {
  sysid::fakes::FakeSystemSource source;
  source.adapters = {u"00:1A:2B:3C:4D:5E"};
  source.name = u"OFFICE-PC";
  for (auto _ : state) benchmark::DoNotOptimize(sysid::ComposeSystemId(1, source));
}
BENCHMARK(BM_ComposeSystemId);

static void BM_HexEncodeText15(benchmark::State& state) {
  const std::u16string name = u"ACCOUNTS-SRV-01";  // 15 characters, the longest name
  for (auto _ : state) benchmark::DoNotOptimize(sysid::HexEncodeText(name));
}
BENCHMARK(BM_HexEncodeText15);

BENCHMARK_MAIN();
