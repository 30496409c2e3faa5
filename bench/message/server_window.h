// The message load benchmarks' start: the window shown, its TCP server listening on a free
// loopback port.
#pragma once

#include "app/main_window.h"
#include "message/message_workers.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace load {

// False when the server did not start; else *local is where it listens.
inline bool start_loopback_server(EnhancedVorizuZovivede &window, Ipv4Endpoint *local)
{
    window.show();
    corvane_test::wait_for_startup_refresh(window);
    window.message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
    window.message_local_port_edit->setText(QStringLiteral("0"));
    window.message_conn_btn->click();
    return window.message_tcp_server && window.message_tcp_server->local_endpoint(*local);
}

} // namespace load
