#include "base/error.h"
#include "core/wall/live.h"
#include "support/no_source.h"
#include "ui/live/shared_live.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace zorv;
using core::Live;
using ui::SharedLive;

namespace {

using LiveAnswer = std::function<void(base::Result<std::unique_ptr<Live>>)>;

// The one live of the source: it says what it was asked, and the test speaks for the machine.
class MachineLive : public Live {
public:
    MachineLive() : Live(nullptr) {}
    bool isOpen() const override { return true; }
    QString transport() const override { return QStringLiteral("webrtc"); }
    std::uint64_t droppedPictures() const override { return dropped; }
    bool mayOpenAgain(const QString& code) const override { return code == "in_use" || code == "timeout"; }
    void shape(Need need) override { shapes.append(need); }
    void askKeyFrame() override { calls.append("keyFrame"); }
    void askControl(bool take) override { calls.append(take ? "take" : "giveBack"); }
    Owner controlOwner() const override { return owner; }
    void takeOver(const QString& who) override { calls.append("takeOver " + who); }
    void setRelative(bool on) override { calls.append(on ? "relative" : "absolute"); }
    bool hasControl() const override { return control; }
    void key(std::uint16_t usage, bool down) override { calls.append(QString("key %1 %2").arg(usage).arg(down)); }
    void releaseAll() override { calls.append("releaseAll"); }
    void close() override { calls.append("close"); }
    // The machine's word on a control request.
    void answer(bool on, const QString& code = {}, const QString& message = {})
    {
        control = on;
        Q_EMIT controlChanged(on, code, message);
    }
    void send(bool h264, bool key, int number)
    {
        Picture picture;
        picture.h264 = h264;
        picture.keyFrame = key;
        picture.number = number;
        Q_EMIT pictureCame(picture);
    }
    QList<Need> shapes;
    QStringList calls;
    Owner owner{"Ann", "ann", false};
    bool control = false;
    std::uint64_t dropped = 0;
};

// A source whose lives the test hands out; it counts the asks.
class Source : public QObject, public test::NoSource {
public:
    void openLive(const QString& id, Live::Need need, Answer<std::unique_ptr<Live>> answer) override
    {
        asked.append(id);
        needs.append(need);
        answers.append(std::move(answer));
    }
    // Answers the oldest ask with a live it returns.
    MachineLive* giveLive()
    {
        auto* live = new MachineLive;
        answers.takeFirst()(std::unique_ptr<Live>(live));
        return live;
    }
    QStringList asked;
    QList<Live::Need> needs;
    QList<Answer<std::unique_ptr<Live>>> answers;
};

// One window's view of the machine: its live and what the live told it.
struct Window {
    std::unique_ptr<Live> live;
    QStringList heard;
    QList<int> pictures;

    void listen()
    {
        QObject::connect(live.get(), &Live::opened, [this] { heard.append("opened"); });
        QObject::connect(live.get(), &Live::videoChanged, [this](Live::Video) { heard.append("video"); });
        QObject::connect(live.get(), &Live::pictureCame, [this](const Live::Picture& p) { pictures.append(p.number); });
        QObject::connect(live.get(), &Live::controlChanged, [this](bool on, const QString& code, const QString&) {
            heard.append(QString("control %1 %2").arg(on).arg(code).trimmed());
        });
        QObject::connect(live.get(), &Live::leftDown, [this] { heard.append("leftDown"); });
        QObject::connect(live.get(), &Live::closed, [this](const QString& code, const QString& message) {
            heard.append("closed " + code + " " + message);
        });
    }
    // Everything heard since the last look.
    QStringList take() { return std::exchange(heard, {}); }
};

struct Rig {
    // Opens the machine for a window; the handle arrives on a later turn.
    void open(Window& window, const QString& machine = "m1", Live::Need need = {300, 30}, const QString& key = "srv")
    {
        shared->open(key, source, source, machine, need, [&window](base::Result<std::unique_ptr<Live>> answer) {
            window.live = std::move(answer).value();
            window.listen();
        });
    }
    void turn()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QTimer* releaseTimer() { return shared->findChild<QTimer*>("release"); }

    Source source;
    std::unique_ptr<SharedLive> shared = std::make_unique<SharedLive>(5000);
};

} // namespace

