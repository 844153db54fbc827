#ifndef QUILLMERE_SYNCDIALOG_H
#define QUILLMERE_SYNCDIALOG_H

#include "common/remotefolder.h"

#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace Ui {
class SyncDialog;
}

// "Sync...": where the reading is kept in step, with whose account; "Test"
// lists the folder, "Sync now" saves the settings and syncs. The settings
// go to "sync.ini" in the books folder, the password to the desktop's
// keyring (or, without one, to "sync.ini", which the dialog then says).
class SyncDialog : public QDialog
{
    Q_OBJECT
public:
    // `syncNow`: starts a sync with the settings just saved.
    SyncDialog(const QString &booksFolder, std::function<void()> syncNow, QWidget *parent = nullptr);
    ~SyncDialog() override;

    // The reader's word on the sync under way or just ended.
    void showSyncStatus(const QString &text);

    // How long the keyring is given to answer.
    static constexpr std::chrono::seconds kKeyringWait{5};

private:
    void load();
    bool save();
    void test();
    void syncNow();
    void tested(const Result<int> &files, bool afterCreating);
    // Runs `work` on the folder the fields name, in a thread of its own,
    // then `done` here.
    void inBackground(std::function<Result<int>(RemoteFolder &)> work, std::function<void(const Result<int> &)> done);
    void setBusy(bool busy);
    QUrl chosenUrl() const;

    Ui::SyncDialog *ui;
    QString settingsPath;
    std::function<void()> startSync;
    QThread *worker = nullptr;
    std::mutex folderLock;
    RemoteFolder *folder = nullptr;
};

#endif
