// Declarations that the main window's message-tab members need.
#pragma once

#include "message/message_records.h"
#include "message/socket.h"

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QObject;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTextEdit;

class MessageCellDelegate;
class MessageEventGate;
struct MessageWorkerControl;
struct TcpClientList;
struct TcpServerClient;
struct TcpServerSession;
struct TcpClientSession;
struct UdpSession;

// Runs its action when destroyed; the window keeps one so that its sockets are retired and its
// workers cut off from it even when it is deleted without having been closed.
class MessageTeardown
{
public:
    MessageTeardown() = default;
    MessageTeardown(const MessageTeardown &) = delete;
    MessageTeardown &operator=(const MessageTeardown &) = delete;
    ~MessageTeardown()
    {
        if (action)
            action();
    }

    std::function<void()> action;
};
