// test-needs: display
#include "ui/shell/file_door.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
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
    QString folder;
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
        seen.folder = box->directory().absolutePath();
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

    void everyBoxOpensInTheHomeFolder_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("Save… a sealed wall file") << "wall.zorv";
        QTest::newRow("Save… a picture") << "screen.png";
        QTest::newRow("Choose a file… of a wall") << "";
        QTest::newRow("Upload… an image") << "image";
    }
    // Whatever folder the program was started in, a box opens in the user's home folder, and
    // the program's folder stays as it was.
    void everyBoxOpensInTheHomeFolder()
    {
        QFETCH(QString, box);
        QTemporaryDir startedIn;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(startedIn.path()));
        const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
        QVERIFY(QDir(QDir::homePath()) != QDir::current());
        Seen seen;
        answerNextBox(seen, [](QFileDialog& box) { box.reject(); });
        const FileDoor door = qtFileDoor(nullptr);
        const auto chosen = box == u"image" ? qtImageDoor(nullptr)() : box.isEmpty() ? door.open() : door.save(box);
        QVERIFY(chosen.ok());
        QCOMPARE(seen.folder, QDir(QDir::homePath()).absolutePath());
        QCOMPARE(QDir::current(), QDir(startedIn.path()));
    }

    void aChosenFileIsAnsweredWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wall.zorv"));
        QFile(path).open(QIODevice::WriteOnly);
        const QString before = QDir::currentPath();
        Seen seen;
        answerNextBox(seen, [path](QFileDialog& box) {
            // The user types the file's whole path: the box opens in the home folder, whose
            // listing a file elsewhere is not in.
            if (auto* typed = box.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                typed->setText(path);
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
