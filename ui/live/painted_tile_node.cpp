#include "ui/live/painted_tile_node.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGTexture>

#include <cmath>

namespace zorv::ui {

QRect pictureRectIn(QSize tile, QSize given)
{
    const QSize fitted = engine::fittedSize(given.width(), given.height(), tile.width(), tile.height());
    if (fitted.isEmpty())
        return {};
    return {(tile.width() - fitted.width()) / 2, (tile.height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

PaintedTileNode::PaintedTileNode(QQuickWindow* window, int stream) : window(window), streamNumber(stream)
{
    for (QSGRectangleNode*& band : bands) {
        band = window->createRectangleNode();
        band->setColor(Qt::black);
        appendChildNode(band);
    }
}

PaintedTileNode::~PaintedTileNode() = default;

void PaintedTileNode::dropCells()
{
    for (Cell& cell : cells) {
        removeChildNode(cell.node);
        delete cell.node;
    }
    cells.clear();
}

void PaintedTileNode::makeCells(bool single)
{
    dropCells();
    singleCell = single;
    const int step = single ? std::max(picture.width(), picture.height()) : cellSize;
    for (int y = 0; y < picture.height(); y += step) {
        for (int x = 0; x < picture.width(); x += step) {
            Cell cell;
            cell.source = QRect(x, y, std::min(step, picture.width() - x), std::min(step, picture.height() - y));
            cell.node = window->createImageNode();
            cell.node->setOwnsTexture(true);
            cells.push_back(cell);
            appendChildNode(cell.node);
        }
    }
    laidRatio = 0; // laid out again
}

bool PaintedTileNode::fits(const engine::PaintedPicture& given) const
{
    return given.image.isNull() || (given.image.size() == picture && given.lasting == singleCell && !cells.empty());
}

void PaintedTileNode::take(const engine::PaintedPicture& given)
{
    taken.clear();
    if (given.image.isNull())
        return;
    const bool single = given.lasting;
    bool whole = given.whole;
    if (!fits(given)) {
        picture = given.image.size();
        makeCells(single);
        whole = true;
    }
    for (Cell& cell : cells) {
        bool touched = whole;
        for (std::size_t i = 0; !touched && i < given.changed.size(); ++i)
            touched = given.changed[i].intersects(cell.source);
        if (!touched)
            continue;
        // A picture written on again is copied: the cell keeps what it shows.
        const QImage pixels = single ? given.image : given.image.copy(cell.source);
        QSGTexture* texture = window->createTextureFromImage(pixels);
        if (texture == nullptr)
            continue;
        cell.node->setTexture(texture);
        cell.node->setSourceRect(QRectF(QPointF(0, 0), QSizeF(pixels.size())));
        taken.push_back(cell.source);
    }
}

void PaintedTileNode::layOut(QSizeF size, qreal ratio)
{
    if (ratio <= 0)
        ratio = 1;
    const bool again = size != laidSize || ratio != laidRatio;
    laidSize = size;
    laidRatio = ratio;
    if (!again)
        return;
    const QSize tile(static_cast<int>(std::round(size.width() * ratio)), static_cast<int>(std::round(size.height() * ratio)));
    const QRect at = pictureRectIn(tile, picture);
    const auto units = [ratio](double left, double top, double width, double height) {
        return QRectF(left / ratio, top / ratio, std::max(0.0, width) / ratio, std::max(0.0, height) / ratio);
    };
    const auto place = [](QSGRectangleNode* band, const QRectF& rect) {
        if (band->rect() != rect)
            band->setRect(rect);
    };
    if (at.isEmpty()) {
        place(bands[0], units(0, 0, tile.width(), tile.height()));
        for (std::size_t i = 1; i < bands.size(); ++i)
            place(bands[i], QRectF());
    } else {
        place(bands[0], units(0, 0, tile.width(), at.top()));
        place(bands[1], units(0, at.bottom() + 1, tile.width(), tile.height() - at.bottom() - 1));
        place(bands[2], units(0, at.top(), at.left(), at.height()));
        place(bands[3], units(at.right() + 1, at.top(), tile.width() - at.right() - 1, at.height()));
    }
    const double sx = picture.width() > 0 ? double(at.width()) / picture.width() : 0;
    const double sy = picture.height() > 0 ? double(at.height()) / picture.height() : 0;
    const bool even = at.size() == picture;
    for (Cell& cell : cells) {
        // Cells meet on whole device pixels, so that no seam lies between two of them.
        const double left = std::round(at.left() + cell.source.left() * sx);
        const double top = std::round(at.top() + cell.source.top() * sy);
        const double right = std::round(at.left() + (cell.source.right() + 1) * sx);
        const double bottom = std::round(at.top() + (cell.source.bottom() + 1) * sy);
        const QRectF rect = units(left, top, right - left, bottom - top);
        if (cell.node->rect() != rect)
            cell.node->setRect(rect);
        const QSGTexture::Filtering filter = even ? QSGTexture::Nearest : QSGTexture::Linear;
        if (cell.node->filtering() != filter)
            cell.node->setFiltering(filter);
    }
}

} // namespace zorv::ui
