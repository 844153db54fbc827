#include "viewer/plotitems.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionGraphicsItem>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
// The lines laid out so far, for the font they were laid out in. The plot
// uses one font; another one starts the cache afresh. The labels share the
// lines, so a line stays while a label holds it, cached or not.
struct LineCache {
    QFont font;
    QHash<QString, std::shared_ptr<const QTextLayout>> lines;
};

// A bound on the texts kept: each new series of keys adds its own.
constexpr int kMostCachedLines = 20000;

LineCache &lineCache()
{
    static LineCache cache;
    static const bool emptiedAtExit = [] {
        // Laid-out text holds fonts, which must go before the application.
        qAddPostRoutine([] { lineCache().lines.clear(); });
        return true;
    }();
    Q_UNUSED(emptiedAtExit)
    return cache;
}

// One line of text laid out as a document lays out its only block: no width
// to wrap at, at the top left.
std::shared_ptr<const QTextLayout> lineOf(const QString &text, const QFont &font)
{
    LineCache &cache = lineCache();
    if (!(cache.font == font)) {
        cache.font = font;
        cache.lines.clear();
    }
    const auto found = cache.lines.constFind(text);
    if (found != cache.lines.constEnd())
        return found.value();
    auto layout = std::make_shared<QTextLayout>(text, font);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    layout->endLayout();
    if (line.isValid())
        line.setPosition(QPointF(0, 0));
    if (cache.lines.size() >= kMostCachedLines)
        cache.lines.clear();
    cache.lines.insert(text, layout);
    return layout;
}

QColor textColour()
{
    // A text item's document is drawn with the text colour of the palette
    // its text control was given, the application's.
    return QGuiApplication::palette().color(QPalette::Text);
}
} // namespace

bool PlotLabel::needsDocument(const QString &text)
{
    if (text.isEmpty())
        return true; // a document's empty line has its height all the same
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            return true; // tabs, line and paragraph breaks, other controls
        if (u < 0x0590)
            continue; // Latin, Greek, Cyrillic and their neighbours
        if (u == 0x2028 || u == 0x2029 || u == 0xfdd0 || u == 0xfdd1)
            return true; // line and paragraph separators, frame marks
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirPDF:
        case QChar::DirRLI:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true; // right-to-left text and explicit directions
        default:
            break;
        }
    }
    return false;
}

PlotLabel::PlotLabel(const QString &text, const QFont &font, QGraphicsItem *parent)
    : QGraphicsItem(parent), labelText(text), labelFont(font)
{
    if (needsDocument(text)) {
        document = std::make_unique<QTextDocument>();
        document->setDefaultFont(font);
        document->setPlainText(text);
        size = document->size() - QSizeF(2 * kMargin, 2 * kMargin);
    } else {
        line = lineOf(text, font);
        const QTextLine only = line->lineAt(0);
        size = QSizeF(only.naturalTextWidth(), only.height());
    }
}

PlotLabel::~PlotLabel() = default;

QRectF PlotLabel::rectOf(const QString &text, const QFont &font)
{
    if (needsDocument(text))
        return PlotLabel(text, font).boundingRect();
    const QTextLine only = lineOf(text, font)->lineAt(0);
    return QRectF(0, 0, only.naturalTextWidth() + 2 * kMargin, only.height() + 2 * kMargin);
}

QRectF PlotLabel::boundingRect() const
{
    return QRectF(0, 0, size.width() + 2 * kMargin, size.height() + 2 * kMargin);
}

void PlotLabel::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    painter->save();
    // As a text item, clipped to the part being drawn.
    const QRectF clip = option ? option->exposedRect : boundingRect();
    if (clip.isValid())
        painter->setClipRect(clip, Qt::IntersectClip);
    if (document) {
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, textColour());
        context.clip = clip;
        document->documentLayout()->draw(painter, context);
    } else {
        painter->setPen(textColour());
        line->draw(painter, QPointF(kMargin, kMargin));
    }
    painter->restore();
}

QRectF PlotLine::rectOf(const QRectF &points, bool empty, const QPen &pen)
{
    if (empty)
        return QRectF(); // a start and no line: nothing to draw
    if (pen.style() == Qt::NoPen)
        return points;
    // Half the width along a segment and half across it for a square cap
    // (sqrt 2 halves), the miter limit's halves for a mitred join, and a
    // pixel for a pen of width 0.
    const qreal half = std::max<qreal>(pen.widthF(), 1) / 2;
    const qreal reach = half * std::max<qreal>(std::sqrt(2.0), pen.miterLimit()) + 1;
    return points.adjusted(-reach, -reach, reach, reach);
}

QRectF PlotLine::boundingRect() const
{
    return rectOf(path().controlPointRect(), path().isEmpty(), pen());
}

void PlotLine::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    const QPainterPath &whole = path();
    const QTransform transform = painter->worldTransform();
    const int count = whole.elementCount();
    if (!painter->device() || transform.type() > QTransform::TxScale || count < 3) {
        QGraphicsPathItem::paint(painter, option, widget);
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (i > 0 ? !whole.elementAt(i).isLineTo() : !whole.elementAt(i).isMoveTo()) {
            QGraphicsPathItem::paint(painter, option, widget); // not one polyline
            return;
        }
    }
    // What the device shows, in the item's coordinates, widened by what a
    // stroke reaches beyond its points (half the pen, a square cap or a join
    // at most the pen's width) and a device pixel.
    const QRectF device(0, 0, painter->device()->width(), painter->device()->height());
    const QTransform back = transform.inverted();
    const QRectF shown = back.mapRect(device);
    const qreal pixel = std::max(std::abs(back.m11()), std::abs(back.m22()));
    const qreal reach = 2 * std::max<qreal>(pen().widthF(), 1) + 2 * pixel;
    const QRectF near = shown.adjusted(-reach, -reach, reach, reach);

    // Runs of segments near the device, each with one more segment on either
    // side; segment k runs from point k - 1 to point k.
    QVector<QPair<int, int>> runs; // first and last point
    for (int k = 1; k < count; ++k) {
        const QPointF from = whole.elementAt(k - 1);
        const QPointF to = whole.elementAt(k);
        const QRectF extent = QRectF(from, to).normalized();
        const bool close = extent.right() >= near.left() && extent.left() <= near.right()
                           && extent.bottom() >= near.top() && extent.top() <= near.bottom();
        if (!close)
            continue;
        const int first = std::max(0, k - 2);
        const int last = std::min(count - 1, k + 1);
        if (!runs.isEmpty() && first <= runs.last().second)
            runs.last().second = last;
        else
            runs.append(qMakePair(first, last));
    }
    if (runs.size() == 1 && runs.first().first == 0 && runs.first().second == count - 1) {
        QGraphicsPathItem::paint(painter, option, widget);
        return;
    }
    painter->setPen(pen());
    painter->setBrush(brush());
    for (const auto &run : runs) {
        QPainterPath part(whole.elementAt(run.first));
        part.reserve(run.second - run.first + 1);
        for (int i = run.first + 1; i <= run.second; ++i)
            part.lineTo(whole.elementAt(i));
        painter->drawPath(part);
    }
}
