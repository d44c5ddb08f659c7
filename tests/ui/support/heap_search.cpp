#include "support/heap_search.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t needleRoom = 64 * 1024;
constexpr std::size_t chunk = 1024 * 1024;

} // namespace

HeapSearch::HeapSearch()
{
    areaSize = needleRoom + chunk;
    void* mapped = mmap(nullptr, areaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    area = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
}

HeapSearch::~HeapSearch()
{
    if (area) {
        std::memset(area, 0, areaSize);
        munmap(area, areaSize);
    }
}

int HeapSearch::addRandom(QByteArrayView prefix, int letters)
{
    const std::size_t length = std::size_t(prefix.size()) + std::size_t(std::max(0, letters));
    if (!area || length == 0 || used + length > needleRoom)
        return -1;
    std::memcpy(area + used, prefix.data(), std::size_t(prefix.size()));
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < letters; ++i)
        area[used + std::size_t(prefix.size()) + std::size_t(i)] = hex[QRandomGenerator::global()->bounded(16)];
    needles.append({used, length});
    used += length;
    return int(needles.size() - 1);
}

int HeapSearch::addUtf16Of(int number)
{
    const QByteArrayView latin1 = bytes(number);
    const std::size_t length = std::size_t(latin1.size()) * 2;
    if (latin1.isEmpty() || used + length > needleRoom)
        return -1;
    for (qsizetype i = 0; i < latin1.size(); ++i) {
        area[used + std::size_t(i) * 2] = latin1[i];
        area[used + std::size_t(i) * 2 + 1] = 0;
    }
    needles.append({used, length});
    used += length;
    return int(needles.size() - 1);
}

QByteArrayView HeapSearch::bytes(int number) const
{
    if (!area || number < 0 || number >= needles.size())
        return {};
    return QByteArrayView(area + needles.at(number).first, qsizetype(needles.at(number).second));
}

QList<const void*> HeapSearch::find(int number) const
{
    QList<const void*> found;
    if (!area || number < 0 || number >= needles.size())
        return found;
    const auto [offset, length] = needles.at(number);
    const char* needle = area + offset;
    char* buffer = area + needleRoom;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return found;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    const int memory = open("/proc/self/mem", O_RDONLY);
    if (memory < 0)
        return found;
    const auto ownStart = reinterpret_cast<std::uintptr_t>(area);
    const auto ownEnd = ownStart + areaSize;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || fields.at(1) != "rw-p")
            continue;
        const QByteArray path = fields.size() > 5 ? fields.at(5) : QByteArray();
        if (!path.isEmpty() && path != "[heap]")
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        bool ok = false;
        const std::uintptr_t start = range.value(0).toULongLong(&ok, 16);
        const std::uintptr_t end = range.value(1).toULongLong(&ok, 16);
        if (!ok || end <= start || (start < ownEnd && end > ownStart))
            continue;
        // Read in pieces that overlap by the needle's length, so that none is cut in two.
        for (std::uintptr_t at = start; at < end;) {
            const std::size_t want = std::min<std::size_t>(chunk, end - at);
            const ssize_t got = pread(memory, buffer, want, off_t(at));
            if (got <= 0)
                break;
            for (std::size_t i = 0; i + length <= std::size_t(got); ++i) {
                if (buffer[i] == needle[0] && std::memcmp(buffer + i, needle, length) == 0)
                    found.append(reinterpret_cast<const void*>(at + i));
            }
            if (at + std::size_t(got) >= end)
                break;
            at += std::size_t(got) > length ? std::size_t(got) - length + 1 : std::size_t(got);
        }
    }
    close(memory);
    std::memset(buffer, 0, chunk);
    return found;
}
