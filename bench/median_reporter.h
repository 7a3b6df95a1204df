// The console report of Google Benchmark, keeping each benchmark's real and CPU time per
// iteration so that a ratio against the reference measured in the same run can be printed
// after the table: the median where a benchmark repeats (the machine is shared), else its
// single run's. A benchmark with arguments is named with them, as "BM_Decode/0".
//
// Google Benchmark's CPU time is the benchmark thread's alone unless the benchmark measures
// the process's (MeasureProcessCPUTime): work the code under test hands to threads of its
// own must be measured so, and its ratio judged in real time, or the other threads' work
// goes uncounted. Each ratio says which time it is judged in and prints the other beside it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    explicit MedianReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}

    enum class Time { kCpu, kReal };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((single || median) && !run.error_occurred) {
                const std::string& args = run.run_name.args;
                m_times[run.run_name.function_name + (args.empty() ? "" : "/" + args)] =
                    Times{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints measured / (referenceScale x reference) in the time judged, with the target when
    // there is one (a target of 0 is none), and the same ratio in the other time; nothing
    // when either was not run.
    void printRatio(const char* label, const std::string& measured, const std::string& reference, double target,
        double referenceScale = 1.0, Time judged = Time::kCpu)
    {
        const auto ours = m_times.find(measured);
        const auto theirs = m_times.find(reference);
        if (ours == m_times.end() || theirs == m_times.end() || theirs->second.real <= 0 || theirs->second.cpu <= 0)
            return;
        const double real = ours->second.real / (referenceScale * theirs->second.real);
        const double cpu = ours->second.cpu / (referenceScale * theirs->second.cpu);
        const double ratio = judged == Time::kReal ? real : cpu;
        const char* other = judged == Time::kReal ? "CPU time" : "real time";
        std::printf("ratio %s: %.2f in %s", label, ratio, judged == Time::kReal ? "real time" : "CPU time");
        if (target > 0)
            std::printf(" (target <= %.2f) %s", target, ratio <= target ? "ok" : "MISSED");
        std::printf("; %s %.2f\n", other, judged == Time::kReal ? cpu : real);
    }

private:
    struct Times {
        double real;
        double cpu;
    };
    std::map<std::string, Times> m_times;
};

// Runs the benchmarks the command line asks for through the reporter; false, having said so,
// when the command line holds something else.
inline bool RunBenchmarks(int* argc, char** argv, MedianReporter& reporter)
{
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}
