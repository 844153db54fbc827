#include "viewer/plotlabel.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionGraphicsItem>
#include <QTextDocument>
#include <QTextLayout>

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
