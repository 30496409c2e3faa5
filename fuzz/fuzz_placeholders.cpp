// Catalogue lookup with placeholders: any text and any arguments.
#include "common/catalogue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Catalogue catalogue = load_translations();
    // Input: text, then arguments, separated by NUL bytes.
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)).split('\0');
    const QString text = QString::fromUtf8(parts.first());
    QStringList args;
    for (int i = 1; i < parts.size(); ++i)
        args << QString::fromUtf8(parts.at(i));

    const QString filled = fill_placeholders(text, args);
    const int holes = text.count(QStringLiteral("{}"));
    if (args.isEmpty() || filled == text) {
        // Unfilled: either nothing to fill, or a failure that must leave the text as it was.
    } else {
        // A fill uses exactly the arguments the holes asked for, and no brace of the text survives.
        int expected = text.size() - 2 * holes;
        for (int i = 0; i < holes; ++i)
            expected += args.at(i).size();
        if (filled.size() != expected)
            std::abort();
    }
    lookup_text(catalogue, QStringLiteral("zh"), text, args);
    lookup_text(catalogue, QStringLiteral("en"), QStringLiteral("send_count"), args);
    return 0;
}
