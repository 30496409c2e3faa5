// The message log (rows, filter, next-match search, emptying) and the handlers of the workers' events.
#include "app/main_window.h"

#include "common/dialogs.h"
#include "message/message_cells.h"
#include "message/message_table.h"
#include "message/message_workers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include <malloc.h>

namespace {

// Rows that arrive faster than this are shown together, once per frame. A frame that brought
// more rows than the table shows repaints every visible cell anyway; while rows come that fast,
// frames are as long as a stream's.
constexpr int kRowFrameMs = kMessageTricklePeriodMs;
constexpr int kFloodFrameMs = kMessageStreamPeriodMs;
// The relay's period runs from the start of a run of worker events, a frame from the end of the
// last insertion: rows due within this much of their frame go in with the run that logged them
// rather than with a wake-up of their own just after it.
constexpr int kFrameSlackMs = 5;

} // namespace

void EnhancedVorizuZovivede::clear_message_receive()
{
    message_row_timer->stop();
    message_table->setRowCount(0);
    message_received_data.clear();
    std::vector<quint32>().swap(message_view_rows);
    std::vector<std::pair<int, int>>().swap(message_edited_cells);
    message_last_filter = MessageFilterRun();
    // The freed rows are many small blocks; hand the pages back to the system now rather than
    // keep them for the next flood.
    malloc_trim(0);
}

void EnhancedVorizuZovivede::prepare_message_row()
{
    if (message_auto_clear->isChecked())
        clear_message_receive();
}

void EnhancedVorizuZovivede::add_message_to_table(const QString &time, const QString &type, const QString &source,
                                                  const QString &destination, const QString &content)
{
    prepare_message_row();
    message_received_data.append(time, type, source, destination, content);
    message_view_rows.push_back(
        MessageTableSource::entry(message_received_data.size() - 1, message_hex_display->isChecked()));
    // Rows waiting for the frame go in first, so the table keeps the order of the log.
    show_waiting_message_rows();
}

void EnhancedVorizuZovivede::log_received_message(const QString &time, const QString &type, const QString &source,
                                                  const QString &destination, const QByteArray &bytes)
{
    log_received_message(time, type, source, destination, bytes.constData(), bytes.size());
}

void EnhancedVorizuZovivede::log_received_message(const QString &time, const QString &type, const QString &source,
                                                  const QString &destination, const char *data, int length)
{
    prepare_message_row();
    const bool hex = message_hex_display->isChecked();
    message_received_data.append_received(time, type, source, destination, data, length, hex);
    message_view_rows.push_back(MessageTableSource::entry(message_received_data.size() - 1, hex));
    queue_message_rows();
}

void EnhancedVorizuZovivede::queue_message_rows()
{
    if (message_row_timer->isActive())
        return;
    // A row that comes alone goes in at once; in a stream, at most once per frame.
    const int frame = message_row_frame_ms > 0 ? message_row_frame_ms : kRowFrameMs;
    const qint64 since = message_row_clock.isValid() ? message_row_clock.elapsed() : frame;
    message_row_timer->start(int(std::max<qint64>(0, frame - since)));
}

void EnhancedVorizuZovivede::show_message_rows_after_events(bool paced)
{
    // After a run of worker events: their rows go in now if the run was paced as a frame (and the
    // rows of a frame fit on screen) or the frame is over, else with the frame's timer.
    const int frame = message_row_frame_ms > 0 ? message_row_frame_ms : kRowFrameMs;
    if ((paced && frame == kRowFrameMs) || !message_row_clock.isValid() ||
        message_row_clock.elapsed() >= frame - kFrameSlackMs)
        show_waiting_message_rows();
}

void EnhancedVorizuZovivede::show_waiting_message_rows()
{
    message_row_timer->stop();
    const int shown = message_table->rowCount();
    const int total = int(message_view_rows.size());
    if (total <= shown)
        return;
    const int visible = message_table->rowHeight(0) > 0 ? message_table->viewport()->height() / message_table->rowHeight(0) : 0;
    message_row_frame_ms = total - shown > visible ? kFloodFrameMs : kRowFrameMs;
    if (auto *table = dynamic_cast<MessageTable *>(message_table))
        table->append_rows(total - shown);
    else
        message_table->setRowCount(total);
    add_message_cells(shown, total);
    scroll_message_table_to_bottom();
    adjust_table_columns(message_table);
    message_row_clock.start();
}

void EnhancedVorizuZovivede::add_message_cells(int from, int to)
{
    // Quietly: the rows were just inserted and nothing of them has been drawn yet, so the view
    // needs no change notice (which would repaint every visible cell).
    const QSignalBlocker quiet(message_table->model());
    for (int row = from; row < std::min(to, kMessageItemRows); ++row) {
        for (int column = 0; column < 5; ++column)
            message_table->setItem(row, column, new MessageCell);
    }
}

