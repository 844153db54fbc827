#ifndef QUILLMERE_QTCOMPAT_H
#define QUILLMERE_QTCOMPAT_H

// The places where Qt 5.15 and Qt 6 differ in what the program uses, each
// given one form that both versions share. The rest of the code is written
// once for both, and checks no version of its own.

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#define QUILLMERE_QT6 1
#include <QStringDecoder>
#else
#define QUILLMERE_QT6 0
#include <QTextCodec>
#endif

namespace qtcompat {

// Windows, text and pixmaps scaled on high-density screens: to be switched
// on before the application is made in Qt 5; always on in Qt 6.
inline void scaleForHighDensityScreens()
{
#if !QUILLMERE_QT6
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
}

// Connecting a form's slots by name binds, under Qt 5, a slot written for a
// combo box's QString signal (activated, currentIndexChanged) to that
// signal, which Qt 6 no longer has; the window connects the slot to the
// signal both versions have instead, and undoes Qt 5's binding with this.
// `signal` and `slot` as SIGNAL() and SLOT() make them.
inline void undoBindingByName(QObject *sender, const char *signal, QObject *receiver, const char *slot)
{
#if QUILLMERE_QT6
    Q_UNUSED(sender)
    Q_UNUSED(signal)
    Q_UNUSED(receiver)
    Q_UNUSED(slot)
#else
    QObject::disconnect(sender, signal, receiver, slot);
#endif
}

// A codec of the toolkit found by its name, decoding a few bytes at a time
// on their own: Qt 5's QTextCodec, or in Qt 6 a fresh QStringDecoder for
// each call, since one reset after an invalid sequence may still hold ICU's
// state of it.
class NamedCodec
{
public:
    explicit NamedCodec(const QByteArray &name)
#if QUILLMERE_QT6
        : name(name), valid(QStringDecoder(name.constData()).isValid())
#else
        : codec(QTextCodec::codecForName(name))
#endif
    {
    }

    bool isValid() const
    {
#if QUILLMERE_QT6
        return valid;
#else
        return codec != nullptr;
#endif
    }

    // The text of the bytes; `complete` false when some were invalid or
    // wait for more.
    QString decodeAlone(const char *bytes, int size, bool *complete) const
    {
#if QUILLMERE_QT6
        QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(QByteArrayView(bytes, size));
        *complete = !decoder.hasError();
#else
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QString text = codec->toUnicode(bytes, size, &state);
        *complete = state.invalidChars == 0 && state.remainingChars == 0;
#endif
        return text;
    }

private:
#if QUILLMERE_QT6
    QByteArray name;
    bool valid;
#else
    QTextCodec *codec;
#endif
};

// Connecting a form's slots by name warns, under Qt 6, of each slot written
// for a signal that Qt 6 no longer has (the QString overloads of the combo
// boxes' signals); the window connects those slots to the signals Qt 6 has
// instead. While one of these lives, exactly those warnings are dropped, and
// every other message goes where it went before. Nothing to drop in Qt 5.
class QuietRemovedSignalSlots
{
public:
    // `slotSignatures` as the warning names them, "on_box_activated(QString)".
    explicit QuietRemovedSignalSlots(const QStringList &slotSignatures)
    {
#if QUILLMERE_QT6
        quietSlots() = slotSignatures;
        previousHandler() = qInstallMessageHandler(&dropRemovedSignalWarning);
#else
        Q_UNUSED(slotSignatures)
#endif
    }

    ~QuietRemovedSignalSlots()
    {
#if QUILLMERE_QT6
        qInstallMessageHandler(previousHandler());
        quietSlots().clear();
#endif
    }

    QuietRemovedSignalSlots(const QuietRemovedSignalSlots &) = delete;
    QuietRemovedSignalSlots &operator=(const QuietRemovedSignalSlots &) = delete;

#if QUILLMERE_QT6
private:
    static QStringList &quietSlots()
    {
        static QStringList slotSignatures;
        return slotSignatures;
    }

    static QtMessageHandler &previousHandler()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    static void dropRemovedSignalWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg && context.category &&
            qstrcmp(context.category, "qt.core.qmetaobject.connectslotsbyname") == 0) {
            for (const QString &slot : quietSlots()) {
                if (message.endsWith(QLatin1String("No matching signal for ") + slot))
                    return;
            }
        }
        if (previousHandler())
            previousHandler()(type, context, message);
    }
#endif
};

// Reads and writes a stream in UTF-8 whatever the locale. Qt 5 takes the
// locale's codec unless told; Qt 6 takes UTF-8.
inline void useUtf8(QTextStream &stream)
{
#if QUILLMERE_QT6
    stream.setEncoding(QStringConverter::Utf8);
#else
    stream.setCodec("UTF-8");
#endif
}

