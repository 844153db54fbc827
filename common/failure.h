#ifndef QUILLMERE_FAILURE_H
#define QUILLMERE_FAILURE_H

#include <QList>
#include <QString>

#include <functional>
#include <utility>
#include <variant>

// What went wrong in a data class: the operation, the file it was done on and
// the system's reason. The data classes never show anything; the window that
// called them shows it in an "Error" box.
struct Failure {
    // What the box says: the operation ("Writing in journal") or the reason
    // in the system's words ("No such file or directory").
    enum class Shown { Operation, Reason };

    // What kind of trouble it was, for the code that reacts to it (offer to
    // create a missing folder, ask for the password again); the texts are
    // for the user only.
    enum class Cause {
        Other,
        NotFound,     // the file or folder does not exist
        Unauthorized, // the server refused the user or password
        StorageFull,  // no room left on the disk or the server
        Untrusted,    // the server's certificate is not trusted
        Unreachable,  // no network, or nothing answers at that address
        TimedOut,     // the other side stopped answering
        Cancelled,    // stopped on request (the program is closing)
        Damaged,      // a file of ours that cannot be read as it should
        Foreign,      // a file of another program or version
    };

    QString operation; // already translated: it may be the box's text
    QString file;
    QString reason;
    Shown shown = Shown::Reason;
    // A failed write names its file after the reason, so the reader knows
    // which file and folder to look at.
    bool namesFile = false;
    Cause cause = Cause::Other;

    // The failure of `operation` on `file`, shown as "operation: reason:
    // file".
    static Failure during(const QString &operation, const QString &file, const QString &reason,
                          Cause cause = Cause::Other)
    {
        Failure failure;
        failure.operation = operation;
        failure.file = file;
        failure.reason = reason;
        failure.shown = Shown::Operation;
        failure.namesFile = true;
        failure.cause = cause;
        return failure;
    }

    QString message() const
    {
        QString text = shown == Shown::Operation ? operation : reason;
        if (namesFile)
            text += (shown == Shown::Operation ? QStringLiteral(": ") + reason : QString()) + QStringLiteral(": ") + file;
        return text;
    }
};

// The value of an operation that gives none back.
struct Done {
};

// What an operation that may fail gives back: its value, or the Failure that
// stopped it. `Result<>` is for operations without a value.
//   const Result<QByteArray> bytes = readWholeFile(path);
//   if (!bytes)
//       return bytes.failure();
template <typename T = Done>
class Result
{
public:
    Result(T value) : content(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : content(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return content.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<0>(content); }
    T &value() & { return std::get<0>(content); }
    T &&value() && { return std::get<0>(std::move(content)); }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    // Only when !ok().
    const Failure &failure() const { return std::get<1>(content); }

private:
    std::variant<T, Failure> content;
};

// Where a data class puts its failures. A window sets a handler, which then
// gets each one as it happens, so the boxes come in the order of the events
// (an error box, then the next step's box). Until a handler is set they are
// kept, in order: a failure in a constructor reaches the handler set right
// after it, and a test without a window reads them with take().
class FailureReport
{
public:
    using Handler = std::function<void(const Failure &)>;

    void add(const Failure &failure)
    {
        if (handler)
            handler(failure);
        else
            kept.append(failure);
    }

    // Hands the failures kept so far to `newHandler` first.
    void setHandler(Handler newHandler)
    {
        handler = std::move(newHandler);
        if (!handler)
            return;
        const QList<Failure> earlier = take();
        for (const Failure &failure : earlier)
            handler(failure);
    }

    QList<Failure> take()
    {
        QList<Failure> taken;
        taken.swap(kept);
        return taken;
    }

private:
    Handler handler;
    QList<Failure> kept;
};

#endif
