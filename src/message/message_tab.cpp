#include "app/main_window.h"
#include "common/text_refresh.h"

#include "message/message_workers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

QWidget *EnhancedVorizuZovivede::create_message_debug_tab()
{
    message_event_gate = std::make_shared<MessageEventGate>(this);
    message_event_relay = new MessageEventRelay(message_event_gate, this);
    message_event_relay->setObjectName(QStringLiteral("message_event_relay"));
    message_event_gate->attach(message_event_relay);
    message_tcp_clients = std::make_shared<TcpClientList>();
    message_teardown.action = [this] {
        close_message_sockets_for_exit();
        message_event_gate->close();
    };

    message_auto_send_timer = new QTimer(this);
    message_auto_send_timer->setObjectName(QStringLiteral("message_auto_send_timer"));
    connect(message_auto_send_timer, &QTimer::timeout, this, &EnhancedVorizuZovivede::message_auto_send_data);

    auto *tab = new QWidget;
    auto *tab_layout = new QVBoxLayout(tab);

    // Network settings.
    network_conn_group = named(new QGroupBox(tr("network_settings")), "network_conn_group");
    auto *net_grid = new QGridLayout(network_conn_group);
    conn_type_label = named(new QLabel(tr("type_label")), "conn_type_label");
    message_conn_type_combo = named(new QComboBox, "message_conn_type_combo");
    message_conn_type_combo->addItems({tr("tcp_server"), tr("tcp_client"), QStringLiteral("UDP")});
    message_conn_type_combo->setCurrentIndex(0);
    connect(message_conn_type_combo, &QComboBox::currentTextChanged, this,
            &EnhancedVorizuZovivede::on_message_conn_type_changed);
    net_grid->addWidget(conn_type_label, 0, 0);
    net_grid->addWidget(message_conn_type_combo, 0, 1);

    local_ip_label = named(new QLabel(tr("local_ip")), "local_ip_label");
    message_local_ip_combo = named(new QComboBox, "message_local_ip_combo");
    message_local_ip_combo->setEditable(true);
    message_local_ip_combo->addItems(get_local_ips());
    message_local_ip_combo->setCurrentIndex(0);
    local_port_label = named(new QLabel(tr("local_port")), "local_port_label");
    message_local_port_edit = named(new QLineEdit, "message_local_port_edit");
    net_grid->addWidget(local_ip_label, 1, 0);
    net_grid->addWidget(message_local_ip_combo, 1, 1);
    net_grid->addWidget(local_port_label, 1, 2);
    net_grid->addWidget(message_local_port_edit, 1, 3);

    target_ip_label = named(new QLabel(tr("target_ip")), "target_ip_label");
    message_target_ip_edit = named(new QLineEdit, "message_target_ip_edit");
    target_port_label = named(new QLabel(tr("target_port")), "target_port_label");
    message_target_port_edit = named(new QLineEdit, "message_target_port_edit");
    net_grid->addWidget(target_ip_label, 2, 0);
    net_grid->addWidget(message_target_ip_edit, 2, 1);
    net_grid->addWidget(target_port_label, 2, 2);
    net_grid->addWidget(message_target_port_edit, 2, 3);

    conn_status_label = named(new QLabel(tr("connection_status")), "conn_status_label");
    message_conn_status_label = named(new QLabel(tr("not_connected")), "message_conn_status_label");
    message_conn_btn = named(new QPushButton(tr("connect")), "message_conn_btn");
    connect(message_conn_btn, &QPushButton::clicked, this, [this] { toggle_message_connection(); });
    net_grid->addWidget(conn_status_label, 3, 0);
    net_grid->addWidget(message_conn_status_label, 3, 1);
    net_grid->addWidget(message_conn_btn, 3, 3);

    message_client_list = named(new QListWidget, "message_client_list");
    message_client_list->setMaximumHeight(80);
    message_client_list->hide();
    net_grid->addWidget(message_client_list, 4, 0, 1, 4);
    tab_layout->addWidget(network_conn_group);

    auto *bottom_row = new QHBoxLayout;

    // Message send.
    message_send_group = named(new QGroupBox(tr("message_send")), "message_send_group");
    auto *send_layout = new QVBoxLayout(message_send_group);
    auto *send_grid = new QGridLayout;
    send_interval_label_msg = named(new QLabel(tr("send_interval_ms")), "send_interval_label_msg");
    message_send_interval = named(new QSpinBox, "message_send_interval");
    message_send_interval->setRange(100, 10000);
    message_send_interval->setValue(1000);
    message_send_interval->setSuffix(QStringLiteral(" ms"));
    message_hex_send = named(new QCheckBox(tr("hex_send")), "message_hex_send");
    connect(message_hex_send, &QCheckBox::toggled, this, &EnhancedVorizuZovivede::on_message_hex_send_toggled);
    message_auto_send = named(new QCheckBox(tr("auto_send")), "message_auto_send");
    connect(message_auto_send, &QCheckBox::toggled, this, &EnhancedVorizuZovivede::on_message_auto_send_toggled);
    send_grid->addWidget(send_interval_label_msg, 0, 0);
    send_grid->addWidget(message_send_interval, 0, 1);
    send_grid->addWidget(message_hex_send, 0, 2);
    send_grid->addWidget(message_auto_send, 0, 3);
    loop_count_label_msg = named(new QLabel(tr("loop_count")), "loop_count_label_msg");
    message_loop_count = named(new QSpinBox, "message_loop_count");
    message_loop_count->setRange(0, 9999);
    message_loop_count->setValue(0);
    message_loop_count->setSpecialValueText(tr("infinite"));
    send_grid->addWidget(loop_count_label_msg, 1, 0);
    send_grid->addWidget(message_loop_count, 1, 1);
    send_grid->setColumnStretch(4, 1);
    send_layout->addLayout(send_grid);

    message_send_text = named(new QTextEdit, "message_send_text");
    message_send_text->setAcceptRichText(false);
    message_send_text->setMaximumHeight(150);
    message_send_text->setFont(QFont(QStringLiteral("Courier"), 10));
    send_layout->addWidget(message_send_text);

    auto *send_buttons = new QHBoxLayout;
    message_send_btn = named(new QPushButton(tr("send")), "message_send_btn");
    connect(message_send_btn, &QPushButton::clicked, this, [this] { send_message_data(); });
    message_clear_send_btn = named(new QPushButton(tr("clear")), "message_clear_send_btn");
    connect(message_clear_send_btn, &QPushButton::clicked, this, [this] { clear_message_send(); });
    send_buttons->addWidget(message_send_btn);
    send_buttons->addWidget(message_clear_send_btn);
    send_buttons->addStretch();
    send_layout->addLayout(send_buttons);
    bottom_row->addWidget(message_send_group, 1);

    // Info display.
    message_receive_group = named(new QGroupBox(tr("info_display")), "message_receive_group");
    auto *receive_layout = new QVBoxLayout(message_receive_group);
    auto *display_grid = new QGridLayout;
    message_hex_display = named(new QCheckBox(tr("hex_display")), "message_hex_display");
    connect(message_hex_display, &QCheckBox::toggled, this, &EnhancedVorizuZovivede::on_message_hex_display_toggled);
    message_auto_clear = named(new QCheckBox(tr("auto_clear")), "message_auto_clear");
    connect(message_auto_clear, &QCheckBox::toggled, this, &EnhancedVorizuZovivede::on_message_auto_clear_toggled);
    message_manual_clear_btn = named(new QPushButton(tr("clear_manually")), "message_manual_clear_btn");
    connect(message_manual_clear_btn, &QPushButton::clicked, this, [this] { clear_message_receive(); });
    display_grid->addWidget(message_hex_display, 0, 0);
    display_grid->addWidget(message_auto_clear, 0, 2);
    display_grid->addWidget(message_manual_clear_btn, 0, 3);
    display_grid->setColumnStretch(4, 1);
    receive_layout->addLayout(display_grid);

    message_table = named(new QTableWidget, "message_table");
    message_table->setColumnCount(5);
    message_table->setHorizontalHeaderLabels({tr("time"), tr("type"), tr("source"), tr("destination"), tr("content")});
    QHeaderView *header = message_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(80);
    header->setDefaultSectionSize(100);
    receive_layout->addWidget(message_table);

    auto *filter_row = new QHBoxLayout;
    filter_label = named(new QLabel(tr("filter_rule")), "filter_label");
    filter_combo = named(new QComboBox, "filter_combo");
    filter_combo->addItems({tr("all"), QStringLiteral("TCP"), QStringLiteral("UDP")});
    filter_combo->setCurrentIndex(0);
    connect(filter_combo, &QComboBox::currentTextChanged, this, [this] { filter_messages(); });
    search_label = named(new QLabel(tr("search_target")), "search_label");
    search_edit = named(new QLineEdit, "search_edit");
    connect(search_edit, &QLineEdit::textChanged, this, [this] { filter_messages(); });
    search_btn = named(new QPushButton(tr("search_next")), "search_btn");
    connect(search_btn, &QPushButton::clicked, this, [this] { search_in_message_table(); });
    filter_row->addWidget(filter_label);
    filter_row->addWidget(filter_combo);
    filter_row->addWidget(search_label);
    filter_row->addWidget(search_edit);
    filter_row->addWidget(search_btn);
    filter_row->addStretch();
    receive_layout->addLayout(filter_row);
    bottom_row->addWidget(message_receive_group, 2);

    tab_layout->addLayout(bottom_row);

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
    return select_local_ipv4(by_interface);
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

// The tab's own widgets in the current language (the whole-window refresh and its step order are in
// src/app/language_refresh.cpp).
void EnhancedVorizuZovivede::retext_message_tab()
{
    const auto text_of = [this](QAbstractButton *button, const char *key) { button->setText(tr(key)); };
    const auto label_of = [this](QLabel *label, const char *key) { label->setText(tr(key)); };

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
}

void EnhancedVorizuZovivede::refill_message_lists()
{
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
