#include "ui/settings/about_model.h"

#include "engine/gpu.h"
#include "platform/library_versions.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QVersionNumber>

namespace zorv::ui {

namespace {

// Where the program's own release and source are offered; build settings.
const char* const releasePage = "https://zorv.example/releases/tag/v%1";
const char* const programSource = "https://zorv.example/source/tree/v%1";
const char* const programLicence = "LicenseRef-Zorv";
const char* const qtArchive = "https://download.qt.io/archive/qt/%1.%2/%3/single/";

} // namespace

QString AboutModel::qtSource(const QString& version)
{
    const QVersionNumber number = QVersionNumber::fromString(version);
    return QString::fromLatin1(qtArchive).arg(number.majorVersion()).arg(number.minorVersion()).arg(version);
}

AboutModel::AboutModel(QObject* parent) : QAbstractListModel(parent) {}

void AboutModel::readLibraries()
{
    if (!rows.isEmpty())
        return;
    const QString qt = QLibraryInfo::version().toString();
    const engine::FfmpegVersions ffmpeg = engine::ffmpegVersions();
    const QString ownRelease = QString::fromLatin1(releasePage).arg(version());
    const QString gstreamer = platform::gstreamerVersion();
    QList<Credit> read = {
        {QStringLiteral("Qt"), qt, QStringLiteral("LGPL-3.0-only"), qtSource(qt)},
        {QStringLiteral("GStreamer"), gstreamer, QStringLiteral("LGPL-2.1-or-later"),
         QStringLiteral("https://gstreamer.freedesktop.org/src/gstreamer/gstreamer-%1.tar.xz").arg(gstreamer)},
        {QStringLiteral("GStreamer WebRTC (gst-plugins-bad)"), platform::gstreamerPluginVersion("webrtc"),
         QStringLiteral("LGPL-2.1-or-later"), QStringLiteral("https://gstreamer.freedesktop.org/src/gst-plugins-bad/")},
        {QStringLiteral("libnice"), platform::niceVersion(), QStringLiteral("MPL-1.1 OR LGPL-2.1-only"),
         QStringLiteral("https://libnice.freedesktop.org/releases/libnice-%1.tar.gz").arg(platform::niceVersion())},
        {QStringLiteral("OpenSSL"), platform::opensslVersion(), QStringLiteral("Apache-2.0"),
         QStringLiteral("https://www.openssl.org/source/")},
        {QStringLiteral("FFmpeg"), QString::fromStdString(ffmpeg.version), QString::fromStdString(ffmpeg.licence), ownRelease},
        {QStringLiteral("zlib"), platform::zlibVersion(), QStringLiteral("Zlib"), QStringLiteral("https://zlib.net/")},
    };
    beginInsertRows({}, 0, int(read.size()) - 1);
    rows = std::move(read);
    endInsertRows();
}

int AboutModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant AboutModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows.size())
        return {};
    const Credit& row = rows[index.row()];
    switch (role) {
    case NameRole:
        return row.name;
    case VersionRole:
        return row.version;
    case LicenceRole:
        return row.licence;
    case SourceRole:
        return row.source;
    default:
        return {};
    }
}

QHash<int, QByteArray> AboutModel::roleNames() const
{
    return {{NameRole, "name"}, {VersionRole, "version"}, {LicenceRole, "licence"}, {SourceRole, "source"}};
}

QString AboutModel::version() const
{
    return QCoreApplication::applicationVersion();
}

QString AboutModel::licence() const
{
    return QString::fromLatin1(programLicence);
}

QString AboutModel::licenceTold() const
{
    if (licence().startsWith(QLatin1String("LicenseRef-")))
        return tr("Zorv is offered under a licence of its own, whose terms come with its source.");
    return licence();
}

QString AboutModel::source() const
{
    return QString::fromLatin1(programSource).arg(version());
}

void AboutModel::serveDiagnostics(std::function<bool()> open)
{
    opener = std::move(open);
    diagnosticsProblem_.clear();
    note.clear();
    Q_EMIT diagnosticsChanged();
}

void AboutModel::openDiagnostics()
{
    if (!opener)
        return;
    diagnosticsProblem_ = opener() ? QString() : tr("The diagnostics folder could not be opened.");
    Q_EMIT diagnosticsChanged();
}

void AboutModel::diagnosticsRefused(const QString& folder, const QString& why)
{
    opener = {};
    diagnosticsProblem_.clear();
    note = tr("Crash summaries and the video diagnostics journal are not kept, as %1 is no folder for them: %2.")
               .arg(QDir::toNativeSeparators(folder), why);
    Q_EMIT diagnosticsChanged();
}

void AboutModel::journalNotOpened(const QString& path)
{
    note = tr("The video diagnostics journal is not kept, as %1 could not be opened as a file of this user's own. "
              "Crash summaries stay on this PC. Nothing is uploaded automatically.")
               .arg(QDir::toNativeSeparators(path));
    Q_EMIT diagnosticsChanged();
}

void AboutModel::librariesKeepTheirCaches(const QString& said)
{
    librariesSaid = said.isEmpty() ? QString() : said + u'.';
    Q_EMIT diagnosticsChanged();
}

} // namespace zorv::ui
