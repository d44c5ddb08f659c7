#include "settings_fixture.h"

#include "core/rules/certificate_text.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

using namespace zorv::core;

namespace fixture {

const char* const kvmCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBfTCCASOgAwIBAgIUK2xirqKCHCRN9bLqTC+rtkj3wvUwCgYIKoZIzj0EAwIw
EzERMA8GA1UEAwwIa3ZtLnRlc3QwIBcNMjYxMjE2MTkzNTA2WhgPMjEyNjExMjIx
OTM1MDZaMBMxETAPBgNVBAMMCGt2bS50ZXN0MFkwEwYHKoZIzj0CAQYIKoZIzj0D
AQcDQgAEWHS3tqI1XlLaclxQJeBzzOrkyXvFov8YtYnGv2AuOOZwZ+8P+C1o60n9
4tCBzvpAofPUG7MnIlHnBBr8Rc/+A6NTMFEwHQYDVR0OBBYEFBK8EHPkuKXnxsuX
82DTFpiaaYjRMB8GA1UdIwQYMBaAFBK8EHPkuKXnxsuX82DTFpiaaYjRMA8GA1Ud
EwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIgBIzQUBEUafJpfjXTCI/Zo9RM
wDdCS4tAO1gR8M6jMPECIQCGMIdaMdvE+9Nk9DTElmCBe82neI29axtXOqXvYHzU
lQ==
-----END CERTIFICATE-----
)";

const char* const otherCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBgTCCASegAwIBAgIUaOy/EYU2gzaaqGu8zz4yutMqXnwwCgYIKoZIzj0EAwIw
FTETMBEGA1UEAwwKb3RoZXIudGVzdDAgFw0yNjEyMTYxOTM1MDZaGA8yMTI2MTEy
MjE5MzUwNlowFTETMBEGA1UEAwwKb3RoZXIudGVzdDBZMBMGByqGSM49AgEGCCqG
SM49AwEHA0IABESJRJ/TVTTDE89J4/mVXPAtd5+BbNnv3F/SciBXHmwGlpVYEQAC
KejCavbGcja3gfYQjcAl5uZCuSTdL3voCISjUzBRMB0GA1UdDgQWBBRJcIXdyB1c
rBz4IvqwPwM8jZA8MDAfBgNVHSMEGDAWgBRJcIXdyB1crBz4IvqwPwM8jZA8MDAP
BgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIQDyBcWfLmp3KShmoRRf
xbTHIwtg68mfVD8JOcoHeVWQywIgJNSbkVrC1WLgGfSA2z/BVjoiUupkBrWDOol0
wZ89an0=
-----END CERTIFICATE-----
)";

QByteArray digestOf(const char* pem)
{
    QByteArray body(pem);
    body.replace("-----BEGIN CERTIFICATE-----", "").replace("-----END CERTIFICATE-----", "");
    return QCryptographicHash::hash(QByteArray::fromBase64(body.simplified().replace(" ", "")),
                                    QCryptographicHash::Sha256);
}

OwnKvm kvm(const QString& id, const QString& kind, const QString& address)
{
    OwnKvm record;
    record.id = id;
    record.kind = kind;
    record.address = address;
    return record;
}

SettingsValues fullValues()
{
    const QString server = "server-" + QString(64, 'e');
    WallWindow window;
    window.source = "pc";
    window.place = WallWindow::Place{10, 20, 800, 600, false, true};
    window.group = "lab";
    window.order = "name";
    window.columns = 3;
    window.rotate = true;

    SettingsValues values;
    values.server = "zorv.example:8787";
    values.servers = {"https://zorv.example:8787/", "http://10.0.0.2/"};
    values.favorites = {{"pc", "0000000a"}, {server, "m1"}};
    values.recent_machines = {{server, "m1"}};
    values.picture_scales = {{"pc", "0000000a", "75"}};
    values.reached_encrypted = {"https://10.0.0.5"};
    values.certificates = {{"zorv.example:8787", QByteArray(32, '\x5a')}};
    values.windows = {window, WallWindow()};
    values.workspaces = {Workspace{QString(32, 'c'), "Morning", {window}}};
    values.picture_every_ms = 2500;
    values.theme = "light";
    values.stay_in_tray = true;
    values.tell_news = false;
    values.release_key = "f12";
    values.hardware_decoding = "off";
    values.graphics_card = "power-saving";
    values.check_updates = false;
    values.last_update_check = QDateTime(QDate(2026, 5, 1), QTime(10, 20, 30), Qt::UTC);
    values.own_wall = true;
    values.settings_section = "video";

    OwnKvm pinned = kvm("0000000a", "kvmd", "https://10.0.0.5");
    pinned.name = "Rack A";
    pinned.known_by_certificate = true;
    pinned.certificate = digestOf(kvmCertificate);
    OwnKvm plain = kvm("0000000b", "jetkvm", "http://10.0.0.6");
    plain.kept_beside_twin = true;
    OwnKvm twin = kvm("0000000c", "jetkvm", "https://10.0.0.6");
    values.kvms = {pinned, plain, twin};
    values.kept_kvms = {futureKvm("0000000f")};
    values.certificate_pems = {{"0000000a", exchange::certificateFromPem(kvmCertificate)->first}};
    values.secret_kept = {"0000000a", "0000000c"};
    values.followed_onto_https = {{"0000000a", "https://10.0.0.5"}};
    values.held_for_twin = {{"0000000b", "0000000c"}};

    values.actions = {OwnAction{"0a0b0c0d", "Reboot", ActionKind::Keys, "ControlLeft,AltLeft,Delete",
                                false, true, 3, ""},
                      OwnAction{"1a2b3c4d", "Hello", ActionKind::Text, "", true, false, 0,
                                "a:0123456789abcdef"}};
    return values;
}

QJsonObject futureKvm(const QString& id)
{
    return QJsonObject{{"id", id}, {"kind", "future-kvm"}, {"address", "future://10.0.0.9"},
                       {"extra", QJsonObject{{"depth", 2}}}};
}

QList<OwnKvm> manyKvms(int count, int firstId)
{
    QList<OwnKvm> kvms;
    kvms.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int n = firstId + i;
        OwnKvm record = kvm(QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0')), "kvmd",
                            QStringLiteral("https://10.%1.%2.%3").arg(n >> 16 & 255).arg(n >> 8 & 255).arg(n & 255));
        record.name = QStringLiteral("KVM %1").arg(n);
        record.group = "Rack";
        kvms.append(record);
    }
    return kvms;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace fixture
