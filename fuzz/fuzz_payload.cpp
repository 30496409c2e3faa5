// Payload preparation from a send box's text, in both modes.
#include "common/payload.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));

    const common::PreparedPayload plain = common::prepare_payload(text, false);
    if (!plain.error.isEmpty() || plain.data != text.toUtf8())
        std::abort();

    const common::PreparedPayload hex = common::prepare_payload(text, true);
    if (!hex.error.isEmpty() && !hex.data.isEmpty())
        std::abort();
    if (hex.error.isEmpty()) {
        // Every byte came from two digits; formatting it back must give the digits read.
        QString digits = text;
        digits.remove(QLatin1Char(' ')).remove(QLatin1Char('\t')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        if (QString::fromLatin1(hex.data.toHex()) != digits.toLower())
            std::abort();
    }
    return 0;
}