// Reads and writes an INI file in UTF-8, so a user name with accents reads
// the same whichever version wrote it: unless told, Qt 5 reads bytes outside
// ASCII as Latin-1; Qt 6 reads and writes UTF-8.
inline void useUtf8(QSettings &settings)
{
#if QUILLMERE_QT6
    Q_UNUSED(settings)
#else
    settings.setIniCodec("UTF-8");
#endif
}

// What a QTextStream decodes a book with: a codec in Qt 5, an encoding in
// Qt 6 (where a stream reads only the Unicode encodings).
#if QUILLMERE_QT6
using StreamCodec = QStringConverter::Encoding;
#else
using StreamCodec = QTextCodec *;
#endif

inline StreamCodec codecOf(const QTextStream &stream)
{
#if QUILLMERE_QT6
    return stream.encoding();
#else
    return stream.codec();
#endif
}

// What a fresh stream reads with when it is given no codec: the locale's in
// Qt 5 (`codec` when it is one), always UTF-8 in Qt 6.
inline StreamCodec defaultStreamCodec()
{
#if QUILLMERE_QT6
    return QStringConverter::Utf8;
#else
    return QTextCodec::codecForLocale();
#endif
}

inline StreamCodec utf8Codec()
{
#if QUILLMERE_QT6
    return QStringConverter::Utf8;
#else
    return QTextCodec::codecForMib(106);
#endif
}

inline StreamCodec orStreamDefault(StreamCodec codec)
{
#if QUILLMERE_QT6
    return codec;
#else
    return codec ? codec : defaultStreamCodec();
#endif
}

inline QByteArray codecName(StreamCodec codec)
{
#if QUILLMERE_QT6
    return QByteArray(QStringConverter::nameForEncoding(codec));
#else
    return codec ? codec->name() : QByteArray();
#endif
}

inline bool isUtf8(StreamCodec codec)
{
#if QUILLMERE_QT6
    return codec == QStringConverter::Utf8;
#else
    return codec && codec->mibEnum() == 106;
#endif
}

// The codec a byte order mark at the start of `bytes` names (UTF-8, UTF-16
// or UTF-32), otherwise `fallback`, as a stream that detects Unicode picks it.
inline StreamCodec codecForUtfText(const QByteArray &bytes, StreamCodec fallback)
{
#if QUILLMERE_QT6
    return QStringConverter::encodingForData(bytes).value_or(fallback);
#else
    return orStreamDefault(QTextCodec::codecForUtfText(bytes, fallback));
#endif
}

// `text` in the encoding of that name, and `bytes` decoded from it, by the
// toolkit's codec (QTextCodec in Qt 5, QStringEncoder and QStringDecoder in
// Qt 6); empty where the toolkit has no such codec.
inline QByteArray encodedWith(const QString &text, const char *encoding)
{
#if QUILLMERE_QT6
    QStringEncoder encoder(encoding);
    return encoder.isValid() ? QByteArray(encoder.encode(text)) : QByteArray();
#else
    QTextCodec *codec = QTextCodec::codecForName(encoding);
    return codec ? codec->fromUnicode(text) : QByteArray();
#endif
}

inline QString decodedWith(const QByteArray &bytes, const char *encoding)
{
#if QUILLMERE_QT6
    QStringDecoder decoder(encoding);
    return decoder.isValid() ? QString(decoder.decode(bytes)) : QString();
#else
    QTextCodec *codec = QTextCodec::codecForName(encoding);
    return codec ? codec->toUnicode(bytes) : QString();
#endif
}

// A decoder that keeps what it has not yet decoded (the start of a
// character) for the next call, as a stream's decoder does.
class StreamDecoder
{
public:
    explicit StreamDecoder(StreamCodec codec)
#if QUILLMERE_QT6
        : decoder(codec)
#else
        : codec(codec)
#endif
    {
    }

    QString decode(const char *bytes, int size)
    {
#if QUILLMERE_QT6
        return decoder.decode(QByteArrayView(bytes, size));
#else
        return codec->toUnicode(bytes, size, &state);
#endif
    }

    // Whether a stream could save this decoder's state and restore it (Qt 5
    // cannot copy the state of the codecs that keep it outside the state
    // record; Qt 6 copies every decoder).
    bool copyable() const
    {
#if QUILLMERE_QT6
        return true;
#else
        return state.d == nullptr;
#endif
    }

private:
#if QUILLMERE_QT6
    QStringDecoder decoder;
#else
    QTextCodec *codec;
    QTextCodec::ConverterState state;
#endif
};

// UTF-8 with a byte order mark at the start kept as text, and bytes that end
// in the middle of a character left out.
inline QString fromUtf8KeepingByteOrderMark(const char *bytes, int size)
{
#if QUILLMERE_QT6
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes, size));
#else
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForMib(106)->toUnicode(bytes, size, &state);
#endif
}

} // namespace qtcompat

#endif
