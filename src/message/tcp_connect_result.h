#pragma once

#include "message/message_types.h"

#include <QMetaType>
#include <QString>

#include <memory>

// The outcome of one TCP connect attempt, made on the connect thread and consumed on the GUI thread.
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
