#ifndef QUILLMERE_PLOTITEMS_H
#define QUILLMERE_PLOTITEMS_H

#include <QFont>
#include <QGraphicsItem>
#include <QGraphicsPathItem>
#include <QString>

#include <memory>

class QTextDocument;
class QTextLayout;

// A label of the plot: a text drawn exactly as a plain-text graphics text
// item draws it (same rectangle, the text inset by the document's margin of
// 4 pixels, the palette's text colour), without a text document per label.
// Labels of the same text share one laid-out line from a cache, so drawing
// thousands of labels again (another stretch, the values after the keys)
// lays out no text twice, and a value met a thousand times is laid out once.
// Texts that a document would lay out differently from one line (line and
// paragraph breaks, tabs and other control characters, right-to-left
// scripts) keep a document of their own and are drawn by it.
class PlotLabel : public QGraphicsItem
{
public:
    enum { Type = UserType + 1 };

    PlotLabel(const QString &text, const QFont &font, QGraphicsItem *parent = nullptr);
    ~PlotLabel() override;

    QString text() const { return labelText; }
    QFont font() const { return labelFont; }

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // The margin around the text, as a text document keeps it.
    static constexpr qreal kMargin = 4;

    // True when a text needs a document of its own to look as a text item.
    static bool needsDocument(const QString &text);
    // The rectangle a label of this text has, without making the label.
    static QRectF rectOf(const QString &text, const QFont &font);

private:
    QString labelText;
    QFont labelFont;
    QSizeF size;                             // the text's own size, margins excluded
    std::unique_ptr<QTextDocument> document; // only for the texts that need one
    std::shared_ptr<const QTextLayout> line; // the laid-out text, shared by equal labels
};

// The line of the plot: a path item that strokes only the part of its path
// that can reach the painter's device, the segments near it with their
// neighbours, so the joins come out as in the whole line. A line of
// thousands of points mostly lies outside the view, and stroking all of it
// at every painting cost more than everything else together. Where the
// painter turns or shears, the whole path is stroked.
class PlotLine : public QGraphicsPathItem
{
public:
    using QGraphicsPathItem::QGraphicsPathItem;

    // The rectangle of the path's points widened by the farthest a stroke
    // reaches beyond them (a square cap or a mitred join), rather than the
    // rectangle of the whole stroke worked out: with the plot's pen of width
    // 2 that is 3 pixels, as far as the markers on the points reach, so the
    // scene's rectangle is the same.
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // The rectangle a line of these points has with this pen, without
    // making the line: the points' rectangle widened as above.
    static QRectF rectOf(const QRectF &points, bool empty, const QPen &pen);
};

#endif
