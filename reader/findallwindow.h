#ifndef QUILLMERE_FINDALLWINDOW_H
#define QUILLMERE_FINDALLWINDOW_H

#include "library/booksearch.h"

#include <QAbstractListModel>
#include <QWidget>

class QLabel;
class QListView;
class QTimer;

// The matches of a search as rows: the page, then a few words around the
// match (matchsnippet.h), made only for the rows shown.
class MatchListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // What a row's snippet holds, for the drawing: rich text with the
    // match in bold.
    static constexpr int kRichTextRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    void reset(const BookSearch &search);
    void append(const QVector<BookMatch> &more);
    const BookMatch &matchAt(int row) const { return matches.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    BookSearch search;
    QVector<BookMatch> matches;
};

// "Find All": every match of the word or phrase looked for in the open
// book, with its page and the words around it; a click on a row shows its
// page. The list fills a chunk at a time from the event loop, so a long
// book never holds the reader still.
class FindAllWindow : public QWidget
{
    Q_OBJECT

public:
    explicit FindAllWindow(QWidget *reader);

    // Lists the matches of `search` (begun anew: any listing under way
    // stops).
    void list(const BookSearch &search, const QString &query);

    int matchCount() const;
    bool isListing() const;

signals:
    void matchChosen(const BookMatch &match);

private:
    void listMore();
    void showCount();

    QLabel *status;
    QListView *view;
    MatchListModel *model;
    QTimer *more;
    BookSearch search;
    QString query;
    qsizetype next = 0;
    bool finished = true;
};

#endif
