#pragma once

#include "common/catalogue.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Which catalogue keys the whole-window refresh matches group boxes and push buttons against.
const QStringList &group_title_keys();
const QStringList &button_keys();

// Text (in either language) to key, for the given keys. Where two keys share a text, the later
// key in the list wins, except that "Refresh" always means `refresh`.
QHash<QString, QString> text_to_key(const Catalogue &catalogue, const QStringList &keys);

// True if text is key's text in either language.
bool is_text_of(const Catalogue &catalogue, const QString &key, const QString &text);

// The index to select again after the discovery method list was refilled in the new language,
// from the text it showed before (in either language).
const QStringList &discovery_method_keys();
int discovery_method_index(const Catalogue &catalogue, const QString &remembered);
