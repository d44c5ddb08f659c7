#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QString>

namespace zorv::ui {

// Lines given as the data of an SVG path, stroked with round ends and joins and no fill: the
// window's line icons and the turning ring. They are stroked once, smoothed, at the pixel size
// the item is shown at and drawn as one picture from the window's shared texture atlas, so that
// any number of them costs the window no render pass of their own. The path lies on a square
// of `grid` units from the item's corner, scaled to the item's width; an item that is not
// shown strokes nothing until it is. Lives on the GUI thread; its node is made on the render
// thread while the GUI thread waits.
class LineDrawing : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // The side of the square the path is drawn on, in its own units.
    Q_PROPERTY(qreal grid READ grid WRITE setGrid NOTIFY gridChanged)
    // The width of the lines, in the path's units.
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)

public:
    explicit LineDrawing(QQuickItem* parent = nullptr);

    QString path() const { return m_path; }
    void setPath(const QString& path);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal grid() const { return m_grid; }
    void setGrid(qreal grid);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal lineWidth);

    // The lines stroked into a transparent image of `pixels`, the grid's square scaled to its
    // width; a null image for no path or no pixels. Pictures asked before are kept and shared.
    // Any thread.
    static QImage picture(const QString& path, const QColor& color, qreal grid, qreal lineWidth, QSize pixels);

Q_SIGNALS:
    void pathChanged();
    void colorChanged();
    void gridChanged();
    void lineWidthChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    QString m_path;
    QColor m_color = Qt::black;
    qreal m_grid = 24;
    qreal m_lineWidth = 2;
    // What the node shows, as picture() was asked for it; render thread.
    QString m_drawnKey;
};

} // namespace zorv::ui
