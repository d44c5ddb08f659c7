#pragma once

#include "core/net/device_line.h"

#include <QtCore/QTimer>

namespace zorv::core {

// A device line kept awake by a ping text at a fixed pace once the device let it in. The
// owner connects to the signals, then opens the line itself (line().open()); it ends the
// line by deleting this object. There is no answer watchdog here: owners watch heard and
// said themselves.
class AwakeLine : public QObject {
    Q_OBJECT

public:
    // The ping, one text frame, byte for byte.
    static constexpr char pingText[] = R"({"event_type": "ping", "event": {}})";

    AwakeLine(DeviceLine::Road road, int openWithin, QObject* parent = nullptr);
    ~AwakeLine() override;

    // Before the line opens: single texts up to quickTextSize come as said (the line keeps
    // its own message limit when that is smaller); a ping every pingEvery ms (0 or less: none).
    void keepAwake(qint64 quickTextSize, int pingEvery);

    DeviceLine& line() { return device; }

Q_SIGNALS:
    void ended();
    void said(const QByteArray& text);
    void heard();

private:
    DeviceLine device;
    QTimer pinger;
    int pingEvery = 0;
};

} // namespace zorv::core
