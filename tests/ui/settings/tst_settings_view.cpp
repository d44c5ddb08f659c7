// The settings view over a real settings.json: what it reads and writes through the store,
// the sections it lists and opens at, starting at sign-in through a stand-in service, and the
// graphics cards.
#include "core/store/auto_start.h"
#include "core/store/settings.h"
#include "ui/settings/settings_view.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using zorv::core::Settings;
using zorv::ui::SettingsView;

namespace {

class StandInStart : public zorv::core::AutoStart {
public:
    bool on = false;
    bool refuse = false;
    int sets = 0;
    bool isOn() override { return on; }
    zorv::base::Result<void> set(bool wanted) override
    {
        ++sets;
        if (refuse)
            return zorv::base::Error("auto_start", "refused");
        on = wanted;
        return {};
    }
};

struct Rig {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("settings.json"));
    StandInStart start;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SettingsView> view;

    explicit Rig(const QByteArray& saved = {}, QString at = {})
    {
        if (!at.isEmpty())
            path = at;
        if (!saved.isEmpty()) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(saved);
        }
        settings = std::make_unique<Settings>(path);
        view = std::make_unique<SettingsView>(start, *settings);
    }
    QJsonObject file() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
};

} // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensAtASectionItLists_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("wall");
        QTest::addColumn<QString>("opens");
        QTest::newRow("server, kvms saved") << "kvms" << "server" << "general";
        QTest::newRow("pc, about saved") << "about" << "pc" << "about";
        QTest::newRow("managed, files saved") << "files" << "managed" << "files";
        QTest::newRow("none saved, pc") << "" << "pc" << "kvms";
        QTest::newRow("none saved, none") << "" << "none" << "general";
    }
    void opensAtASectionItLists()
    {
        QFETCH(QString, saved);
        QFETCH(QString, wall);
        QFETCH(QString, opens);
        Rig rig(saved.isEmpty() ? QByteArray() : QByteArray(R"({"settings_section":")") + saved.toUtf8() + "\"}");
        QCOMPARE(rig.view->opensAt(wall), opens);
    }

    void listsTheGroupsOfAWall()
    {
        Rig rig;
        auto groups = [&](const QString& wall) {
            QStringList keys;
            for (const QVariant& group : rig.view->sectionsFor(wall))
                keys.append(group.toMap()["group"].toString() + u':' + group.toMap()["sections"].toStringList().join(u','));
            return keys;
        };
        const QString program = QStringLiteral("program:general,video,alerts,security,updates,about");
        QCOMPARE(groups("pc"), (QStringList{"pc:kvms,actions,files", program}));
        QCOMPARE(groups("managed"), (QStringList{program, "server:files"}));
        QCOMPARE(groups("server"), QStringList{program});
    }

    void writesTheSectionOnlyWhenItChanged()
    {
        Rig rig;
        QSignalSpy shown(rig.view.get(), &SettingsView::sectionChanged);
        rig.view->show(QStringLiteral("nonsense"));
        rig.view->show(QString());
        QCOMPARE(shown.count(), 0);
        rig.view->closed();
        QVERIFY(!QFile::exists(rig.path)); // nothing picked: nothing written
        rig.view->show(QStringLiteral("video"));
        rig.view->show(QStringLiteral("video"));
        QCOMPARE(shown.count(), 1);
        rig.view->closed();
        QCOMPARE(rig.file()["settings_section"].toString(), QStringLiteral("video"));
        QFile::remove(rig.path);
        rig.view.reset(); // the end of the program: already written, so nothing more
        QVERIFY(!QFile::exists(rig.path));
    }

    void writesEachChoiceAtOnce_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("taken");
        QTest::newRow("stays in tray") << QByteArray("staysInTray") << QVariant(true) << "stay_in_tray" << true;
        QTest::newRow("tells news off") << QByteArray("tellsNews") << QVariant(false) << "tell_news" << true;
        QTest::newRow("release f12") << QByteArray("releaseKey") << QVariant("f12") << "release_key" << true;
        QTest::newRow("release F12") << QByteArray("releaseKey") << QVariant("F12") << "release_key" << false;
        QTest::newRow("decoding off") << QByteArray("hardwareDecoding") << QVariant("off") << "hardware_decoding" << true;
        QTest::newRow("decoding maybe") << QByteArray("hardwareDecoding") << QVariant("maybe") << "hardware_decoding" << false;
        QTest::newRow("card") << QByteArray("graphicsCard") << QVariant("power-saving") << "graphics_card" << true;
        QTest::newRow("card unknown") << QByteArray("graphicsCard") << QVariant("fastest") << "graphics_card" << false;
    }
    void writesEachChoiceAtOnce()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QString, key);
        QFETCH(bool, taken);
        Rig rig;
        QSignalSpy changed(rig.view.get(), &SettingsView::changed);
        const QVariant before = rig.view->property(property);
        QVERIFY(rig.view->setProperty(property, value));
        QCOMPARE(rig.view->property(property), taken ? value : before);
        QCOMPARE(changed.count(), taken ? 1 : 0);
        QCOMPARE(QFile::exists(rig.path), taken);
        if (taken) {
            QCOMPARE(rig.file()[key].toVariant(), value);
            // Read back as the next start reads it.
            Settings again(rig.path);
            QCOMPARE(SettingsView(rig.start, again).property(property), value);
            // The same value again writes nothing and tells nothing.
            QFile::remove(rig.path);
            rig.view->setProperty(property, value);
            QVERIFY(!QFile::exists(rig.path));
            QCOMPARE(changed.count(), 1);
        }
    }

    void aReleaseKeyThatCannotBeSavedHoldsForTheRun()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        Rig rig({}, dir.filePath("file/settings.json")); // its folder cannot be made
        rig.view->setReleaseKey(QStringLiteral("scroll-lock"));
        QCOMPARE(rig.view->releaseKey(), QStringLiteral("scroll-lock"));
        QCOMPARE(rig.view->problem(), QStringLiteral("The release key changed for this run, but could not be saved."));
        rig.view->lookAgain();
        QCOMPARE(rig.view->problem(), QString());
    }

    void decodingIsToldToTheEngines()
    {
        Rig rig;
        QSignalSpy chosen(rig.view.get(), &SettingsView::decodingChosen);
        QCOMPARE(rig.view->decoding(), 0);
        rig.view->setHardwareDecoding(QStringLiteral("off"));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(rig.view->decoding(), 2);
        rig.view->setHardwareDecoding(QStringLiteral("on"));
        QCOMPARE(rig.view->decoding(), 1);
    }

    void startingAtSignInShowsWhatIsSo()
    {
        Rig rig;
        QSignalSpy changed(rig.view.get(), &SettingsView::changed);
        rig.start.refuse = true;
        rig.view->setStartsWithWindows(true);
        QVERIFY(!rig.view->startsWithWindows());
        QCOMPARE(rig.view->problem(), QStringLiteral("The system did not take it: Zorv will not start when you sign in."));
        QCOMPARE(changed.count(), 1);
        rig.view->lookAgain();
        QCOMPARE(rig.view->problem(), QString());
        rig.start.refuse = false;
        rig.view->setStartsWithWindows(true);
        rig.view->setStartsWithWindows(true); // asked again even when it seems unchanged
        QCOMPARE(rig.start.sets, 3);
        QVERIFY(rig.view->startsWithWindows());
        rig.start.refuse = true;
        rig.view->setStartsWithWindows(false);
        QVERIFY(rig.view->startsWithWindows());
        QCOMPARE(rig.view->problem(), QStringLiteral("The system did not take it: Zorv still starts when you sign in."));
    }

    void graphicsCardsAndTheNextStart()
    {
        Rig rig;
        const QVariantList before = rig.view->graphicsCards();
        QCOMPARE(before.size(), 3);
        QStringList words;
        for (const QVariant& card : before) {
            words.append(card.toMap()["value"].toString());
            QCOMPARE(card.toMap()["adapter"].toString(), QString());
            QCOMPARE(card.toMap()["monitor"].toBool(), true);
        }
        QCOMPARE(words, (QStringList{"most-powerful", "power-saving", "windows"}));
        rig.view->serveCardNames([](zorv::engine::AdapterChoice choice) {
            return choice == zorv::engine::AdapterChoice::powerSaving ? QStringLiteral("llvmpipe") : QStringLiteral("big");
        });
        rig.view->serveCardHasMonitor([](zorv::engine::AdapterChoice choice) {
            return choice != zorv::engine::AdapterChoice::powerSaving;
        });
        QCOMPARE(rig.view->graphicsCards().at(1).toMap()["adapter"].toString(), QStringLiteral("llvmpipe"));
        QCOMPARE(rig.view->graphicsCards().at(1).toMap()["monitor"].toBool(), false);

        rig.view->setGraphicsCard(QStringLiteral("windows"));
        QVERIFY(rig.view->cardChangesAtTheNextStart());
        QCOMPARE(rig.view->cardChoice(), zorv::engine::AdapterChoice::mostPowerful);
        rig.view->setGraphicsCard(QStringLiteral("most-powerful"));
        QVERIFY(!rig.view->cardChangesAtTheNextStart());
    }

    void showIncidentsOpensTheAlerts()
    {
        Rig rig;
        QSignalSpy asked(rig.view.get(), &SettingsView::incidentsAsked);
        rig.view->showIncidents();
        QCOMPARE(rig.view->section(), QStringLiteral("alerts"));
        QCOMPARE(asked.count(), 1);
    }
};

QTEST_GUILESS_MAIN(SettingsViewTest)
#include "tst_settings_view.moc"
