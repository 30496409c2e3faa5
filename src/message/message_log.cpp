// The message log (rows, filter, next-match search, emptying) and the handlers of the workers' events.
#include "app/main_window.h"

#include "common/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {

void set_cell(QTableWidget *table, MessageCellPool &pool, int row, int column, const QString &text)
{
    if (QTableWidgetItem *item = table->item(row, column))
        item->setText(text);
    else
        table->setItem(row, column, pool.cell(text));
}

void fill_row(QTableWidget *table, MessageCellPool &pool, int row, const MessageRecord &record,
              const QString &display)
{
    set_cell(table, pool, row, 0, record.time);
    set_cell(table, pool, row, 1, record.type);
    set_cell(table, pool, row, 2, record.source);
    set_cell(table, pool, row, 3, record.destination);
    set_cell(table, pool, row, 4, display);
}

} // namespace

MessageCellPool::~MessageCellPool()
{
    clear();
}

void MessageCellPool::shrink_table(QTableWidget *table, int rows)
{
    const int old_rows = table->rowCount();
    if (rows < old_rows) {
        cells_.reserve(cells_.size() + size_t(old_rows - rows) * size_t(table->columnCount()));
        const QSignalBlocker quiet(table->model());
        for (int row = rows; row < old_rows; ++row) {
            for (int column = 0; column < table->columnCount(); ++column) {
                if (QTableWidgetItem *item = table->takeItem(row, column))
                    cells_.push_back(item);
            }
        }
    }
    table->setRowCount(rows);
}

QTableWidgetItem *MessageCellPool::cell(const QString &text)
{
    if (cells_.empty())
        return new QTableWidgetItem(text);
    QTableWidgetItem *item = cells_.back();
    cells_.pop_back();
    item->setText(text);
    return item;
}

void MessageCellPool::clear()
{
    for (QTableWidgetItem *item : cells_)
        delete item;
    cells_.clear();
    cells_.shrink_to_fit();
}

void EnhancedVorizuZovivede::clear_message_receive()
{
    message_table->setRowCount(0);
    message_received_data.clear();
    message_search_keys.clear();
    message_cell_pool.clear();
}

void EnhancedVorizuZovivede::add_message_to_table(const QString &time, const QString &type, const QString &source,
                                                  const QString &destination, const QString &content)
{
    if (message_auto_clear->isChecked())
        clear_message_receive();
    MessageRecord record{time, type, source, destination, content};
    const QString display = message::content_display_form(content, message_hex_display->isChecked());
    const int row = message_table->rowCount();
    message_table->insertRow(row);
    fill_row(message_table, message_cell_pool, row, record, display);
    scroll_message_table_to_bottom();
    // Made now rather than at the first search keystroke, which would otherwise pay for them all.
    if (message_search_keys.size() == message_received_data.size())
        message_search_keys.append(message::record_search_key(record));
    message_received_data.append(std::move(record));
    adjust_table_columns(message_table);
}

void EnhancedVorizuZovivede::scroll_message_table_to_bottom()
{
    // Scrolling lays the table out at once, and the row header then measures its labels anew;
    // doing that for every row of a burst costs about a millisecond each. One scroll after the
    // burst, before anything is painted, shows the same.
    if (message_scroll_pending)
        return;
    message_scroll_pending = true;
    QMetaObject::invokeMethod(
        message_table,
        [this] {
            // A rebuild in between leaves the table unscrolled, as an immediate scroll would have.
            if (!message_scroll_pending)
                return;
            message_scroll_pending = false;
            message_table->scrollToBottom();
        },
        Qt::QueuedConnection);
}

