// fuzz-max-len: 1024
// The wiped asker on its kept connections (each answer read by the post line, what comes
// while no request waits, a connection kept or let go, connections shared out among waiting
// requests, the second try of a lost GET) against a device on loopback that answers from the
// input: answers whole or cut anywhere and written in pieces with pauses, several in one
// write, a second one nobody asked for, connections closed before, inside or after an answer,
// or held. Every request is told exactly once, never before its send returned, and within its
// clocks; a write reaches the device at most once and a GET at most twice; an answer the
// device sent unasked is never taken for a request sent well after it came.
#include "core/net/line_threads.h"
#include "core/net/wiped_asker.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using zorv::core::DeviceAsker;
using zorv::core::WipedAsker;
using zorv::core::lineThreadsRunning;

namespace {

// Every request is given up this long after it was sent (reach + wait + transfer).
constexpr DeviceAsker::Paces paces{80, 60, 0};
constexpr qint64 total = qint64(paces.reach) + paces.wait + paces.transfer;
// What a loaded machine under the sanitizers may add before an answer is told.
constexpr qint64 slack = 2000;
// An unasked answer that came this long before a request was sent has been heard.
constexpr qint64 heardWithin = 150;
constexpr int mostRequests = 6;
// How long the asker's connection thread may take to read what came, and to hand it on after.
constexpr qint64 readWithin = 500;
constexpr int handOnWithin = 5;
// A connection whose device is gone ends within this, its goodbye's wait included.
constexpr qint64 endingWithin = 5000;

// Ends the run as a finding, saying which rule did not hold.
void expect(bool holds, const char* rule)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz_wiped_asker: %s\n", rule);
    std::abort();
}

