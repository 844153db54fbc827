/*
 * Fills a window with the matches of a search, a chunk at a time. list() resets the model and
 * starts a timer; each timeout runs listMore(), which asks the search for the next chunk, appends
 * it as rows and stops the timer at the end. `next` and `finished` carry the state between
 * timeouts. Rows hold matches, not text: data() cuts the snippet out when the view asks for it,
 * and the delegate draws it as rich text.
 */
#include "reader/findallwindow.h"

#include "library/matchsnippet.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// A chunk of the listing: few enough units to take a few milliseconds, so
// the window keeps answering while a long book is searched.
constexpr int kMatchesPerChunk = 2048;
// 1,048,576 units: a rare word may never reach the match limit, so a chunk needs this bound as
// well.
constexpr qsizetype kUnitsPerChunk = qsizetype(1) << 20;

// Draws a row's rich text (the match in bold) on one line.
class SnippetDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // Cleared after initStyleOption(), which fills it in: the style then draws only the
        // background and selection, and the rich text goes on top without the plain text showing
        // through.
        plain.text.clear();
        plain.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        QTextDocument row;
        row.setDocumentMargin(2);
        row.setDefaultFont(option.font);
        row.setHtml(index.data(MatchListModel::kRichTextRole).toString());
        painter->save();
        painter->translate(option.rect.topLeft());
        // The clip is in the moved coordinates, so it starts at (0, 0); it keeps a long snippet
        // inside its row.
        painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = option.palette;
        if (option.state & QStyle::State_Selected)
            context.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
        row.documentLayout()->draw(painter, context);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // One line and 6 pixels: the document margin of 2 in paint() takes 4 of them, above and
        // below.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), option.fontMetrics.height() + 6);
    }
};
} // namespace

void MatchListModel::reset(const BookSearch &newSearch)
{
    beginResetModel();
    // Search and matches change inside one reset, because a match's positions count only in the
    // text it was found in.
    search = newSearch;
    matches.clear();
    endResetModel();
}

void MatchListModel::append(const QVector<BookMatch> &more)
{
    if (more.isEmpty())
        return;
    // Both row numbers are inclusive: 3 matches added to 5 make rows 5 to 7. An empty chunk would
    // put the last before the first, hence the return above.
    beginInsertRows(QModelIndex(), int(matches.size()), int(matches.size() + more.size()) - 1);
    matches += more;
    endInsertRows();
}

int MatchListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(matches.size());
}

QVariant MatchListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= matches.size())
        return QVariant();
    const BookMatch &match = matches.at(index.row());
    // Views ask for many roles per row; the others leave here, before a snippet is made.
    if (role != Qt::DisplayRole && role != kRichTextRole && role != Qt::ToolTipRole)
        return QVariant();
    const MatchSnippet snippet = snippetAround(search.text().text(), match.start, match.end);
    const QString page = tr("Page %1").arg(match.page);
    if (role != kRichTextRole)
        return page + QStringLiteral(": ") + snippet.text;
    // The pieces are cut first and escaped afterwards, since the snippet's positions count
    // unescaped characters. One arg() call fills all four places, so a "%2" in the book's text is
    // not taken for a place.
    return QStringLiteral("<span style=\"white-space: pre\">%1: %2<b>%3</b>%4</span>")
        .arg(page.toHtmlEscaped(), snippet.text.left(snippet.matchStart).toHtmlEscaped(),
             snippet.text.mid(snippet.matchStart, snippet.matchLength).toHtmlEscaped(),
             snippet.text.mid(snippet.matchStart + snippet.matchLength).toHtmlEscaped());
}

FindAllWindow::FindAllWindow(QWidget *reader)
    : QWidget(reader, Qt::Window), status(new QLabel(this)), view(new QListView(this)),
      model(new MatchListModel(this)), more(new QTimer(this))
{
    setObjectName(QStringLiteral("findAllWindow"));
    setWindowTitle(tr("Find All"));
    resize(520, 380);
    status->setObjectName(QStringLiteral("findAllStatus"));
    status->setWordWrap(true);
    view->setObjectName(QStringLiteral("findAllList"));
    view->setModel(model);
    view->setItemDelegate(new SnippetDelegate(view));
    // Holds because sizeHint() gives each row the same height; the view can then lay out a long
    // list without measuring every row.
    view->setUniformItemSizes(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *column = new QVBoxLayout(this);
    column->addWidget(status);
    column->addWidget(view, 1);
    // An interval of 0 fires once the waiting events are handled, so input gets its turn between
    // two chunks.
    more->setInterval(0);
    connect(more, &QTimer::timeout, this, &FindAllWindow::listMore);
    connect(view, &QListView::activated, this,
            [this](const QModelIndex &index) { emit matchChosen(model->matchAt(index.row())); });
    connect(view, &QListView::clicked, this,
            [this](const QModelIndex &index) { emit matchChosen(model->matchAt(index.row())); });
}

void FindAllWindow::list(const BookSearch &newSearch, const QString &newQuery)
{
    search = newSearch;
    query = newQuery;
    next = 0;
    // An empty search counts as finished at once, so showCount() reports no match and the timer is
    // not started.
    finished = search.isEmpty();
    model->reset(search);
    showCount();
    if (!finished)
        more->start();
}

void FindAllWindow::listMore()
{
    const MatchChunk chunk = search.findAll(next, kMatchesPerChunk, kUnitsPerChunk);
    model->append(chunk.matches);
    next = chunk.next;
    finished = chunk.finished;
    if (finished)
        more->stop();
    showCount();
}

void FindAllWindow::showCount()
{
    const QString count = QLocale().toString(model->rowCount());
    // Line breaks and runs of spaces in the query become single spaces here, for the display only.
    const QString quoted = QStringLiteral("\u201c%1\u201d").arg(query.simplified());
    if (!finished)
        status->setText(tr("Looking for %1: %2 found so far\u2026").arg(quoted, count));
    else if (model->rowCount() == 0)
        status->setText(tr("%1 is not in this book.").arg(quoted));
    else if (model->rowCount() == 1)
        status->setText(tr("1 match of %1.").arg(quoted));
    else
        status->setText(tr("%1 matches of %2.").arg(count, quoted));
}

int FindAllWindow::matchCount() const
{
    return model->rowCount();
}

bool FindAllWindow::isListing() const
{
    return !finished;
}
