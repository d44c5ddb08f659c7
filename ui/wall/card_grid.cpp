#include "ui/wall/card_grid.h"

#include <algorithm>
#include <cmath>

namespace zorv::ui {
namespace {

CardGrid columnsOf(int columns, double width, double gap)
{
    return {columns, std::floor((width - (columns - 1) * gap) / columns)};
}

} // namespace

CardGrid fitCards(int count, double width, double height, double gap, int wanted)
{
    if (count < 1 || !(width > 0) || !(height > 0))
        return {1, 0};
    if (wanted >= 1) {
        // The choice is a most: cards stay 240 pixels wide unless one column is narrower.
        const int fits = static_cast<int>(std::floor((width + gap) / (gap + 240)));
        return columnsOf(std::max(std::min(fits, wanted), 1), width, gap);
    }
    int best = 1;
    double bestWidth = -1;
    for (int k = 1; k <= count; ++k) {
        const int rows = (count + k - 1) / k;
        const double byWidth = (width - (k - 1) * gap) / k;
        const double byHeight = ((height - (rows - 1) * gap) / rows - cardFoot) * 16 / 9;
        const double candidate = std::min(byWidth, byHeight);
        if (candidate > bestWidth) {
            bestWidth = candidate;
            best = k;
        }
    }
    if (bestWidth >= 260)
        return {best, std::floor(bestWidth)};
    const int scrolling = std::max(1, static_cast<int>(std::floor((width + gap) / (gap + 300))));
    return columnsOf(scrolling, width, gap);
}

} // namespace zorv::ui
