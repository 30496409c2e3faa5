// Declarations that the main window's message-tab members need.
#pragma once

#include "message/message_text.h"
#include "message/socket.h"

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QObject;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QTextEdit;

class MessageEventGate;
struct MessageWorkerControl;
struct TcpClientList;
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

// Table cells taken out of the message table when a rebuild shows fewer rows, kept for the next
// rebuild that shows more: making and freeing hundreds of thousands of cells is otherwise most of
// what rebuilding a large log costs.
class MessageCellPool
{
public:
    MessageCellPool() = default;
    MessageCellPool(const MessageCellPool &) = delete;
    MessageCellPool &operator=(const MessageCellPool &) = delete;
    ~MessageCellPool();

    // Takes every cell of the rows from row on out of table into the pool, then drops those rows.
    void shrink_table(QTableWidget *table, int rows);
    // A cell of the pool, or a new one, showing text.
    QTableWidgetItem *cell(const QString &text);
    void clear();

private:
    std::vector<QTableWidgetItem *> cells_;
};
