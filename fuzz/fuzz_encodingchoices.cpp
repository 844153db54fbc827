#include "library/encodingchoices.h"

#include <cstdint>
#include <cstdlib>

// "library.encodings" as the reader reads it: whatever the bytes, the
// choices read back, written and read again are the same choices, and a
// choice looked up is one of those kept.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    const QList<EncodingChoice> choices = parseEncodingChoices(text);
    const QList<EncodingChoice> again = parseEncodingChoices(formatEncodingChoices(choices));
    if (again.size() != choices.size())
        std::abort();
    for (int i = 0; i < choices.size(); ++i) {
        if (again.at(i).book != choices.at(i).book || again.at(i).encoding != choices.at(i).encoding)
            std::abort();
        if (chosenEncoding(choices, choices.at(i).book).isEmpty())
            std::abort();
    }
    return 0;
}
