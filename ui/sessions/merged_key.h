#pragma once

#include <QString>

#include <optional>

namespace zorv::ui {

// The key of a machine on a merged wall: its source's key, "/", and its own id in that source.
// Nothing when the source key is empty or holds a "/" (such a source is never on a wall).
std::optional<QString> joinKey(const QString& source, const QString& machine);

// The two parts of a merged key, split at its first "/": the machine's own id may hold
// slashes, a source key never does. Nothing for a text with no "/" or an empty source part.
struct KeyParts {
    QString source;
    QString machine;
};
std::optional<KeyParts> splitKey(const QString& key);

} // namespace zorv::ui
