#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace zorv::core {
struct DeviceActivity;
struct HistorySamples;
struct HistorySummary;
} // namespace zorv::core

namespace zorv::ui {

// What the details panel shows of a machine's history, made from the answers it was given.
// Pure; every text is translated under the details view's context. GUI thread (the locale's
// date formats).

// The alert picture behind one activity entry: all empty for an entry without one.
struct PictureReference {
    QString id;    // the server's picture number, or the screen watch's stamp
    QString title; // the alert's words
    QString at;    // when the picture was taken, as a local date and time; may be empty

    friend bool operator==(const PictureReference&, const PictureReference&) = default;
};

struct ActivityShown {
    QVariantList activity; // maps of "when", "user", "what", "picture", "row"
    QList<PictureReference> pictures; // one per activity entry, at the same place
    QString note;
};

struct GraphsShown {
    QVariantList graphs; // maps of "title", "unit", "since", "until", "low", "high", "lines"
    QString note;
};

// Seconds since 1970 (the fraction dropped) as the locale's short local date and time.
QString localDateTime(double seconds);
// An online share 0 to 1 as "100 %", "99.9 %", "42.5 %", "42 %".
QString shareText(double share);
// Seconds watched as "59 s", "60 min", "1.5 h".
QString watchedText(double seconds);
// The word for a machine state's code; an unknown code as it stands.
QString stateWord(const QString& code);
// The words of an alert entry: a screen alert by its watch, else a change of the state.
QString alertText(const QString& watch, const QString& detail, std::optional<int> minutes, bool back,
                  const QString& state, const QString& was);

QVariantMap summaryShown(const core::HistorySummary& summary);
// The entries in order, live views left out; own: this PC's alert list (its own note), of a
// machine whose screen is watched where `watchable` (its Edit box sets the watches) or not.
ActivityShown activityShown(const core::DeviceActivity& activity, bool own, bool watchable = true);
// Up to eight series per supported unit ("C", "RPM", "%", "W"), highest latest average first.
GraphsShown graphsShown(const core::HistorySamples& samples);

} // namespace zorv::ui
