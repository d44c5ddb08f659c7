#pragma once

#include <QList>
#include <QString>

namespace zorv::ui {

// The secrets a box's password line handed over. They come in the line's own buffer, which the
// line and the script engine share, and which the engine lets go of unzeroed whenever its
// collector comes round, long after the box has closed: a share of each is kept here and zeroed
// in place once the box has closed and its lines have let go. A text whose buffer is its own
// (nothing else holds it) is not kept: whoever took it zeroes it at once. GUI thread only.
class HandedOverSecrets {
public:
    HandedOverSecrets() = default;
    ~HandedOverSecrets();
    HandedOverSecrets(const HandedOverSecrets&) = delete;
    HandedOverSecrets& operator=(const HandedOverSecrets&) = delete;

    void keep(const QString& secret);
    // Zeroes every text kept, in place, and lets go of them: only once no line shows them.
    void wipe();

private:
    QList<QString> kept;
};

} // namespace zorv::ui
