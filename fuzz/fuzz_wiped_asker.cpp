// fuzz-max-len: 1024
// The wiped askers' shared pool as the Proxmox road uses it: several askers of one host (three
// credentials there, the token-less one among them) and of a second host, each with its own pool
// size, sending GETs and writes at staggered times, some with short clocks that end while they wait
// for a connection, and askers going while their requests are under way, the last of a pool with
// them; the pool's clock jumps ahead at times, past the clocks of the requests waiting or past the
// reuse of idle connections, also while a device has an answer nobody asked for still to send
// (however late a copy comes, it must reach no other credential's request). Each device on loopback
// answers from the input: answers whole or cut anywhere and written in pieces with pauses, several
// in one write, a second one nobody asked for or a copy of the same answer sent again, connections
// closed or reset before, inside or after an answer, or held. An asker refuses an answer that is
// not its request's own, as the Proxmox driver does. Every request is told at most once, never
// before its send returned and never once its asker went, and, while its asker lives, exactly once
// and within its clock; one told that nothing was sent never reached its device; a write reaches
// its device at most once, on a connection that carries nothing before or after it, and a GET at
// most twice, each with its own asker's credential; a connection carries the requests of one
// credential alone in its whole life; no request is told another credential's answer, nor one its
// device sent unasked before it went, nor any answer on a connection whose answer was refused
// before; every connection ends with its device. The waits and clocks checked follow the time the
// run itself held the event loop (reading what the system holds of a connection) and when each
// request really went. However the clocks jump, a pool's reads hold no more connections than its
// size (one to four, the largest its askers ask for), its writes a connection of its own or one of as
// many again beside it, and the requests of askers less quick than one
// that asked of late hold all but one of them at most. Its seeds reach each clause of the pool's
// rule: a free connection in turn, the idle one let go for a credential below its share, and the
// requests of a slow or new asker held at all but one, at their credential's share, or at that
// share but one beside a quick asker of their credential.
// About half the inputs speak TLS to devices of a pinned certificate, the TLS sessions' clock
// jumping past their bound at times: a connection made before such a jump carries at most the one
// request already on its way after it.
#include "core/net/line_threads.h"
#include "core/net/tls_sessions.h"
#include "core/net/wiped_asker.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>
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
#include <optional>
#include <string>
#include <vector>

using zorv::core::DeviceAsker;
using zorv::core::WipedAsker;
using zorv::core::lineThreadsRunning;

namespace {

// Every request is given up this long after it was sent (reach + wait + transfer), unless it
// carries a shorter clock of its own.
constexpr DeviceAsker::Paces plainPaces{80, 60, 0};
// Over TLS the connect time holds a handshake.
constexpr DeviceAsker::Paces tlsPaces{400, 60, 0};
constexpr qint64 totalOf(const DeviceAsker::Paces& paces)
{
    return qint64(paces.reach) + paces.wait + paces.transfer;
}
constexpr int mostAskers = 6;
// The credentials: three of the first host (the token-less one of its probes among them), one
// of the second.
const QByteArray credentials[] = {"PVEAPIToken=one@pve!t=0000", "PVEAPIToken=two@pve!t=1111", QByteArray(),
                                  "PVEAPIToken=far@pve!t=2222"};
constexpr int farCredential = 3;
constexpr int mostJumps = 3;
// How far the pools' clocks jump: past every request's clock of its own, short of the reuse
// bound, or past it.
constexpr qint64 jumpsBy[] = {1000, WipedAsker::getReuseWithin};
// What a loaded machine under the sanitizers may add before an answer is told.
constexpr qint64 slack = 2000;
// An unasked answer that came this long before a request was sent has been heard.
constexpr qint64 heardWithin = 150;
constexpr int mostRequests = 8;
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

// The devices' certificate (an EC key's, for quick handshakes) and its pin, made once; null
// when the openssl command made none.
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
    QByteArray pin;
};

