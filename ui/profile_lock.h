#pragma once

#include <QString>

#include <memory>

namespace zorv::platform {
class FileLock;
}

namespace zorv::ui {

// Keeps one running copy of the program per user account, even when the account is signed
// in twice in different sessions: the running copy holds an exclusive lock on a file beside
// the settings file for as long as it runs. The lock never waits.
class ProfileLock {
public:
    // Takes the lock on the file at path (the settings path with ".running" appended) at once,
    // making its folder when missing.
    explicit ProfileLock(const QString& path);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    bool held() const;
    // Another running copy holds the lock.
    bool heldElsewhere() const { return elsewhere; }
    // Empty while the lock is held; otherwise the sentence that tells the user why the
    // program does not start.
    QString problem() const;

private:
    std::unique_ptr<platform::FileLock> file;
    bool elsewhere = false;
    QString error;
    QString folder;
};

} // namespace zorv::ui
