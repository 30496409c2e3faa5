/*
 * Turns the message table into plain strings, so a test can compare the log in one step.
 * message_rows_of filters what message_rows returns by its first field.
 */
#pragma once

#include "app/main_window.h"

#include <QStringList>
#include <QTableWidget>

namespace corvane_test {

// The message log's rows as "type|source|destination|content", top to bottom.
inline QStringList message_rows(const EnhancedVorizuZovivede &window)
{
    QStringList rows;
    QTableWidget *table = window.message_table;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 1; column < 5; ++column) {
            const QTableWidgetItem *item = table->item(row, column);
            // The marker keeps a cell that was never set distinct from one with empty text.
            cells << (item ? item->text() : QStringLiteral("<null>"));
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The rows whose type is type, as "source|destination|content".
inline QStringList message_rows_of(const EnhancedVorizuZovivede &window, const QString &type)
{
    QStringList out;
    for (const QString &row : message_rows(window)) {
        // Matching the separator too keeps type "A" from taking rows of type "AB".
        if (row.startsWith(type + QLatin1Char('|')))
            out << row.mid(type.size() + 1);
    }
    return out;
}

} // namespace corvane_test
