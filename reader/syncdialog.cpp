/*
 * Lets the user edit the sync settings, try them out and start a sync. load() fills the fields at
 * construction; save() serves both Save and "Sync now", while "Test" uses the fields as they stand
 * and saves nothing. A test runs through inBackground(), which works in one thread at a time and
 * hands the result to tested() in the dialog's thread. The two threads share `folder`, guarded by
 * folderLock, so that destroying the dialog can cancel the work.
 */
#include "reader/syncdialog.h"

#include "common/syncpassword.h"
#include "common/syncsettings.h"
#include "sync/syncmessages.h"
#include "ui_syncdialog.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QThread>

SyncDialog::SyncDialog(const QString &booksFolder, std::function<void()> syncNow, QWidget *parent)
    : QDialog(parent), ui(new Ui::SyncDialog), settingsPath(syncSettingsPath(booksFolder)),
      startSync(std::move(syncNow))
{
    ui->setupUi(this);
    // Return in a field saves, as in any settings dialog; "Test" and
    // "Sync now" are clicked.
    ui->buttonBox->button(QDialogButtonBox::Save)->setDefault(true);
    ui->testButton->setAutoDefault(false);
    ui->syncButton->setAutoDefault(false);
    connect(ui->testButton, &QPushButton::clicked, this, &SyncDialog::test);
    connect(ui->syncButton, &QPushButton::clicked, this, &SyncDialog::syncNow);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, [this] {
        if (save())
            accept();
    });
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    load();
}

SyncDialog::~SyncDialog()
{
    // The lock is let go before the wait: the worker takes it again to clear `folder`, so waiting
    // with it held would never end. The worker's queued result call is dropped with the dialog, so
    // the thread is not deleted twice.
    if (worker) {
        {
            const std::lock_guard<std::mutex> guard(folderLock);
            if (folder)
                folder->cancel();
        }
        worker->wait();
        delete worker;
    }
    delete ui;
}

void SyncDialog::load()
{
    const Result<SyncSettings> settings = readSyncSettings(settingsPath);
    if (!settings) {
        ui->resultLabel->setText(settings.failure().message());
        ui->passwordNote->hide();
        return;
    }
    ui->urlEdit->setText(settings->url.toString());
    ui->userEdit->setText(settings->user);
    // With no location stored yet the box starts ticked, so a first setup is enabled unless the
    // user unticks it.
    ui->enabledBox->setChecked(settings->enabled || settings->url.isEmpty());
    // Where it is kept shows in the file: a password there means no keyring.
    ui->passwordNote->setVisible(QSettings(settingsPath, QSettings::IniFormat).contains(QStringLiteral("password")));
    if (settings->url.isEmpty())
        return;
    SyncPassword password(settingsPath, settings->url, settings->user);
    password.setKeyringWait(kKeyringWait);
    const Result<QString> kept = password.load();
    if (kept)
        ui->passwordEdit->setText(*kept);
}

QUrl SyncDialog::chosenUrl() const
{
    QString text = ui->urlEdit->text().trimmed();
    // A folder's address, so that its files are found inside it.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return QUrl(text);
}

bool SyncDialog::save()
{
    SyncSettings settings;
    settings.url = chosenUrl();
    settings.user = ui->userEdit->text().trimmed();
    settings.enabled = ui->enabledBox->isChecked();
    // An empty location is allowed and skips this check; any other must be one openRemoteFolder()
    // accepts, or nothing is written.
    if (!settings.url.isEmpty()) {
        const Result<std::unique_ptr<RemoteFolder>> usable = openRemoteFolder(settings.url);
        if (!usable) {
            ui->resultLabel->setText(usable.failure().message());
            return false;
        }
    }
    const Result<> written = writeSyncSettings(settingsPath, settings);
    if (!written) {
        ui->resultLabel->setText(written.failure().message());
        return false;
    }
    SyncPassword password(settingsPath, settings.url, settings.user);
    password.setKeyringWait(kKeyringWait);
    if (ui->passwordEdit->text().isEmpty()) {
        password.forget();
        ui->passwordNote->hide();
        return true;
    }
    // The settings are already written by now: a failure here returns false but leaves the new
    // location and user in the file.
    const Result<PasswordPlace> place = password.save(ui->passwordEdit->text());
    if (!place) {
        ui->resultLabel->setText(place.failure().message());
        return false;
    }
    ui->passwordNote->setVisible(*place == PasswordPlace::SettingsFile);
    return true;
}

