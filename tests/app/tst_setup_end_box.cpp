// test-needs: display
// The box of a start that finds an update unfinished: "End the update" runs the setup program
// beside the program with a box that says it works while the window's loop goes on turning, and
// what it says when the setup program is not there, or when only new files written beside their
// places are left beside a record that cannot be read.
#include "app/install_markers.h"
#include "app/unfinished_update.h"
#include "support/setup_packages.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zorv::ui;

namespace {

// The visible box whose words are these, if one is up.
QWidget* boxSaying(const QString& words)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (const QLabel* label : top->findChildren<QLabel*>())
            if (label->text() == words)
                return top;
    }
    return nullptr;
}

} // namespace

class SetupEndBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theSetupWorksBeneathABoxThatSaysSo()
    {
        QTemporaryDir folder;
        const QString running = folder.filePath(u"running"_qs);
        // A setup program that works a second and then cannot end the update.
        setup_packages::write(folder.filePath(u"zorv-setup"_qs),
                              "#!/bin/sh\ntouch \"$(dirname \"$0\")/running\"\nsleep 1\nrm \"$(dirname \"$0\")/running\"\n"
                              "echo 'Zorv-RESULT: 7 nothing was changed: the test says no' >&2\nexit 7\n",
                              true);
        int turnsWhileItWorks = 0;
        bool boxWhileItWorks = false;
        QString told;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, this, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* offer = qobject_cast<QMessageBox*>(top); offer && offer->isVisible()) {
                    for (QAbstractButton* button : offer->buttons())
                        if (button->text() == endUpdateButton())
                            return button->click();
                    told = offer->text();
                    return offer->accept();
                }
            if (QFileInfo::exists(running)) {
                ++turnsWhileItWorks;
                boxWhileItWorks = boxWhileItWorks || boxSaying(endingUpdateText());
            }
        });
        look.start(50);
        MarkerCheck check;
        check.state = MarkerCheck::unfinished;
        QCOMPARE(offerToEndUpdate(folder.path(), check), 1);
        QVERIFY2(turnsWhileItWorks >= 5, qPrintable(u"the loop turned %1 times while the setup worked"_qs.arg(turnsWhileItWorks)));
        QVERIFY(boxWhileItWorks);
        QVERIFY(!boxSaying(endingUpdateText()));
        QVERIFY2(told.startsWith(u"Zorv Setup could not end the update: nothing was changed: the test says no."_qs),
                 qPrintable(told));
    }

    void aSetupThatDoesNotEndInTimeIsSaidSo()
    {
        QTemporaryDir folder;
        setup_packages::write(folder.filePath(u"zorv-setup"_qs), "#!/bin/sh\nsleep 20\n", true);
        QCOMPARE(endWithSetup(folder.path(), 300), u"Zorv Setup did not end in time"_qs);
    }

    // Without its setup program beside it, the words name no command of the folder that is not
    // there, but the setup program of a package; with it, its own.
    void theWordsNameASetupProgramThatIsThere()
    {
        QTemporaryDir folder;
        const QString path = QDir::cleanPath(folder.path());
        const QString missing = unfinishedUpdateText(path);
        QVERIFY2(!missing.contains(path + u"/zorv-setup"_qs), qPrintable(missing));
        QVERIFY2(missing.endsWith(u"./zorv-setup --dir '"_qs + path + u'\''), qPrintable(missing));
        QVERIFY2(missing.contains(u"tar -xzf zorv-VERSION-linux-x64-setup.tar.gz ./zorv-setup"_qs), qPrintable(missing));
        setup_packages::write(folder.filePath(u"zorv-setup"_qs), "#!/bin/sh\n", true);
        QVERIFY(unfinishedUpdateText(path).endsWith(unfinishedUpdateCommand(path)));
    }

    // What is said of a record that cannot be read speaks of the kinds of files that are there.
    void theWordsOfAnUnreadableRecordFitWhatIsLeft_data()
    {
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QStringList>("unsaid");
        QTest::newRow("a file set aside") << QStringList{u"zorv.old-update"_qs}
                                          << QStringList{u"Rename each file that ends in .old-update"_qs}
                                          << QStringList{u".zorv-new"_qs};
        QTest::newRow("only a new file beside its place") << QStringList{u".zorv.zorv-new"_qs}
                                                          << QStringList{u"(.zorv.zorv-new). Remove each file that ends "
                                                                         "in .zorv-new"_qs}
                                                          << QStringList{u".old-update"_qs};
        QTest::newRow("both") << QStringList{u".zorv.zorv-new"_qs, u"zorv.old-update"_qs}
                              << QStringList{u"Rename each file that ends in .old-update"_qs,
                                             u"and remove each file that ends in .zorv-new"_qs}
                              << QStringList{};
    }
    void theWordsOfAnUnreadableRecordFitWhatIsLeft()
    {
        QFETCH(QStringList, left);
        QFETCH(QStringList, said);
        QFETCH(QStringList, unsaid);
        QTemporaryDir folder;
        for (const QString& name : left)
            setup_packages::write(folder.filePath(name), "a file of the update");
        MarkerCheck check;
        check.state = MarkerCheck::unfinished;
        check.unreadable = true;
        check.name = left.first();
        const QString words = unreadableRecordText(folder.path(), check);
        for (const QString& part : said)
            QVERIFY2(words.contains(part), qPrintable(words));
        for (const QString& part : unsaid)
            QVERIFY2(!words.contains(part), qPrintable(words));
    }
};

QTEST_MAIN(SetupEndBoxTest)
#include "tst_setup_end_box.moc"