// The input, read from the front; zeros once it is used up.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data(data), size(size) {}
    int next() { return at < size ? data[at++] : 0; }
    QByteArray bytes(int count)
    {
        const size_t taken = std::min(size - at, size_t(count));
        const QByteArray out(reinterpret_cast<const char*>(data + at), qsizetype(taken));
        at += taken;
        return out;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

QByteArray lengthAnswer(int status, const QByteArray& body, bool closes)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Reason\r\nContent-Type: application/json\r\n"
        + (closes ? QByteArray("Connection: close\r\n") : QByteArray()) + "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The device: it reads each request whole and answers it as the next move of the input says.
class Device : public QObject {
public:
    Device(Script& script, QElapsedTimer& clock) : script(script), clock(clock)
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                socket->setParent(this);
                auto connection = std::make_shared<Connection>();
                connection->socket = socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, connection] { read(connection); });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

    // How often each target came, by verb and target.
    QHash<QByteArray, int> arrivals;
    // The bodies of the answers sent unasked, and when each went.
    QHash<QByteArray, qint64> unasked;
    // Called on this thread as soon as an answer went unasked on its own, when the input says
    // so, with the ports of the connection (the asker's, the device's) and the answer's body:
    // the next request may go before this thread hears of it.
    std::function<void(quint16, quint16, const QByteArray&)> wentUnasked;

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray in;
        bool answering = false;
    };
    // One write after a pause; then the connection may close.
    struct Step {
        int pause = 0;
        QByteArray bytes;
        enum { Stay, Close, Abort, Hold } then = Stay;
        QByteArray unaskedBody; // the bytes hold an answer nobody asked for
        bool tell = false;      // wentUnasked is called after it
    };

    void read(const std::shared_ptr<Connection>& connection)
    {
        if (!connection->socket)
            return;
        connection->in += connection->socket->readAll();
        while (!connection->answering && connection->socket) {
            const qsizetype end = connection->in.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = connection->in.left(end);
            qsizetype length = 0;
            for (const QByteArray& line : head.split('\n')) {
                if (line.trimmed().toLower().startsWith("content-length:"))
                    length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
            if (connection->in.size() < end + 4 + length)
                return;
            connection->in.remove(0, end + 4 + length);
            const QList<QByteArray> words = head.left(head.indexOf('\r')).split(' ');
            if (words.size() >= 2)
                ++arrivals[words.at(0) + ' ' + words.at(1)];
            answer(connection);
        }
    }

    void answer(const std::shared_ptr<Connection>& connection)
    {
        const int kind = script.next();
        const int how = script.next();
        QByteArray bytes;
        bool closes = false;
        std::vector<Step> steps;
        switch (kind & 7) {
        case 0:
        case 1: {
            static constexpr int statuses[] = {200, 204, 404, 500, 304, 200, 200, 401};
            const int status = statuses[script.next() & 7];
            closes = kind & 8;
            const QByteArray body = QByteArray(script.next() & 127, 'b');
            bytes = lengthAnswer(status, body, closes);
            if (kind & 16)
                bytes.prepend("HTTP/1.1 100 Continue\r\n\r\n");
            break;
        }
        case 2: {
            bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
            for (int chunks = script.next() & 3; chunks > 0; --chunks) {
                const int size = 1 + (script.next() & 31);
                bytes += QByteArray::number(size, 16) + "\r\n" + QByteArray(size, 'c') + "\r\n";
            }
            bytes += "0\r\n\r\n";
            break;
        }
        case 3: // to the connection's end
            bytes = "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(script.next() & 63, 'e');
            closes = true;
            break;
        case 4: // the input's own bytes
            bytes = script.bytes(script.next());
            break;
        case 5: // closed before any answer
            steps.push_back({script.next() & 15, {}, (kind & 8) ? Step::Abort : Step::Close, {}});
            break;
        case 6: // held: the asker's clock ends it
            steps.push_back({0, {}, Step::Hold, {}});
            break;
        case 7: // an answer, and a second one nobody asked for later
            bytes = lengthAnswer(200, "{}", false);
            break;
        }
        if (steps.empty()) {
            // Cut into pieces, with pauses between them.
            static constexpr int pieces[] = {0, 1, 2, 3, 7, 16, 61, 256};
            const qsizetype piece = pieces[how & 7] > 0 ? pieces[how & 7] : qMax<qsizetype>(bytes.size(), 1);
            const int pause = ((how >> 3) & 3) * 5;
            for (qsizetype at = 0; at < bytes.size(); at += piece)
                steps.push_back({at == 0 ? 0 : pause, bytes.mid(at, piece), Step::Stay, {}});
            if (steps.empty())
                steps.push_back({0, {}, Step::Stay, {}});
            Step& last = steps.back();
            const int after = (how >> 5) & 7;
            if (closes || after == 4) {
                last.then = Step::Close;
            } else if (after == 5) {
                steps.push_back({20, {}, Step::Close, {}}); // closed as the next request may go
            } else if (after == 6 || after == 7 || (kind & 7) == 7) {
                // A second answer nobody asked for: in the same write, or later.
                const QByteArray body = "stray-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
                const QByteArray stray = lengthAnswer(200, body, false);
                if (after == 6) {
                    last.bytes += stray;
                    last.unaskedBody = body;
                } else {
                    const int later = script.next();
                    steps.push_back({(later & 31) + 1, stray, Step::Stay, body, (later & 32) != 0});
                }
            } else if (after == 3 && bytes.size() > 1) {
                // Closed inside the answer.
                const qsizetype cut = 1 + script.next() % (bytes.size() - 1);
                std::vector<Step> kept;
                qsizetype at = 0;
                for (Step& step : steps) {
                    if (at + step.bytes.size() >= cut) {
                        step.bytes.truncate(cut - at);
                        step.then = Step::Close;
                        kept.push_back(std::move(step));
                        break;
                    }
                    at += step.bytes.size();
                    kept.push_back(std::move(step));
                }
                steps = std::move(kept);
            }
        }
        connection->answering = true;
        play(connection, std::make_shared<std::vector<Step>>(std::move(steps)), 0);
    }

    void play(const std::shared_ptr<Connection>& connection, const std::shared_ptr<std::vector<Step>>& steps,
              size_t index)
    {
        if (!connection->socket)
            return;
        if (index == steps->size()) {
            connection->answering = false;
            read(connection); // a request that came meanwhile
            return;
        }
        const Step& step = steps->at(index);
        const auto run = [this, connection, steps, index] {
            QTcpSocket* socket = connection->socket;
            if (!socket)
                return;
            const Step& step = steps->at(index);
            if (!step.bytes.isEmpty()) {
                socket->write(step.bytes);
                socket->flush(); // out now, not at the next turn: the time below is when it went
            }
            if (!step.unaskedBody.isEmpty())
                unasked.insert(step.unaskedBody, clock.elapsed());
            if (step.tell && wentUnasked)
                wentUnasked(socket->peerPort(), socket->localPort(), step.unaskedBody);
            switch (step.then) {
            case Step::Stay: play(connection, steps, index + 1); return;
            case Step::Close: socket->disconnectFromHost(); return;
            case Step::Abort: socket->abort(); return;
            case Step::Hold: return;
            }
        };
        if (step.pause == 0)
            run();
        else
            QTimer::singleShot(step.pause, connection->socket.data(), run);
    }

    Script& script;
    QElapsedTimer& clock;
    QTcpServer server;
};

// The bytes the system holds for the asker's end of a loopback connection that it has not
// read yet; 0 when the connection is not listed.
qint64 unreadOn(quint16 askerPort, quint16 devicePort)
{
    std::ifstream table("/proc/net/tcp");
    const auto hexPort = [](quint16 port) -> QByteArray {
        return ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    };
    const QByteArray local = hexPort(askerPort);
    const QByteArray remote = hexPort(devicePort);
    for (std::string text; std::getline(table, text);) {
        const QList<QByteArray> fields = QByteArray::fromStdString(text).simplified().split(' ');
        if (fields.size() > 4 && fields.at(1).endsWith(local) && fields.at(2).endsWith(remote))
            return fields.at(4).mid(fields.at(4).indexOf(':') + 1).toLongLong(nullptr, 16);
    }
    return 0;
}

