#pragma once

#include "base/result.h"

#include <QList>
#include <QObject>

namespace zorv::core {
class Settings;
}

namespace zorv::ui {

class WallView;

// The one picture pace of the whole program. A pace chosen or a pause set in any window's
// wall reaches every other window's wall at once; the chosen pace is kept in the settings so
// that the next start begins with it, the pause never is. GUI thread only.
class WallPace : public QObject {
    Q_OBJECT
public:
    // settings is not owned and outlives the pace.
    explicit WallPace(core::Settings& settings, QObject* parent = nullptr);

    // The view takes the common pace (the first follower's, or the saved one when it is the
    // first) and follows it from now on, until it is destroyed.
    void follow(WallView* view);
    // Hands the changed view's chosen pace and pause to every other view and saves the chosen
    // pace when it differs from the saved one. The write's failure is not shown to anyone,
    // but it is answered here; the pace stays in force for this run either way.
    base::Result<void> spread(WallView* changed);
    // Every view takes the saved chosen pace, as after settings taken in from elsewhere;
    // nothing is written back.
    void takeSaved();

private:
    core::Settings& settings;
    QList<WallView*> views; // in the order they began to follow
    bool spreading = false;
};

} // namespace zorv::ui
