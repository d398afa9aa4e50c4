// The YAML converter against libyaml's bare event parse of the same generated subscription.
// Subscriptions are read on every connect, so the converter should stay within 2x the bare parse.

#include "base/yaml_json.h"
#include "sample_subscription.h"

#include <benchmark/benchmark.h>
#include <yaml.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string& subscription() {
    static const std::string text = tarvel::sample::sampleSubscription();
    return text;
}

// Every event of the first document, and nothing built from them.
std::size_t bareEventParse(const std::string& text) {
    yaml_parser_t parser;
    if (yaml_parser_initialize(&parser) == 0) {
        throw std::runtime_error("out of memory");
    }
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::size_t events = 0;
    for (bool done = false; !done;) {
        yaml_event_t event;
        if (yaml_parser_parse(&parser, &event) == 0) {
            yaml_parser_delete(&parser);
            throw std::runtime_error("parse failed");
        }
        done = event.type == YAML_DOCUMENT_END_EVENT || event.type == YAML_STREAM_END_EVENT;
        yaml_event_delete(&event);
        ++events;
    }
    yaml_parser_delete(&parser);
    return events;
}

void BM_LibyamlEventParse(benchmark::State& state) {
    const std::string& text = subscription();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bareEventParse(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// What a connect waits for: the document, ready to use (it is freed outside the timing).
void BM_YamlToJson(benchmark::State& state) {
    const std::string& text = subscription();
    for (auto _ : state) {
        tarvel::Json doc = tarvel::parseYamlOrJson(text);
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        doc = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The same with the document freed inside the timing: the whole cost a caller pays.
void BM_YamlToJsonAndFree(benchmark::State& state) {
    const std::string& text = subscription();
    for (auto _ : state) {
        tarvel::Json doc = tarvel::parseYamlOrJson(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The document written back as JSON text, as every connect does for the core.
void BM_JsonText(benchmark::State& state) {
    static const tarvel::Json doc = tarvel::parseYamlOrJson(subscription());
    for (auto _ : state) {
        std::string text = tarvel::toJsonText(doc);
        benchmark::DoNotOptimize(text);
    }
}

// That JSON text read again (the core's answers are JSON of this size too).
void BM_JsonParse(benchmark::State& state) {
    static const std::string text = tarvel::toJsonText(tarvel::parseYamlOrJson(subscription()));
    for (auto _ : state) {
        auto doc = tarvel::parseJsonText(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Keeps each benchmark's best times per iteration over the rounds so the ratios can be printed at
// the end. On a shared machine the best of a few interleaved rounds is the steadiest figure.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                auto [it, added] = m_times.try_emplace(run.run_name.function_name,
                                                      Times{run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()});
                if (!added) {
                    it->second.cpu = std::min(it->second.cpu, run.GetAdjustedCPUTime());
                    it->second.real = std::min(it->second.real, run.GetAdjustedRealTime());
                }
            }
        }
    }

    struct Times {
        double cpu = 0;
        double real = 0;
    };

    [[nodiscard]] Times times(const std::string& name) const {
        const auto it = m_times.find(name);
        return it == m_times.end() ? Times{} : it->second;
    }

private:
    std::map<std::string, Times> m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string& text = subscription();
    std::printf("subscription: %.2f MiB, %zu libyaml events\n", static_cast<double>(text.size()) / (1 << 20),
                bareEventParse(text));
    // Rounds of all three, interleaved, so that a burst of load elsewhere does not favour one.
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        benchmark::RegisterBenchmark("BM_LibyamlEventParse", BM_LibyamlEventParse)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_YamlToJson", BM_YamlToJson)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_YamlToJsonAndFree", BM_YamlToJsonAndFree)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_JsonText", BM_JsonText)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_JsonParse", BM_JsonParse)->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto bare = reporter.times("BM_LibyamlEventParse");
    for (const char* name : {"BM_YamlToJson", "BM_YamlToJsonAndFree"}) {
        const auto converter = reporter.times(name);
        if (bare.cpu > 0 && converter.cpu > 0) {
            std::printf("best of %d: %s / bare event parse: cpu %.1f / %.1f ms = %.2fx, real %.1f / %.1f ms = "
                        "%.2fx (goal: at most 2x)\n",
                        kRounds,
                        name, converter.cpu, bare.cpu, converter.cpu / bare.cpu, converter.real, bare.real,
                        converter.real / bare.real);
        }
    }
    benchmark::Shutdown();
    return 0;
}
