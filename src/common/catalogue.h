// The two-language text catalogue and its lookup with "{}" placeholders.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Language code ("en", "zh"), then key, to text.
using Catalogue = QHash<QString, QHash<QString, QString>>;

// The built-in two-language catalogue; built once by the main window before any widget exists.
Catalogue load_translations();

// Replaces each "{}" of text, left to right, by the next argument; leftover arguments are ignored.
// With more "{}" than arguments, or a brace that is not part of a "{}", the text comes back unfilled.
// Without arguments the text comes back as it stands.
QString fill_placeholders(const QString &text, const QStringList &args);

// The text of key in the table of language, placeholders filled; a key the table lacks gives the key.
QString lookup_text(const Catalogue &catalogue, const QString &language, const QString &key,
                    const QStringList &args = {});

// "en" and "zh" are kept; anything else (a damaged settings file, say) falls back to "en".
QString normalized_language(const QString &code);
