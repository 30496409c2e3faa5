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

// The index to select again after a list was refilled in the new language, from the text it
// showed before (in either language).
int connection_type_index(const Catalogue &catalogue, const QString &remembered);
int filter_index(const Catalogue &catalogue, const QString &remembered);
const QStringList &discovery_method_keys();
int discovery_method_index(const Catalogue &catalogue, const QString &remembered);
