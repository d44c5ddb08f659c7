#include "support/heap_search.h"

#include "platform/bound_at_load.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A program that searches its memory for copies of a secret runs bound at load, as the program
// itself does: the dynamic linker's lazy binding would leave copies the code never made.
[[gnu::constructor]] void startBoundAtLoad(int, char** argv, char** environment)
{
    zorv::platform::startBoundAtLoad(argv, environment);
    zorv::platform::forgetStartedBound();
}

// The parts of the search's own mapping, in this order.
constexpr std::size_t needleRoom = 64 * 1024;
constexpr std::size_t chunk = 1024 * 1024;
constexpr std::size_t mapsRoom = 4 * 1024 * 1024;
constexpr std::size_t mostHits = 16 * 1024;
constexpr std::size_t hitsRoom = mostHits * 2 * sizeof(std::uintptr_t);
constexpr int mostSought = 64;

// A whole number in hex at `at`, moved past; false when there is none.
bool readHex(const char*& at, const char* end, std::uintptr_t& value)
{
    value = 0;
    const char* const start = at;
    for (; at < end; ++at) {
        const char c = *at;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = value << 4 | std::uintptr_t(digit);
    }
    return at > start;
}

// One line of /proc/PID/maps: "start-end perms offset dev inode   path".
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool readable = false;
    bool writable = false;
    const char* path = nullptr; // not ended by a zero: pathLength bytes
    std::size_t pathLength = 0;

    bool pathIs(const char* name) const
    {
        return pathLength == std::strlen(name) && std::memcmp(path, name, pathLength) == 0;
    }
    bool pathStarts(const char* head) const
    {
        const std::size_t n = std::strlen(head);
        return pathLength >= n && std::memcmp(path, head, n) == 0;
    }
};

bool readMapping(const char* line, const char* end, Mapping& out)
{
    const char* at = line;
    if (!readHex(at, end, out.start) || at == end || *at++ != '-' || !readHex(at, end, out.end))
        return false;
    if (end - at < 5 || *at++ != ' ')
        return false;
    out.readable = at[0] == 'r';
    out.writable = at[1] == 'w';
    at += 4;
    // Offset, device and inode, then the path (possibly none) after the spaces.
    for (int field = 0; field < 3; ++field) {
        while (at < end && *at == ' ')
            ++at;
        while (at < end && *at != ' ')
            ++at;
    }
    while (at < end && *at == ' ')
        ++at;
    out.path = at;
    out.pathLength = std::size_t(end - at);
    return out.end > out.start;
}

