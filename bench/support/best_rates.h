// The "best" row of a throughput in the benchmarks' reports.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zorv::bench {

// Remembers each benchmark's runs and turns the "best" row of every rate counter (items or
// bytes per second, not inverted) into its highest value among them. The statistic itself is
// told only the values, so it takes the lowest of every figure, which is a time's best but a
// rate's worst.
class BestRates {
public:
    // The reports as the reporter should show them.
    std::vector<benchmark::BenchmarkReporter::Run> mend(
        const std::vector<benchmark::BenchmarkReporter::Run>& reports);

private:
    std::map<std::string, std::vector<benchmark::BenchmarkReporter::Run>> runs;
};

// A reporter of the library (console, JSON or CSV) whose rows go through BestRates.
template <typename Reporter>
class BestRatesReporter : public Reporter {
public:
    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& reports) override
    {
        Reporter::ReportRuns(rates.mend(reports));
    }

private:
    BestRates rates;
};

// The report of the file that --benchmark_out names, in the format --benchmark_out_format
// asks ("json" when it asks none); null without such a file. Read before benchmark::Initialize
// takes the flags away.
std::unique_ptr<benchmark::BenchmarkReporter> fileReporter(int argc, char** argv);

} // namespace zorv::bench