void SyncDialog::test()
{
    ui->resultLabel->setText(tr("Connecting..."));
    inBackground([](RemoteFolder &remote) -> Result<int> {
        const Result<QList<RemoteFile>> files = remote.list();
        if (!files)
            return files.failure();
        return int(files->size());
    },
                 [this](const Result<int> &files) { tested(files, false); });
}

void SyncDialog::tested(const Result<int> &files, bool afterCreating)
{
    const QString location = shownUrl(chosenUrl());
    if (files) {
        ui->resultLabel->setText(SyncMessages::connected(*files));
        return;
    }
    ui->resultLabel->setText(SyncMessages::failure(files.failure(), location));
    // Only a missing folder leads to the offer to create it, and only once: the try after creating
    // passes true for afterCreating, so a second NotFound ends here.
    if (files.failure().cause != Failure::Cause::NotFound || afterCreating)
        return;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Sync"), tr("The folder %1 does not exist. Create it?").arg(location),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;
    inBackground([](RemoteFolder &remote) -> Result<int> {
        const Result<> made = remote.createFolder();
        if (!made)
            return made.failure();
        const Result<QList<RemoteFile>> files = remote.list();
        if (!files)
            return files.failure();
        return int(files->size());
    },
                 [this](const Result<int> &files) { tested(files, true); });
}

void SyncDialog::syncNow()
{
    if (chosenUrl().isEmpty()) {
        ui->resultLabel->setText(tr("Nothing is synced until a location is set."));
        return;
    }
    if (!save())
        return;
    // Set before the call, so that a status reported during startSync() is not overwritten.
    ui->resultLabel->setText(SyncMessages::running());
    if (startSync)
        startSync();
}

void SyncDialog::showSyncStatus(const QString &text)
{
    ui->resultLabel->setText(text);
}

void SyncDialog::setBusy(bool busy)
{
    ui->testButton->setEnabled(!busy);
    ui->syncButton->setEnabled(!busy);
}

void SyncDialog::inBackground(std::function<Result<int>(RemoteFolder &)> work,
                              std::function<void(const Result<int> &)> done)
{
    // A call while a worker runs is ignored, and its `done` is not called.
    if (worker)
        return;
    // The fields are read before the thread starts, as widgets may be used only in the GUI thread;
    // the worker gets copies.
    const QUrl url = chosenUrl();
    RemoteAccess access;
    access.user = ui->userEdit->text().trimmed();
    access.password = ui->passwordEdit->text();
    setBusy(true);
    worker = QThread::create([this, url, access, work, done] {
        Result<int> result = 0;
        Result<std::unique_ptr<RemoteFolder>> opened = openRemoteFolder(url, access);
        if (!opened) {
            result = opened.failure();
        } else {
            const std::unique_ptr<RemoteFolder> remote = std::move(opened).value();
            {
                const std::lock_guard<std::mutex> guard(folderLock);
                folder = remote.get();
            }
            result = work(*remote);
            // `folder` is cleared before `remote` is freed: locals go in reverse order, so the
            // guard unlocks first and the destructor cannot cancel a folder that is gone.
            const std::lock_guard<std::mutex> guard(folderLock);
            folder = nullptr;
        }
        // Queued to the dialog's thread. The worker may still be finishing, and a running QThread
        // must not be deleted, hence the wait. `worker` is reset before done(), because tested()
        // may start the next task from there.
        QMetaObject::invokeMethod(this, [this, result, done] {
            worker->wait();
            delete worker;
            worker = nullptr;
            setBusy(false);
            done(result);
        }, Qt::QueuedConnection);
    });
    worker->start();
}
