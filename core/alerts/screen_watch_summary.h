#pragma once

#include <QtGlobal>

class QByteArray;

namespace zorv::core {

// A screen picture's summary: 36 rows of 64 cells, row by row from the top, one byte a
// cell, each the mean of the colour bytes of about ten sampled lines of the cell.
inline constexpr int summaryColumns = 64;
inline constexpr int summaryRows = 36;
inline constexpr int summaryBytes = summaryColumns * summaryRows;

// The summary of a 24-bit RGB picture given as rows (three bytes a pixel, bytesPerRow bytes
// from one row to the next). Missing rows, a side below 1 or rows shorter than the width
// give 2304 zero bytes. Reads only the sampled lines.
QByteArray pictureSummary(const uchar* rows, int width, int height, qsizetype bytesPerRow);

// Whether two summaries show different screens: their sizes differ, or at least two cells
// differ by more than 10.
bool summariesDiffer(const QByteArray& one, const QByteArray& other);

} // namespace zorv::core