void EnhancedVorizuZovivede::filter_messages()
{
    const QString rule = filter_combo->currentText();
    const QString search = search_edit->text().toLower();
    const QString all_text = tr("all");
    const bool hex = message_hex_display->isChecked();

    if (!search.isEmpty()) {
        message_search_keys.reserve(message_received_data.size());
        for (int i = message_search_keys.size(); i < message_received_data.size(); ++i)
            message_search_keys.append(message::record_search_key(message_received_data[i]));
    }
    QVector<int> passing;
    passing.reserve(message_received_data.size());
    for (int i = 0; i < message_received_data.size(); ++i) {
        const MessageRecord &record = message_received_data[i];
        if (message::record_passes_type_rule(record, rule, all_text) &&
            (search.isEmpty() || message::search_key_matches(message_search_keys[i], record, search)))
            passing.append(i);
    }

    // The table ends up as if emptied and refilled: no selection, no current cell, at the top,
    // and every cell showing its record again (in-place edits are undone).
    message_table->selectionModel()->clear();
    message_cell_pool.shrink_table(message_table, passing.size());
    message_table->setRowCount(passing.size());
    if (!passing.isEmpty()) {
        // One change notice for the whole rebuild instead of one per cell.
        QAbstractItemModel *model = message_table->model();
        {
            const QSignalBlocker quiet(model);
            for (int row = 0; row < passing.size(); ++row) {
                const MessageRecord &record = message_received_data[passing[row]];
                fill_row(message_table, message_cell_pool, row, record, message::content_display_form(record.content, hex));
            }
        }
        emit model->dataChanged(model->index(0, 0), model->index(passing.size() - 1, 4));
    }
    message_scroll_pending = false;
    message_table->scrollToTop();
    adjust_table_columns(message_table);
}

void EnhancedVorizuZovivede::search_in_message_table()
{
    const QString search = search_edit->text().toLower();
    if (search.isEmpty()) {
        dialogs::warning(this, tr("warning"), QStringLiteral("Please enter search content"));
        return;
    }
    const int rows = message_table->rowCount();
    const int columns = message_table->columnCount();
    const auto matches = [&](int row) {
        for (int column = 0; column < columns; ++column) {
            const QTableWidgetItem *item = message_table->item(row, column);
            if (item && item->text().toLower().contains(search))
                return true;
        }
        return false;
    };
    const auto select = [&](int row) {
        message_table->selectRow(row);
        message_table->scrollToItem(message_table->item(row, 0));
    };
    const int current = message_table->currentRow();
    const int start = current >= 0 ? current + 1 : 0;
    for (int row = start; row < rows; ++row) {
        if (matches(row)) {
            select(row);
            return;
        }
    }
    if (current >= 0) {
        for (int row = 0; row <= current && row < rows; ++row) {
            if (matches(row)) {
                select(row);
                return;
            }
        }
    }
    dialogs::information(this, tr("info"), QStringLiteral("'%1' not found").arg(search));
}

// ---- The socket workers' events, run on the GUI thread in the order the workers posted them ----

QString EnhancedVorizuZovivede::message_local_text() const
{
    // Read when the row is made, not when the bytes came.
    return message_local_ip_combo->currentText() + QLatin1Char(':') + message_local_port_edit->text();
}

void EnhancedVorizuZovivede::on_tcp_server_client_accepted(const Ipv4Endpoint &address)
{
    // Rebuilt rather than appended to: a rebuild for another client may already have listed this
    // one, and an appended item would then be shown twice.
    update_tcp_client_list();
    add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("TCP Server"),
                         QStringLiteral("Info"), QStringLiteral("Client %1 connected").arg(address.text()));
}

void EnhancedVorizuZovivede::on_tcp_server_received(const Ipv4Endpoint &address, const QString &time,
                                                    const QByteArray &data)
{
    add_message_to_table(time, QStringLiteral("TCP Receive"), address.text(), message_local_text(),
                         message::received_display_form(data, message_hex_display->isChecked()));
}

void EnhancedVorizuZovivede::on_tcp_client_received(const QString &source, const QString &destination,
                                                    const QByteArray &data)
{
    add_message_to_table(message::clock_text(), QStringLiteral("TCP Receive"), source, destination,
                         message::received_display_form(data, message_hex_display->isChecked()));
}

void EnhancedVorizuZovivede::on_tcp_client_ended(const std::shared_ptr<MessageWorkerControl> &ended)
{
    // Nothing to do when the user has already disconnected, or connected anew.
    if (message_tcp_socket && message_tcp_client_thread == ended)
        disconnect_tcp_client_message();
}

void EnhancedVorizuZovivede::on_udp_received(const Ipv4Endpoint &sender, const QString &time, const QByteArray &data)
{
    add_message_to_table(time, QStringLiteral("UDP Receive"), sender.text(), message_local_text(),
                         message::received_display_form(data, message_hex_display->isChecked()));
}
