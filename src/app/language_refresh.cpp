#include "app/main_window.h"

#include "common/text_refresh.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/virtual_port_manager.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

namespace {

void set_headers(QTableWidget *table, const QStringList &labels)
{
    if (table)
        table->setHorizontalHeaderLabels(labels);
}

} // namespace

void EnhancedVorizuZovivede::switch_language(const QString &code)
{
    current_language = normalized_language(code);
    update_all_ui_text();
}

void EnhancedVorizuZovivede::update_all_ui_text()
{
    ++ui_text_refresh_count;

    // 1. Window and tab titles.
    setWindowTitle(tr("window_title"));
    tab_widget->setTabText(0, tr("basic_debug"));
    tab_widget->setTabText(1, tr("message_debug"));
    tab_widget->setTabText(2, tr("device_info"));
    tab_widget->setTabText(3, tr("multi_serial"));

    // 2. and 3. Group boxes and push buttons anywhere in the window, matched by their text.
    update_group_titles();
    update_buttons();

    // 4. Table headers.
    update_table_headers();

    // 5. The virtual port table and its panels, built anew in the new language.
    update_virtual_serial_table();

    // 6. The menu bar. The old menus may be the sender of this very call (the Language menu),
    // so they are deleted later.
    QMenuBar *bar = menuBar();
    const auto old_menus = bar->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    bar->clear();
    for (QMenu *menu : old_menus)
        menu->deleteLater();
    create_menu_bar();

    // 7. The panels' own texts and counters.
    for (auto it = virtual_port_panels.cbegin(); it != virtual_port_panels.cend(); ++it) {
        PortControlPanel *panel = it.value();
        if (!panel)
            continue;
        const QString &port = it.key();
        const QString name = panel->port_info && !panel->port_info->name.isEmpty() ? panel->port_info->name : port;
        panel->title_label->setText(QStringLiteral("%1 (%2)").arg(name, port));
        panel->open_btn->setText(tr("open_serial"));
        panel->close_btn->setText(tr("close_serial"));
        panel->send_btn->setText(tr("send"));
        panel->clear_receive_btn->setText(tr("clear_display"));
        panel->clear_stats_btn->setText(tr("clear_stats"));
        panel->hex_send->setText(tr("hex_send_option"));
        panel->hex_display->setText(tr("hex_display_option"));
        panel->auto_send_check->setText(tr("loop_send"));
        panel->stop_auto_send_btn->setText(tr("stop_auto_send"));
        panel->auto_send_interval->setSuffix(QStringLiteral(" ms"));
        panel->auto_send_loop_count->setSpecialValueText(tr("infinite"));
        const QString status = panel->status_label->text();
        const bool monitoring = status == lookup_text(translations, QStringLiteral("en"), QStringLiteral("monitoring"))
            || status == lookup_text(translations, QStringLiteral("zh"), QStringLiteral("monitoring"));
        panel->status_label->setText(tr(monitoring ? "monitoring" : "not_connected"));
        if (const auto stats = virtual_port_manager->get_statistics(port))
            panel->update_stats(stats->send_count, stats->receive_count);
    }

    // 8. The connection-type list, refilled with its mode kept; its change handler relays the tab.
    {
        const QString remembered = message_conn_type_combo->currentText();
        message_conn_type_combo->clear();
        message_conn_type_combo->addItems({tr("tcp_server"), tr("tcp_client"), QStringLiteral("UDP")});
        message_conn_type_combo->setCurrentIndex(connection_type_index(translations, remembered));
    }

    // 9. The log filter, refilled with its choice kept; its change handler filters again.
    {
        const QString remembered = filter_combo->currentText();
        filter_combo->clear();
        filter_combo->addItems({tr("all"), QStringLiteral("TCP"), QStringLiteral("UDP")});
        filter_combo->setCurrentIndex(filter_index(translations, remembered));
    }

    // 10. The discovery method list, refilled with its method kept.
    {
        const QString remembered = discovery_method_combo->currentText();
        discovery_method_combo->clear();
        QStringList methods;
        for (const QString &key : discovery_method_keys())
            methods << tr(key);
        discovery_method_combo->addItems(methods);
        discovery_method_combo->setCurrentIndex(discovery_method_index(translations, remembered));
    }

    // 11. The connect button and the status label follow the shown mode and the live connection.
    update_connection_status();

    // 12. Named widgets get their texts directly; this wins over the matches of steps 2 and 3.
    const auto text_of = [this](QAbstractButton *button, const char *key) { button->setText(tr(key)); };
    const auto label_of = [this](QLabel *label, const char *key) { label->setText(tr(key)); };

    text_of(add_serial_btn, "add_serial_port");
    text_of(delete_serial_btn, "delete_serial_port");
    text_of(refresh_serial_btn, "refresh_serial_ports");
    text_of(open_serial_btn, is_serial_open() ? "close_serial" : "open_serial");
    text_of(send_btn, "send");
    text_of(clear_send_btn, "clear_display");
    text_of(stop_auto_send_btn, "stop_auto_send");
    text_of(save_receive_btn, "save_to_file");
    text_of(clear_receive_btn, "clear_display");
    text_of(clear_stats_btn, "clear_stats");
    text_of(auto_line_wrap, "auto_line_wrap");
    text_of(show_time, "show_time");
    text_of(hex_display, "hex_display_option");
    text_of(hex_send, "hex_send_option");
    text_of(clear_send_after, "clear_after_send");
    text_of(auto_send_check, "loop_send");
    auto_send_loop_count->setSpecialValueText(tr("infinite"));
    text_of(auto_reply_check, "auto_reply");
    label_of(port_label, "serial_port");
    label_of(baud_label, "baud_rate");
    label_of(parity_label, "parity_bit");
    label_of(stop_bits_label, "stop_bit");
    label_of(packet_time_label, "packet_time");
    label_of(open_file_source_label, "open_file_source");
    label_of(send_interval_label, "send_interval");
    label_of(loop_count_label, "loop_count");
    label_of(append_chars_label, "append_chars");
    label_of(custom_reply_label, "custom_reply");

    text_of(message_send_btn, "send");
    text_of(message_clear_send_btn, "clear");
    text_of(message_manual_clear_btn, "clear_manually");
    text_of(message_hex_send, "hex_send");
    text_of(message_auto_send, "auto_send");
    text_of(message_hex_display, "hex_display");
    text_of(message_auto_clear, "auto_clear");
    message_loop_count->setSpecialValueText(tr("infinite"));
    label_of(conn_type_label, "type_label");
    label_of(local_ip_label, "local_ip");
    label_of(local_port_label, "local_port");
    label_of(target_ip_label, "target_ip");
    label_of(target_port_label, "target_port");
    label_of(conn_status_label, "connection_status");
    label_of(send_interval_label_msg, "send_interval_ms");
    label_of(loop_count_label_msg, "loop_count");
    label_of(filter_label, "filter_rule");
    label_of(search_label, "search_target");

    text_of(start_discovery_btn, "start_discovery");
    text_of(refresh_btn, "refresh");
    text_of(delete_btn, "delete");
    text_of(clear_btn, "clear_all");
    label_of(discovery_method_label, "discovery_method");

    // 13. The serial tab's list of added ports.
    update_added_serial_list();
}

