#include "reader/indexprogress.h"

#include "library/bookpages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

#include <memory>

namespace {
// Below this a book opens too fast for a dialog to be more than a flicker.
constexpr qint64 kShowAfterMs = 300;
constexpr int kSteps = 1000;
} // namespace

BookIndex pageBookShowingProgress(QFile &file, const QByteArray &encoding)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> dialog;
    const auto progress = [&](qint64 done, qint64 total) {
        if (!dialog) {
            if (clock.elapsed() < kShowAfterMs || total <= 0)
                return;
            QWidget *window = QApplication::activeWindow();
            dialog = std::make_unique<QProgressDialog>(QCoreApplication::translate("Quillmere", "Indexing the book..."), QString(), 0, kSteps,
                                                       window);
            dialog->setWindowTitle(QCoreApplication::translate("Quillmere", "Indexing"));
            // Window-modal: while the book opens, no page key, book choice or
            // close of the window can run. There is no cancel: a book half
            // indexed would open with wrong pages.
            dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
            dialog->setCancelButton(nullptr);
            dialog->setMinimumDuration(0);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
        }
        dialog->setValue(int(done * kSteps / total));
    };
    return pageBook(file, encoding, progress);
}
