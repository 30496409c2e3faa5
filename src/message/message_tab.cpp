// The message tab's builder, address list, mode switch, connect dispatcher, close step and texts.
#include "app/main_window.h"
#include "common/long_line_wrap.h"

#include "common/send_key.h"
#include "message/message_cells.h"
#include "message/message_table.h"
#include "message/message_workers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkInterface>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

// Labels, check boxes and buttons that retext_message_tab() names are made without text here: the
// builder calls it once at the end, so each of their keys is written in one place.

namespace {

using Window = EnhancedVorizuZovivede;

template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The event gate and relay by which the socket workers reach the window, the server's first
// (empty) client list, the teardown that retires every worker, and the auto-send timer.
void set_up_message_workers(Window &w)
{
    w.message_event_gate = std::make_shared<MessageEventGate>(&w);
    w.message_event_relay = named(new MessageEventRelay(w.message_event_gate, &w), "message_event_relay");
    w.message_event_gate->attach(w.message_event_relay);
    // The rows that a run of worker events logged go into the table together, right after it.
    w.message_event_gate->set_after_run([](Window &window, bool paced) { window.show_message_rows_after_events(paced); });
    w.message_tcp_clients = std::make_shared<TcpClientList>();
    w.message_teardown.action = [&w] {
        w.close_message_sockets_for_exit();
        w.message_event_gate->close();
    };

    w.message_auto_send_timer = named(new QTimer(&w), "message_auto_send_timer");
    QObject::connect(w.message_auto_send_timer, &QTimer::timeout, &w, &Window::message_auto_send_data);
}

// 1. The network settings group: mode, local and target address rows, status and connect button,
// and the server's client list.
QGroupBox *build_network_settings(Window &w)
{
    w.network_conn_group = named(new QGroupBox(w.tr("network_settings")), "network_conn_group");
    auto *grid = new QGridLayout(w.network_conn_group);

    w.conn_type_label = named(new QLabel, "conn_type_label");
    w.message_conn_type_combo = named(new QComboBox, "message_conn_type_combo");
    w.message_conn_type_combo->addItems({w.tr("tcp_server"), w.tr("tcp_client"), QStringLiteral("UDP")});
    w.message_conn_type_combo->setCurrentIndex(0);
    QObject::connect(w.message_conn_type_combo, &QComboBox::currentTextChanged, &w,
                     &Window::on_message_conn_type_changed);
    grid->addWidget(w.conn_type_label, 0, 0);
    grid->addWidget(w.message_conn_type_combo, 0, 1);

    w.local_ip_label = named(new QLabel, "local_ip_label");
    w.message_local_ip_combo = named(new QComboBox, "message_local_ip_combo");
    w.message_local_ip_combo->setEditable(true);
    w.message_local_ip_combo->addItems(w.get_local_ips());
    w.message_local_ip_combo->setCurrentIndex(0);
    w.local_port_label = named(new QLabel, "local_port_label");
    w.message_local_port_edit = named(new QLineEdit, "message_local_port_edit");
    grid->addWidget(w.local_ip_label, 1, 0);
    grid->addWidget(w.message_local_ip_combo, 1, 1);
    grid->addWidget(w.local_port_label, 1, 2);
    grid->addWidget(w.message_local_port_edit, 1, 3);

    w.target_ip_label = named(new QLabel, "target_ip_label");
    w.message_target_ip_edit = named(new QLineEdit, "message_target_ip_edit");
    w.target_port_label = named(new QLabel, "target_port_label");
    w.message_target_port_edit = named(new QLineEdit, "message_target_port_edit");
    grid->addWidget(w.target_ip_label, 2, 0);
    grid->addWidget(w.message_target_ip_edit, 2, 1);
    grid->addWidget(w.target_port_label, 2, 2);
    grid->addWidget(w.message_target_port_edit, 2, 3);

    w.conn_status_label = named(new QLabel, "conn_status_label");
    w.message_conn_status_label = named(new QLabel(w.tr("not_connected")), "message_conn_status_label");
    // Replaced at once by the mode switch at the end of the build.
    w.message_conn_btn = named(new QPushButton(w.tr("connect")), "message_conn_btn");
    QObject::connect(w.message_conn_btn, &QPushButton::clicked, &w, [&w] { w.toggle_message_connection(); });
    grid->addWidget(w.conn_status_label, 3, 0);
    grid->addWidget(w.message_conn_status_label, 3, 1);
    grid->addWidget(w.message_conn_btn, 3, 3);

    w.message_client_list = named(new QListWidget, "message_client_list");
    w.message_client_list->setMaximumHeight(80);
    w.message_client_list->hide();
    grid->addWidget(w.message_client_list, 4, 0, 1, 4);

    // Below the specified rows: how many datagrams the system dropped for the UDP endpoint, shown
    // once there are any.
    w.message_udp_drop_label = named(new QLabel, "message_udp_drop_label");
    w.message_udp_drop_label->hide();
    grid->addWidget(w.message_udp_drop_label, 5, 0, 1, 4);
    return w.network_conn_group;
}

// 2. The message send group: interval, HEX send, auto-send and loop count; the send box; the Send
// and Clear buttons.
QGridLayout *build_send_options(Window &w)
{
    auto *grid = new QGridLayout;
    w.send_interval_label_msg = named(new QLabel, "send_interval_label_msg");
    w.message_send_interval = named(new QSpinBox, "message_send_interval");
    w.message_send_interval->setRange(100, 10000);
    w.message_send_interval->setValue(1000);
    w.message_send_interval->setSuffix(QStringLiteral(" ms"));
    w.message_hex_send = named(new QCheckBox, "message_hex_send");
    QObject::connect(w.message_hex_send, &QCheckBox::toggled, &w, &Window::on_message_hex_send_toggled);
    w.message_auto_send = named(new QCheckBox, "message_auto_send");
    QObject::connect(w.message_auto_send, &QCheckBox::toggled, &w, &Window::on_message_auto_send_toggled);
    grid->addWidget(w.send_interval_label_msg, 0, 0);
    grid->addWidget(w.message_send_interval, 0, 1);
    grid->addWidget(w.message_hex_send, 0, 2);
    grid->addWidget(w.message_auto_send, 0, 3);

    w.loop_count_label_msg = named(new QLabel, "loop_count_label_msg");
    w.message_loop_count = named(new QSpinBox, "message_loop_count");
    w.message_loop_count->setRange(0, 9999);
    w.message_loop_count->setValue(0);
    grid->addWidget(w.loop_count_label_msg, 1, 0);
    grid->addWidget(w.message_loop_count, 1, 1);
    grid->setColumnStretch(4, 1);
    return grid;
}

QHBoxLayout *build_send_buttons(Window &w)
{
    auto *row = new QHBoxLayout;
    w.message_send_btn = named(new QPushButton, "message_send_btn");
    QObject::connect(w.message_send_btn, &QPushButton::clicked, &w, [&w] { w.send_message_data(); });
    w.message_clear_send_btn = named(new QPushButton, "message_clear_send_btn");
    QObject::connect(w.message_clear_send_btn, &QPushButton::clicked, &w, [&w] { w.clear_message_send(); });
    row->addWidget(w.message_send_btn);
    row->addWidget(w.message_clear_send_btn);
    row->addStretch();
    return row;
}

QGroupBox *build_message_send(Window &w)
{
    w.message_send_group = named(new QGroupBox(w.tr("message_send")), "message_send_group");
    auto *layout = new QVBoxLayout(w.message_send_group);
    layout->addLayout(build_send_options(w));

    w.message_send_text = named(new QTextEdit, "message_send_text");
    w.message_send_text->setAcceptRichText(false);
    w.message_send_text->setMaximumHeight(150);
    w.message_send_text->setFont(QFont(QStringLiteral("Courier"), 10));
    long_line_wrap::install(w.message_send_text);
    layout->addWidget(w.message_send_text);

    layout->addLayout(build_send_buttons(w));
    common::add_send_key(w.message_send_text, w.message_send_btn);
    return w.message_send_group;
}

// 3. The info display group: HEX display, Auto Clear and manual clear; the log table; the filter
// and search row.
QGridLayout *build_display_options(Window &w)
{
    auto *grid = new QGridLayout;
    w.message_hex_display = named(new QCheckBox, "message_hex_display");
    QObject::connect(w.message_hex_display, &QCheckBox::toggled, &w, &Window::on_message_hex_display_toggled);
    w.message_auto_clear = named(new QCheckBox, "message_auto_clear");
    QObject::connect(w.message_auto_clear, &QCheckBox::toggled, &w, &Window::on_message_auto_clear_toggled);
    w.message_manual_clear_btn = named(new QPushButton, "message_manual_clear_btn");
    QObject::connect(w.message_manual_clear_btn, &QPushButton::clicked, &w, [&w] { w.clear_message_receive(); });
    grid->addWidget(w.message_hex_display, 0, 0);
    grid->addWidget(w.message_auto_clear, 0, 2);
    grid->addWidget(w.message_manual_clear_btn, 0, 3);
    grid->setColumnStretch(4, 1);
    return grid;
}

QTableWidget *build_message_table(Window &w)
{
    w.message_table = named(new MessageTable, "message_table");
    w.message_table->setColumnCount(5);
    w.retext_message_table_header();
    w.message_cell_delegate = new MessageCellDelegate(w.message_table, {&w.message_received_data, &w.message_view_rows});
    w.message_cell_delegate->setObjectName(QStringLiteral("message_cell_delegate"));
    w.message_table->setItemDelegate(w.message_cell_delegate);
    // In-place edits are noted, so that the next rebuild can undo them.
    QObject::connect(w.message_table, &QTableWidget::itemChanged, &w, [&w](QTableWidgetItem *item) {
        if (!w.message_cells_filling)
            w.message_edited_cells.emplace_back(item->row(), item->column());
    });
    w.message_row_timer = named(new QTimer(&w), "message_row_timer");
    w.message_row_timer->setSingleShot(true);
    QObject::connect(w.message_row_timer, &QTimer::timeout, &w, [&w] { w.show_waiting_message_rows(); });
    QHeaderView *header = w.message_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(80);
    header->setDefaultSectionSize(100);
    return w.message_table;
}

QHBoxLayout *build_filter_row(Window &w)
{
    auto *row = new QHBoxLayout;
    w.filter_label = named(new QLabel, "filter_label");
    w.filter_combo = named(new QComboBox, "filter_combo");
    w.filter_combo->addItems({w.tr("all"), QStringLiteral("TCP"), QStringLiteral("UDP")});
    w.filter_combo->setCurrentIndex(0);
    QObject::connect(w.filter_combo, &QComboBox::currentTextChanged, &w, [&w] { w.filter_messages(); });
    w.search_label = named(new QLabel, "search_label");
    w.search_edit = named(new QLineEdit, "search_edit");
    // Re-filtered on every keystroke.
    QObject::connect(w.search_edit, &QLineEdit::textChanged, &w, [&w] { w.filter_messages(); });
    w.search_btn = named(new QPushButton(w.tr("search_next")), "search_btn");
    QObject::connect(w.search_btn, &QPushButton::clicked, &w, [&w] { w.search_in_message_table(); });
    row->addWidget(w.filter_label);
    row->addWidget(w.filter_combo);
    row->addWidget(w.search_label);
    row->addWidget(w.search_edit);
    row->addWidget(w.search_btn);
    row->addStretch();
    // Ctrl+F anywhere in the window: the message tab comes to the front, its search box gets the cursor.
    w.search_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &w);
    w.search_shortcut->setObjectName(QStringLiteral("search_shortcut"));
    QObject::connect(w.search_shortcut, &QShortcut::activated, &w, [&w] {
        if (w.tab_widget && w.message_tab)
            w.tab_widget->setCurrentWidget(w.message_tab);
        w.search_edit->setFocus(Qt::ShortcutFocusReason);
        w.search_edit->selectAll();
    });
    return row;
}