void EnhancedVorizuZovivede::update_group_titles()
{
    const QHash<QString, QString> keys = text_to_key(translations, group_title_keys());
    for (QGroupBox *group : findChildren<QGroupBox *>()) {
        const auto found = keys.constFind(group->title());
        if (found != keys.constEnd())
            group->setTitle(tr(*found));
    }
}

void EnhancedVorizuZovivede::update_buttons()
{
    const QHash<QString, QString> keys = text_to_key(translations, button_keys());
    for (QPushButton *button : findChildren<QPushButton *>()) {
        const auto found = keys.constFind(button->text());
        if (found != keys.constEnd())
            button->setText(tr(*found));
    }
}

void EnhancedVorizuZovivede::update_table_headers()
{
    set_headers(interface_table, {tr("interface_name"), tr("ip_address"), tr("netmask"), tr("mac_address"),
                                  tr("type"), tr("status")});
    set_headers(message_table, {tr("time"), tr("type"), tr("source"), tr("destination"), tr("content")});
    set_headers(virtual_serial_table, {tr("serial_name"), tr("com_port"), tr("ip_address"), tr("port_number"),
                                       tr("serial_params")});
}

void EnhancedVorizuZovivede::update_connection_status()
{
    const QString mode = message_conn_type_combo->currentText();
    message_conn_btn->setText(message_conn_button_text(mode));
    const char *status = "not_connected";
    if (mode == tr("tcp_server"))
        status = message_tcp_server ? "server_running" : "not_connected";
    else if (mode == tr("tcp_client"))
        status = message_tcp_socket ? "connected" : "not_connected";
    else
        status = message_udp_socket ? "udp_ready" : "not_connected";
    message_conn_status_label->setText(tr(status));
}
