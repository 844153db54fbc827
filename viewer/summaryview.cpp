/*
 * Lays out one book's summary as a heading above a form of captioned values, and scrolls what does
 * not fit. The constructor builds the labels once; showBook then replaces their texts with what
 * summaryOf works out at that call, so the figures stay as they were until the next one. With no
 * book chosen the rows are hidden and the heading carries a hint instead.
 */
#include "viewer/summaryview.h"

#include "viewer/summarymodel.h"

#include <QFormLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

SummaryView::SummaryView(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("summaryView"));
    // The rows wrap and the area scrolls, so every size of the window reads.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    heading = new QLabel(page);
    heading->setObjectName(QStringLiteral("summaryHeading"));
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addLayout(form);
    column->addStretch(1);
    timeRead = addRow(tr("Time read"), QStringLiteral("summaryTimeRead"));
    pagesRead = addRow(tr("Pages read"), QStringLiteral("summaryPagesRead"));
    speed = addRow(tr("Reading speed"), QStringLiteral("summarySpeed"));
    timeLeft = addRow(tr("Time left"), QStringLiteral("summaryTimeLeft"));
    finishDate = addRow(tr("Finish date"), QStringLiteral("summaryFinishDate"));
    setWidget(page);
}

void SummaryView::resizeEvent(QResizeEvent *event)
{
    // Narrow, each caption stands above its value, which gets the whole
    // width; wide, beside it.
    constexpr int kWidthForTwoColumns = 360;
    // At a width of 359 the captions go above, at 360 beside. The policy is set before the base
    // class fits the page, so that the fit counts the new row heights.
    form->setRowWrapPolicy(event->size().width() < kWidthForTwoColumns ? QFormLayout::WrapAllRows
                                                                       : QFormLayout::DontWrapRows);
    QScrollArea::resizeEvent(event);
}

QString SummaryView::itemText()
{
    return tr("Summary");
}

// Needs the form already inside the page's layout: the value label is made without a parent and
// gets the page as its parent from there.
QLabel *SummaryView::addRow(const QString &caption, const QString &name)
{
    auto *value = new QLabel;
    value->setObjectName(name);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption, value);
    return value;
}

void SummaryView::showBook(const QString &fileName, const QString &statsFolder, const ReadingSource *source)
{
    const bool chosen = !fileName.isEmpty();
    // The form made the caption labels itself and no member keeps them, so both labels of a row
    // are reached by its index.
    for (int row = 0; row < form->rowCount(); ++row) {
        form->itemAt(row, QFormLayout::LabelRole)->widget()->setVisible(chosen);
        form->itemAt(row, QFormLayout::FieldRole)->widget()->setVisible(chosen);
    }
    if (!chosen) {
        heading->setText(tr("Choose a book in the title box to see its summary."));
        return;
    }
    const SummaryTexts texts = summaryOf(fileName, statsFolder, source);
    heading->setText(texts.heading);
    timeRead->setText(texts.timeRead);
    pagesRead->setText(texts.pagesRead);
    speed->setText(texts.speed);
    timeLeft->setText(texts.timeLeft);
    finishDate->setText(texts.finishDate);
}
