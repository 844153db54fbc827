/*
 * Saves one password through SyncPassword, reads it back and forgets it against the running
 * desktop's keyring, and skips the test when the save times out or lands in the settings file.
 */
#include "common/syncpassword.h"
#include "common/syncsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

// The password in the desktop's keyring, where one answers. Without one (as
// in CI) the test is skipped; tst_syncsettings covers that case.
class SyncKeyringTest : public QObject
{
    Q_OBJECT
private slots:
    void keepsThePasswordInTheKeyring();
};

void SyncKeyringTest::keepsThePasswordInTheKeyring()
{
    QTemporaryDir books;
    const QString path = syncSettingsPath(books.path());
    // The UUID goes into both the server URL and the secret, so a run does not meet an entry that
    // an earlier run left in the same keyring.
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SyncPassword password(path, QUrl(QStringLiteral("https://keyring-test.invalid/") + unique + QLatin1Char('/')),
                          QStringLiteral("quillmere-test"));
    password.setKeyringWait(std::chrono::seconds(10));
    const QString secret = QStringLiteral("test-password-") + unique;

    const Result<PasswordPlace> place = password.save(secret);
    if (!place && place.failure().cause == Failure::Cause::TimedOut)
        QSKIP("the keyring did not answer in time");
    QVERIFY2(place, qPrintable(place ? QString() : place.failure().message()));
    if (*place == PasswordPlace::SettingsFile) {
        password.forget();
        QSKIP("no keyring answers here");
    }
    QFile settings(path);
    // A settings file that cannot be opened passes as well: with the password in the keyring there
    // may be no such file.
    QVERIFY(!settings.open(QIODevice::ReadOnly) || !settings.readAll().contains(secret.toUtf8()));
    const Result<QString> loaded = password.load();
    QVERIFY(loaded);
    QCOMPARE(*loaded, secret);
    QVERIFY(password.forget());
    const Result<QString> forgotten = password.load();
    QVERIFY(!forgotten);
    // After forget() the load has to fail as NotFound, which tells a missing entry from a keyring
    // that failed.
    QCOMPARE(int(forgotten.failure().cause), int(Failure::Cause::NotFound));
}

QTEST_GUILESS_MAIN(SyncKeyringTest)
#include "tst_synckeyring.moc"
