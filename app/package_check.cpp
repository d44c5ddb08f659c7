#include "app/package_check.h"

#include "app/root_window.h"
#include "ui/shell/brand_icon.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSslSocket>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::ui {

namespace {

constexpr qsizetype pidAt = 4;
constexpr qsizetype answerAt = 8;
constexpr qsizetype claimAt = 12;
constexpr qsizetype familyAt = 16;
constexpr qsizetype familyUnits = 128;
constexpr qsizetype pathAt = 272;
constexpr qsizetype pathUnits = 32768;
constexpr qsizetype readyAt = 65808;
constexpr qsizetype releaseAt = 65812;

int failed(const char* sentence)
{
    qCritical("%s", sentence);
    return 1;
}

// The zero-ended UTF-16 text of at most `units` units at that offset; nothing when its last
// unit is not zero.
std::optional<QString> textAt(const unsigned char* block, qsizetype at, qsizetype units)
{
    const auto* text = reinterpret_cast<const char16_t*>(block + at);
    if (text[units - 1] != 0)
        return std::nullopt;
    qsizetype length = 0;
    while (text[length] != 0)
        ++length;
    return QString::fromUtf16(text, length);
}

std::atomic<quint32>& wordAt(unsigned char* block, qsizetype at)
{
    return *reinterpret_cast<std::atomic<quint32>*>(block + at);
}

} // namespace

int checkPackage()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return failed("Package check requires the xcb platform plugin.");
    if (!QSslSocket::setActiveBackend(QStringLiteral("openssl")) || !QSslSocket::supportsSsl())
        return failed("The packaged OpenSSL TLS backend is unavailable.");
    if (brandIcon(32, 0).isNull())
        return failed("The bundled SVG icon could not be rendered.");
    QQmlEngine engine;
    const auto main = rootComponent(engine);
    if (!main->isReady()) {
        qCritical("%s", qUtf8Printable(main->errorString()));
        return 1;
    }
    QQmlComponent button(&engine);
    button.setData("import Zorv\nButton { text: \"Package check\" }", QUrl(QStringLiteral("qrc:/package-check.qml")));
    std::unique_ptr<QObject> made(button.create());
    if (!made) {
        qCritical("%s", qUtf8Printable(button.errorString()));
        return 1;
    }
    std::fputs("ZORV_PACKAGE_OK: xcb platform, bundled QML, controls, SVG and OpenSSL TLS loaded.\n", stdout);
    std::fflush(stdout);
    return 0;
}

QString healthBlockName(const QString& id) { return QStringLiteral("/Zorv.Health.") + id; }

bool reportHealth(const QString& id, int answer, const QString& executable, int releaseWaitMs)
{
    static const QRegularExpression guid(QStringLiteral(
        "\\A\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}\\z"));
    if (!guid.match(id).hasMatch())
        return false;
    const QByteArray name = healthBlockName(id).toUtf8();
    const int descriptor = ::shm_open(name.constData(), O_RDWR | O_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    // A block smaller than its layout would end the process with a bus error at the first
    // read past its end.
    struct stat shape{};
    if (::fstat(descriptor, &shape) != 0 || shape.st_size < off_t(healthBlockBytes)) {
        ::close(descriptor);
        return false;
    }
    void* mapped = ::mmap(nullptr, size_t(healthBlockBytes), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    ::close(descriptor);
    if (mapped == MAP_FAILED)
        return false;
    auto* block = static_cast<unsigned char*>(mapped);
    const auto unmap = qScopeGuard([mapped] { ::munmap(mapped, size_t(healthBlockBytes)); });
    QByteArray copy(reinterpret_cast<const char*>(block), healthBlockBytes);
    const auto* seen = reinterpret_cast<const unsigned char*>(copy.constData());
    quint32 magic = 0;
    std::memcpy(&magic, seen, 4);
    const auto family = textAt(seen, familyAt, familyUnits);
    const auto path = textAt(seen, pathAt, pathUnits);
    if (magic != healthMagic || !family || !path || !family->isEmpty()
        || path->compare(executable, Qt::CaseInsensitive) != 0 || executable.isEmpty())
        return false;
    quint32 unclaimed = 0;
    if (!wordAt(block, claimAt).compare_exchange_strong(unclaimed, 1))
        return false;
    wordAt(block, pidAt).store(quint32(::getpid()));
    wordAt(block, answerAt).store(quint32(answer));
    wordAt(block, readyAt).store(1);
    const QDeadlineTimer limit(releaseWaitMs);
    while (wordAt(block, releaseAt).load() == 0) {
        if (limit.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace zorv::ui
