#include "core/alerts/screen_watch_summary.h"

#include <QByteArray>

#include <algorithm>

namespace zorv::core {

QByteArray pictureSummary(const uchar* rows, int width, int height, qsizetype bytesPerRow)
{
    QByteArray summary(summaryBytes, '\0');
    if (!rows || width <= 0 || height <= 0 || bytesPerRow < qsizetype(3) * width)
        return summary;
    qsizetype bounds[summaryColumns + 1];
    for (int i = 0; i <= summaryColumns; ++i)
        bounds[i] = qsizetype(qint64(i) * width / summaryColumns) * 3;
    auto* out = reinterpret_cast<uchar*>(summary.data());
    quint64 sums[summaryColumns];
    for (int k = 0; k < summaryRows; ++k) {
        const int y0 = int(qint64(k) * height / summaryRows);
        int y1 = int(qint64(k + 1) * height / summaryRows);
        y1 = qMin(qMax(y1, y0 + 1), height);
        const int step = qMax((y1 - y0) / 10, 1);
        int lines = 0;
        std::fill(sums, sums + summaryColumns, 0);
        for (int y = y0; y < y1; y += step, ++lines) {
            const uchar* line = rows + qsizetype(y) * bytesPerRow;
            for (int j = 0; j < summaryColumns; ++j) {
                quint64 sum = 0;
                for (qsizetype b = bounds[j]; b < bounds[j + 1]; ++b)
                    sum += line[b];
                sums[j] += sum;
            }
        }
        for (int j = 0; j < summaryColumns; ++j) {
            const quint64 count = quint64(bounds[j + 1] - bounds[j]) * quint64(lines);
            out[k * summaryColumns + j] = count == 0 ? 0 : uchar(sums[j] / count);
        }
    }
    return summary;
}

namespace {

uchar apart(uchar a, uchar b) { return a > b ? uchar(a - b) : uchar(b - a); }

// Whether at least two cells differ by more than 10. Blocks of a fixed length are first
// looked over all at once (the compiler runs this many cells at a time) and counted only
// when something in them differs: most screens do not change, and every watched
// machine's summary is compared each round.
bool twoCellsApart(const uchar* a, const uchar* b, qsizetype n)
{
    constexpr int block = 64;
    int differing = 0;
    qsizetype at = 0;
    for (; at + block <= n; at += block) {
        uchar any = 0;
        for (int i = 0; i < block; ++i)
            any |= uchar(apart(a[at + i], b[at + i]) > 10);
        if (!any)
            continue;
        for (int i = 0; i < block; ++i)
            differing += apart(a[at + i], b[at + i]) > 10;
        if (differing >= 2)
            return true;
    }
    for (; at < n; ++at)
        differing += apart(a[at], b[at]) > 10;
    return differing >= 2;
}

} // namespace

bool summariesDiffer(const QByteArray& one, const QByteArray& other)
{
    if (one.size() != other.size())
        return true;
    if (one == other)
        return false;
    return twoCellsApart(reinterpret_cast<const uchar*>(one.constData()),
                         reinterpret_cast<const uchar*>(other.constData()), one.size());
}

} // namespace zorv::core
