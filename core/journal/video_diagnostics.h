#pragma once

#include <QtGlobal>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class QByteArray;
class QString;

namespace zorv::core {

// The process-wide journal of video events: one JSON line per event in "video.jsonl", written
// by a thread of the journal's own so that recording never waits for the disk. The file and its
// older copy are reached through a descriptor of their folder, never by their whole path: a
// link or a file that is not this user's own at either name is not written through.
class VideoDiagnostics {
public:
    // One value of an event: a key of a-z, 0-9 and "_" (1 to 64 bytes) and an integer.
    using Field = std::pair<std::string_view, qint64>;

    // Starts the writer for the file of that name in the folder of the descriptor (which the
    // journal duplicates), kept under limit bytes (clamped to 1 KiB..1 MiB) with one older file
    // beside it (the name and ".1"). The file is opened before the constructor returns, with
    // user access only; opened() tells whether it was. Only one journal writes at a time; a
    // second one made while the first runs holds nothing. The hooks serve tests and are empty in
    // the program.
    VideoDiagnostics(int folder, const QString& name, qint64 limit, std::function<void()> startHook = {},
                     std::function<void(const QByteArray&)> lineHook = {});
    // The same for the file at path, whose folder is made when missing (a folder of the
    // caller's own, as a test's).
    VideoDiagnostics(const QString& path, qint64 limit, std::function<void()> startHook = {},
                     std::function<void(const QByteArray&)> lineHook = {});
    ~VideoDiagnostics();
    VideoDiagnostics(const VideoDiagnostics&) = delete;
    VideoDiagnostics& operator=(const VideoDiagnostics&) = delete;

    // Any thread. An event that breaks the naming rules, or finds no journal running, is lost
    // without a word; a full queue is counted and reported later as "diagnostics_dropped".
    static void record(std::string_view event, std::initializer_list<Field> fields);
    static void record(std::string_view event, const std::vector<Field>& fields);

    // Whether this journal opened its file and writes it (a second journal: false).
    bool opened() const { return fileOpened; }

    // Waits up to 2 s for the lines accepted so far to reach the file (the crash handler's flush).
    static void flushBeforeCrash();

    struct Writer;

private:
    void start(int folder, const QString& name, qint64 limit, const std::function<void()>& startHook,
               std::function<void(const QByteArray&)> lineHook, const QString& makeFolder);

    std::shared_ptr<Writer> writer;
    bool fileOpened = false;
    struct Thread;
    std::unique_ptr<Thread> thread;
};

} // namespace zorv::core
