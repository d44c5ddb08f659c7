#include "core/records/own_actions.h"
#include "core/store/settings.h"
#include "support/memory_secrets.h"
#include "ui/actions/own_actions_view.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using ui::OwnActionsView;

namespace {

const QString locked = QStringLiteral("Unlock Zorv and sign out of wall-screen mode before changing saved actions.");

struct Saved {
    QTemporaryDir folder;
    core::Settings settings{folder.filePath(QStringLiteral("settings.json"))};
    MemorySecrets secrets;
    core::OwnActions actions{settings, secrets};
    bool restricted = false;
    OwnActionsView view{actions, [this] { return restricted; }};
};

} // namespace

class TestOwnActionsView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entriesCarryNoText()
    {
        Saved s;
        QCOMPARE(s.view.save({}, 0, QStringLiteral("Reboot"), false, QStringLiteral("ControlLeft,AltLeft,Delete"), {},
                             false, true),
                 QString());
        QCOMPARE(s.view.save({}, 0, QStringLiteral("Login"), true, {}, QStringLiteral("hunter2"), true, false), QString());
        const QVariantList entries = s.view.entries();
        QCOMPARE(entries.size(), 2);
        const QVariantMap keys = entries.at(0).toMap();
        QCOMPARE(keys.value(QStringLiteral("keysLabel")).toString(), QStringLiteral("Ctrl+Alt+Del"));
        QCOMPARE(keys.value(QStringLiteral("danger")).toBool(), true);
        const QVariantMap text = entries.at(1).toMap();
        QCOMPARE(text.value(QStringLiteral("types")).toBool(), true);
        QCOMPARE(text.value(QStringLiteral("enter")).toBool(), true);
        for (const QVariant& value : text)
            QVERIFY(!value.toString().contains(QStringLiteral("hunter2")));
        QCOMPARE(text.keys(), (QStringList{"danger", "enter", "id", "keys", "keysLabel", "name", "revision", "types"}));
    }

    void changesQuoteTheirRevision()
    {
        Saved s;
        QCOMPARE(s.view.save({}, 0, QStringLiteral("Enter"), false, QStringLiteral("Enter"), {}, false, false), QString());
        const QVariantMap entry = s.view.entries().first().toMap();
        const QString id = entry.value(QStringLiteral("id")).toString();
        const int revision = entry.value(QStringLiteral("revision")).toInt();
        QCOMPARE(s.view.save(id, revision, QStringLiteral("Return"), false, QStringLiteral("Enter"), {}, false, false),
                 QString());
        QVERIFY(!s.view.save(id, revision, QStringLiteral("Again"), false, QStringLiteral("Enter"), {}, false, false).isEmpty());
        QVERIFY(!s.view.remove(id, revision).isEmpty());
        QCOMPARE(s.view.remove(id, s.view.entries().first().toMap().value(QStringLiteral("revision")).toInt()), QString());
        QVERIFY(s.view.entries().isEmpty());
    }

    void refusedWhileLocked()
    {
        Saved s;
        QSignalSpy changed(&s.view, &OwnActionsView::changed);
        s.restricted = true;
        s.view.lockChanged();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!s.view.allowed());
        QCOMPARE(s.view.save({}, 0, QStringLiteral("Enter"), false, QStringLiteral("Enter"), {}, false, false), locked);
        QCOMPARE(s.view.remove(QStringLiteral("00000001"), 0), locked);
        QVERIFY(s.view.entries().isEmpty());
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestOwnActionsView)
#include "tst_own_actions_view.moc"
