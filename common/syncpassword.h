#ifndef QUILLMERE_SYNCPASSWORD_H
#define QUILLMERE_SYNCPASSWORD_H

#include "common/failure.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <chrono>

// Where the sync's password is kept.
enum class PasswordPlace {
    Keyring,      // the desktop's keyring (Secret Service, KWallet, ...)
    SettingsFile, // "sync.ini", readable and writable by the user alone,
                  // because no keyring answered; the dialog says so
};

// The password of one sync account: in the desktop's keyring where one
// answers, else in "sync.ini" beside the settings. It is never part of a
// Failure's text.
class SyncPassword
{
    Q_DECLARE_TR_FUNCTIONS(SyncPassword)
public:
    // `settingsPath`: the sync.ini. The keyring entry is named after the
    // folder's address and the user.
    SyncPassword(const QString &settingsPath, const QUrl &url, const QString &user);

    // The keyring may ask the user to unlock it; it is given this long.
    void setKeyringWait(std::chrono::milliseconds wait);

    Result<PasswordPlace> save(const QString &password) const;
    // A Failure with cause NotFound when no password is kept.
    Result<QString> load() const;
    Result<> forget() const;

private:
    Result<> saveInFile(const QString &password) const;
    Result<> removeFromFile() const;
    Failure failure(const QString &operation, const QString &reason, Failure::Cause cause = Failure::Cause::Other) const;

    QString settingsPath;
    QString keyringKey;
    std::chrono::milliseconds keyringWait = std::chrono::minutes(1);
};

#endif