const Identity* identity()
{
    static const std::unique_ptr<Identity> made = [] {
        QTemporaryDir folder;
        const QString pem = folder.filePath(QStringLiteral("device.pem"));
        const QString key = folder.filePath(QStringLiteral("device.key"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       key, "-out", pem, "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
            return std::unique_ptr<Identity>();
        auto identity = std::make_unique<Identity>();
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(pem);
        QFile keyFile(key);
        if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
            return std::unique_ptr<Identity>();
        identity->certificate = certificates.first();
        identity->key = QSslKey(keyFile.readAll(), QSsl::Ec);
        identity->pin = identity->certificate.digest(QCryptographicHash::Sha256);
        return identity->key.isNull() ? std::unique_ptr<Identity>() : std::move(identity);
    }();
    return made.get();
}

// Listens plainly, or over TLS with the identity.
class Listener : public QTcpServer {
public:
    const Identity* tls = nullptr;

protected:
    void incomingConnection(qintptr handle) override
    {
        if (!tls) {
            QTcpServer::incomingConnection(handle);
            return;
        }
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(tls->certificate);
        socket->setPrivateKey(tls->key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->startServerEncryption();
        addPendingConnection(socket);
    }
};

// The device: it reads each request whole and answers it as the next move of the input says.
class Device : public QObject {
public:
    Device(Script& script, QElapsedTimer& clock, const Identity* tls, const int& tlsJumps)
        : script(script), clock(clock), tlsJumps(tlsJumps)
    {
        server.tls = tls;
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                socket->setParent(this);
                auto connection = std::make_shared<Connection>();
                connection->socket = socket;
                connection->madeIn = this->tlsJumps;
                lateOnes.push_back(connection->late);
                carried.push_back(connection->targets);
                carriedFor.push_back(connection->credentials);
                connect(socket, &QTcpSocket::readyRead, this, [this, connection] { read(connection); });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

    // How often each target came, by verb and target, and the credentials it came with.
    QHash<QByteArray, int> arrivals;
    QHash<QByteArray, QList<QByteArray>> credentialsOf;
    // The targets each connection carried, in order.
    std::vector<std::shared_ptr<QList<QByteArray>>> carried;
    // The credentials each connection's requests carried.
    std::vector<std::shared_ptr<QSet<QByteArray>>> carriedFor;
    // Each connection's requests that came after the first jump of the TLS sessions' clock
    // past their bound since it was made.
    std::vector<std::shared_ptr<int>> lateOnes;
    // The bodies of the answers sent unasked, and when each went: a second answer of its own,
    // or a copy of the answer just sent (then its body is that request's too).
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
        std::shared_ptr<QList<QByteArray>> targets = std::make_shared<QList<QByteArray>>();
        std::shared_ptr<QSet<QByteArray>> credentials = std::make_shared<QSet<QByteArray>>();
        int madeIn = 0; // the TLS clock's jumps before it came
        std::shared_ptr<int> late = std::make_shared<int>(0);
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
            QByteArray credential;
            for (const QByteArray& line : head.split('\n')) {
                const QByteArray lowered = line.trimmed().toLower();
                if (lowered.startsWith("content-length:"))
                    length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
                if (lowered.startsWith("authorization:"))
                    credential = line.mid(line.indexOf(':') + 1).trimmed();
            }
            if (connection->in.size() < end + 4 + length)
                return;
            connection->in.remove(0, end + 4 + length);
            const QList<QByteArray> words = head.left(head.indexOf('\r')).split(' ');
            QByteArray index;
            if (words.size() >= 2) {
                const QByteArray target = words.at(0) + ' ' + words.at(1);
                ++arrivals[target];
                credentialsOf[target].append(credential);
                connection->targets->append(target);
                connection->credentials->insert(credential);
                if (tlsJumps > connection->madeIn)
                    ++*connection->late;
                index = words.at(1).mid(words.at(1).lastIndexOf('/') + 1);
            }
            answer(connection, index);
        }
    }

    // Answers the request of that index; a length answer's body names it.
    void answer(const std::shared_ptr<Connection>& connection, const QByteArray& index)
    {
        const int kind = script.next();
        const int how = script.next();
        QByteArray bytes;
        QByteArray named; // the body of a length answer
        bool closes = false;
        std::vector<Step> steps;
        switch (kind & 7) {
        case 0:
        case 1: {
            static constexpr int statuses[] = {200, 204, 404, 500, 304, 200, 200, 401};
            const int status = statuses[script.next() & 7];
            closes = kind & 8;
            named = "ans-" + index + '-' + QByteArray(script.next() & 127, 'b');
            bytes = lengthAnswer(status, named, closes);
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
            named = "ans-" + index + "-{}";
            bytes = lengthAnswer(200, named, false);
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
                // A second answer nobody asked for, or the same one again: in the same write,
                // or later.
                const bool copy = !named.isEmpty() && (kind & 32);
                const QByteArray body = copy ? named
                                             : "stray-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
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
    const int& tlsJumps;
    Listener server;
};

// Whether every byte the device wrote on a loopback connection has reached the asker's end and
// been read there by the asker's connection thread: nothing is left unacknowledged at the
// device's end (a small write may wait there for the acknowledgement of the one before it) and
// nothing unread at the asker's. False when either end is not listed (a closed connection):
// then nobody can tell.
bool readThrough(quint16 askerPort, quint16 devicePort)
{
    std::ifstream table("/proc/net/tcp");
    const auto hexPort = [](quint16 port) -> QByteArray {
        return ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    };
    std::optional<bool> askerEmpty, deviceEmpty;
    for (std::string text; std::getline(table, text);) {
        const QList<QByteArray> fields = QByteArray::fromStdString(text).simplified().split(' ');
        if (fields.size() <= 4)
            continue;
        const QByteArray queues = fields.at(4); // "tx:rx", hexadecimal
        const qint64 sending = queues.left(queues.indexOf(':')).toLongLong(nullptr, 16);
        const qint64 unread = queues.mid(queues.indexOf(':') + 1).toLongLong(nullptr, 16);
        if (fields.at(1).endsWith(hexPort(askerPort)) && fields.at(2).endsWith(hexPort(devicePort)))
            askerEmpty = unread == 0;
        if (fields.at(1).endsWith(hexPort(devicePort)) && fields.at(2).endsWith(hexPort(askerPort)))
            deviceEmpty = sending == 0;
    }
    return askerEmpty.value_or(false) && deviceEmpty.value_or(false);
}

struct Plan {
    int asker = 0;
    QByteArray verb;
    int delay = 0;
    qint64 limit = 0;
    int total = 0; // its own clock; 0: the paces'
};

struct AskerPlan {
    int host = 0;
    int credential = 0;
    int lines = 1;
    int goesAt = -1; // ms; -1: it stays until the end
};

struct Asked {
    qint64 since = -1; // when it was sent
    bool skipped = false; // its asker went before it was due
    bool returned = false;
    int told = 0;
    qint64 toldAt = 0;
    QByteArray body; // of an answer
    std::string code; // of a failure
    QByteArray after; // the body of the unasked answer it went after, as soon as it was read
};

// The index of the request whose answer body this is ("ans-N-..."), or -1.
int namedIn(const QByteArray& body)
{
    if (!body.startsWith("ans-"))
        return -1;
    bool ok = false;
    const int index = body.mid(4, body.indexOf('-', 4) - 4).toInt(&ok);
    return ok ? index : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_wiped_asker";
    static char* argv[] = {name, nullptr};
    // One for every input, never ended: the process ends with the run.
    static QCoreApplication* const application = new QCoreApplication(argc, argv);
    (void)application;

    // The TLS sessions' clock, steady over the run, jumps ahead at times.
    static qint64 tlsSkipped = 0;
    static const bool tlsClockSet = [] {
        static QElapsedTimer steady;
        steady.start();
        zorv::core::tls::useClock([] { return steady.elapsed() + tlsSkipped; });
        return true;
    }();
    (void)tlsClockSet;

    Script script(data, size);
    const int shape = script.next();
    const int askerCount = 1 + shape % mostAskers;
    const Identity* const tls = (shape & 128) ? identity() : nullptr;
    const DeviceAsker::Paces paces = tls ? tlsPaces : plainPaces;
    const qint64 total = totalOf(paces);
    std::vector<AskerPlan> askerPlans;
    for (int i = 0; i < askerCount; ++i) {
        const int b = script.next();
        AskerPlan plan;
        plan.host = (b & 1) && i > 0 ? 1 : 0;
        plan.credential = plan.host == 1 ? farCredential : ((b >> 1) & 3) % 3;
        plan.lines = 1 + ((b >> 3) & 7) % 4;
        if (b & 64)
            plan.goesAt = (script.next() & 7) * 40;
        askerPlans.push_back(plan);
    }
    const int count = 1 + script.next() % mostRequests;
    std::vector<Plan> plans;
    for (int i = 0; i < count; ++i) {
        const int b = script.next();
        const int c = count > 1 || askerCount > 1 ? script.next() : 0;
        static const QByteArray verbs[] = {"GET", "GET", "POST", "DELETE"};
        Plan plan{c % askerCount, verbs[b & 3], ((b >> 2) & 7) * 40, (b & 32) ? 64 : 4096, 0};
        if (c & 16)
            plan.total = 20 + (c >> 5) * 15; // ends while it waits, likely
        plans.push_back(plan);
    }
    // When the pool's clock jumps ahead, how far, and whether the TLS sessions' clock jumps
    // past their bound with it.
    struct Jump {
        int at = 0;
        qint64 by = 0;
        bool sessions = false;
    };
    std::vector<Jump> jumps(size_t(script.next() % (mostJumps + 1)));
    for (Jump& jump : jumps) {
        const int b = script.next();
        jump = {(b & 15) * 20, jumpsBy[(b >> 4) & 1], tls && (b & 32)};
    }
    const auto clockOf = [&plans, total](int i) { return plans[size_t(i)].total > 0 ? qint64(plans[size_t(i)].total) : total; };
    const auto credentialOf = [&](int i) { return askerPlans[size_t(plans[size_t(i)].asker)].credential; };

    QElapsedTimer clock;
    clock.start();
    qint64 skipped = 0; // the pools' clocks are ahead of this one by that
    qint64 held = 0;    // how long the run held the event loop itself
    // The connections an asker refused an answer of.
    auto refusedOn = std::make_shared<QSet<quint64>>();
    auto asked = std::make_shared<std::vector<Asked>>(count);
    std::vector<qint64> goneAt(size_t(askerCount), -1);
    {
        QObject run; // the context of this input's timers: none fires after it
        int tlsJumps = 0; // the TLS sessions' clock's jumps in this input so far
        Device first(script, clock, tls, tlsJumps);
        Device second(script, clock, tls, tlsJumps);
        Device* const devices[] = {&first, &second};
        expect(first.port() != 0 && second.port() != 0, "the devices listen");
        std::vector<std::unique_ptr<WipedAsker>> askers;
        int mostOf[2] = {1, 1}; // the connections each host's pool may open
        for (const AskerPlan& plan : askerPlans) {
            mostOf[plan.host] = std::max(mostOf[plan.host], plan.lines);
            const DeviceAsker::Where where{
                QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(tls ? "https" : "http").arg(devices[plan.host]->port())),
                tls != nullptr, tls ? tls->pin : QByteArray()};
            askers.push_back(std::make_unique<WipedAsker>(
                where, paces, DeviceAsker::Way{DeviceAsker::Way::Header, QByteArrayLiteral("Authorization")}, plan.lines));
            askers.back()->useClock([&clock, &skipped] { return clock.elapsed() + skipped; });
        }
        // The pools' clocks jump ahead, whatever a device has still to send: however late a copy
        // of an answer comes, it reaches no other credential's request.
        for (const Jump& jump : jumps) {
            QTimer::singleShot(jump.at, &run, [&skipped, &tlsJumps, jump] {
                skipped += jump.by;
                if (jump.sessions) {
                    tlsSkipped += zorv::core::tls::resumedFor;
                    ++tlsJumps;
                }
            });
        }
        const auto sendOne = [&, asked](int i) {
            Asked& one = (*asked)[size_t(i)];
            if (one.since >= 0 || one.skipped)
                return; // it went early
            WipedAsker* const asker = askers[size_t(plans[size_t(i)].asker)].get();
            if (!asker) {
                one.skipped = true;
                return;
            }
            DeviceAsker::Ask ask;
            ask.verb = plans[size_t(i)].verb;
            ask.path = QStringLiteral("/r/%1").arg(i);
            ask.limit = plans[size_t(i)].limit;
            ask.total = plans[size_t(i)].total;
            if (ask.verb == "POST") {
                ask.body = "n=" + QByteArray::number(i);
                ask.type = "application/x-www-form-urlencoded";
            }
            one.since = clock.elapsed();
            const auto answer = [asked, i, &clock, refusedOn, asker = QPointer<WipedAsker>(asker)](
                                    zorv::base::Result<DeviceAsker::Reply> reply, bool) {
                Asked& told = (*asked)[size_t(i)];
                expect(told.returned, "an answer comes after its send returned");
                ++told.told;
                told.toldAt = clock.elapsed();
                if (!reply.ok()) {
                    told.code = reply.error().code;
                    return;
                }
                told.body = reply->body;
                expect(reply->cameOn != 0, "an answer names the connection it came on");
                expect(!refusedOn->contains(reply->cameOn), "no answer comes on a connection whose answer was refused");
                // Not this request's own, as far as its words tell: refused, as the driver does.
                const int named = namedIn(reply->body);
                if (((named >= 0 && named != i) || reply->body.startsWith("stray-")) && asker) {
                    refusedOn->insert(reply->cameOn);
                    asker->refuse(*reply);
                }
            };
            asker->send(ask, credentials[credentialOf(i)], answer);
            one.returned = true;
        };
        // The next request goes once the connection's thread has read the unasked answer from
        // the system, before this thread had a turn to hear of it.
        const auto sendAfterUnasked = [&](quint16 askerPort, quint16 devicePort, const QByteArray& body) {
            const auto unsent = std::find_if(asked->begin(), asked->end(), [&](const Asked& one) {
                const int i = int(&one - asked->data());
                return one.since < 0 && !one.skipped && askers[size_t(plans[size_t(i)].asker)];
            });
            if (unsent == asked->end())
                return;
            // This holds the event loop, and with it every timer and answer: the waits checked
            // below grow by as much.
            QElapsedTimer reading;
            reading.start();
            bool through = false;
            while (!(through = readThrough(askerPort, devicePort)) && reading.elapsed() < readWithin)
                QThread::msleep(1);
            if (through)
                QThread::msleep(handOnWithin);
            held += reading.elapsed();
            if (!through)
                return; // not known to have been read: no rule follows
            unsent->after = body;
            sendOne(int(unsent - asked->begin()));
        };
        first.wentUnasked = sendAfterUnasked;
        second.wentUnasked = sendAfterUnasked;
        qint64 latest = 0;
        for (int i = 0; i < count; ++i) {
            const int delay = plans[size_t(i)].delay;
            latest = std::max<qint64>(latest, delay + clockOf(i));
            if (delay == 0)
                sendOne(i);
            else
                QTimer::singleShot(delay, &run, [&sendOne, i] { sendOne(i); });
        }
        for (int a = 0; a < askerCount; ++a) {
            const int at = askerPlans[size_t(a)].goesAt;
            if (at < 0)
                continue;
            latest = std::max<qint64>(latest, at);
            QTimer::singleShot(at, &run, [&, a] {
                askers[size_t(a)].reset();
                goneAt[size_t(a)] = clock.elapsed();
            });
        }
        // Every request sent by an asker still here is told.
        const auto allTold = [&] {
            for (int i = 0; i < count; ++i) {
                const Asked& one = (*asked)[size_t(i)];
                if (one.skipped || (askers[size_t(plans[size_t(i)].asker)] == nullptr && goneAt[size_t(plans[size_t(i)].asker)] >= 0))
                    continue;
                if (one.since < 0 || one.told == 0)
                    return false;
            }
            return true;
        };
        // The requests' clocks end from when each really went (a loaded machine runs the
        // timers that send them late), and a request still to go has all of its clock ahead;
        // the run's own holds of the loop come on top.
        const auto end = [&] {
            qint64 at = latest;
            for (int i = 0; i < count; ++i) {
                const Asked& one = (*asked)[size_t(i)];
                if (one.since >= 0)
                    at = std::max(at, one.since + clockOf(i));
                else if (!one.skipped && askers[size_t(plans[size_t(i)].asker)])
                    at = std::max(at, clock.elapsed() + clockOf(i));
            }
            return at + slack + held;
        };
        QTimer awake; // the waits below end at least this often
        awake.start(5);
        while (!allTold() && clock.elapsed() < end()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            for (size_t a = 0; a < askers.size(); ++a) {
                if (!askers[a])
                    continue;
                expect(askers[a]->linesOpen() - askers[a]->linesOfWrites() <= mostOf[askerPlans[a].host]
                           && askers[a]->linesOpen() <= 2 * mostOf[askerPlans[a].host],
                       "a pool's reads hold no more connections than its size, its writes as many again beside it at most");
                expect(askers[a]->linesOfSlowOnes() <= std::max(1, mostOf[askerPlans[a].host] - 1),
                       "slow askers' requests hold all but one connection at most beside a quick asker");
            }
        }
        expect(allTold(), "every request is told, at the latest when its clocks end");
        // What else comes soon after: a second telling would.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        for (int i = 0; i < count; ++i) {
            const Asked& one = (*asked)[size_t(i)];
            const Plan& plan = plans[size_t(i)];
            const qint64 gone = goneAt[size_t(plan.asker)];
            expect(one.told <= 1, "a request is told once at most");
            expect(one.told == 0 || gone < 0 || one.toldAt <= gone, "nothing is told once its asker went");
            if (one.since < 0)
                continue;
            expect(one.told == 1 || gone >= 0, "a request of an asker still there is told");
            expect(one.told == 0 || one.toldAt - one.since <= clockOf(i) + slack + held, "a request is told within its clock");
            // An answer sent unasked before the request was sent is not the request's.
            const auto unasked = devices[askerPlans[size_t(plan.asker)].host]->unasked.constFind(one.body);
            const int named = namedIn(one.body);
            if (std::getenv("FUZZ_WIPED_SAY"))
                std::fprintf(stderr, "request %d of asker %d (%s, clock %lld): sent at %lld, told %d at %lld, body %s\n", i,
                             plan.asker, plan.verb.constData(), qint64(clockOf(i)), one.since, one.told, one.toldAt,
                             one.body.left(40).constData());
            // Once a device sent an answer nobody asked for, the connection's later answers may
            // each be one request behind: of the same credential alone.
            expect(named < 0 || named == i || !devices[askerPlans[size_t(plan.asker)].host]->unasked.isEmpty(),
                   "a request is told another request's answer only after its device sent one unasked");
            expect(named < 0 || named == i || credentialOf(named) == credentialOf(i),
                   "a request is told no answer to another credential's request");
            expect(named == i || unasked == devices[askerPlans[size_t(plan.asker)].host]->unasked.constEnd()
                       || one.since < *unasked + heardWithin,
                   "an answer that came unasked before a request was sent is not its answer");
            expect(one.after.isEmpty() || one.body != one.after,
                   "an answer that came unasked before a request went is not its answer");
            Device& device = *devices[askerPlans[size_t(plan.asker)].host];
            const QByteArray target = plan.verb + " /r/" + QByteArray::number(i);
            expect(device.arrivals.value(target) <= (plan.verb == "GET" ? 2 : 1),
                   "a write reaches the device once at most, a GET twice");
            expect(one.code != "devozid:not_sent" || device.arrivals.value(target) == 0,
                   "a request told that nothing was sent never reached its device");
            for (const QByteArray& credential : device.credentialsOf.value(target))
                expect(credential == credentials[credentialOf(i)], "a request goes with its own asker's credential");
            expect(devices[1 - askerPlans[size_t(plan.asker)].host]->arrivals.value(target) == 0,
                   "a request goes to its own asker's device");
        }
        for (const Device* device : devices) {
            for (const auto& credentials : device->carriedFor)
                expect(credentials->size() <= 1, "a connection carries the requests of one credential in its life");
            for (const auto& late : device->lateOnes)
                expect(*late <= 1, "a connection carries no request sent once its handshake is past the sessions' bound");
            for (const auto& targets : device->carried) {
                const bool write = std::any_of(targets->cbegin(), targets->cend(), [](const QByteArray& target) {
                    return !target.startsWith("GET ");
                });
                expect(!write || targets->size() == 1, "a write goes on a connection that carries nothing else");
            }
        }
        first.wentUnasked = nullptr;
        second.wentUnasked = nullptr;
        // The last askers go, their pools and connections with them.
        for (auto& asker : askers)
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
        expect(one.told <= 1, "nothing is told once the asker is gone");
    return 0;
}