QGroupBox *build_info_display(Window &w)
{
    w.message_receive_group = named(new QGroupBox(w.tr("info_display")), "message_receive_group");
    auto *layout = new QVBoxLayout(w.message_receive_group);
    layout->addLayout(build_display_options(w));
    layout->addWidget(build_message_table(w));
    layout->addLayout(build_filter_row(w));
    return w.message_receive_group;
}

} // namespace

QWidget *EnhancedVorizuZovivede::create_message_debug_tab()
{
    set_up_message_workers(*this);

    // The network group on top; below it the send group (stretch 1) beside the display group
    // (stretch 2).
    auto *tab = new QWidget;
    auto *tab_layout = new QVBoxLayout(tab);
    tab_layout->addWidget(build_network_settings(*this));
    auto *bottom_row = new QHBoxLayout;
    bottom_row->addWidget(build_message_send(*this), 1);
    bottom_row->addWidget(build_info_display(*this), 2);
    tab_layout->addLayout(bottom_row);

    retext_message_tab();
    // Opens in the mode the type box shows: TCP server.
    on_message_conn_type_changed(message_conn_type_combo->currentText());
    return tab;
}

QStringList EnhancedVorizuZovivede::get_local_ips()
{
    // QNetworkInterface gives an empty list when the listing fails, which falls back the same way.
    QList<QList<QHostAddress>> by_interface;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        QList<QHostAddress> addresses;
        for (const QNetworkAddressEntry &entry : interface.addressEntries())
            addresses << entry.ip();
        by_interface << addresses;
    }
    return message::select_local_ipv4(by_interface);
}

