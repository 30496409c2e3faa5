// What the whole-window refresh matches by text: the group and button keys, and text to key.
#pragma once

#include "common/catalogue.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace common {

// Whether text is the English or the Chinese text of key.
bool is_text_of(const Catalogue &catalogue, const QString &key, const QString &text);

// Which catalogue keys the whole-window refresh matches group boxes and push buttons against.
const QStringList &group_title_keys();
const QStringList &button_keys();

// Text (in either language) to key, for the given keys. Where two keys share a text, the later
// key in the list wins, except that "Refresh" always means `refresh`.
QHash<QString, QString> text_to_key(const Catalogue &catalogue, const QStringList &keys);

} // namespace common
