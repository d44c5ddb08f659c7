// Loading and saving settings.json with a full wall of 2000 KVMs.
#include "core/store/settings.h"
#include "core/store/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace zorv::core;

namespace {

// A wall at its limit: every KVM pinned to a certificate, with a name, a group, a number,
// a kept password and screen watches, beside a few of every other kind of setting.
SettingsValues fullWall()
{
    SettingsValues values;
    values.server = "zorv.example:8787";
    values.servers = {"https://zorv.example:8787/"};
    values.theme = "dark";
    for (int i = 0; i < kvmsHeld; ++i) {
        OwnKvm kvm;
        kvm.id = QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0'));
        kvm.name = QStringLiteral("Rack %1 shelf %2").arg(i / 40).arg(i % 40);
        kvm.address = QStringLiteral("https://10.%1.%2.%3").arg(i >> 16 & 255).arg(i >> 8 & 255).arg(i & 255);
        kvm.group = QStringLiteral("Rack %1").arg(i / 40);
        kvm.known_by_certificate = true;
        kvm.certificate = QByteArray(32, char(i));
        kvm.number = QStringLiteral("kvmd:%1").arg(i, 32, 16, QLatin1Char('0'));
        kvm.no_signal_minutes = 5;
        kvm.unchanged_minutes = 30;
        values.kvms.append(kvm);
        values.secret_kept.insert(kvm.id);
    }
    for (int i = 0; i < 32; ++i)
        values.favorites.append({"pc", values.kvms[i].id});
    for (int i = 0; i < 200; ++i)
        values.picture_scales.append({"pc", values.kvms[i].id, "75"});
    return values;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_LoadSettings(benchmark::State& state)
{
    const QString path = folder().filePath("load/settings.json");
    QDir().mkpath(folder().filePath("load"));
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(settingsObject(fullWall())).toJson(QJsonDocument::Indented));
    file.commit();
    for (auto _ : state) {
        Settings settings(path);
        if (settings.values().kvms.size() != kvmsHeld)
            state.SkipWithError("the KVMs were not all read");
        benchmark::DoNotOptimize(settings.values());
    }
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond);

void BM_SaveSettings(benchmark::State& state)
{
    const QString path = folder().filePath("save/settings.json");
    Settings settings(path);
    const SettingsValues values = fullWall();
    for (auto _ : state) {
        if (!settings.save(values))
            state.SkipWithError("the settings were not saved");
    }
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion("0.2.0");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
