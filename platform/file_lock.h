#pragma once

#include <QString>

namespace zorv::platform {

// An exclusive lock on a file, held through its open file description: it conflicts with
// every other holder, in this process or another, and the system drops it when the holder
// closes the file or ends in any way, so a crashed holder never blocks the next one.
class FileLock {
public:
    enum class Outcome { Held, HeldElsewhere, Failed };

    // Opens the file for reading (making it when missing) and tries the lock once, never
    // waiting; a read-only file can still be locked.
    explicit FileLock(const QString& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    Outcome outcome() const { return result; }
    // The system's text for why the lock was not taken; empty when it was.
    QString reason() const { return why; }

private:
    int descriptor = -1;
    Outcome result = Outcome::Failed;
    QString why;
};

} // namespace zorv::platform
