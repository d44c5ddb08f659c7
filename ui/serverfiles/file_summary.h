#pragma once

#include "core/server/file_answers.h"

#include <QString>
#include <QVariantList>

#include <optional>

namespace zorv::ui {

// What the import box shows of a Zorv server's reading of a chosen wall file: one line about
// the file, whether it holds passwords in plain, one part per section of the file (devices,
// saved actions, alert settings, wall settings) with its label, hint and, for devices and
// saved actions, one line per entry that would be added, and a sentence on the entries the
// server left out. A part is a map of "key", "label", "hint", "can", "ticked" and "lines"; a
// line a map of "text" and "typed". Every text that comes from the file is shown so that
// nothing in it can hide, pass for the separator " · " or break a line. Pure; any thread.
struct FileSummary {
    QString about;
    bool plainSecrets = false;
    QVariantList parts;
    bool canTake = false;
    QString leftOut;
};

FileSummary summaryOf(const core::FileContents& read);

// One entry's line of the devices part and of the saved actions part.
QString deviceLine(const core::FileContents::Device& device);
QString actionLine(const core::FileContents::SavedEntry& action);
// A host or an address as shown: unchanged when it is plain printable ASCII, its encoded
// host (and port) when it is an international name, else "a place that is no plain one: "
// and the text with everything beyond printable ASCII escaped.
QString placeShown(const QString& host);
// The place ("host" or "host:port", an IPv6 host in brackets) a console link leads to, or
// nothing when the link is no plain http or https address.
std::optional<QString> plainLinkPlace(const QString& link);
// A label of a host name that only a number can be: decimal digits, or "0x" and hex digits.
bool isNumericLabel(const QString& label);

} // namespace zorv::ui
