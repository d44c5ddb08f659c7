#include "core/screen_watch_summary.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>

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

bool summariesDiffer(const QByteArray& one, const QByteArray& other)
{
    if (one.size() != other.size())
        return true;
    const auto* a = reinterpret_cast<const uchar*>(one.constData());
    const auto* b = reinterpret_cast<const uchar*>(other.constData());
    int differing = 0;
    for (qsizetype i = 0; i < one.size(); ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > 10 && ++differing >= 2)
            return true;
    }
    return false;
}

} // namespace zorv::core
