#ifndef QUILLMERE_PLOTLABEL_H
#define QUILLMERE_PLOTLABEL_H

#include <QFont>
#include <QGraphicsItem>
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

private:
    QString labelText;
    QFont labelFont;
    QSizeF size;                             // the text's own size, margins excluded
    std::unique_ptr<QTextDocument> document; // only for the texts that need one
    std::shared_ptr<const QTextLayout> line; // the laid-out text, shared by equal labels
};

#endif
