#pragma once

#include <QString>

#include <optional>

namespace zorv::core {

// What one live handle's line says of the pictures it is given: the live pictures, the pictures
// since the last key picture on the way to them, nothing until the JetKVM's next key picture,
// or pictures that come damaged. Each change is told once. GUI thread only.
struct LineMarks {
    bool videoSent = false;   // the handle was told the video's size since its last change
    bool waitsForKey = false; // its engine let pictures go and nothing kept can mend it
    // Pictures came broken since the last one it was given: nothing it can show comes before
    // the JetKVM's next key picture.
    bool damaged = false;

    // A picture was given to it: a key picture ends its wait, and any picture its damage.
    void given(bool key);
    // The stream's count of broken pictures moved: a line that shows pictures is damaged.
    // True when it was not already.
    bool broken();
    // Its state word, while pictures are still behind to catch up on or not.
    const QString& state(bool catchingUp) const;
    static const QString& wordsOf(const QString& state);
    // The state to tell a handle last told `told` (empty: nothing yet, which is taken as live),
    // or none when that is what it was told.
    std::optional<QString> toTell(bool catchingUp, const QString& told) const;
};

} // namespace zorv::core
