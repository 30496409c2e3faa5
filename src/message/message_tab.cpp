#include "app/main_window.h"

#include <QWidget>

// Placeholder until the message tab is built.
QWidget *EnhancedVorizuZovivede::create_message_debug_tab()
{
    return new QWidget;
}

void EnhancedVorizuZovivede::close_message_sockets_for_exit() {}

void EnhancedVorizuZovivede::on_tcp_connect_result(const TcpConnectResult &) {}
