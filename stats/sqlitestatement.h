#ifndef QUILLMERE_SQLITESTATEMENT_H
#define QUILLMERE_SQLITESTATEMENT_H

// A prepared SQLite statement with Qt values, for the code that reads and
// writes the visit database.

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) { code = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE; }
    int result() const { return code; }

    Statement &bind(int index, qint64 value)
    {
        keep(sqlite3_bind_int64(stmt, index, value));
        return *this;
    }
    Statement &bind(int index, const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        keep(sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement &bindNull(int index)
    {
        keep(sqlite3_bind_null(stmt, index));
        return *this;
    }

    // True while a row is there; ok() tells a clean end from an error.
    bool next()
    {
        if (!ok() || !stmt)
            return false;
        code = sqlite3_step(stmt);
        return code == SQLITE_ROW;
    }
    // Runs a statement that returns no rows, ready to run again.
    bool run()
    {
        next();
        const bool done = code == SQLITE_DONE || code == SQLITE_ROW;
        if (stmt) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
        return done;
    }

    // Ready to be bound and run again, after rows read with next().
    void reset()
    {
        if (stmt) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
        if (ok())
            code = SQLITE_OK;
    }

    qint64 integer(int column) const { return sqlite3_column_int64(stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt, column) == SQLITE_NULL; }
    QString text(int column) const
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(stmt, column)) : QString();
    }

private:
    void keep(int bound)
    {
        if (code == SQLITE_OK && bound != SQLITE_OK)
            code = bound;
    }

    sqlite3_stmt *stmt = nullptr;
    int code = SQLITE_OK;
};

// The bytes of the database the connection holds as `schema` ("main", or
// the name it is attached under), as its file would hold them.
inline QByteArray databaseBytes(sqlite3 *db, const char *schema)
{
    sqlite3_int64 size = 0;
    // A database in memory gives its bytes without a copy of its own.
    if (const unsigned char *data = sqlite3_serialize(db, schema, &size, SQLITE_SERIALIZE_NOCOPY))
        return QByteArray(reinterpret_cast<const char *>(data), int(size));
    unsigned char *copy = sqlite3_serialize(db, schema, &size, 0);
    const QByteArray bytes(reinterpret_cast<const char *>(copy), int(size));
    sqlite3_free(copy);
    return bytes;
}

// Whether an SQLite result code says the file is damaged.
inline bool isDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

#endif