QString EnhancedVorizuZovivede::message_conn_button_text(const QString &mode) const
{
    if (mode == tr("tcp_server"))
        return tr(message_tcp_server ? "stop_server" : "start_server");
    if (mode == tr("tcp_client"))
        return tr(message_tcp_socket ? "disconnect_server" : "connect_server");
    return tr(message_udp_socket ? "close" : "bind");
}

void EnhancedVorizuZovivede::on_message_conn_type_changed(const QString &text)
{
    const bool server = text == tr("tcp_server");
    const bool client = !server && text == tr("tcp_client");
    message_target_ip_edit->setEnabled(!server);
    message_target_port_edit->setEnabled(!server);
    local_port_label->setVisible(!client);
    message_local_port_edit->setVisible(!client);
    message_client_list->setVisible(server);
    message_conn_btn->setText(message_conn_button_text(text));
}

void EnhancedVorizuZovivede::toggle_message_connection()
{
    const QString mode = message_conn_type_combo->currentText();
    if (mode == tr("tcp_server"))
        toggle_tcp_server_message();
    else if (mode == tr("tcp_client"))
        toggle_tcp_client_message();
    else
        toggle_udp_message();
}

void EnhancedVorizuZovivede::toggle_tcp_server_message()
{
    if (message_tcp_server)
        stop_tcp_server_message();
    else
        start_tcp_server_message();
}

