// The notices of the start land in the first window: settings that could not be read and were
// put aside, the profile's sentence, at once; the BIOS-setup note that could not be read waits
// until the window is seen.
#include "app/start_notices.h"
#include "core/records/setup_overrides.h"
#include "core/store/settings.h"
#include "ui/actions/actions_view.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString textAt(ui::ActionsView& actions, int row)
{
    return actions.notices()->data(actions.notices()->index(row), ui::Notices::TextRole).toString();
}

} // namespace

class StartNoticesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void areToldInTheFirstWindow()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("settings.json"));
        write(path, "{ not what settings are");
        write(path + QStringLiteral(".setup-overrides"), "\x01\x02 not a note");
        core::Settings settings(path);
        QVERIFY(settings.unreadable());
        core::SetupOverrides overrides(path + QStringLiteral(".setup-overrides"), {}, {}, 1, 0);
        QVERIFY(!overrides.unreadableWarning().isEmpty());

        ui::ActionsView first(nullptr, 100);
        first.notices()->setSeen(false); // the window is not in front yet
        ui::tellStartNotices(first, settings, QStringLiteral("Your settings were copied from the earlier profile."),
                             overrides);
        QCOMPARE(first.notices()->rowCount(), 3);
        QVERIFY2(textAt(first, 0).startsWith(QStringLiteral("What this program remembered could not be read, so it "
                                                            "starts as new. The file is kept")),
                 qPrintable(textAt(first, 0)));
        QCOMPARE(textAt(first, 1), QStringLiteral("Your settings were copied from the earlier profile."));
        // The unreadable file was put aside, once.
        QVERIFY(!settings.setAsideAs().isEmpty());
        QVERIFY(QFile::exists(settings.setAsideAs()));

        // The BIOS-setup note waits for the window to be seen.
        const auto waiting = first.notices()->takeWaiting();
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.first().second, overrides.unreadableWarning());
    }
};

QTEST_MAIN(StartNoticesTest)
#include "tst_start_notices.moc"