// Reads with the system's read until the end or the room is full; -1 on an error.
ssize_t readAll(int file, char* into, std::size_t room)
{
    std::size_t got = 0;
    while (got < room) {
        const ssize_t n = read(file, into + got, room - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return ssize_t(got);
}

} // namespace

HeapSearch::HeapSearch()
{
    areaSize = needleRoom + chunk + mapsRoom + hitsRoom;
    void* mapped = mmap(nullptr, areaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    area = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    needles.reserve(mostSought);
}

HeapSearch::~HeapSearch()
{
    for (const Needle& needle : needles) {
        if (needle.planted) {
            explicit_bzero(needle.planted, needle.length);
            std::free(needle.planted);
        }
    }
    if (area) {
        explicit_bzero(area, areaSize);
        munmap(area, areaSize);
    }
}

int HeapSearch::addNeedle(std::size_t offset, std::size_t length)
{
    if (!area || length == 0 || needles.size() >= mostSought)
        return -1;
    auto* const planted = static_cast<char*>(std::malloc(length));
    if (!planted)
        return -1;
    std::memcpy(planted, area + offset, length);
    needles.append(Needle{offset, length, planted});
    return int(needles.size() - 1);
}

HeapSearch::Canary HeapSearch::addCanary(QByteArrayView stem, int letters)
{
    // The stem is made at least 16 bytes long (the allocator's links in a freed block's first
    // bytes would break a copy at its start), and the text made in the room that follows what
    // is kept.
    const std::size_t stemLength = std::max<std::size_t>(std::size_t(stem.size()), 16);
    const std::size_t n = stemLength + 4 + std::size_t(std::max(0, letters));
    if (!area || used + 5 * n > needleRoom)
        return {};
    char* const utf8 = area + used;
    std::memset(utf8, '-', stemLength);
    std::memcpy(utf8, stem.data(), std::size_t(stem.size()));
    std::size_t at = stemLength;
    const char marks[] = {char(0xC3), char(0xBC), '"', '\\'}; // U+00FC, a quotation mark, a backslash
    std::memcpy(utf8 + at, marks, sizeof marks);
    at += sizeof marks;
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < letters; ++i)
        utf8[at++] = hex[QRandomGenerator::global()->bounded(16)];
    return addForms(at, stemLength);
}

HeapSearch::Canary HeapSearch::addKnown(QByteArrayView text)
{
    if (!area || used + 5 * std::size_t(text.size()) > needleRoom || text.size() < 8)
        return {};
    std::memcpy(area + used, text.data(), std::size_t(text.size()));
    // Its first half, at most 16 bytes, is left out of what is sought.
    return addForms(std::size_t(text.size()), std::min<std::size_t>(16, std::size_t(text.size()) / 2));
}

HeapSearch::Canary HeapSearch::addForms(std::size_t utf8Length, std::size_t stemLength)
{
    char* const utf8 = area + used;
    // UTF-16: the text is ASCII and Latin-1 letters.
    char* const utf16 = utf8 + utf8Length;
    std::size_t units = 0;
    std::size_t stemUnits = 0;
    for (std::size_t i = 0; i < utf8Length; ++i, ++units) {
        if (i == stemLength)
            stemUnits = units;
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8Length)
            utf16[2 * units] = char(((byte & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        else
            utf16[2 * units] = char(byte);
        utf16[2 * units + 1] = 0;
    }
    Canary canary;
    canary.textAt = std::size_t(utf16 - area);
    canary.stemAt = std::size_t(utf8 - area);
    canary.stemLength = stemLength;
    canary.textUnits = qsizetype(units);
    // In JSON the quotation mark and the backslash are escaped.
    char* const json = utf16 + 2 * units;
    std::size_t jsonLength = 0;
    for (std::size_t i = stemLength; i < utf8Length; ++i) {
        if (utf8[i] == '"' || utf8[i] == '\\')
            json[jsonLength++] = '\\';
        json[jsonLength++] = utf8[i];
    }
    used += utf8Length + 2 * units + jsonLength;
    // What is sought of each form is its tail after the stem.
    canary.utf8 = addNeedle(canary.stemAt + stemLength, utf8Length - stemLength);
    canary.utf16 = addNeedle(canary.textAt + 2 * stemUnits, 2 * (units - stemUnits));
    canary.json = addNeedle(std::size_t(json - area), jsonLength);
    return canary;
}

QString HeapSearch::textOf(const Canary& canary) const
{
    if (!area || canary.textUnits == 0)
        return {};
    return QString(reinterpret_cast<const QChar*>(area + canary.textAt), canary.textUnits);
}

QByteArray HeapSearch::jsonOf(const Canary& canary) const
{
    const QByteArrayView tail = bytes(canary.json);
    if (tail.isEmpty())
        return {};
    QByteArray text(qsizetype(canary.stemLength) + tail.size(), Qt::Uninitialized);
    std::memcpy(text.data(), area + canary.stemAt, canary.stemLength);
    std::memcpy(text.data() + canary.stemLength, tail.data(), std::size_t(tail.size()));
    return text;
}

QByteArrayView HeapSearch::bytes(int number) const
{
    if (!area || number < 0 || number >= needles.size())
        return {};
    return QByteArrayView(area + needles.at(number).offset, qsizetype(needles.at(number).length));
}

QString HeapSearch::readMaps(pid_t pid, std::size_t& length) const
{
    char path[64];
    if (pid == 0)
        std::strcpy(path, "/proc/self/maps");
    else
        std::snprintf(path, sizeof path, "/proc/%d/maps", int(pid));
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return QStringLiteral("%1 cannot be opened: %2").arg(QString::fromLatin1(path), QString::fromLocal8Bit(strerror(errno)));
    char* const into = area + needleRoom + chunk;
    const ssize_t got = readAll(file, into, mapsRoom);
    close(file);
    if (got < 0)
        return QStringLiteral("%1 cannot be read").arg(QString::fromLatin1(path));
    if (std::size_t(got) == mapsRoom)
        return QStringLiteral("%1 is longer than the room for it").arg(QString::fromLatin1(path));
    if (got == 0)
        return QStringLiteral("%1 is empty").arg(QString::fromLatin1(path));
    length = std::size_t(got);
    return {};
}

QList<HeapSearch::Found> HeapSearch::find(const QList<int>& numbers, pid_t pid) const
{
    QList<Found> answers(numbers.size());
    auto failAll = [&](const QString& why) {
        for (Found& one : answers) {
            one.trouble = why;
            one.places.clear();
        }
        return answers;
    };
    if (!area)
        return failAll(QStringLiteral("the search has no memory of its own"));
    std::size_t longest = 0;
    for (const int number : numbers) {
        if (number < 0 || number >= needles.size())
            return failAll(QStringLiteral("nothing of number %1 is sought").arg(number));
        longest = std::max(longest, needles.at(number).length);
    }
    if (numbers.isEmpty())
        return answers;

    // From here to the end of the reading nothing is allocated: the places found go into the
    // hits room as (index into numbers, address) pairs.
    const bool other = pid != 0;
    if (other && kill(pid, SIGSTOP) != 0)
        return failAll(QStringLiteral("the process cannot be stopped: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    if (other) {
        // Stopped once its state says so, so that no mapping changes while it is read.
        char statPath[64];
        std::snprintf(statPath, sizeof statPath, "/proc/%d/stat", int(pid));
        for (int tries = 0; tries < 2000; ++tries) {
            char stat[512];
            const int file = open(statPath, O_RDONLY | O_CLOEXEC);
            const ssize_t got = file < 0 ? -1 : read(file, stat, sizeof stat - 1);
            if (file >= 0)
                close(file);
            if (got <= 0)
                break;
            stat[got] = 0;
            const char* const closing = std::strrchr(stat, ')');
            if (closing && closing[1] == ' ' && (closing[2] == 'T' || closing[2] == 't'))
                break;
            sched_yield();
        }
    }
    const char* problem = nullptr;
    std::uintptr_t problemAt = 0;
    std::size_t mapsLength = 0;
    const QString mapsTrouble = readMaps(pid, mapsLength);
    char memPath[64];
    if (other)
        std::snprintf(memPath, sizeof memPath, "/proc/%d/mem", int(pid));
    else
        std::strcpy(memPath, "/proc/self/mem");
    const int memory = mapsTrouble.isEmpty() ? open(memPath, O_RDONLY | O_CLOEXEC) : -1;
    if (mapsTrouble.isEmpty() && memory < 0)
        problem = "the memory file cannot be opened";
    auto* const hits = reinterpret_cast<std::uintptr_t*>(area + needleRoom + chunk + mapsRoom);
    std::size_t hitCount = 0;
    bool tooMany = false;
    char* const buffer = area + needleRoom;
    const auto ownStart = reinterpret_cast<std::uintptr_t>(area);
    const auto ownEnd = ownStart + areaSize;
    std::size_t readBytes = 0;
    const char* const maps = area + needleRoom + chunk;
    for (const char* line = maps; memory >= 0 && !problem && line < maps + mapsLength;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', std::size_t(maps + mapsLength - line)));
        if (!lineEnd)
            lineEnd = maps + mapsLength;
        Mapping mapping;
        const bool read = readMapping(line, lineEnd, mapping);
        line = lineEnd + 1;
        if (!read || !mapping.readable || !mapping.writable)
            continue;
        if (mapping.start < ownEnd && mapping.end > ownStart)
            continue;
        if (other) {
            if (mapping.pathStarts("/dev/") || mapping.pathIs("[vvar]") || mapping.pathIs("[vsyscall]"))
                continue;
        } else if (mapping.pathLength != 0 && !mapping.pathIs("[heap]")) {
            continue;
        }
        // Read in pieces that overlap by the longest needle's length, so that none is cut in two.
        for (std::uintptr_t at = mapping.start; at < mapping.end;) {
            const std::size_t want = std::min<std::size_t>(chunk, mapping.end - at);
            const ssize_t got = pread(memory, buffer, want, off_t(at));
            if (got <= 0) {
                if (got < 0 && errno == EINTR)
                    continue;
                problem = "a writable mapping cannot be read";
                problemAt = at;
                break;
            }
            readBytes += std::size_t(got);
            for (qsizetype k = 0; k < numbers.size(); ++k) {
                const Needle& needle = needles.at(numbers.at(k));
                const char* const wanted = area + needle.offset;
                const char* from = buffer;
                const char* const last = buffer + got;
                while (std::size_t(last - from) >= needle.length) {
                    const void* first = std::memchr(from, wanted[0], std::size_t(last - from) - needle.length + 1);
                    if (!first)
                        break;
                    const char* const there = static_cast<const char*>(first);
                    if (std::memcmp(there, wanted, needle.length) == 0) {
                        // A place seen twice in the overlap of two pieces counts once.
                        const std::uintptr_t address = at + std::uintptr_t(there - buffer);
                        bool seen = false;
                        for (std::size_t h = hitCount; h > 0 && !seen; --h)
                            seen = hits[2 * (h - 1)] == std::uintptr_t(k) && hits[2 * (h - 1) + 1] == address;
                        if (!seen) {
                            if (hitCount == mostHits) {
                                tooMany = true;
                            } else {
                                hits[2 * hitCount] = std::uintptr_t(k);
                                hits[2 * hitCount + 1] = address;
                                ++hitCount;
                            }
                        }
                    }
                    from = there + 1;
                }
            }
            if (at + std::size_t(got) >= mapping.end)
                break;
            at += std::size_t(got) > longest ? std::size_t(got) - longest + 1 : std::size_t(got);
        }
    }
    if (memory >= 0)
        close(memory);
    if (other)
        kill(pid, SIGCONT);
    explicit_bzero(buffer, chunk);

    if (!mapsTrouble.isEmpty())
        return failAll(mapsTrouble);
    if (problem)
        return failAll(QStringLiteral("%1 (at %2)").arg(QString::fromLatin1(problem)).arg(problemAt, 0, 16));
    if (readBytes == 0)
        return failAll(QStringLiteral("no writable memory was read"));
    if (tooMany)
        return failAll(QStringLiteral("more copies were found than the search has room for"));
    for (std::size_t h = 0; h < hitCount; ++h)
        answers[qsizetype(hits[2 * h])].places.append(hits[2 * h + 1]);
    for (qsizetype k = 0; k < numbers.size(); ++k) {
        const Needle& needle = needles.at(numbers.at(k));
        if (other)
            continue;
        const auto planted = reinterpret_cast<std::uintptr_t>(needle.planted);
        if (!answers[k].places.contains(planted))
            answers[k].trouble = QStringLiteral("the copy planted for the search was not found: it does not see the heap");
        // Every planted copy is the search's own (one form may hold another: a text's JSON
        // form is its UTF-8 when it has nothing to escape).
        for (const Needle& each : needles)
            answers[k].places.removeAll(reinterpret_cast<std::uintptr_t>(each.planted));
    }
    explicit_bzero(hits, hitCount * 2 * sizeof(std::uintptr_t));
    return answers;
}

QByteArray HeapSearch::before(std::uintptr_t place, int length, pid_t pid)
{
    char path[64];
    if (pid == 0)
        std::strcpy(path, "/proc/self/mem");
    else
        std::snprintf(path, sizeof path, "/proc/%d/mem", int(pid));
    const int memory = open(path, O_RDONLY | O_CLOEXEC);
    if (memory < 0 || length < 1 || place < std::uintptr_t(length)) {
        if (memory >= 0)
            close(memory);
        return {};
    }
    QByteArray bytes(length, Qt::Uninitialized);
    const ssize_t got = pread(memory, bytes.data(), std::size_t(length), off_t(place - std::uintptr_t(length)));
    close(memory);
    return got == length ? bytes : QByteArray();
}

QString HeapSearch::copiesBesides(const Found& found, QByteArrayView own, pid_t pid)
{
    QStringList seen;
    const auto from = std::uintptr_t(own.data());
    for (const std::uintptr_t place : found.places) {
        if (place < from || place >= from + std::uintptr_t(own.size()))
            seen << QString::fromLatin1(before(place, 80, pid).toPercentEncoding(" :/!@="));
    }
    return seen.join(u" | ");
}

QString HeapSearch::whereLies(std::uintptr_t place, pid_t pid)
{
    const QString address = QStringLiteral("0x%1").arg(quint64(place), 0, 16);
    QFile maps(pid == 0 ? QStringLiteral("/proc/self/maps") : QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return address + QStringLiteral(" (the mappings cannot be read: ") + maps.errorString() + u')';
    const QByteArray all = maps.readAll();
    for (const QByteArray& line : all.split('\n')) {
        Mapping mapping;
        if (!readMapping(line.constData(), line.constData() + line.size(), mapping))
            continue;
        if (place < mapping.start || place >= mapping.end)
            continue;
        const QString path = mapping.pathLength == 0
            ? QStringLiteral("anonymous")
            : QString::fromLocal8Bit(mapping.path, qsizetype(mapping.pathLength));
        const qsizetype rights = line.indexOf(' ');
        return QStringLiteral("%1 in %2 (0x%3-0x%4 %5), 0x%6 into it")
            .arg(address, path)
            .arg(quint64(mapping.start), 0, 16)
            .arg(quint64(mapping.end), 0, 16)
            .arg(QString::fromLatin1(line.mid(rights + 1, 4)))
            .arg(quint64(place - mapping.start), 0, 16);
    }
    return address + QStringLiteral(" in no mapping now");
}
