// The outcome of one TCP connect attempt, handed from the connect thread to the GUI thread.
#pragma once

#include "message/socket.h"

#include <QMetaType>
#include <QString>

#include <memory>

// Made on the connect thread, consumed on the GUI thread by on_tcp_connect_result.
struct TcpConnectResult {
    bool success = false;
    std::shared_ptr<TcpSocket> sock;
    QString message;
    QString local_ip;
    int local_port = 0;
    QString target_ip;
    int target_port = 0;
};

Q_DECLARE_METATYPE(TcpConnectResult)
