#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zorv::core {

// A machine's history over a window of time, as a Zorv server keeps it. Times are seconds
// since 1970-01-01 UTC, from 0 to 10^11.
struct HistorySummary {
    double since = 0;
    double until = 0;
    double watched = 0; // seconds of the window the machine was watched
    double online = 0;  // seconds it was online
    std::optional<double> share; // 0 to 1
    std::optional<double> firstSeen;
    std::optional<double> lastSeen;
    QString state;
    int changes = 0;
    int events = 0;
    QStringList sensors; // at most 64

    friend bool operator==(const HistorySummary&, const HistorySummary&) = default;
};

// A machine's sensor readings over a window of time.
struct HistorySamples {
    struct Point {
        double time = 0;
        double value = 0;
        double low = 0;  // the lowest reading of its span
        double high = 0; // the highest

        friend bool operator==(const Point&, const Point&) = default;
    };
    struct Series {
        QString sensor;
        QString unit; // "C", "W", "RPM", "%", ... or empty
        QList<Point> points; // in time order

        friend bool operator==(const Series&, const Series&) = default;
    };
    double since = 0;
    double until = 0;
    QList<Series> series; // at most 64, at most 5000 points in all
    bool more = false;    // the server holds more readings than it sent

    friend bool operator==(const HistorySamples&, const HistorySamples&) = default;
};

// The latest audit entries of a machine.
struct DeviceActivity {
    struct Entry {
        double time = 0;
        QString user;
        QString event; // "live_opened", "live_closed", "action", "action_failed", "alert", "live_control", ...
        QString name;
        QString action;
        QString state;
        QString was;
        std::optional<bool> on;
        QString from;
        QString by;
        QString why;
        QString watch; // an alert's screen watch: "no_signal", "unchanged", ...
        std::optional<int> minutes;
        bool back = false; // the alert's condition is over
        QString picture;   // the number of the alert's picture, 1 to 16 digits, or empty
        std::optional<double> pictureAt;
        QString text; // the entry's error or note, one line of at most 600 units

        friend bool operator==(const Entry&, const Entry&) = default;
    };
    QList<Entry> entries; // at most 100
    bool more = false;    // the server holds more entries than it sent
    int missing = 0;      // entries the server could not record

    friend bool operator==(const DeviceActivity&, const DeviceActivity&) = default;
};

// Readers of the history answers, whole or not at all ("bad_answer"). Pure; any thread.
base::Result<HistorySummary> readHistorySummary(const QByteArray& body);
base::Result<HistorySamples> readHistorySamples(const QByteArray& body);
base::Result<DeviceActivity> readDeviceActivity(const QByteArray& body);
// 1 to 16 ASCII digits: a picture number the server names.
bool isPictureNumber(const QString& text);

} // namespace zorv::core
