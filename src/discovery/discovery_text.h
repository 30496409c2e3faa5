// The device console's catalogue keys: the method list with the discovery type of each entry, the table headers.
#pragma once

#include "common/catalogue.h"

#include <QString>
#include <QStringList>

namespace discovery {

// The keys of the method list's entries, in list order.
const QStringList &discovery_method_keys();

// The index to select again after the method list was refilled in the new language, from the text
// it showed before (in either language); 0 when the text is none of them.
int discovery_method_index(const Catalogue &catalogue, const QString &remembered);

// The discovery type ("all", "local", "ethernet", "wlan", "bluetooth") that the method list's text
// starts, compared with the texts of the given language; "all" for any other text.
QString discovery_type_for_method(const Catalogue &catalogue, const QString &language, const QString &method);

// The keys of the interface table's column headers, in column order.
const QStringList &interface_table_header_keys();

} // namespace discovery
