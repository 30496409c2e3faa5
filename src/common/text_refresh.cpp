// What the whole-window refresh matches by text: the group and button keys, and text to key.
#include "common/text_refresh.h"

namespace common {

// Compares with both languages, so a match does not depend on which one the window shows now; the
// comparison is exact, case included.
bool is_text_of(const Catalogue &catalogue, const QString &key, const QString &text)
{
    return text == lookup_text(catalogue, QStringLiteral("en"), key)
        || text == lookup_text(catalogue, QStringLiteral("zh"), key);
}

const QStringList &group_title_keys()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList keys = {
        "comm_port",      "added_serial_ports", "data_send",    "data_receive",
        "data_statistics", "network_settings",  "message_send", "info_display",
        "discovery_settings", "network_interfaces", "virtual_serial_network", "virtual_serial_ports"};
    return keys;
}

const QStringList &button_keys()
{
    // Order matters once this list goes to text_to_key(): of two keys with the same text, the
    // later one takes it.
    static const QStringList keys = {
        "open_serial",   "close_serial",       "send",              "clear_display",      "clear_stats",
        "add_serial_port", "delete_serial_port", "refresh_serial_ports", "start_discovery", "refresh",
        "delete",        "clear_all",          "create_virtual_serial", "delete_virtual_serial",
        "modify_serial_port", "ok",            "cancel",            "start_server",       "stop_server",
        "connect_server", "disconnect_server", "bind",              "close",              "clear",
        "clear_manually", "search_next",       "load_file",         "save_to_file"};
    return keys;
}

QHash<QString, QString> text_to_key(const Catalogue &catalogue, const QStringList &keys)
{
    QHash<QString, QString> map;
    for (const QString &key : keys) {
        // insert() replaces the key of a text already in the map, which lets a later key win, also
        // across languages.
        map.insert(lookup_text(catalogue, QStringLiteral("en"), key), key);
        map.insert(lookup_text(catalogue, QStringLiteral("zh"), key), key);
    }
    // "Refresh" is the English text of both refresh buttons; a button showing it becomes `refresh`.
    if (keys.contains(QStringLiteral("refresh")))
        map.insert(lookup_text(catalogue, QStringLiteral("en"), QStringLiteral("refresh")), QStringLiteral("refresh"));
    // With keys {refresh, refresh_serial_ports}, the loop leaves "Refresh" on the second key and
    // the extra insert moves it back; a shared Chinese text stays with the later key.
    return map;
}

} // namespace common