class TestSharedLive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Windows opening one machine share one live asked once with the largest need; pairs of
    // source key and machine that read alike stay apart. A window that joins later gets the
    // form and the opening, and H.264 only from the next key frame, which is asked for.
    void sharesOneLive()
    {
        Rig rig;
        Window a, b, other, another;
        rig.open(a, "m1", {300, 30});
        rig.open(b, "m1", {640, 15});
        QVERIFY(!a.live); // never before open returns
        rig.open(other, "c", {1, 1}, "ab");
        rig.open(another, "bc", {1, 1}, "a");
        rig.turn();
        QVERIFY(a.live && b.live);
        QCOMPARE(rig.source.asked, (QStringList{"m1", "c", "bc"}));
        QCOMPARE(rig.source.needs.first(), (Live::Need{640, 30}));

        MachineLive* live = rig.source.giveLive();
        QCOMPARE(live->shapes, (QList<Live::Need>{{640, 30}}));
        Q_EMIT live->opened();
        Q_EMIT live->videoChanged(Live::Video{true, 1920, 1080, false});
        QVERIFY(a.live->isOpen());
        QCOMPARE(a.live->transport(), QString("webrtc"));
        live->send(true, false, 1); // withheld: the form changed, a key frame comes first
        live->send(true, true, 2);
        live->send(true, false, 3);
        QCOMPARE(a.pictures, (QList<int>{2, 3}));
        QCOMPARE(b.pictures, (QList<int>{2, 3}));

        Window late;
        rig.open(late, "m1", {1280, 60});
        rig.turn();
        QCOMPARE(late.take(), (QStringList{"video", "opened"}));
        QCOMPARE(live->shapes.last(), (Live::Need{1280, 60}));
        QVERIFY(live->calls.contains("keyFrame"));
        live->send(true, false, 4);
        live->send(false, true, 5); // still pictures stand alone
        live->send(true, true, 6);
        QCOMPARE(late.pictures, (QList<int>{5, 6}));
        QCOMPARE(a.pictures, (QList<int>{2, 3, 4, 5, 6}));

        late.live->close();
        QCOMPARE(live->shapes.last(), (Live::Need{640, 30}));
        QVERIFY(!late.live->isOpen());
        live->send(true, true, 7);
        QCOMPARE(late.pictures, (QList<int>{5, 6}));
    }

    // Control moves between two windows: only one holds it, a second asker is told the
    // machine is busy (also while a give-back is owed), input of the other window goes nowhere,
    // and a take-over naming an owner who no longer holds control is refused.
    void controlMovesBetweenWindows()
    {
        Rig rig;
        Window a, b;
        rig.open(a);
        rig.open(b);
        rig.turn();
        MachineLive* live = rig.source.giveLive();
        rig.turn();
        live->calls.clear();

        a.live->setRelative(true);
        a.live->askControl(true);
        QCOMPARE(live->calls, (QStringList{"relative", "take"}));
        QVERIFY(!a.live->hasControl()); // asked, not yet confirmed
        live->answer(true);
        QCOMPARE(a.take(), QStringList{"control 1"});
        QVERIFY(a.live->hasControl());
        QVERIFY(b.live->controlOwner().inAnotherWindow);
        QCOMPARE(a.live->controlOwner().id, QString("ann"));

        b.live->askControl(true);
        QCOMPARE(b.take(), QStringList{"control 0 devozid:control_busy"});
        b.live->key(4, true);
        a.live->key(5, true);
        QCOMPARE(live->calls.filter("key"), QStringList{"key 5 1"});
        b.live->askControl(false); // not the holder: told at once, nothing sent
        QCOMPARE(b.take(), QStringList{"control 0"});

        live->calls.clear();
        a.live->askControl(false);
        QCOMPARE(live->calls, (QStringList{"releaseAll", "giveBack"}));
        QVERIFY(rig.releaseTimer()->isActive());
        QVERIFY(!a.live->hasControl()); // releasing
        b.live->askControl(true);
        QCOMPARE(b.take(), QStringList{"control 0 devozid:control_busy"});
        live->answer(false);
        QCOMPARE(a.take(), QStringList{"control 0"});
        QVERIFY(!rig.releaseTimer()->isActive());
        QVERIFY(!b.live->controlOwner().inAnotherWindow);

        live->owner = {"Bob", "bob", false};
        b.live->takeOver("ann");
        QCOMPARE(b.take(), QStringList{"control 0 devozid:owner_changed"});
        live->calls.clear();
        b.live->takeOver("bob");
        QCOMPARE(live->calls, (QStringList{"absolute", "takeOver bob"}));
        live->answer(true);
        QCOMPARE(b.take(), QStringList{"control 1"});
        Q_EMIT live->leftDown();
        QCOMPARE(b.take(), QStringList{"leftDown"});
        QVERIFY(a.take().isEmpty());

        // The holder's window goes: its keys are let go and control is given back.
        live->calls.clear();
        b.live.reset();
        QCOMPARE(live->calls, (QStringList{"releaseAll", "giveBack"}));
        live->answer(false);
        a.live->askControl(true);
        QCOMPARE(live->calls.last(), QString("take"));
    }

    // Every failure ends the group for every window with its code; the next open makes a new
    // group and asks the source again.
    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("told");
        QTest::newRow("source refuses") << "refuse" << "closed not_found No such machine.";
        QTest::newRow("live closes") << "close" << "closed timeout The machine did not answer.";
        QTest::newRow("give-back unconfirmed")
            << "unconfirmed" << "closed devozid:control_unconfirmed Control release was not confirmed. Reconnecting live video.";
        QTest::newRow("reply nobody asked for")
            << "unasked" << "closed devozid:control_unconfirmed An unexpected control reply arrived. Reconnecting live video.";
        QTest::newRow("source gone before the start") << "goneFirst" << "closed devozid:source_closed The source was closed.";
        QTest::newRow("source gone while connecting")
            << "goneConnecting" << "closed devozid:source_closed The source was closed while connecting.";
        QTest::newRow("registry destroyed") << "registry" << "closed devozid:source_closed The source was closed.";
    }
    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, told);
        Rig rig;
        auto watched = std::make_unique<QObject>();
        Window a, b;
        auto open = [&](Window& w) {
            rig.shared->open("srv", rig.source, *watched, "m1", {300, 30}, [&w](base::Result<std::unique_ptr<Live>> answer) {
                w.live = std::move(answer).value();
                w.listen();
            });
        };
        open(a);
        open(b);
        if (failure == "goneFirst")
            watched.reset();
        rig.turn();
        QPointer<MachineLive> live;
        if (failure == "refuse") {
            rig.source.answers.takeFirst()(base::Error("not_found", "No such machine."));
        } else if (failure == "goneConnecting") {
            watched.reset();
        } else if (failure != "goneFirst") {
            live = rig.source.giveLive();
            rig.turn();
        }
        if (failure == "close") {
            Q_EMIT live->closed("timeout", "The machine did not answer.");
        } else if (failure == "unconfirmed") {
            a.live->askControl(true);
            live->answer(true);
            a.live->askControl(false);
            QCOMPARE(rig.releaseTimer()->interval(), 5000);
            QMetaObject::invokeMethod(rig.releaseTimer(), "timeout");
        } else if (failure == "unasked") {
            live->answer(true);
        } else if (failure == "registry") {
            rig.shared.reset();
        }
        a.heard.removeAll("control 1");
        QCOMPARE(a.take(), QStringList{told});
        QCOMPARE(b.take(), QStringList{told});
        QVERIFY(!a.live->isOpen());
        if (live)
            QCOMPARE(live->calls.count("close"), 1);
        const QString code = told.section(' ', 1, 1);
        // The window may open again at once only where the live itself said so.
        QCOMPARE(a.live->mayOpenAgain(code), failure == "close");
        QVERIFY(!a.live->mayOpenAgain("in_use"));
        if (rig.shared) {
            if (!watched)
                watched = std::make_unique<QObject>();
            Window again;
            open(again);
            rig.turn();
            QCOMPARE(rig.source.asked.size(), failure == "goneFirst" ? 1 : 2);
        }
    }

    // The last window leaving before the source answered ends the group without a word; the
    // live that then comes is destroyed at once, and the next open asks anew.
    void lastWindowLeavesQuietly()
    {
        Rig rig;
        Window a;
        rig.open(a);
        rig.turn();
        a.live->close();
        QPointer<MachineLive> late = new MachineLive;
        rig.source.answers.takeFirst()(std::unique_ptr<Live>(late.data()));
        QVERIFY(late.isNull());
        QVERIFY(a.take().isEmpty());
        Window b;
        rig.open(b);
        rig.turn();
        QCOMPARE(rig.source.asked.size(), 2);
    }

    // A window counts only what was dropped since it joined, and its count never goes down,
    // also after its group has ended.
    void droppedPicturesNeverFall()
    {
        Rig rig;
        Window a;
        rig.open(a);
        rig.turn();
        MachineLive* live = rig.source.giveLive();
        live->dropped = 7;
        Window b;
        rig.open(b);
        rig.turn();
        live->dropped = 10;
        QCOMPARE(a.live->droppedPictures(), quint64(10));
        QCOMPARE(b.live->droppedPictures(), quint64(3));
        live->dropped = 2; // a live that counts anew
        QCOMPARE(b.live->droppedPictures(), quint64(3));
        Q_EMIT live->closed("timeout", "The machine did not answer.");
        QCOMPARE(a.live->droppedPictures(), quint64(10));
    }
};

QTEST_GUILESS_MAIN(TestSharedLive)

#include "tst_shared_live.moc"