void EnhancedVorizuZovivede::reset_edited_message_cells()
{
    const QSignalBlocker quiet(message_table->model());
    for (const auto &cell : message_edited_cells) {
        if (cell.first >= message_table->rowCount())
            continue;
        QTableWidgetItem *item = message_table->item(cell.first, cell.second);
        if (auto *own = dynamic_cast<MessageCell *>(item))
            own->reset();
        else if (cell.first < kMessageItemRows)
            message_table->setItem(cell.first, cell.second, new MessageCell); // an item put in its place
        else if (item)
            delete message_table->takeItem(cell.first, cell.second);
    }
    message_edited_cells.clear();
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

    // A search text that extends the last one can only narrow what passed it.
    MessageFilterRun &last = message_last_filter;
    const bool narrowing = last.valid && last.rule == rule && last.all_text == all_text && search.contains(last.search) &&
                           last.records <= message_received_data.size();
    std::vector<quint32> passing = message_received_data.filter(rule, all_text, search,
                                                                narrowing ? &last.passing : nullptr, last.records);
    last.valid = true;
    last.rule = rule;
    last.all_text = all_text;
    last.search = search;
    last.records = message_received_data.size();
    last.passing = passing;

    // The table ends up as if emptied and refilled: no selection, no current cell, at the top,
    // and every cell showing its record again (in-place edits are undone). Cells show whatever
    // record their row now stands for, so only the rows added or dropped are touched.
    message_row_timer->stop();
    reset_edited_message_cells();
    message_table->selectionModel()->clear();
    for (quint32 &entry : passing)
        entry = MessageTableSource::entry(int(entry), hex);
    const int old_rows = message_table->rowCount();
    const int new_rows = int(passing.size());
    if (new_rows < old_rows)
        message_table->setRowCount(new_rows);
    message_view_rows.swap(passing);
    if (new_rows > old_rows)
        message_table->setRowCount(new_rows);
    add_message_cells(old_rows, new_rows);
    if (old_rows > 0 && new_rows > 0) {
        QAbstractItemModel *model = message_table->model();
        message_cells_filling = true;
        emit model->dataChanged(model->index(0, 0), model->index(std::min(old_rows, new_rows) - 1, 4));
        message_cells_filling = false;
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
    show_waiting_message_rows();
    const int rows = message_table->rowCount();
    const int columns = message_table->columnCount();
    const auto matches = [&](int row) {
        for (int column = 0; column < columns; ++column) {
            if (message_cell_delegate->shown_text(row, column).toLower().contains(search))
                return true;
        }
        return false;
    };
    const auto select = [&](int row) {
        message_table->selectRow(row);
        message_table->scrollTo(message_table->model()->index(row, 0));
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
    // Read when the row is made, not when the bytes came. A stream of rows reads the same texts
    // each time, and then shares one joined text (which the records also find at once).
    const QString ip = message_local_ip_combo->currentText();
    const QString port = message_local_port_edit->text();
    if (ip != message_local_text_ip || port != message_local_text_port) {
        message_local_text_ip = ip;
        message_local_text_port = port;
        message_local_text_joined = ip + QLatin1Char(':') + port;
    }
    return message_local_text_joined;
}

void EnhancedVorizuZovivede::on_tcp_server_client_accepted(const Ipv4Endpoint &address)
{
    add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("TCP Server"),
                         QStringLiteral("Info"), QStringLiteral("Client %1 connected").arg(address.text()));
}

void EnhancedVorizuZovivede::on_tcp_server_received(const QString &source, const QString &time,
                                                    const QByteArray &data)
{
    log_received_message(time, QStringLiteral("TCP Receive"), source, message_local_text(), data);
}

void EnhancedVorizuZovivede::on_tcp_client_received(const QString &source, const QString &destination,
                                                    const QByteArray &data)
{
    log_received_message(message::clock_text(), QStringLiteral("TCP Receive"), source, destination, data);
}

void EnhancedVorizuZovivede::on_tcp_client_ended(const std::shared_ptr<MessageWorkerControl> &ended)
{
    // Nothing to do when the user has already disconnected, or connected anew.
    if (message_tcp_socket && message_tcp_client_thread == ended)
        disconnect_tcp_client_message();
}

void EnhancedVorizuZovivede::on_udp_received(const QString &source, const QString &time, const QByteArray &data)
{
    log_received_message(time, QStringLiteral("UDP Receive"), source, message_local_text(), data.constData(),
                         data.size());
}

void EnhancedVorizuZovivede::on_udp_batch_received(const UdpDatagramBatch &batch, const QString &time)
{
    // Nothing can change the local address between the rows of one batch: it is read once.
    const QString destination = message_local_text();
    const QString type = QStringLiteral("UDP Receive");
    for (const UdpDatagramBatch::Item &item : batch.items)
        log_received_message(time, type, batch.sources[size_t(item.source)], destination, batch.data(item),
                             item.length);
}
