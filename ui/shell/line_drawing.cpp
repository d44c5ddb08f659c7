#include "ui/shell/line_drawing.h"

#include <QCache>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSvgRenderer>

#include <cmath>

namespace zorv::ui {

namespace {

// What picture() is asked for, as one key.
QString keyOf(const QString& path, const QColor& color, qreal grid, qreal lineWidth, QSize pixels)
{
    return QStringLiteral("%1|%2|%3|%4|%5x%6")
        .arg(path, color.name(QColor::HexArgb))
        .arg(grid)
        .arg(lineWidth)
        .arg(pixels.width())
        .arg(pixels.height());
}

// The pictures stroked so far, shared by every window and thread: a window shows a few dozen
// different ones.
struct Pictures {
    QMutex mutex;
    QCache<QString, QImage> kept{256};
};

Pictures& pictures()
{
    static Pictures shared;
    return shared;
}

QImage stroked(const QString& path, const QColor& color, qreal grid, qreal lineWidth, QSize pixels)
{
    const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %1\">"
                                       "<path d=\"%2\" fill=\"none\" stroke=\"%3\" stroke-opacity=\"%4\" "
                                       "stroke-width=\"%5\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>")
                            .arg(grid)
                            .arg(path.toHtmlEscaped(), color.name(QColor::HexRgb))
                            .arg(color.alphaF())
                            .arg(lineWidth);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QSvgRenderer lines(svg.toUtf8());
    if (!lines.isValid())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The square of the grid, scaled to the image's width; what the height adds lies below it.
    lines.render(&painter, QRectF(0, 0, pixels.width(), pixels.width()));
    return image;
}

} // namespace

LineDrawing::LineDrawing(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

void LineDrawing::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    update();
    Q_EMIT pathChanged();
}

void LineDrawing::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void LineDrawing::setGrid(qreal grid)
{
    if (grid == m_grid)
        return;
    m_grid = grid;
    update();
    Q_EMIT gridChanged();
}

void LineDrawing::setLineWidth(qreal lineWidth)
{
    if (lineWidth == m_lineWidth)
        return;
    m_lineWidth = lineWidth;
    update();
    Q_EMIT lineWidthChanged();
}

QImage LineDrawing::picture(const QString& path, const QColor& color, qreal grid, qreal lineWidth, QSize pixels)
{
    if (path.isEmpty() || pixels.isEmpty() || !(grid > 0))
        return {};
    const QString key = keyOf(path, color, grid, lineWidth, pixels);
    Pictures& shared = pictures();
    {
        QMutexLocker hold(&shared.mutex);
        if (const QImage* kept = shared.kept.object(key))
            return *kept;
    }
    QImage made = stroked(path, color, grid, lineWidth, pixels);
    QMutexLocker hold(&shared.mutex);
    shared.kept.insert(key, new QImage(made));
    return made;
}

QSGNode* LineDrawing::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    if (!isVisible() || m_path.isEmpty() || pixels.isEmpty() || m_color.alpha() == 0 || !window()) {
        // Hidden, its picture stays for when it shows again; with nothing to draw it goes.
        if (isVisible() || !old) {
            delete old;
            m_drawnKey.clear();
            return nullptr;
        }
        return old;
    }
    auto* node = static_cast<QSGImageNode*>(old);
    const QString key = keyOf(m_path, m_color, m_grid, m_lineWidth, pixels);
    if (!node || key != m_drawnKey) {
        const QImage image = picture(m_path, m_color, m_grid, m_lineWidth, pixels);
        QSGTexture* texture = window()->createTextureFromImage(image, QQuickWindow::TextureCanUseAtlas);
        if (!texture) {
            delete old;
            m_drawnKey.clear();
            return nullptr;
        }
        // A node of its own for each picture: the one before goes with its texture.
        delete old;
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setTexture(texture);
        node->setFiltering(QSGTexture::Linear);
        m_drawnKey = key;
    }
    node->setRect(QRectF(0, 0, pixels.width() / ratio, pixels.height() / ratio));
    return node;
}

void LineDrawing::geometryChange(const QRectF& now, const QRectF& before)
{
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size())
        update();
}

void LineDrawing::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange)
        update();
}

} // namespace zorv::ui
