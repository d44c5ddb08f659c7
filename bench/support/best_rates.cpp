#include "best_rates.h"

#include <algorithm>
#include <string_view>

namespace zorv::bench {

using Run = benchmark::BenchmarkReporter::Run;

std::vector<Run> BestRates::mend(const std::vector<Run>& reports)
{
    std::vector<Run> shown = reports;
    for (Run& run : shown) {
        const std::string name = run.run_name.str();
        if (run.run_type == Run::RT_Iteration) {
            runs[name].push_back(run);
            continue;
        }
        if (run.aggregate_name != "best")
            continue;
        for (auto& [counter, value] : run.counters) {
            if (!(value.flags & benchmark::Counter::kIsRate) || (value.flags & benchmark::Counter::kInvert))
                continue;
            for (const Run& one : runs[name]) {
                const auto it = one.counters.find(counter);
                if (it != one.counters.end())
                    value.value = std::max(value.value, it->second.value);
            }
        }
    }
    return shown;
}

std::unique_ptr<benchmark::BenchmarkReporter> fileReporter(int argc, char** argv)
{
    constexpr std::string_view outFlag = "--benchmark_out=", formatFlag = "--benchmark_out_format=";
    bool out = false;
    std::string_view format = "json";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(outFlag))
            out = arg.size() > outFlag.size();
        else if (arg.starts_with(formatFlag))
            format = arg.substr(formatFlag.size());
    }
    if (!out)
        return nullptr;
    if (format == "console")
        return std::make_unique<BestRatesReporter<benchmark::ConsoleReporter>>();
    if (format == "csv")
        return std::make_unique<BestRatesReporter<benchmark::CSVReporter>>();
    // Anything else is refused by the library's own reading of the flags.
    return std::make_unique<BestRatesReporter<benchmark::JSONReporter>>();
}

} // namespace zorv::bench
