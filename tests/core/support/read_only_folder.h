#pragma once

#include <QString>

// Makes a folder refuse new files and renames for as long as it lives, even for root (where
// permission bits are not looked at, the file system's immutable flag is set instead).
// `held()` says whether the folder really refuses a new file; a test skips when it does not.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool held() const { return refusing; }
    // Makes the folder writable again before the object ends.
    void release();

private:
    QString folder;
    bool immutable = false;
    bool refusing = false;
    bool released = false;
};