struct Asked {
    qint64 since = -1; // when it was sent
    bool returned = false;
    int told = 0;
    qint64 toldAt = 0;
    QByteArray body; // of an answer
    QByteArray after; // the body of the unasked answer it went after, as soon as it was read
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_wiped_asker";
    static char* argv[] = {name, nullptr};
    // One for every input, never ended: the process ends with the run.
    static QCoreApplication* const application = new QCoreApplication(argc, argv);
    (void)application;

    Script script(data, size);
    const int lines = 1 + script.next() % 3;
    const int count = 1 + script.next() % mostRequests;
    struct Plan {
        QByteArray verb;
        int delay = 0;
        qint64 limit = 0;
    };
    std::vector<Plan> plans;
    for (int i = 0; i < count; ++i) {
        const int b = script.next();
        static const QByteArray verbs[] = {"GET", "GET", "POST", "DELETE"};
        plans.push_back({verbs[b & 3], ((b >> 2) & 7) * 40, (b & 32) ? 64 : 4096});
    }

    QElapsedTimer clock;
    clock.start();
    auto asked = std::make_shared<std::vector<Asked>>(count);
    {
        Device device(script, clock);
        expect(device.port() != 0, "the device listens");
        const DeviceAsker::Where where{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(device.port())), false, {}};
        auto asker = std::make_unique<WipedAsker>(
            where, paces, DeviceAsker::Way{DeviceAsker::Way::Header, QByteArrayLiteral("Authorization")}, lines);
        const auto sendOne = [&, asked](int i) {
            DeviceAsker::Ask ask;
            ask.verb = plans[size_t(i)].verb;
            ask.path = QStringLiteral("/r/%1").arg(i);
            ask.limit = plans[size_t(i)].limit;
            if (ask.verb == "POST") {
                ask.body = "n=" + QByteArray::number(i);
                ask.type = "application/x-www-form-urlencoded";
            }
            Asked& one = (*asked)[size_t(i)];
            if (one.since >= 0)
                return; // it went early
            one.since = clock.elapsed();
            const auto answer = [asked, i, &clock](zorv::base::Result<DeviceAsker::Reply> reply, bool) {
                Asked& told = (*asked)[size_t(i)];
                expect(told.returned, "an answer comes after its send returned");
                ++told.told;
                told.toldAt = clock.elapsed();
                if (reply.ok())
                    told.body = reply->body;
            };
            asker->send(ask, "PVEAPIToken=fuzz@pve!t=0000", answer);
            one.returned = true;
        };
        // The next request goes once the connection's thread has read the unasked answer from
        // the system, before this thread had a turn to hear of it.
        device.wentUnasked = [&](quint16 askerPort, quint16 devicePort, const QByteArray& body) {
            const auto unsent =
                std::find_if(asked->begin(), asked->end(), [](const Asked& one) { return one.since < 0; });
            if (unsent == asked->end())
                return;
            QElapsedTimer reading;
            reading.start();
            while (unreadOn(askerPort, devicePort) > 0 && reading.elapsed() < readWithin)
                QThread::msleep(1);
            QThread::msleep(handOnWithin);
            unsent->after = body;
            sendOne(int(unsent - asked->begin()));
        };
        qint64 latest = 0;
        for (int i = 0; i < count; ++i) {
            const int delay = plans[size_t(i)].delay;
            latest = std::max<qint64>(latest, delay);
            if (delay == 0)
                sendOne(i);
            else
                QTimer::singleShot(delay, asker.get(), [&sendOne, i] { sendOne(i); });
        }
        const auto allTold = [&] {
            return std::all_of(asked->begin(), asked->end(), [](const Asked& one) { return one.told > 0; });
        };
        const qint64 end = latest + total + slack;
        QTimer awake; // the waits below end at least this often
        awake.start(5);
        while (!allTold() && clock.elapsed() < end)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        expect(allTold(), "every request is told, at the latest when its clocks end");
        // What else comes soon after: a second telling would.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        for (int i = 0; i < count; ++i) {
            const Asked& one = (*asked)[size_t(i)];
            expect(one.told == 1, "a request is told once");
            expect(one.toldAt - one.since <= total + slack, "a request is told within its clocks");
            // An answer sent unasked before the request was sent is not the request's.
            const auto unasked = device.unasked.constFind(one.body);
            expect(unasked == device.unasked.constEnd() || one.since < *unasked + heardWithin,
                   "an answer that came unasked before a request was sent is not its answer");
            expect(one.after.isEmpty() || one.body != one.after,
                   "an answer that came unasked before a request went is not its answer");
            const QByteArray target = plans[size_t(i)].verb + " /r/" + QByteArray::number(i);
            expect(device.arrivals.value(target) <= (plans[size_t(i)].verb == "GET" ? 2 : 1),
                   "a write reaches the device once at most, a GET twice");
        }
        device.wentUnasked = nullptr;
        asker.reset();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Every connection ends with its device, and its thread with it, before the next input.
    QElapsedTimer ending;
    ending.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (lineThreadsRunning() > 0 && ending.elapsed() < endingWithin);
    expect(lineThreadsRunning() == 0, "every connection ends with its device");
    for (const Asked& one : *asked)
        expect(one.told == 1, "nothing is told once the asker is gone");
    return 0;
}
