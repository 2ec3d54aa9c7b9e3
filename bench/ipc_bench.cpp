// Dispatcher cost: a small command, and a 64 MiB byte-array argument sent as JSON and as the binary
// envelope. For the large ones the counters report the dispatcher's peak heap use beyond the request
// it was handed ("peak_over_arg": a multiple of the argument's 64 MiB; the goal is at most 3) and the
// request body's own size for comparison.
#include <benchmark/benchmark.h>

#include <random>

#include "app/app_state.h"
#include "app/command_context.h"
#include "heap_counter.h"
#include "ipc/envelope.h"
#include "no_desktop.h"

namespace grix {
namespace {

constexpr std::size_t kLarge = std::size_t{64} * 1024 * 1024;

using bench::NoDesktop;

struct Fixture {
  Fixture() : state(env()) {
    dispatcher.bind("get_note", [](ipc::Arguments& args, app::CommandContext&) {
      return ipc::Reply::text(args.take_text("id"));
    });
    // The handler replies with the byte count alone, so the reply adds almost nothing to the
    // measured peak.
    dispatcher.bind("attach_file_bytes", [](ipc::Arguments& args, app::CommandContext&) {
      Bytes data = args.take_bytes("data");
      return ipc::Reply::json_text(std::to_string(data.size()));
    });
  }
  static app::Env env() {
    app::Env e;
    // Aliasing an empty shared_ptr gives a pointer without ownership, so the clock that
    // system_clock() refers to is never deleted through it.
    e.clock = std::shared_ptr<const Clock>(std::shared_ptr<const Clock>(), &system_clock());
    e.report = [](std::string_view) {};
    return e;
  }
  app::AppState state;
  NoDesktop desktop;
  app::CommandDispatcher dispatcher;
};

Bytes random_bytes_of(std::size_t size) {
  Bytes data(size);
  // The fixed seed gives every run the same bytes, and so the same JSON length.
  std::mt19937_64 rng(42);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

void BM_DispatchSmallCommand(benchmark::State& bench) {
  Fixture f;
  app::CommandContext ctx{f.state, f.desktop};
  for (auto _ : bench) {
    // The request is built inside the timed loop, so its cost is part of the result.
    ipc::Reply reply = f.dispatcher.dispatch(
        {"get_note", ipc::Payload::json(R"({"id":"0b6f9a52-8f0e-4a63-9d7e-3f1c2b4a5d6e"})")}, ctx);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_DispatchSmallCommand);

void BM_DispatchUnknownName(benchmark::State& bench) {
  Fixture f;
  app::CommandContext ctx{f.state, f.desktop};
  for (auto _ : bench) {
    // The fixture binds only two names and this is neither, so no handler runs.
    ipc::Reply reply = f.dispatcher.dispatch({"move_attachment_to_fold", ipc::Payload::json("{}")}, ctx);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_DispatchUnknownName);

// Runs one large request per iteration and reports the peak heap growth during dispatch.
void run_large(benchmark::State& bench, const std::string& body, bool envelope) {
  Fixture f;
  app::CommandContext ctx{f.state, f.desktop};
  double worst_over = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    ipc::Payload payload = envelope ? ipc::Payload::envelope(body) : ipc::Payload::json(body);
    // Taken after the payload is built, so the body and the payload are already in the baseline
    // and only growth during dispatch counts.
    const std::size_t baseline = bench::restart_heap_peak();
    bench.ResumeTiming();
    ipc::Reply reply = f.dispatcher.dispatch({"attach_file_bytes", std::move(payload)}, ctx);
    bench.PauseTiming();
    // Comparing with 67108864, the full byte count, shows that the whole argument reached the
    // handler.
    if (reply.is_error() || reply.text() != std::to_string(kLarge)) bench.SkipWithError("wrong answer");
    // The peak restarts in each iteration, and the largest growth of them all is kept.
    worst_over = std::max(worst_over, static_cast<double>(bench::heap_peak() - baseline));
    bench.ResumeTiming();
  }
  bench.counters["peak_over_arg"] = worst_over / static_cast<double>(kLarge);
  bench.counters["body_over_arg"] = static_cast<double>(body.size()) / static_cast<double>(kLarge);
  // Throughput counts argument bytes rather than body bytes, so the JSON and envelope runs compare
  // directly.
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * kLarge));
}

void BM_Dispatch64MiBByteArrayJson(benchmark::State& bench) {
  const Bytes data = random_bytes_of(kLarge);
  std::string body = R"({"name":"big.bin","mimeType":"application/octet-stream","data":[)";
  // A byte takes at most four characters, three digits and a comma, so the appends never
  // reallocate. Evenly spread values average about 2.57 digits, which puts body_over_arg near
  // 3.57.
  body.reserve(body.size() + data.size() * 4 + 16);
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) body.push_back(',');
    body += std::to_string(data[i]);
  }
  body += "]}";
  run_large(bench, body, false);
}
BENCHMARK(BM_Dispatch64MiBByteArrayJson)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Dispatch64MiBByteArrayEnvelope(benchmark::State& bench) {
  const Bytes data = random_bytes_of(kLarge);
  // The JSON part leaves out "data"; the bytes travel beside it under that name, and the handler
  // takes them with the same take_bytes call as in the JSON run.
  const std::string body = ipc::encode_envelope(R"({"name":"big.bin","mimeType":"application/octet-stream"})",
                                                {{"data", data}});
  run_large(bench, body, true);
}
BENCHMARK(BM_Dispatch64MiBByteArrayEnvelope)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace grix
