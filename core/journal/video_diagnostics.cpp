#include "core/journal/video_diagnostics.h"

#include "core/journal/video_diagnostics_line.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::core {

using namespace std::chrono_literals;

namespace {

constexpr qint64 smallestLimit = 1024;
constexpr qint64 largestLimit = 1024 * 1024;
constexpr std::size_t mostQueued = 1024;
constexpr auto stopWait = 2000ms;

} // namespace

// Shared by the journal, the registry and the writer thread. The lock guards everything but
// the folder, names, limit and hook (fixed when made), the file and its size (the writer
// thread's alone once it runs) and opened (an atomic).
struct VideoDiagnostics::Writer {
    Writer(int folder, const QString& name, qint64 limit, std::function<void(const QByteArray&)> hook)
        : folder(folder), name(QFile::encodeName(name)), older(this->name + ".1"),
          limit(qBound(smallestLimit, limit, largestLimit)), lineHook(std::move(hook))
    {
    }
    ~Writer()
    {
        if (file >= 0)
            ::close(file);
        if (folder >= 0)
            ::close(folder);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    const int folder; // the descriptor of the file's folder, or -1
    const QByteArray name;
    const QByteArray older;
    const qint64 limit;
    const std::function<void(const QByteArray&)> lineHook;
    int file = -1;
    qint64 size = 0;

    std::mutex lock;
    std::condition_variable work;  // a line queued, or stop asked
    std::condition_variable state; // started, finished, a line written
    std::deque<QByteArray> queue;
    quint64 accepted = 0;
    quint64 written = 0;
    quint64 dropped = 0; // since the last "diagnostics_dropped" line
    std::atomic<bool> opened{false};
    bool started = false;
    bool stopping = false;
    bool finished = false;
    bool registered = false;
};

struct VideoDiagnostics::Thread {
    std::thread thread;
};

namespace {

// The one registered writer of the process. The atomics are read without the lock by the
// crash flush, which may run on any thread while the process is going down. Constant-
// initialised, so it is usable before and after every other static.
struct Registry {
    std::mutex lock;
    std::shared_ptr<VideoDiagnostics::Writer> writer;
    std::atomic<bool> enabled{false};
    std::atomic<pthread_t> writerThread{0}; // pthread_t: std::thread::id cannot be constinit
    std::atomic<quint64> accepted{0};
    std::atomic<quint64> written{0};
};

constinit Registry registry;

// Opens the journal's file in its folder for appending, with user access only: never through a
// link, and only a plain file of this user's that has no other name (a hard link is another's
// file seen through the journal's name). fresh: the file must not be there yet. -1 when not.
int openJournal(int folder, const char* name, bool fresh, qint64& size)
{
    if (folder < 0)
        return -1;
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (fresh ? O_EXCL : 0);
    const int file = ::openat(folder, name, flags, 0600);
    if (file < 0)
        return -1;
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()
        || status.st_nlink != 1 || ((status.st_mode & 077) != 0 && ::fchmod(file, 0600) != 0)) {
        ::close(file);
        return -1;
    }
    size = status.st_size;
    return file;
}

bool writeWhole(int file, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(file, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

// Writer thread only: a failed rotation or write closes the file for the rest of the run.
void writeLine(VideoDiagnostics::Writer& writer, const QByteArray& line)
{
    if (!writer.opened || line.isEmpty())
        return;
    if (writer.size + line.size() > writer.limit) {
        // The file becomes the older one in one step, in place of whatever lay at that name (a
        // link there is replaced, never followed), and a new one is made where it was.
        const bool renamed = ::renameat(writer.folder, writer.name.constData(), writer.folder,
                                        writer.older.constData()) == 0;
        ::close(writer.file);
        writer.file = renamed ? openJournal(writer.folder, writer.name.constData(), true, writer.size) : -1;
        if (writer.file < 0) {
            writer.opened = false;
            return;
        }
    }
    if (!writeWhole(writer.file, line)) {
        ::close(writer.file);
        writer.file = -1;
        writer.opened = false;
        return;
    }
    writer.size += line.size();
}

// The writer thread: all file work of the journal. It holds the writer's lock only to take a
// line and to count one, never while it writes.
void runWriter(const std::shared_ptr<VideoDiagnostics::Writer>& writer)
{
    {
        std::lock_guard held(writer->lock);
        writer->started = true;
    }
    writer->state.notify_all();

    // After a failed write or rotation the loop goes on taking lines and dropping them, so
    // recorders never find the queue full and the crash flush never waits for them.
    const bool opened = writer->opened;
    while (opened) {
        QByteArray line;
        bool eventLine = true;
        {
            std::unique_lock held(writer->lock);
            if (writer->queue.empty() && writer->dropped > 0) {
                const video_diagnostics::Field count{"count", qint64(writer->dropped)};
                line = video_diagnostics::formatLine("diagnostics_dropped", {&count, 1});
                writer->dropped = 0;
                eventLine = false;
            } else {
                writer->work.wait(held,
                                  [&] { return writer->stopping || !writer->queue.empty(); });
                if (writer->queue.empty())
                    break;
                line = std::move(writer->queue.front());
                writer->queue.pop_front();
            }
        }
        if (eventLine && writer->lineHook)
            writer->lineHook(line);
        writeLine(*writer, line);
        {
            std::lock_guard held(writer->lock);
            if (eventLine) {
                ++writer->written;
                if (writer->registered)
                    ++registry.written;
            }
        }
        writer->state.notify_all();
    }
    if (writer->file >= 0)
        ::close(writer->file);
    writer->file = -1;
    writer->opened = false;
    {
        std::lock_guard held(writer->lock);
        writer->finished = true;
        writer->started = true;
    }
    writer->state.notify_all();
}

void recordChecked(std::string_view event, std::span<const VideoDiagnostics::Field> fields)
{
    if (!video_diagnostics::isWord(event))
        return;
    const auto values = video_diagnostics::sortedValues(fields);
    if (!values)
        return;

    std::lock_guard registered(registry.lock);
    VideoDiagnostics::Writer* writer = registry.writer.get();
    if (!writer)
        return;
    {
        std::lock_guard held(writer->lock);
        if (writer->stopping || writer->finished)
            return;
        if (writer->queue.size() >= mostQueued) {
            ++writer->dropped;
            return;
        }
        QByteArray line = video_diagnostics::formatLine(event, *values);
        if (line.size() > writer->limit)
            return;
        writer->queue.push_back(std::move(line));
        ++writer->accepted;
        ++registry.accepted;
    }
    writer->work.notify_one();
}

} // namespace

VideoDiagnostics::VideoDiagnostics(int folder, const QString& name, qint64 limit, std::function<void()> startHook,
                                   std::function<void(const QByteArray&)> lineHook)
{
    start(folder, name, limit, startHook, std::move(lineHook), QString());
}

VideoDiagnostics::VideoDiagnostics(const QString& path, qint64 limit, std::function<void()> startHook,
                                   std::function<void(const QByteArray&)> lineHook)
{
    const QFileInfo file(path);
    start(-1, file.fileName(), limit, startHook, std::move(lineHook), file.absolutePath());
}

void VideoDiagnostics::start(int folder, const QString& name, qint64 limit, const std::function<void()>& startHook,
                             std::function<void(const QByteArray&)> lineHook, const QString& makeFolder)
{
    std::lock_guard registered(registry.lock);
    if (registry.writer)
        return; // the running journal keeps the events; this one holds nothing
    int held = -1;
    if (makeFolder.isEmpty())
        held = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    else if (QDir().mkpath(makeFolder))
        held = ::open(QFile::encodeName(makeFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto made = std::make_shared<Writer>(held, name, limit, std::move(lineHook));
    made->file = openJournal(made->folder, made->name.constData(), false, made->size);
    made->opened = made->file >= 0;
    if (startHook)
        startHook();
    registry.accepted = 0;
    registry.written = 0;
    made->registered = true;
    auto started = std::make_unique<Thread>();
    try {
        started->thread = std::thread(runWriter, made);
    } catch (const std::system_error&) {
        return;
    }
    fileOpened = made->opened;
    registry.writerThread = started->thread.native_handle();
    registry.enabled = true;
    registry.writer = made;
    writer = std::move(made);
    thread = std::move(started);
}

VideoDiagnostics::~VideoDiagnostics()
{
    if (!writer)
        return;
    {
        std::lock_guard registered(registry.lock);
        if (registry.writer == writer)
            registry.writer.reset();
    }
    bool finished = false;
    {
        std::unique_lock held(writer->lock);
        writer->stopping = true;
        writer->registered = false;
        registry.enabled = false;
        writer->work.notify_all();
        // The writer writes what is still queued (and a pending dropped count) before it ends.
        finished = writer->state.wait_for(held, stopWait, [&] { return writer->finished; });
    }
    if (finished && thread->thread.get_id() != std::this_thread::get_id())
        thread->thread.join();
    else
        thread->thread.detach(); // it holds its own share of the writer
}

void VideoDiagnostics::record(std::string_view event, std::initializer_list<Field> fields)
{
    recordChecked(event, std::span<const Field>(fields.begin(), fields.size()));
}

void VideoDiagnostics::record(std::string_view event, const std::vector<Field>& fields)
{
    recordChecked(event, fields);
}

void VideoDiagnostics::flushBeforeCrash()
{
    if (!registry.enabled || pthread_equal(pthread_self(), registry.writerThread.load()))
        return;
    const quint64 target = registry.accepted;
    for (auto waited = 0ms; waited < stopWait; waited += 10ms) {
        if (!registry.enabled || registry.written >= target)
            return;
        std::this_thread::sleep_for(10ms);
    }
}

} // namespace zorv::core
