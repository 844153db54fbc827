#include "library/encodingchoices.h"

#include "library/bookencoding.h"

QString encodingChoicesFileName()
{
    return QStringLiteral("library.encodings");
}

QList<EncodingChoice> parseEncodingChoices(const QByteArray &text)
{
    QList<EncodingChoice> choices;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const int tab = line.indexOf('\t');
        if (tab <= 0)
            continue;
        const QByteArray encoding = offeredEncodingName(line.left(tab));
        const QString title = QString::fromUtf8(line.mid(tab + 1));
        if (encoding.isEmpty() || title.isEmpty())
            continue;
        setEncodingChoice(choices, title, encoding);
    }
    return choices;
}

QByteArray formatEncodingChoices(const QList<EncodingChoice> &choices)
{
    QByteArray text;
    for (const EncodingChoice &choice : choices) {
        if (choice.title.contains(QLatin1Char('\n')) || choice.title.contains(QLatin1Char('\r')))
            continue;
        text += choice.encoding + '\t' + choice.title.toUtf8() + '\n';
    }
    return text;
}

QByteArray chosenEncoding(const QList<EncodingChoice> &choices, const QString &title)
{
    for (const EncodingChoice &choice : choices) {
        if (choice.title.compare(title, Qt::CaseInsensitive) == 0)
            return choice.encoding;
    }
    return QByteArray();
}

void setEncodingChoice(QList<EncodingChoice> &choices, const QString &title, const QByteArray &encoding)
{
    for (int i = 0; i < choices.size(); ++i) {
        if (choices.at(i).title.compare(title, Qt::CaseInsensitive) == 0) {
            if (encoding.isEmpty())
                choices.removeAt(i);
            else
                choices[i].encoding = encoding;
            return;
        }
    }
    if (!encoding.isEmpty())
        choices.append({title, encoding});
}
