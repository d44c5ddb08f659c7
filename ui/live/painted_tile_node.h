#pragma once

#include "engine/painted_picture.h"

#include <QRect>
#include <QSGTransformNode>
#include <QSizeF>

#include <array>
#include <cstdint>
#include <vector>

class QQuickWindow;
class QSGImageNode;
class QSGRectangleNode;

namespace zorv::ui {

// Where a tile's picture goes in the tile, in device pixels from the tile's top left: fitted,
// its shape kept, centred on whole pixels, as the graphics-card road draws it. An empty
// picture: an empty rectangle.
QRect pictureRectIn(QSize tile, QSize picture);

// The nodes a tile paints its stream's picture with where the window draws in software: the
// picture fitted into the tile, black bands beside it (the whole tile black before a picture
// comes), and a picture that is written on again (a VNC screen) cut into cells, so that a
// change of a few rectangles repaints only the cells they touch and the rest of the window is
// left as it stands. A picture made anew every time (video) is one cell. Render thread. A
// transform node (that moves nothing): the software renderer places what changes under a node
// by the state it keeps of the node's parent, which it keeps only for transform, clip and
// opacity nodes; under a plain node it would place a changed band or cell at the window's
// corner and take it for covering what lies there.
class PaintedTileNode : public QSGTransformNode {
public:
    // A cell of a picture that is written on again is this many of its pixels wide and high.
    static constexpr int cellSize = 128;

    PaintedTileNode(QQuickWindow* window, int stream);
    ~PaintedTileNode() override;

    int stream() const { return streamNumber; }
    // Whether a new picture fits the cells as they are: one of another size, or of another
    // kind, is taken by a new node (nodes added to a node that is in the scene already would be
    // painted without the item's place).
    bool fits(const engine::PaintedPicture& picture) const;
    // Takes a new picture: the cells it changes take it; a node that does not fit it is made
    // anew first (before it is in the scene).
    void take(const engine::PaintedPicture& picture);
    // Lays the picture and the bands out in a tile of this size in the item's units, at this
    // device pixel ratio.
    void layOut(QSizeF size, qreal ratio);

    // What the last take changed: the cells (in the picture's pixels) whose pixels it replaced.
    const std::vector<QRect>& cellsTaken() const { return taken; }
    QSize pictureSize() const { return picture; }
    // The stream's name for the picture the node shows (0: none yet), which the scene reads
    // and sets as it hands the node a picture.
    std::uint64_t& shownPicture() { return shown; }

private:
    struct Cell {
        QRect source;
        QSGImageNode* node = nullptr;
    };
    void makeCells(bool single);
    void dropCells();

    QQuickWindow* window;
    const int streamNumber;
    QSize picture;
    bool singleCell = true;
    std::vector<Cell> cells;
    std::vector<QRect> taken;
    std::array<QSGRectangleNode*, 4> bands{};
    QSizeF laidSize;
    qreal laidRatio = 0;
    std::uint64_t shown = 0;
};

} // namespace zorv::ui
