#pragma once

#include "base/error.h"
#include "base/wiped_text.h"
#include "core/rfb/rfb_options.h"
#include "core/rfb/rfb_reader.h"
#include "core/rfb/rfb_requests.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// One RFB connection of a test: a socket to the server, a reader that decodes what comes and
// the picture it hands over. When ZORV_RFB_RECORD names a folder, what the server sent is
// kept there under the session's name (the fuzzers' and benchmarks' recorded sessions).
class RfbSession : public QObject {
public:
    RfbSession(int port, zorv::rfb::Options options, QString password = {}, QString recordAs = {})
    {
        zorv::base::WipedText secret(password);
        reader = zorv::core::RfbReader::make(this, [this] { took(); }, std::move(options), std::move(secret));
        const QString folder = qEnvironmentVariable("ZORV_RFB_RECORD");
        if (!folder.isEmpty() && !recordAs.isEmpty()) {
            record.setFileName(folder + QLatin1Char('/') + recordAs);
            record.open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = socket.readAll();
            if (record.isOpen())
                record.write(bytes);
            reader->feed(bytes);
        });
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    }
    ~RfbSession() override { reader->stop(); }

    void ask(bool incremental)
    {
        socket.write(zorv::rfb::updateRequest(incremental, 0, 0, width, height));
        reader->asked();
    }
    // Asks for the next update as soon as one is answered, or after the wait the reader hands
    // back, as a console does that is looked at without a pause of its own.
    void keepAsking()
    {
        paced = true;
        next.setSingleShot(true);
        connect(&next, &QTimer::timeout, this, [this] { ask(true); });
    }
    void askPicture(int cardWidth, std::int64_t id) { reader->askPicture(cardWidth, id); }

    zorv::bmc::aspeed::Picture picture;
    std::optional<zorv::base::Error> error;
    bool ready = false;
    bool passwordUsed = false;
    int width = 0;
    int height = 0;
    QString name;
    std::uint64_t updates = 0;
    std::uint64_t updatesWithPixels = 0;
    std::vector<std::pair<std::int64_t, QByteArray>> pictures;
    std::int64_t longestWait = 0; // the longest pace the reader asked for

private:
    void took()
    {
        auto taken = reader->take(picture);
        if (!taken.outgoing.isEmpty())
            socket.write(taken.outgoing);
        if (taken.error && !error)
            error = taken.error;
        passwordUsed = passwordUsed || taken.passwordUsed;
        width = taken.width;
        height = taken.height;
        name = taken.desktopName;
        const bool answered = taken.updates != updates;
        updates = taken.updates;
        updatesWithPixels = taken.updatesWithPixels;
        longestWait = std::max(longestWait, taken.wait);
        if (paced && answered)
            next.start(int(taken.wait));
        for (auto& reply : taken.pictures)
            pictures.push_back(std::move(reply));
        if (taken.ready && !ready) {
            ready = true;
            ask(false);
        }
    }

    QTcpSocket socket;
    std::shared_ptr<zorv::core::RfbReader> reader;
    QFile record;
    bool paced = false;
    QTimer next;
};
