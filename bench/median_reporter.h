// The console report of Google Benchmark, keeping each benchmark's CPU time per iteration so
// that a ratio against the reference measured in the same run can be printed after the table:
// the median where a benchmark repeats (the machine is shared), else its single run's. A
// benchmark with arguments is named with them, as "BM_Decode/0".
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    explicit MedianReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((single || median) && !run.error_occurred) {
                const std::string& args = run.run_name.args;
                m_times[run.run_name.function_name + (args.empty() ? "" : "/" + args)] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints measured / (referenceScale x reference), with the target when there is one
    // (a target of 0 is none); nothing when either was not run.
    void printRatio(const char* label, const std::string& measured, const std::string& reference, double target,
        double referenceScale = 1.0)
    {
        const auto ours = m_times.find(measured);
        const auto theirs = m_times.find(reference);
        if (ours == m_times.end() || theirs == m_times.end() || theirs->second <= 0)
            return;
        const double ratio = ours->second / (referenceScale * theirs->second);
        if (target > 0)
            std::printf("ratio %s: %.2f (target <= %.2f) %s\n", label, ratio, target, ratio <= target ? "ok" : "MISSED");
        else
            std::printf("ratio %s: %.2f\n", label, ratio);
    }

private:
    std::map<std::string, double> m_times;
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
