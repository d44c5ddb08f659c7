#include "support/quick_sealing.h"

#include "core/wallfile/file_work.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace zorv;
using namespace zorv::core;
using namespace zorv::core::exchange;

namespace {

const exchange::Sealing quick = zorv::test::quickSealing();

Content twoDevices()
{
    Content content;
    std::vector<DeviceEntry> devices(2);
    devices[0].name = QStringLiteral("Rack one");
    devices[0].address = QStringLiteral("https://127.0.0.1");
    devices[0].tls = QStringLiteral("system");
    devices[0].kind = QStringLiteral("kvmd");
    devices[0].password = QStringLiteral("first secret");
    devices[1].address = QStringLiteral("http://127.0.0.2");
    devices[1].kind = QStringLiteral("jetkvm");
    content.devices = devices;
    return content;
}

// Waits for the answer a callback is handed, and says whether one came.
template <typename T>
struct Answer {
    std::shared_ptr<std::optional<base::Result<T>>> got = std::make_shared<std::optional<base::Result<T>>>();
    std::function<void(base::Result<T>)> callback()
    {
        return [got = got](base::Result<T> result) { got->emplace(std::move(result)); };
    }
    bool wait() const { return QTest::qWaitFor([this] { return got->has_value(); }, 20000); }
    const base::Result<T>& value() const { return **got; }
};

} // namespace

// Wall files sealed and opened on a worker thread, one job in the process at a time.
class FileWorkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QVERIFY(QTest::qWaitFor([] { return !workUnderWay(); }, 20000)); }

    // A sealed file written off the GUI thread opens again with its passphrase, and a wrong one
    // does not; each answer comes after the call returned.
    void sealsAndOpens()
    {
        FileWork work(quick);
        QObject asker;
        Answer<Written> sealed;
        work.seal(twoDevices(), QStringLiteral("a long passphrase"), &asker, sealed.callback());
        QVERIFY(!sealed.got->has_value());
        QVERIFY(workUnderWay());
        QVERIFY(sealed.wait());
        QVERIFY2(sealed.value().ok(), qPrintable(sealed.value().ok() ? QString() : sealed.value().error().messageText()));
        QVERIFY(!workUnderWay());
        const QByteArray file = sealed.value().value().bytes;
        QVERIFY(!file.contains("first secret"));

        Answer<Content> opened;
        work.open(std::make_shared<const QByteArray>(file), QStringLiteral("a long passphrase"), &asker, opened.callback());
        QVERIFY(!opened.got->has_value());
        QVERIFY(opened.wait());
        QVERIFY(opened.value().ok());
        QCOMPARE(opened.value().value().devices->at(0).password, QStringLiteral("first secret"));
        QVERIFY(opened.value().value().sealed);

        Answer<Content> wrong;
        work.open(std::make_shared<const QByteArray>(file), QStringLiteral("another passphrase"), &asker, wrong.callback());
        QVERIFY(wrong.wait());
        QCOMPARE(wrong.value().error().codeText(), QStringLiteral("wrong_passphrase"));
    }

    // A second request while one runs, from the same or another FileWork, is answered "busy"
    // after its call returns; the first goes on.
    void oneAtATime()
    {
        FileWork first(quick);
        FileWork second(quick);
        QObject asker;
        Answer<Written> running;
        Answer<Written> same;
        Answer<Content> other;
        first.seal(twoDevices(), QString(), &asker, running.callback());
        first.seal(twoDevices(), QString(), &asker, same.callback());
        second.open(std::make_shared<const QByteArray>("{}"), QString(), &asker, other.callback());
        QVERIFY(!same.got->has_value() && !other.got->has_value());
        QVERIFY(same.wait() && other.wait() && running.wait());
        QCOMPARE(same.value().error().codeText(), QStringLiteral("busy"));
        QCOMPARE(same.value().error().messageText(),
            QStringLiteral("Another file is being worked on. Try again in a moment."));
        QCOMPARE(other.value().error().codeText(), QStringLiteral("busy"));
        QVERIFY(running.value().ok());
    }

    // The flags are clear when an answer is handed over: its callback may start the next job.
    void nextJobFromAnAnswer()
    {
        FileWork work(quick);
        QObject asker;
        Answer<Content> second;
        bool firstCame = false;
        work.seal(twoDevices(), QString(), &asker, [&](base::Result<Written> written) {
            firstCame = true;
            QVERIFY(written.ok());
            work.open(std::make_shared<const QByteArray>(written.value().bytes), QString(), &asker, second.callback());
        });
        QVERIFY(second.wait());
        QVERIFY(firstCame);
        QVERIFY(second.value().ok());
        QCOMPARE(second.value().value().devices->size(), std::size_t(2));
    }

    // An asker that is gone hears nothing, and none at all starts no job.
    void askerGone()
    {
        FileWork work(quick);
        auto asker = std::make_unique<QObject>();
        bool called = false;
        work.seal(twoDevices(), QString(), asker.get(), [&](base::Result<Written>) { called = true; });
        asker.reset();
        QVERIFY(QTest::qWaitFor([] { return !workUnderWay(); }, 20000));
        QTest::qWait(20);
        QVERIFY(!called);

        work.seal(twoDevices(), QString(), nullptr, [&](base::Result<Written>) { called = true; });
        QVERIFY(!workUnderWay());
        QTest::qWait(20);
        QVERIFY(!called);
    }

    // Ending a FileWork while its key is derived stops the derivation, frees the process at
    // once for another FileWork, and answers nothing.
    void endedWhileDeriving()
    {
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        KeyMaker slow = [started, stopped](QByteArrayView, QByteArrayView, const scrypt::Cost&,
                            std::stop_token stop) -> base::Result<SecretKey> {
            started->store(true);
            while (!stop.stop_requested())
                std::this_thread::yield();
            stopped->store(true);
            return base::Error("devozid:stopped", "stopped");
        };
        QObject asker;
        bool called = false;
        {
            FileWork work(Sealing{scrypt::Cost{1024, 1, 1}, slow});
            work.seal(twoDevices(), QStringLiteral("a long passphrase"), &asker,
                [&](base::Result<Written>) { called = true; });
            QVERIFY(QTest::qWaitFor([&] { return started->load(); }, 20000));
        }
        QVERIFY(stopped->load());
        QVERIFY(!workUnderWay());
        FileWork other(quick);
        Answer<Written> next;
        other.seal(twoDevices(), QString(), &asker, next.callback());
        QVERIFY(next.wait());
        QVERIFY(next.value().ok());
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(FileWorkTest)
#include "tst_file_work.moc"
