// test-needs: display
#include "ui/shell/file_door.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

using namespace zorv::ui;

namespace {

struct Seen {
    QStringList types;
    QString suffix;
    bool saving = false;
    bool owned = false;
};

// Answers the next box once it shows: notes what it offers, then lets `answer` close it. A box
// still busy reading its folder can keep itself open on the first answer; it is answered again
// on the next look until it closes.
void answerNextBox(Seen& seen, std::function<void(QFileDialog&)> answer)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen, answer] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        seen.types = box->nameFilters();
        seen.suffix = box->defaultSuffix();
        seen.saving = box->acceptMode() == QFileDialog::AcceptSave;
        seen.owned = box->windowHandle() && box->windowHandle()->transientParent() != nullptr;
        answer(*box);
        if (!box->isVisible())
            poll->deleteLater();
    });
    poll->start(20);
}

} // namespace

class FileDoorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theSuggestedNameChoosesTheType_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("sealed") << "wall.zorv" << "Zorv file, encrypted (*.zorv)" << "zorv";
        QTest::newRow("sealed in capitals") << "WALL.ZORV" << "Zorv file, encrypted (*.zorv)" << "ZORV";
        QTest::newRow("plain") << "wall.json" << "Zorv file, plain (*.json)" << "json";
        QTest::newRow("picture") << "shot.PNG" << "PNG image (*.png)" << "PNG";
        QTest::newRow("no dot") << "wall" << "Zorv file, plain (*.json)" << "wall";
    }

    void theSuggestedNameChoosesTheType()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, type);
        QFETCH(QString, suffix);
        QWindow window;
        window.show();
        Seen seen;
        answerNextBox(seen, [](QFileDialog& box) { box.reject(); });
        const auto chosen = qtFileDoor(&window).save(suggested);
        QVERIFY(chosen.ok());
        QVERIFY(chosen.value().isEmpty()); // cancelled: nothing chosen, no failure
        QVERIFY(seen.saving);
        QVERIFY(seen.owned);
        QCOMPARE(seen.types, QStringList{type});
        QCOMPARE(seen.suffix, suffix);
    }

    void aChosenFileIsAnsweredWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wall.zorv"));
        QFile(path).open(QIODevice::WriteOnly);
        const QString before = QDir::currentPath();
        Seen seen;
        answerNextBox(seen, [path](QFileDialog& box) {
            box.selectFile(path);
            static_cast<QDialog&>(box).accept();
        });
        const auto chosen = qtFileDoor(nullptr).open();
        QVERIFY(chosen.ok());
        QCOMPARE(chosen.value(), path);
        QVERIFY(!seen.saving);
        QVERIFY(!seen.owned);
        QCOMPARE(seen.types, (QStringList{"Zorv files (*.zorv *.json)", "All files (*)"}));
        QCOMPARE(QDir::currentPath(), before);
    }

    void theImageChooserOpensWithoutItsWindow()
    {
        auto* window = new QWindow;
        const auto choose = qtImageDoor(window);
        delete window; // gone before the box opens
        Seen seen;
        answerNextBox(seen, [](QFileDialog& box) { box.reject(); });
        const auto chosen = choose();
        QVERIFY(chosen.ok());
        QVERIFY(chosen.value().isEmpty());
        QVERIFY(!seen.owned);
        QCOMPARE(seen.types, (QStringList{"Disk images (*.iso *.img)", "All files (*)"}));
    }
};

QTEST_MAIN(FileDoorTest)
#include "tst_file_door.moc"
