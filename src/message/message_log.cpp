#include "app/main_window.h"

#include "app/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {

void fill_row(QTableWidget *table, int row, const MessageRecord &record, const QString &display)
{
    table->setItem(row, 0, new QTableWidgetItem(record.time));
    table->setItem(row, 1, new QTableWidgetItem(record.type));
    table->setItem(row, 2, new QTableWidgetItem(record.source));
    table->setItem(row, 3, new QTableWidgetItem(record.destination));
    table->setItem(row, 4, new QTableWidgetItem(display));
}

} // namespace

void EnhancedVorizuZovivede::clear_message_log()
{
    message_table->setRowCount(0);
    message_received_data.clear();
}

void EnhancedVorizuZovivede::add_message_to_table(const QString &time, const QString &type, const QString &source,
                                                  const QString &destination, const QString &content)
{
    if (message_auto_clear->isChecked())
        clear_message_log();
    MessageRecord record{time, type, source, destination, content};
    const QString display = content_display_form(content, message_hex_display->isChecked());
    const int row = message_table->rowCount();
    message_table->insertRow(row);
    fill_row(message_table, row, record, display);
    message_table->scrollToBottom();
    message_received_data.append(std::move(record));
    adjust_table_columns(message_table);
}

void EnhancedVorizuZovivede::filter_messages()
{
    const QString rule = filter_combo->currentText();
    const QString search = search_edit->text().toLower();
    const QString all_text = tr("all");
    const bool hex = message_hex_display->isChecked();

    QVector<int> passing;
    passing.reserve(message_received_data.size());
    for (int i = 0; i < message_received_data.size(); ++i) {
        if (record_passes_filter(message_received_data[i], rule, all_text, search))
            passing.append(i);
    }

    message_table->setRowCount(0);
    message_table->setRowCount(passing.size());
    if (!passing.isEmpty()) {
        // One change notice for the whole rebuild instead of one per cell.
        QAbstractItemModel *model = message_table->model();
        {
            const QSignalBlocker quiet(model);
            for (int row = 0; row < passing.size(); ++row) {
                const MessageRecord &record = message_received_data[passing[row]];
                fill_row(message_table, row, record, content_display_form(record.content, hex));
            }
        }
        emit model->dataChanged(model->index(0, 0), model->index(passing.size() - 1, 4));
    }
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
