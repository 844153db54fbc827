#include "common/syncpassword.h"
#include "common/syncsettings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The sync settings file, and the password kept in it where no keyring
// answers: this test gives itself a D-Bus address where nothing listens, as
// on a machine without a desktop session.
class SyncSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readsTheFile_data();
    void readsTheFile();
    void writesWhatItReads_data();
    void writesWhatItReads();
    void keepsThePasswordPrivateWithoutKeyring();
    void failuresNeverShowThePassword();

private:
    QTemporaryDir busFolder;
};

namespace {

constexpr QFileDevice::Permissions kGroupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::WriteOther | QFileDevice::ExeOther;
const QString kPassword = QStringLiteral("pa55-w\u00f6rd=;#");

QString described(const Result<SyncSettings> &settings)
{
    if (!settings)
        return settings.failure().cause == Failure::Cause::Damaged ? QStringLiteral("Damaged") : QStringLiteral("?");
    return QStringLiteral("%1|%2|%3")
        .arg(settings->url.toString(), settings->user, settings->enabled ? QStringLiteral("on") : QStringLiteral("off"));
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void SyncSettingsTest::initTestCase()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(busFolder.filePath(QStringLiteral("no-bus"))));
}

void SyncSettingsTest::readsTheFile_data()
{
    QTest::addColumn<QByteArray>("ini"); // empty: no file
    QTest::addColumn<QString>("settings");
    QTest::newRow("no file") << QByteArray() << QStringLiteral("||off");
    QTest::newRow("all keys") << QByteArray("[General]\nurl=https://dav.example.org/q/\nuser=anna\n\n[state]\nenabled=true\n")
                              << QStringLiteral("https://dav.example.org/q/|anna|on");
    QTest::newRow("plain folder, accents") << QByteArray("[General]\nurl=file:///home/z\xc3\xa9/Sync\nuser=z\xc3\xa9\n")
                                           << QStringLiteral("file:///home/z\u00e9/Sync|z\u00e9|off");
    QTest::newRow("keys of others kept apart") << QByteArray("[General]\nurl=http://nas.local/dav/\nother=1\n[state]\nenabled=false\n")
                                               << QStringLiteral("http://nas.local/dav/||off");
    QTest::newRow("another scheme") << QByteArray("[General]\nurl=ftp://example.org/q/\n") << QStringLiteral("Damaged");
    QTest::newRow("no scheme") << QByteArray("[General]\nurl=example.org/q/\n") << QStringLiteral("Damaged");
}

void SyncSettingsTest::readsTheFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, settings);
    QTemporaryDir books;
    const QString path = syncSettingsPath(books.path());
    if (!ini.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    QCOMPARE(described(readSyncSettings(path)), settings);
}

void SyncSettingsTest::writesWhatItReads_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("read"); // the URL read back
    QTest::newRow("webdav") << QStringLiteral("https://cloud.example.org/remote.php/dav/files/anna/Q/")
                            << QStringLiteral("anna") << true
                            << QStringLiteral("https://cloud.example.org/remote.php/dav/files/anna/Q/");
    QTest::newRow("accents and spaces") << QStringLiteral("file:///home/l\u00e9a/Mon Sync") << QStringLiteral("l\u00e9a")
                                        << false << QStringLiteral("file:///home/l\u00e9a/Mon Sync");
    QTest::newRow("password in the address") << QStringLiteral("http://anna:secret@nas.local:8080/dav/")
                                             << QStringLiteral("anna") << true
                                             << QStringLiteral("http://anna@nas.local:8080/dav/");
}

void SyncSettingsTest::writesWhatItReads()
{
    QFETCH(QString, url);
    QFETCH(QString, user);
    QFETCH(bool, enabled);
    QFETCH(QString, read);
    QTemporaryDir books;
    const QString path = syncSettingsPath(books.path());
    const Result<> written = writeSyncSettings(path, SyncSettings{QUrl(url), user, enabled});
    QVERIFY2(written, qPrintable(written ? QString() : written.failure().message()));
    const Result<SyncSettings> settings = readSyncSettings(path);
    QVERIFY(settings);
    QCOMPARE(*settings, (SyncSettings{QUrl(read), user, enabled}));
    QVERIFY(!contentOf(path).contains("secret"));
}

void SyncSettingsTest::keepsThePasswordPrivateWithoutKeyring()
{
    QTemporaryDir books;
    const QString path = syncSettingsPath(books.path());
    const SyncSettings settings{QUrl(QStringLiteral("https://dav.example.org/q/")), QStringLiteral("anna"), true};
    QVERIFY(writeSyncSettings(path, settings));
    const SyncPassword password(path, settings.url, settings.user);

    const Result<PasswordPlace> place = password.save(kPassword);
    QVERIFY2(place, qPrintable(place ? QString() : place.failure().message()));
    QCOMPARE(int(*place), int(PasswordPlace::SettingsFile));
    QCOMPARE(QFile::permissions(path) & kGroupOrOthers, QFileDevice::Permissions());
    const Result<QString> loaded = password.load();
    QVERIFY(loaded);
    QCOMPARE(*loaded, kPassword);

    // Settings written again keep the password and the permissions.
    QVERIFY(writeSyncSettings(path, SyncSettings{settings.url, settings.user, false}));
    QCOMPARE(QFile::permissions(path) & kGroupOrOthers, QFileDevice::Permissions());
    QCOMPARE(*password.load(), kPassword);
    QCOMPARE(readSyncSettings(path)->enabled, false);

    QVERIFY(password.forget());
    const Result<QString> forgotten = password.load();
    QVERIFY(!forgotten);
    QCOMPARE(int(forgotten.failure().cause), int(Failure::Cause::NotFound));
    QVERIFY(!QSettings(path, QSettings::IniFormat).contains(QStringLiteral("password")));
    QCOMPARE(*readSyncSettings(path), (SyncSettings{settings.url, settings.user, false}));
}

void SyncSettingsTest::failuresNeverShowThePassword()
{
    QTemporaryDir books;
    const QString path = books.filePath(QStringLiteral("not-a-folder/sync.ini"));
    const SyncPassword password(path, QUrl(QStringLiteral("https://dav.example.org/q/")), QStringLiteral("anna"));
    const Result<PasswordPlace> place = password.save(kPassword);
    QVERIFY(!place);
    QVERIFY(!place.failure().message().isEmpty());
    QVERIFY(!place.failure().message().contains(kPassword));
    QVERIFY(!place.failure().file.contains(kPassword));
}

QTEST_GUILESS_MAIN(SyncSettingsTest)
#include "tst_syncsettings.moc"
