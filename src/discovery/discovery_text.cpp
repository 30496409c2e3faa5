// The device console's catalogue keys: the method list with the discovery type of each entry, the table headers.
#include "discovery/discovery_text.h"

#include "common/text_refresh.h"

namespace discovery {

namespace {

// Entry i of the method list starts a discovery of type i.
const QStringList &discovery_method_types()
{
    // Runs parallel to discovery_method_keys: discovery_type_for_method finds an index among the
    // keys and reads this list at the same index. Adding, removing or moving an entry in one list
    // needs the same change in the other, since a longer key list would make at(i) run past the
    // end here.
    static const QStringList types = {QStringLiteral("all"), QStringLiteral("local"), QStringLiteral("ethernet"),
                                      QStringLiteral("wlan"), QStringLiteral("bluetooth")};
    return types;
}

} // namespace

const QStringList &discovery_method_keys()
{
    static const QStringList keys = {QStringLiteral("all_interfaces"), QStringLiteral("local_interfaces"),
                                     QStringLiteral("ethernet_interfaces"), QStringLiteral("wlan_interfaces"),
                                     QStringLiteral("bluetooth_interfaces")};
    return keys;
}

int discovery_method_index(const Catalogue &catalogue, const QString &remembered)
{
    const QStringList &keys = discovery_method_keys();
    // The first match wins. A remembered text that belongs to "wlan_interfaces" gives 3, whichever
    // language it was shown in.
    for (int i = 0; i < keys.size(); ++i)
        if (common::is_text_of(catalogue, keys.at(i), remembered))
            return i;
    return 0;
}

QString discovery_type_for_method(const Catalogue &catalogue, const QString &language, const QString &method)
{
    const QStringList &keys = discovery_method_keys();
    // The match is exact and case-sensitive, so the language passed in has to be the one the list
    // was filled with. The text of "bluetooth_interfaces", for example, matches at i = 4 and gives
    // "bluetooth".
    for (int i = 0; i < keys.size(); ++i)
        if (method == lookup_text(catalogue, language, keys.at(i)))
            return discovery_method_types().at(i);
    return QStringLiteral("all");
}

const QStringList &interface_table_header_keys()
{
    // This is not the field order of InterfaceRecord: mac_address stands before type and status
    // here, while the record holds mac last. Code that fills a row must map the fields by column.
    static const QStringList keys = {QStringLiteral("interface_name"), QStringLiteral("ip_address"),
                                     QStringLiteral("netmask"),        QStringLiteral("mac_address"),
                                     QStringLiteral("type"),           QStringLiteral("status")};
    return keys;
}

} // namespace discovery
