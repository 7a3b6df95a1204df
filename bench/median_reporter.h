// The console report of Google Benchmark, keeping each benchmark's median CPU time so that a
// ratio against the reference measured in the same run can be printed after the table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio(const char* label, const std::string& measured, const std::string& reference, double target)
    {
        if (!m_medians.count(measured) || !m_medians.count(reference))
            return;
        const double ratio = m_medians[measured] / m_medians[reference];
        std::printf("ratio %s: %.2f (target <= %.2f) %s\n", label, ratio, target, ratio <= target ? "ok" : "MISSED");
    }

private:
    std::map<std::string, double> m_medians;
};
