/*
 * Keeps one password either in the keyring, through QtKeychain, or in the INI file at
 * settingsPath. save() tries the keyring first and turns to the file when there is none, while
 * load() looks in the file first. The two orders fit together because save() clears the file's
 * copy once the keyring has taken the password. Keyring jobs are asynchronous; run() makes them
 * blocking with a nested event loop, so other events of the calling thread are still handled
 * during the wait.
 */
#include "syncpassword.h"

#include "common/qtcompat.h"
#include "common/remotefolder.h"

#include <keychain.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTimer>

namespace {

const QString kService = QStringLiteral("Quillmere");
const QString kPasswordKey = QStringLiteral("password");
constexpr QFileDevice::Permissions kUserOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

struct KeyringAnswer {
    bool answered = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Runs a keyring job to its end, or until `wait` is over; a job that does
// not end by then deletes itself when it does.
KeyringAnswer run(QKeychain::Job *job, std::chrono::milliseconds wait)
{
    KeyringAnswer answer;
    QEventLoop loop;
    // The loop is the connection's context and dies on return, so a job finishing after the wait
    // cannot write to the answer, which is gone by then.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *finished) {
        answer.answered = true;
        answer.error = finished->error();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            answer.text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(int(wait.count()), &loop, &QEventLoop::quit);
    job->start();
    // A job that finishes inside start() has already called quit(), which does nothing to a loop
    // not yet running; exec() would then last the whole wait.
    if (!answer.answered)
        loop.exec();
    return answer;
}

// Without a keyring, QtKeychain reports "no backend", or, on Linux, an
// unknown error from a D-Bus that has no Secret Service on it.
bool noKeyring(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError;
}

} // namespace

// The key joins user and address, so a password is found in the keyring only by an object made
// with the same two.
SyncPassword::SyncPassword(const QString &settingsPath, const QUrl &url, const QString &user)
    : settingsPath(settingsPath), keyringKey(user + QLatin1Char('@') + shownUrl(url))
{
}

void SyncPassword::setKeyringWait(std::chrono::milliseconds wait)
{
    keyringWait = wait;
}

Failure SyncPassword::failure(const QString &operation, const QString &reason, Failure::Cause cause) const
{
    return Failure::during(operation, QDir::toNativeSeparators(settingsPath), reason, cause);
}

Result<PasswordPlace> SyncPassword::save(const QString &password) const
{
    const QString operation = tr("Keeping the sync password");
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setKey(keyringKey);
    job->setTextData(password);
    const KeyringAnswer answer = run(job, keyringWait);
    if (!answer.answered)
        return failure(operation, tr("The keyring did not answer"), Failure::Cause::TimedOut);
    if (answer.error == QKeychain::NoError) {
        // load() prefers the file, so an older password left there would hide the one just put in
        // the keyring.
        const Result<> removed = removeFromFile();
        if (!removed)
            return removed.failure();
        return PasswordPlace::Keyring;
    }
    // A keyring that exists but says no, for example with AccessDenied, ends the save here: the
    // password goes to the file only where there is no keyring.
    if (!noKeyring(answer.error))
        return failure(operation, tr("The keyring refused to keep the password"));
    const Result<> saved = saveInFile(password);
    if (!saved)
        return saved.failure();
    return PasswordPlace::SettingsFile;
}

Result<QString> SyncPassword::load() const
{
    const QString operation = tr("Reading the sync password");
    {
        QSettings file(settingsPath, QSettings::IniFormat);
        qtcompat::useUtf8(file);
        // A password found here is returned without starting a keyring job, so the user is not
        // asked to unlock anything.
        if (file.contains(kPasswordKey))
            return file.value(kPasswordKey).toString();
    }
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(keyringKey);
    const KeyringAnswer answer = run(job, keyringWait);
    if (!answer.answered)
        return failure(operation, tr("The keyring did not answer"), Failure::Cause::TimedOut);
    if (answer.error == QKeychain::NoError)
        return answer.text;
    // The file held nothing, so a missing entry and a missing keyring both mean that no password
    // is kept.
    if (answer.error == QKeychain::EntryNotFound || noKeyring(answer.error))
        return failure(operation, tr("No password is kept for this folder"), Failure::Cause::NotFound);
    return failure(operation, tr("The keyring refused to give the password"));
}

Result<> SyncPassword::forget() const
{
    const Result<> removed = removeFromFile();
    if (!removed)
        return removed;
    auto *job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(keyringKey);
    const KeyringAnswer answer = run(job, keyringWait);
    if (answer.answered && answer.error != QKeychain::NoError && answer.error != QKeychain::EntryNotFound &&
        !noKeyring(answer.error))
        return failure(tr("Forgetting the sync password"), tr("The keyring refused to forget the password"));
    return Done();
}

// The file is made readable by the user alone before the password goes in;
// QSettings then replaces it keeping those permissions.
Result<> SyncPassword::saveInFile(const QString &password) const
{
    const QString operation = tr("Keeping the sync password");
    QFile file(settingsPath);
    // WriteOnly empties a file, so only a missing one is opened; an existing file holds other
    // settings that must survive.
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        return failure(operation, file.errorString());
    file.close();
    if (!file.setPermissions(kUserOnly))
        return failure(operation, tr("The file cannot be made private: %1").arg(file.errorString()));
    QSettings settings(settingsPath, QSettings::IniFormat);
    qtcompat::useUtf8(settings);
    settings.setValue(kPasswordKey, password);
    // Writes now rather than in the destructor, so that status() below tells how the write went.
    settings.sync();
    // The permissions are read back from the finished file: rw------- passes, while rw-r-----
    // shares the group's read bit with kOthers and is a failure.
    if (settings.status() != QSettings::NoError || (QFile::permissions(settingsPath) & kOthers))
        return failure(operation, tr("The file cannot be written"));
    return Done();
}

Result<> SyncPassword::removeFromFile() const
{
    if (!QFile::exists(settingsPath))
        return Done();
    QSettings settings(settingsPath, QSettings::IniFormat);
    qtcompat::useUtf8(settings);
    // Without a stored password the file is left unwritten, so a read-only settings file does not
    // make this fail.
    if (!settings.contains(kPasswordKey))
        return Done();
    settings.remove(kPasswordKey);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return failure(tr("Keeping the sync password"), tr("The file cannot be written"));
    return Done();
}
