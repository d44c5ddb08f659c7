#include "support/lossy_relay.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace zorv::test {

namespace {

// A UDP socket bound to 127.0.0.1 on a port of the system's choice; its port through `port`.
int boundSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        qFatal("the relay's socket could not be made");
    port = ntohs(address.sin_port);
    return fd;
}

void sendTo(int fd, int port, const char* data, ssize_t size)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(quint16(port));
    (void)::sendto(fd, data, size_t(size), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// RTP and RTCP begin with a byte from 128 to 191 (version 2); STUN, DTLS and the rest do not.
bool isMedia(const char* data, ssize_t size)
{
    return size > 0 && (quint8(data[0]) & 0xc0) == 0x80;
}

// An RTP packet that ends a picture: RTCP's second byte, its packet type, is 192 to 223
// (RFC 5761), which is RTP's marker bit with a payload type no video takes.
bool endsPicture(const char* data, ssize_t size)
{
    const quint8 second = size > 1 ? quint8(data[1]) : 0;
    return (second & 0x80) && (second < 192 || second > 223);
}

} // namespace

LossyRelay::LossyRelay(double lossShare, quint32 seed, bool firstEndLost)
{
    facingOffer = boundSocket(facingOfferPort);
    facingAnswer = boundSocket(facingAnswerPort);
    thread = std::thread([this, lossShare, seed, firstEndLost] { run(lossShare, seed, firstEndLost); });
}

LossyRelay::~LossyRelay()
{
    stopping = true;
    thread.join();
    ::close(facingOffer);
    ::close(facingAnswer);
}

QByteArray LossyRelay::offerViaRelay(const QByteArray& offer)
{
    return viaRelay(offer, facingAnswerPort, offerPort);
}

QByteArray LossyRelay::answerViaRelay(const QByteArray& answer)
{
    return viaRelay(answer, facingOfferPort, answerPort);
}

QByteArray LossyRelay::viaRelay(const QByteArray& sdp, int relayPort, std::atomic<int>& endPort)
{
    QByteArray out;
    bool found = false;
    for (const QByteArray& line : sdp.split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.startsWith("a=candidate:")) {
            // foundation, component, transport, priority, address, port, "typ", type, ...
            QList<QByteArray> fields = line.trimmed().split(' ');
            if (found || fields.size() < 8 || fields[2].toLower() != "udp" || fields[4] != "127.0.0.1")
                continue;
            found = true;
            endPort = fields[5].toInt();
            fields[5] = QByteArray::number(relayPort);
            out += fields.join(' ') + "\r\n";
            continue;
        }
        out += line + '\n';
    }
    return found ? out : QByteArray();
}

void LossyRelay::run(double lossShare, quint32 seed, bool firstEndLost)
{
    std::mt19937 random(seed);
    std::bernoulli_distribution loses(lossShare);
    pollfd fds[2] = {{facingOffer, POLLIN, 0}, {facingAnswer, POLLIN, 0}};
    char buffer[65536];
    while (!stopping) {
        if (::poll(fds, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const ssize_t size = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            // What the offering end sends goes out of the socket facing the answering end.
            const int out = i == 0 ? facingAnswer : facingOffer;
            const int port = i == 0 ? answerPort : offerPort;
            if (size < 0 || port == 0)
                continue;
            if (isMedia(buffer, size)) {
                const bool firstEnd = firstEndLost && endsPicture(buffer, size);
                firstEndLost = firstEndLost && !firstEnd;
                if (loses(random) || firstEnd) {
                    ++lostCount;
                    continue;
                }
                ++carriedCount;
            }
            sendTo(out, port, buffer, size);
        }
    }
}

} // namespace zorv::test
