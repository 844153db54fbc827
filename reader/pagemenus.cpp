/*
 * Builds the submenus for chapters, notes and recent books. Each gets one item per entry, in the
 * order given, or a single greyed line when there are none; choosing an item calls the caller's
 * function with its page or path.
 */
#include "reader/pagemenus.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>

namespace {
// The context of this file's texts.
struct PageMenus {
    // Gives the free functions below a tr(), which they would otherwise lack, having no QObject
    // class of their own.
    Q_DECLARE_TR_FUNCTIONS(PageMenus)
};

void addNothing(QMenu *menu, const QString &text)
{
    // Disabled, so the line can be read but not chosen.
    menu->addAction(text)->setEnabled(false);
}
} // namespace

QMenu *addChaptersMenu(QMenu *menu, const QVector<ChapterHeading> &chapters, const std::function<void(int)> &show)
{
    QMenu *chaptersMenu = menu->addMenu(PageMenus::tr("Chapters"));
    chaptersMenu->setObjectName(QStringLiteral("chaptersMenu"));
    if (chapters.isEmpty())
        addNothing(chaptersMenu, PageMenus::tr("No chapters found in this book"));
    for (const ChapterHeading &chapter : chapters) {
        QAction *item = chaptersMenu->addAction(PageMenus::tr("Page %1: %2").arg(chapter.page).arg(chapter.words));
        item->setData(chapter.page);
        const int page = chapter.page;
        // Page and function are captured by value: the item is chosen long after the loop, when
        // the caller's list may be gone. With `menu` as context, the connection ends when the menu
        // is destroyed.
        QObject::connect(item, &QAction::triggered, menu, [show, page] { show(page); });
    }
    return chaptersMenu;
}

QMenu *addNotesMenu(QMenu *menu, const std::vector<NoteEntry> &notes, const std::function<void(int)> &show)
{
    QMenu *notesMenu = menu->addMenu(PageMenus::tr("Notes"));
    notesMenu->setObjectName(QStringLiteral("notesMenu"));
    if (notes.empty())
        addNothing(notesMenu, PageMenus::tr("No notes for this book"));
    for (const NoteEntry &note : notes) {
        const QString quoted = note.quote.simplified();
        // A note without a quote is shown by its own words, unquoted.
        const QString start = quoted.isEmpty() ? note.note.simplified() : QStringLiteral("\u201c%1\u201d").arg(quoted);
        // Beyond 50 characters, the opening quotation mark included, the text is cut and an
        // ellipsis added: 60 become 51.
        const QString shown = start.size() > 50 ? start.left(50) + QChar(0x2026) : start;
        QAction *item = notesMenu->addAction(PageMenus::tr("Page %1: %2").arg(note.page).arg(shown));
        item->setData(note.page);
        const int page = note.page;
        QObject::connect(item, &QAction::triggered, menu, [show, page] { show(page); });
    }
    return notesMenu;
}

QMenu *addRecentBooksMenu(QMenu *menu, const QVector<RecentBook> &books,
                          const std::function<void(const QString &)> &open)
{
    QMenu *recentMenu = menu->addMenu(PageMenus::tr("Recent books"));
    recentMenu->setObjectName(QStringLiteral("recentBooksMenu"));
    if (books.isEmpty())
        addNothing(recentMenu, PageMenus::tr("No book opened yet"));
    for (const RecentBook &book : books) {
        const QString name = QFileInfo(book.path).fileName();
        // A negative bookmark means there is no page to name; page 0 is still shown.
        const QString text = book.bookmark >= 0 ? PageMenus::tr("%1 (page %2)").arg(name).arg(book.bookmark) : name;
        QAction *item = recentMenu->addAction(text);
        item->setData(book.path);
        item->setToolTip(book.path);
        // Kept in the list, greyed: the file may come back (a stick put in
        // again, a folder mounted).
        item->setEnabled(book.exists);
        const QString path = book.path;
        QObject::connect(item, &QAction::triggered, menu, [open, path] { open(path); });
    }
    // Menus do not show their items' tool tips by default; without this the full path, which tells
    // apart books of the same file name, would stay hidden.
    recentMenu->setToolTipsVisible(true);
    return recentMenu;
}
