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

// Readers of the history answers, whole or not at all ("bad_answer"). Pure; any thread.
base::Result<HistorySummary> readHistorySummary(const QByteArray& body);
base::Result<HistorySamples> readHistorySamples(const QByteArray& body);

} // namespace zorv::core
