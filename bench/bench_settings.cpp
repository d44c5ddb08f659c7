// Loading and saving settings.json with a full wall of 2000 KVMs.
#include "core/rules/certificate_text.h"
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

// A device's certificate as a KVM record keeps it beside its pin: RSA 2048, about 1.3 kB
// of PEM text.
const char* const devicePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDwzCCAqugAwIBAgIULvk9iyZJpqRVTC3MUWKHwWKvZ78wDQYJKoZIhvcNAQEL\n"
    "BQAwcTELMAkGA1UEBhMCREUxIDAeBgNVBAoMF0V4YW1wbGUgRGF0YWNlbnRlciBH\n"
    "bWJIMRowGAYDVQQLDBFSZW1vdGUgTWFuYWdlbWVudDEkMCIGA1UEAwwba3ZtLXIx\n"
    "Mi1zMDcuZGMxLmV4YW1wbGUubmV0MB4XDTI2MTIxNzAzMzA1OFoXDTM2MTIxNDAz\n"
    "MzA1OFowcTELMAkGA1UEBhMCREUxIDAeBgNVBAoMF0V4YW1wbGUgRGF0YWNlbnRl\n"
    "ciBHbWJIMRowGAYDVQQLDBFSZW1vdGUgTWFuYWdlbWVudDEkMCIGA1UEAwwba3Zt\n"
    "LXIxMi1zMDcuZGMxLmV4YW1wbGUubmV0MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8A\n"
    "MIIBCgKCAQEA2MVykvKNxnj12m2arYD+60/3xTi241a1vnMZhZV9313cWV2W2ev9\n"
    "OBFaqqHWAgkCrVNWM1xP7C2EevVKlRFf18631b6HZx9V6nRFCZkheU5FIiUAKrVH\n"
    "L36gnmO1Cxdz1sq6UdLv3UkvnJ680U9GnpmnPlpCvklHQAxHSWq6x99HYx6+qxMC\n"
    "WeGHp43I5FUWFF+yG4pV/J7kSqbeD3EMrQaau4+y2jIKmdhm/kimxyj/S/wrjTDf\n"
    "zG2WsNREkNnXyFXp7u2LNXDHvy81Qn9wnzOJKB+3oNaf5GlTnHvmm5e5faq94r6F\n"
    "Nud5yL682zCBqODBKCJBxLFkCmPhRXmZGQIDAQABo1MwUTAdBgNVHQ4EFgQUSsl2\n"
    "XUaLwtMqZwf0kq3WWq9aRtUwHwYDVR0jBBgwFoAUSsl2XUaLwtMqZwf0kq3WWq9a\n"
    "RtUwDwYDVR0TAQH/BAUwAwEB/zANBgkqhkiG9w0BAQsFAAOCAQEAnf/x1ukKPKzG\n"
    "XMQyw1jGRU0PADipZd4TjrMhGenasJenwAs7LKawRrJjqTmjA6sWcu+SMtjIbvUa\n"
    "XrbjbgnmOdakVSFDwXNeCm5MX398m9n+klV8wqkn2V8YrOniVruFuEJyUASO0c2l\n"
    "Wvi2xObO+I/SiJYgGEj4IBUJLRxNcOsIWW9pefy6Ln3E+wK4PO+ZzMGm1kCqYw8f\n"
    "GYPi2Mw9EDFBw61aTLwk66GMdO8cTKqi4O6ZpmVE+jW5Nu4EoUHWhAjMchIqf8y6\n"
    "elxA6GsOWluuq6nn12TUEfxSqkVfJFMGH/M1IH8sZ07m5xOd4EjgCBvc4xsSsJdF\n"
    "xKr9AlOU9w==\n"
    "-----END CERTIFICATE-----\n";

// A wall at its limit: every KVM pinned to a certificate whose PEM text it keeps, with a
// name, a group, a number, a kept password and screen watches, beside a few of every other
// kind of setting.
SettingsValues fullWall()
{
    SettingsValues values;
    values.server = "zorv.example:8787";
    values.servers = {"https://zorv.example:8787/"};
    values.theme = "dark";
    const auto certificate = exchange::certificateFromPem(QString::fromLatin1(devicePem));
    for (int i = 0; i < kvmsHeld; ++i) {
        OwnKvm kvm;
        kvm.id = QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0'));
        kvm.name = QStringLiteral("Rack %1 shelf %2").arg(i / 40).arg(i % 40);
        kvm.address = QStringLiteral("https://10.%1.%2.%3").arg(i >> 16 & 255).arg(i >> 8 & 255).arg(i & 255);
        kvm.group = QStringLiteral("Rack %1").arg(i / 40);
        kvm.known_by_certificate = true;
        kvm.certificate = certificate ? certificate->second : QByteArray(32, char(i));
        if (certificate)
            values.certificate_pems.insert(kvm.id, certificate->first);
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
