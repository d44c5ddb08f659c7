#include "screen_watch_rig.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

namespace zorv::test {

QByteArray fakeJpeg(int width, int height, unsigned char shade)
{
    QByteArray bytes("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
    bytes.append(char(height >> 8)).append(char(height & 0xFF));
    bytes.append(char(width >> 8)).append(char(width & 0xFF));
    bytes.append(QByteArray(12, '\0'));
    bytes.append(char(shade));
    return bytes;
}

std::optional<QByteArray> fakeSummary(const QByteArray& picture)
{
    if (picture.isEmpty() || uchar(picture.back()) == 0xEE)
        return std::nullopt;
    return QByteArray(2304, picture.back());
}

core::ScreenWatch::Watched watched(const QString& machine, const QString& state, int noSignal, int unchanged)
{
    return {machine, state, noSignal, unchanged};
}

WatchRig::WatchRig()
{
    paces.roundEvery = 50;
    paces.summarize = [this](const QByteArray& picture) {
        ++summaries;
        return fakeSummary(picture);
    };
}

WatchRig::~WatchRig()
{
    watch.reset();
    QThreadPool::globalInstance()->waitForDone();
}

QDateTime WatchRig::wallAt(qint64 steady) const
{
    return QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addMSecs(steady);
}

void WatchRig::make()
{
    core::ScreenWatch::Paces given = paces;
    given.elapsedClock = [this] { return now; };
    given.utcClock = [this] { return wallAt(now); };
    watch = std::make_unique<core::ScreenWatch>(given);
    started = false;
    QObject::connect(watch.get(), &core::ScreenWatch::alerted, watch.get(),
                     [this](const core::ScreenWatch::Event& event) { events.append(event); });
}

bool WatchRig::keepIn(const QString& folder)
{
    QSignalSpy readBack(watch.get(), &core::ScreenWatch::readBack);
    watch->keepIn(folder);
    return readBack.wait();
}

bool WatchRig::play(const QList<WatchStep>& steps)
{
    if (!settle())
        return false;
    script = steps;
    rounds = 0;
    now = steps.first().at;
    if (!started) {
        started = true;
        watch->start([this] {
            const int i = rounds++;
            const WatchStep& step = script.at(qMin(i, int(script.size()) - 1));
            if (i < script.size()) {
                if (i + 1 < script.size())
                    now = script.at(i + 1).at;
                QTimer::singleShot(0, watch.get(), [this, seen = step.seen] {
                    for (const auto& [machine, bytes, signal] : seen)
                        watch->see(machine, bytes, signal);
                });
            }
            return step.listed;
        });
    }
    const int wanted = int(steps.size()) + 1;
    return QTest::qWaitFor([&] { return rounds >= wanted; }, 20000) && settle();
}

bool WatchRig::settle()
{
    const bool done = QThreadPool::globalInstance()->waitForDone(20000);
    QCoreApplication::sendPostedEvents();
    return done;
}

QString said(const core::ScreenWatch::Event& event)
{
    return event.watch + (event.back ? u" back " : u" alert ") + QString::number(event.lasted);
}

QStringList said(const QList<core::ScreenWatch::Event>& events)
{
    QStringList texts;
    for (const core::ScreenWatch::Event& event : events)
        texts.append(said(event));
    return texts;
}

} // namespace zorv::test
