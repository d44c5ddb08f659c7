// The About list: the libraries this build links with the versions loaded now, and the
// diagnostics folder.
#include "ui/settings/about_model.h"

#include <QLibraryInfo>
#include <QSignalSpy>
#include <QtTest>

#include <openssl/crypto.h>

using zorv::ui::AboutModel;

class AboutModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsWhatIsLoaded()
    {
        AboutModel model;
        // Nothing is asked of the libraries until the rows are read; a view is told of them.
        QCOMPARE(model.rowCount(), 0);
        QSignalSpy inserted(&model, &AboutModel::rowsInserted);
        model.readLibraries();
        model.readLibraries();
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(2).toInt(), model.rowCount() - 1);
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row) {
            names.append(model.data(model.index(row), AboutModel::NameRole).toString());
            QVERIFY2(!model.data(model.index(row), AboutModel::VersionRole).toString().isEmpty(), qPrintable(names.last()));
        }
        QCOMPARE(names, (QStringList{"Qt", "GStreamer", "GStreamer WebRTC (gst-plugins-bad)", "libnice", "OpenSSL", "FFmpeg", "zlib"}));
        const QString qt = QLibraryInfo::version().toString();
        QCOMPARE(model.data(model.index(0), AboutModel::VersionRole).toString(), qt);
        QVERIFY(model.data(model.index(0), AboutModel::SourceRole).toString().contains(qt));
        QCOMPARE(model.data(model.index(4), AboutModel::VersionRole).toString(),
                 QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING)));
        QCOMPARE(model.data(model.index(0), Qt::DisplayRole), QVariant());
        QCOMPARE(model.data(model.index(model.rowCount()), AboutModel::NameRole), QVariant());
        QCOMPARE(model.rowCount(model.index(0)), 0);
        QCOMPARE(model.roleNames().value(AboutModel::LicenceRole), QByteArray("licence"));
        QCOMPARE(AboutModel::qtSource(QStringLiteral("6")), QStringLiteral("https://download.qt.io/archive/qt/6.0/6/single/"));
    }

    void opensTheDiagnosticsFolder()
    {
        AboutModel model;
        QSignalSpy changed(&model, &AboutModel::diagnosticsChanged);
        QVERIFY(!model.diagnosticsAvailable());
        model.openDiagnostics();
        QCOMPARE(changed.count(), 0);
        bool answer = false;
        model.serveDiagnostics([&] { return answer; });
        QVERIFY(model.diagnosticsAvailable());
        model.openDiagnostics();
        QCOMPARE(model.diagnosticsProblem(), QStringLiteral("The diagnostics folder could not be opened."));
        answer = true;
        model.openDiagnostics();
        QCOMPARE(model.diagnosticsProblem(), QString());
        QCOMPARE(changed.count(), 3);
    }
};

QTEST_GUILESS_MAIN(AboutModelTest)
#include "tst_about_model.moc"
