#pragma once

#include <QByteArray>
#include <QString>

namespace zorv::test {

// Counts how often a file is put in place in its folder, as a store that writes a whole new
// file and renames it over the old one does: one count per write, however many bytes. Reads
// the folder's inotify events when asked; they are queued by the time the write returns.
class FileWrites {
public:
    explicit FileWrites(const QString& path);
    ~FileWrites();
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    // The writes since the counter was made.
    int count();

private:
    int watch = -1;
    QByteArray name;
    int seen = 0;
};

} // namespace zorv::test
