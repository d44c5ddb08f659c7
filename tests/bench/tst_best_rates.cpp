#include "support/best_rates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sstream>

using zorv::bench::fileReporter;
using Run = benchmark::BenchmarkReporter::Run;

namespace {

Run iteration(double rate, double seconds)
{
    Run run;
    run.run_name.function_name = "BM_rate";
    run.run_type = Run::RT_Iteration;
    run.iterations = 1;
    run.time_unit = benchmark::kMillisecond;
    run.real_accumulated_time = seconds;
    run.cpu_accumulated_time = seconds;
    run.counters["frames_per_second"] = benchmark::Counter(rate, benchmark::Counter::kIsRate);
    run.counters["ms_per_item"] = benchmark::Counter(rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    run.counters["count"] = benchmark::Counter(rate);
    return run;
}

} // namespace

// The "best" row of the file a benchmark writes gives a rate's highest value among the runs,
// and every other figure's lowest, as the library's own statistic made it.
class BestRatesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileReport_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("json by default") << QString();
        QTest::newRow("json") << "json";
        QTest::newRow("csv") << "csv";
    }
    void fileReport()
    {
        QFETCH(QString, format);
        QByteArray out = "--benchmark_out=report", asked = "--benchmark_out_format=" + format.toUtf8();
        char name[] = "bench";
        std::vector<char*> argv{name, out.data()};
        if (!format.isEmpty())
            argv.push_back(asked.data());
        std::unique_ptr<benchmark::BenchmarkReporter> reporter = fileReporter(int(argv.size()), argv.data());
        QVERIFY(reporter);
        std::ostringstream written, errors;
        reporter->SetOutputStream(&written);
        reporter->SetErrorStream(&errors);

        std::vector<Run> runs{iteration(10, 3), iteration(30, 1), iteration(20, 2)};
        Run best = iteration(10, 1); // as the statistic makes it: the lowest of each
        best.run_type = Run::RT_Aggregate;
        best.aggregate_name = "best";
        best.aggregate_unit = benchmark::StatisticUnit::kTime;
        reporter->ReportContext(benchmark::BenchmarkReporter::Context());
        reporter->ReportRuns(runs);
        reporter->ReportRuns({best});
        reporter->Finalize();

        const QByteArray text = QByteArray::fromStdString(written.str());
        if (format == u"csv") {
            const QList<QByteArray> lines = text.trimmed().split('\n');
            QVERIFY2(lines.last().startsWith("\"BM_rate_best\""), lines.last().constData());
            const QList<QByteArray> header = lines.first().split(',');
            const QList<QByteArray> row = lines.last().split(',');
            QCOMPARE(row.value(header.indexOf("\"frames_per_second\"")).toDouble(), 30.0);
            QCOMPARE(row.value(header.indexOf("\"count\"")).toDouble(), 10.0);
            return;
        }
        const QJsonArray rows = QJsonDocument::fromJson(text).object().value("benchmarks").toArray();
        QCOMPARE(rows.size(), 4);
        const QJsonObject shown = rows.last().toObject();
        QCOMPARE(shown.value("aggregate_name").toString(), QStringLiteral("best"));
        QCOMPARE(shown.value("frames_per_second").toDouble(), 30.0);
        QCOMPARE(shown.value("ms_per_item").toDouble(), 10.0);
        QCOMPARE(shown.value("count").toDouble(), 10.0);
        QCOMPARE(rows.first().toObject().value("frames_per_second").toDouble(), 10.0);
    }

    void noFileWithoutOut()
    {
        char name[] = "bench", format[] = "--benchmark_out_format=json", empty[] = "--benchmark_out=";
        char* argv[] = {name, format, empty};
        QVERIFY(!fileReporter(3, argv));
    }
};

QTEST_GUILESS_MAIN(BestRatesTest)
#include "tst_best_rates.moc"
