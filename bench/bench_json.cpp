// The JSON reader against QJsonDocument::fromJson on the same documents: a wall-file-like
// list of machine records (names and notes with some non-ASCII text, addresses, numbers,
// flags, small nested lists), about 1 MB and 10 MB, written indented and compact; and one
// short JSON-RPC message of a device.
#include "core/json/json_value.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QJsonDocument>

#include <cstdlib>
#include <random>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Deterministic pseudo-random choices, so every run reads the same bytes.
class Dice {
public:
    int below(int n) { return int(engine() % unsigned(n)); }
    template <typename T, std::size_t N>
    const T& pick(const T (&from)[N]) { return from[below(int(N))]; }

private:
    std::mt19937 engine{20240611};
};

const char* const places[] = {"Frankfurt", "Düsseldorf", "Malmö", "Zürich", "Kraków", "Lyon", "Oslo",
                              "São Paulo", "Reykjavík", "東京", "Austin", "Łódź"};
const char* const kinds[] = {"pikvm", "jetkvm", "redfish", "proxmox", "vnc"};
const char* const words[] = {"power", "supply", "replaced", "check", "fan", "noisy", "after", "update",
                             "BIOS", "größer", "prüfen", "naïve", "café", "rack", "cable", "→", "ok",
                             "firmware", "résumé", "monitor"};

void indent(QByteArray& out, int level, bool pretty)
{
    if (pretty) {
        out += '\n';
        out += QByteArray(level * 4, ' ');
    }
}

// One record: about 22 values in about 1 kB.
void appendRecord(QByteArray& out, Dice& dice, int index, bool pretty)
{
    const char* colon = pretty ? "\": " : "\":";
    const auto field = [&](int level, const char* key) {
        indent(out, level, pretty);
        out += '"';
        out += key;
        out += colon;
    };
    out += '{';
    field(3, "id");
    out += "\"m-" + QByteArray::number(index) + "\",";
    field(3, "name");
    out += QByteArray("\"Rack ") + QByteArray::number(dice.below(40)) + " \xE2\x80\x94 " + dice.pick(places) + '"';
    out += ',';
    field(3, "host");
    out += "\"10." + QByteArray::number(dice.below(256)) + '.' + QByteArray::number(dice.below(256)) + '.'
        + QByteArray::number(dice.below(256)) + "\",";
    field(3, "port");
    out += QByteArray::number(dice.pick({443, 5900, 8006, 80})) + ',';
    field(3, "kind");
    out += QByteArray("\"") + dice.pick(kinds) + "\",";
    field(3, "enabled");
    out += dice.below(4) ? "true," : "false,";
    field(3, "scale");
    out += QByteArray::number(0.25 * (1 + dice.below(8)), 'g', 17) + ',';
    field(3, "last_seen");
    out += QByteArray::number(1700000000000ll + dice.below(1000000000)) + ',';
    field(3, "temperature");
    out += QByteArray::number(20 + dice.below(5000) / 100.0, 'g', 17) + ',';
    field(3, "group");
    out += dice.below(3) ? "null," : "\"lab\\/north\",";
    field(3, "notes");
    out += '"';
    for (int i = 0, n = 60 + dice.below(80); i < n; ++i) {
        out += dice.pick(words);
        out += ' ';
    }
    out += "\\n\\u00e9t\\u00e9\",";
    field(3, "tags");
    out += '[';
    for (int i = 0, n = 1 + dice.below(3); i < n; ++i)
        out += QByteArray(i ? ",\"" : "\"") + dice.pick(words) + '"';
    out += "],";
    field(3, "ports");
    out += '[';
    for (int i = 0, n = 1 + dice.below(2); i < n; ++i) {
        out += i ? ",{" : "{";
        field(4, "index");
        out += QByteArray::number(i + 1) + ',';
        field(4, "label");
        out += QByteArray("\"") + dice.pick(places) + "\",";
        field(4, "active");
        out += i == 0 ? "true" : "false";
        indent(out, 3, pretty);
        out += '}';
    }
    out += ']';
    indent(out, 2, pretty);
    out += '}';
}

QByteArray document(qsizetype size, bool pretty)
{
    Dice dice;
    QByteArray out = "{";
    indent(out, 1, pretty);
    out += pretty ? "\"version\": 3," : "\"version\":3,";
    indent(out, 1, pretty);
    out += pretty ? "\"machines\": [" : "\"machines\":[";
    for (int index = 0; out.size() < size; ++index) {
        if (index)
            out += ',';
        indent(out, 2, pretty);
        appendRecord(out, dice, index, pretty);
    }
    indent(out, 1, pretty);
    out += ']';
    indent(out, 0, pretty);
    out += "}\n";
    return out;
}

const QByteArray& documentOf(int megabytes, bool pretty)
{
    static QByteArray kept[2][11];
    QByteArray& text = kept[pretty][megabytes];
    if (text.isEmpty())
        text = document(qsizetype(megabytes) << 20, pretty);
    return text;
}

void readOurs(benchmark::State& state)
{
    const QByteArray& text = documentOf(int(state.range(0)), state.range(1));
    benchmark::DoNotOptimize(zorv::core::json::read(text)); // see main
    for (auto _ : state) {
        auto result = zorv::core::json::read(text);
        if (!result.ok()) {
            state.SkipWithError(result.error().code.c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void readQt(benchmark::State& state)
{
    const QByteArray& text = documentOf(int(state.range(0)), state.range(1));
    benchmark::DoNotOptimize(QJsonDocument::fromJson(text)); // see main
    for (auto _ : state) {
        QJsonParseError error;
        auto result = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError) {
            state.SkipWithError("QJsonDocument refused the text");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

// A device's JSON-RPC message, the most frequent text the reader gets.
const QByteArray message = R"({"jsonrpc":"2.0","id":42,"result":{"state":"connected","usb":{"ready":true,)"
                           R"("keyboard":"us"},"video":{"width":1920,"height":1080,"fps":59.94,"error":null}}})";

void readOursMessage(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(zorv::core::json::read(message));
}

void readQtMessage(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(message));
}

BENCHMARK(readOursMessage);
BENCHMARK(readQtMessage);

// Megabytes, then 1 for indented text and 0 for compact.
void sizes(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"MB", "indented"});
    for (const int megabytes : {1, 10})
        for (const int pretty : {1, 0})
            bench->Args({megabytes, pretty});
    bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(readOurs)->Apply(sizes);
BENCHMARK(readQt)->Apply(sizes);

} // namespace

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // Keep freed memory in the process between iterations. Otherwise glibc hands a read
    // tree's pages back when it is freed, the next read faults them in again, and the cost
    // of those faults (large, and dependent on the machine's load in a virtual machine)
    // swamps what the two readers do. For the same reason each document is read once
    // untimed before its measurement. Run with ZORV_BENCH_COLD_HEAP=1 to keep glibc's
    // defaults.
    if (!std::getenv("ZORV_BENCH_COLD_HEAP")) {
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
