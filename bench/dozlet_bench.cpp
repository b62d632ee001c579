// The module's hot paths, each against the straightforward expansion where one applies. Run with
// repetitions: the summary at the end gives each median and the ratio to its reference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "away/dispatch.h"
#include "away/engine.h"
#include "away/activation.h"
#include "away/whisper/burst.h"
#include "away/messages.h"
#include "away/ports.h"
#include "away/state.h"
#include "away/whisper/whisper_summary.h"
#include "reference_expand.h"
#include "settings/codec.h"
#include "settings/model.h"
#include "template/expand.h"
#include "template/away_text.h"

namespace {

uint32_t benchClock = 1'900'000'000;
size_t linesSent = 0;

void freshModule() {
  releaseState();
  awayState = AwayState{};
  ports = UNBOUND_PORTS;
  ports.sendToServer = [](uint32_t, const char*, uint32_t) { ++linesSent; };
  ports.readClock = [] { return benchClock; };
  defaultSettings(settings);
  resetWorkingTemplates();
  switchOn();
  awayState.connected = true;
}

using Expander = uint32_t (*)(const char*, char*, const ExpansionValues&);

struct ExpandCase {
  std::string templ;
  std::string desc;
};

ExpandCase expandCase(int which) {
  switch (which) {
    case 0:
      return {DEFAULT_DESC_TEMPLATE, "A tall fox with a red scarf."};
    case 1:
      return {"<desc>", "ab<desc>"};
    case 2: {
      std::string t;
      for (int i = 0; i < 400; ++i) t += "<sec>";
      t += std::string(2047 - t.size(), 'x');
      return {t, "d"};
    }
    default: {
      std::string t;
      for (int i = 0; i < 37; ++i) t += "<spam>";
      return {t, "d"};
    }
  }
}

const char* const EXPAND_NAMES[] = {"default", "self-feeding desc", "400 sec", "37 spam"};

template <Expander expand>
void BM_Expand(benchmark::State& state) {
  freshModule();
  const ExpandCase c = expandCase(static_cast<int>(state.range(0)));
  const ExpansionValues values = {c.desc.c_str(), 3907, nullptr};
  char out[EXPANSION_MAX + 1];
  for (auto _ : state) {
    benchmark::DoNotOptimize(expand(c.templ.c_str(), out, values));
    benchmark::ClobberMemory();
  }
  state.SetLabel(EXPAND_NAMES[state.range(0)]);
}
BENCHMARK_TEMPLATE(BM_Expand, expandTemplate)->DenseRange(0, 3)->Name("Expand/fast");
BENCHMARK_TEMPLATE(BM_Expand, referenceExpandTemplate)->DenseRange(0, 3)->Name("Expand/reference");

// What no expansion can beat: copying a text as long as the case's result into the same area.
void BM_CopyOfTheResult(benchmark::State& state) {
  const ExpandCase c = expandCase(static_cast<int>(state.range(0)));
  const ExpansionValues values = {c.desc.c_str(), 3907, nullptr};
  char out[EXPANSION_MAX + 1];
  const uint32_t length = expandTemplate(c.templ.c_str(), out, values);
  const std::string source(out, length + 1);
  for (auto _ : state) {
    std::memcpy(out, source.data(), length + 1);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetLabel(EXPAND_NAMES[state.range(0)]);
  state.counters["bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_CopyOfTheResult)->DenseRange(0, 3)->Name("Expand/memcpy");

void BM_IgnoredMessage(benchmark::State& state) {
  freshModule();
  uint8_t handled = 0;
  for (auto _ : state) {
    dispatchMessage(0x0200, 0, &handled);  // a mouse move on the proxy's window
    benchmark::DoNotOptimize(handled);
  }
}
BENCHMARK(BM_IgnoredMessage);

void BM_TickWhilePresent(benchmark::State& state) {
  freshModule();
  const size_t before = allocCounts().allocations;
  const size_t sentBefore = linesSent;
  for (auto _ : state) {
    awayState.lastActivity = benchClock;  // the player keeps typing: never idle long enough
    uint8_t handled = 0;
    dispatchMessage(WM_TIMER, IDLE_TIMER_ID, &handled);
    benchmark::DoNotOptimize(handled);
  }
  state.counters["allocs"] = static_cast<double>(allocCounts().allocations - before);
  state.counters["lines"] = static_cast<double>(linesSent - sentBefore);
}
BENCHMARK(BM_TickWhilePresent);

void BM_WhisperAgainstBlacklist(benchmark::State& state) {
  freshModule();
  const auto count = static_cast<uint32_t>(state.range(0));
  settings.blacklist.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    settings.blacklist.push(HeapString::copyOf("Listed Furre " + std::to_string(i)));
  }
  enterAwayMode();
  char name[] = "Not|On|The|List";
  const size_t sentBefore = linesSent;
  for (auto _ : state) {
    // A minute on each time, as a person writes: every whisper is answered, none held back.
    benchClock += BURST_QUIET_SECONDS;
    awayState.awayStart = benchClock;  // the reply's text as at the start of the period
    uint8_t handled = 0;
    dispatchMessage(QM_WHISPERRECEIVED, reinterpret_cast<uintptr_t>(name), &handled);
    benchmark::DoNotOptimize(handled);
  }
  state.counters["lines"] =
      static_cast<double>(linesSent - sentBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WhisperAgainstBlacklist)->Arg(10)->Arg(1000)->Arg(10000);

// A whisper held back at its dearest: every entry of the table taken by a burst still going,
// and a furre that has none, compared with each of them.
void BM_WhisperHeldWithEveryEntryTaken(benchmark::State& state) {
  freshModule();
  enterAwayMode();
  char name[] = "Furre|00";
  for (uint32_t i = 0; i < BURST_FURRES; ++i) {
    name[6] = static_cast<char>('0' + i / 10);
    name[7] = static_cast<char>('0' + i % 10);
    uint8_t handled = 0;
    dispatchMessage(QM_WHISPERRECEIVED, reinterpret_cast<uintptr_t>(name), &handled);
  }
  char late[] = "Not|On|The|List";
  const size_t sentBefore = linesSent;
  for (auto _ : state) {
    uint8_t handled = 0;
    dispatchMessage(QM_WHISPERRECEIVED, reinterpret_cast<uintptr_t>(late), &handled);
    benchmark::DoNotOptimize(handled);
  }
  state.counters["lines"] = static_cast<double>(linesSent - sentBefore);
}
BENCHMARK(BM_WhisperHeldWithEveryEntryTaken);

// What counting adds to a whisper while away, at its dearest: 20 furres already named, so a new
// one is compared with each of them before its whisper goes to the others.
void BM_CountWhisperPastTwentyFurres(benchmark::State& state) {
  clearWhisperSummary();
  char name20[] = "Counted Furre a";
  for (char c = 'a'; c < 'a' + 20; ++c) {
    name20[sizeof name20 - 2] = c;
    countWhisper(name20);
  }
  const std::string name = "Not On The List";
  for (auto _ : state) {
    countWhisper(name);
    benchmark::ClobberMemory();
  }
  clearWhisperSummary();
}
BENCHMARK(BM_CountWhisperPastTwentyFurres);

void BM_LoadSettingsWithNames(benchmark::State& state) {
  freshModule();
  settings.blacklist.reserve(10000);
  for (uint32_t i = 0; i < 10000; ++i) {
    settings.blacklist.push(HeapString::copyOf("Furre Number " + std::to_string(i)));
  }
  std::vector<uint8_t> file(encodedSettingsSize(settings));
  encodeSettings(settings, file.data());
  for (auto _ : state) {
    decodeSettings(file.data(), file.size(), settings);
    benchmark::DoNotOptimize(settings.blacklistCount());
  }
  state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_LoadSettingsWithNames)->Unit(benchmark::kMicrosecond);

// A reported description taken in: the shape test against the three templates and the copy that
// is kept, against the copy alone.
const std::string CAPTURE_OWN = "A tall fox with a red scarf, who likes long walks by the river.";
std::string captureCase(int which) {
  switch (which) {
    case 0:
      return CAPTURE_OWN;
    case 1:
      return CAPTURE_OWN + " [AFF 2h,13m]";
    default:
      return CAPTURE_OWN + " [AFF 1h,1m] [AFF 0h,2m] [AFF 30h,59m] [AFF 0h,0m] [AFF 4h,44m]";
  }
}
const char* const CAPTURE_NAMES[] = {"own text", "one suffix", "five suffixes"};

// A report tested against the two away texts a run remembers (the default template and an "@afk"
// text, both around the captured description) before it is kept.
void BM_CaptureWithRecognition(benchmark::State& state) {
  const std::string text = captureCase(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const bool ours = isAwayText(text, DEFAULT_DESC_TEMPLATE, CAPTURE_OWN.c_str(), 2040) ||
                      isAwayText(text, "<desc> gone fishing", CAPTURE_OWN.c_str(), 2040);
    HeapString kept = ours ? HeapString() : HeapString::copyOf(text);
    benchmark::DoNotOptimize(kept.c_str());
  }
  state.SetLabel(CAPTURE_NAMES[state.range(0)]);
}
BENCHMARK(BM_CaptureWithRecognition)->DenseRange(0, 2)->Name("Capture/recognise");

void BM_CaptureCopyOnly(benchmark::State& state) {
  const std::string text = captureCase(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    HeapString kept = HeapString::copyOf(text);
    benchmark::DoNotOptimize(kept.c_str());
  }
  state.SetLabel(CAPTURE_NAMES[state.range(0)]);
}
BENCHMARK(BM_CaptureCopyOnly)->DenseRange(0, 2)->Name("Capture/copy");

// Keeps each benchmark's median so that the fast and reference expansions can be set side by side.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") {
        medians[run.run_name.str()] = {run.GetAdjustedRealTime(), run.time_unit};
      }
    }
  }
  // The medians of two runs, when both ran.
  bool both(const std::string& first, const std::string& second, double& a, double& b) const {
    const auto x = medians.find(first), y = medians.find(second);
    if (x == medians.end() || y == medians.end()) return false;
    a = x->second.first;
    b = y->second.first;
    return true;
  }
  std::map<std::string, std::pair<double, benchmark::TimeUnit>> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nExpansion medians, module against reference and against a memcpy of the result:\n");
  for (int i = 0; i < 4; ++i) {
    char fastName[32], refName[32], copyName[32];
    std::snprintf(fastName, sizeof fastName, "Expand/fast/%d", i);
    std::snprintf(refName, sizeof refName, "Expand/reference/%d", i);
    std::snprintf(copyName, sizeof copyName, "Expand/memcpy/%d", i);
    const auto fast = reporter.medians.find(fastName);
    const auto ref = reporter.medians.find(refName);
    const auto copy = reporter.medians.find(copyName);
    if (fast == reporter.medians.end() || ref == reporter.medians.end() ||
        copy == reporter.medians.end()) {
      continue;
    }
    std::printf("  %-18s %8.0f ns  reference %8.0f ns  %6.1fx faster  memcpy %6.1f ns  %5.1fx it\n",
                EXPAND_NAMES[i], fast->second.first, ref->second.first,
                ref->second.first / fast->second.first, copy->second.first,
                fast->second.first / copy->second.first);
  }
  // The common case as fast as before the expansion learned its runs and blocks, and the long
  // cases keeping what they gained: each median beside the one measured before (nanoseconds).
  struct Goal {
    const char* name;
    const char* run;
    double before;
  } goals[] = {{"default template", "Expand/fast/0", 145},
               {"whisper reply, 10 names", "BM_WhisperAgainstBlacklist/10", 180},
               {"self-feeding desc", "Expand/fast/1", 288},
               {"400 sec", "Expand/fast/2", 63},
               {"37 spam", "Expand/fast/3", 607}};
  std::printf("\nAgainst the medians before (goal: at most those):\n");
  for (const Goal& goal : goals) {
    const auto found = reporter.medians.find(goal.run);
    if (found == reporter.medians.end()) continue;
    const double median = found->second.first;
    std::printf("  %-24s %8.0f ns  before %6.0f ns  %-6s\n", goal.name, median, goal.before,
                median <= goal.before ? "met" : "MISSED");
  }
  // The whisper cases beside the bench's own reference, the straightforward expansion of the
  // default template, so that runs on a busy machine can be set side by side.
  double reference = 0;
  if (const auto found = reporter.medians.find("Expand/reference/0");
      found != reporter.medians.end()) {
    reference = found->second.first;
    std::printf(
        "\nWhisper medians beside the reference expansion of the default template (%.0f ns):\n",
        reference);
    for (const char* run : {"BM_WhisperAgainstBlacklist/10", "BM_WhisperAgainstBlacklist/1000",
                            "BM_WhisperAgainstBlacklist/10000", "BM_CountWhisperPastTwentyFurres",
                            "BM_WhisperHeldWithEveryEntryTaken"}) {
      const auto median = reporter.medians.find(run);
      if (median == reporter.medians.end()) continue;
      std::printf("  %-36s %8.1f ns  %7.3fx the reference\n", run, median->second.first,
                  median->second.first / reference);
    }
  }
  std::printf(
      "\nCapture medians, recognition of the run's away texts and copy against the copy "
      "alone:\n");
  for (int i = 0; i < 3; ++i) {
    double recognise = 0, copy = 0;
    const std::string row = std::to_string(i);
    if (!reporter.both("Capture/recognise/" + row, "Capture/copy/" + row, recognise, copy))
      continue;
    std::printf("  %-18s %10.0f ns  copy alone %10.0f ns  %6.1fx\n", CAPTURE_NAMES[i], recognise,
                copy, recognise / copy);
  }
  benchmark::Shutdown();
  freshModule();
  releaseState();
  return 0;
}