void EnhancedVorizuZovivede::toggle_tcp_client_message()
{
    if (message_tcp_socket)
        disconnect_tcp_client_message();
    else
        connect_tcp_client_message();
}

void EnhancedVorizuZovivede::toggle_udp_message()
{
    if (message_udp_socket)
        close_udp_message();
    else
        bind_udp_message();
}

void EnhancedVorizuZovivede::flush_message_events()
{
    if (message_event_gate)
        message_event_gate->run_waiting();
    // And what they logged goes into the table now rather than with the next frame.
    if (message_table)
        show_waiting_message_rows();
}

void EnhancedVorizuZovivede::close_message_sockets_for_exit()
{
    if (!message_event_gate)
        return;
    // Each socket's worker is retired and its connection shut down, which wakes a blocked accept
    // or receive at once; the worker then lets go of the socket and its descriptor closes.
    if (message_tcp_server) {
        message_event_gate->retire(*message_tcp_server_thread);
        message_tcp_server->shutdown_both();
        message_tcp_server.reset();
    }
    if (message_tcp_socket) {
        if (message_tcp_client_thread)
            message_event_gate->retire(*message_tcp_client_thread);
        message_tcp_socket->shutdown_both();
        message_tcp_socket.reset();
    }
    if (message_udp_socket) {
        message_event_gate->retire(*message_udp_thread);
        message_udp_socket->shutdown_both();
        message_udp_socket.reset();
    }
    if (message_tcp_clients) {
        for (const auto &client : message_tcp_clients->close_and_take())
            client->shutdown_both();
    }
}

// The tab's named widgets in the current language (the whole-window refresh and its step order are
// in src/app/language_refresh.cpp).
void EnhancedVorizuZovivede::retext_message_tab()
{
    const auto text_of = [this](QAbstractButton *button, const char *key) { button->setText(tr(key)); };
    const auto label_of = [this](QLabel *label, const char *key) { label->setText(tr(key)); };

    text_of(message_send_btn, "send");
    message_send_text->setToolTip(tr("send_key_tip"));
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
    show_udp_drop_count();
    search_edit->setToolTip(tr("search_key_tip"));
}

void EnhancedVorizuZovivede::retext_message_table_header()
{
    message_table->setHorizontalHeaderLabels({tr("time"), tr("type"), tr("source"), tr("destination"), tr("content")});
}

void EnhancedVorizuZovivede::refill_message_lists()
{
    // 8. The connection-type list, refilled with its mode kept; its change handler relays the tab.
    {
        const QString remembered = message_conn_type_combo->currentText();
        message_conn_type_combo->clear();
        message_conn_type_combo->addItems({tr("tcp_server"), tr("tcp_client"), QStringLiteral("UDP")});
        message_conn_type_combo->setCurrentIndex(message::connection_type_index(translations, remembered));
    }

    // 9. The log filter, refilled with its choice kept; its change handler filters again.
    {
        const QString remembered = filter_combo->currentText();
        filter_combo->clear();
        filter_combo->addItems({tr("all"), QStringLiteral("TCP"), QStringLiteral("UDP")});
        filter_combo->setCurrentIndex(message::filter_index(remembered));
    }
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
