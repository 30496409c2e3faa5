// The message log table: Auto Clear, the HEX display rule on rows, the type and search filters,
// Next with wrap-around, and rows added while a filter is in force.

#include "test_main.h"
#include "window_fixture.h"

#include "app/main_window.h"
#include "message_rows.h"
#include "message/message_cells.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>

using corvane_test::message_rows;

// Drives the message log through the window's own slots and widgets and compares two things: the
// records in message_received_data and the rows that message_table shows for them. Adding a row
// extends both, while filtering, searching and switching HEX display redraw the table from the
// records, so the records must keep the content as it was passed. Next, in contrast, searches the
// text the cells show. Message boxes end up in the fixture's recorder, where the tests read them
// back. Many checks use fixed row numbers that come from the order in add_every_kind.
class TestMessageLog : public QObject, corvane_test::WindowFixture
{
    Q_OBJECT

public:
    TestMessageLog() : WindowFixture(Baselines::unchecked) {}

private:
    // Goes straight to the window's table method, so no socket is needed. The time is fixed, which
    // keeps rows comparable and keeps the clock from matching a search by chance.
    void add(const QString &type, const QString &source, const QString &destination, const QString &content)
    {
        window->add_message_to_table(QStringLiteral("12:34:56"), type, source, destination, content);
    }

    // One row of every kind the tab writes.
    void add_every_kind()
    {
        // The order matters: the tests address these seven rows by index, such as 1 for "ping", 3
        // for "pong" and 6 for "reply". The three System rows name a protocol in their source, not
        // in their type, which type_filter depends on.
        add(QStringLiteral("System"), QStringLiteral("TCP Server"), QStringLiteral("Info"),
            QStringLiteral("Client 127.0.0.1:5000 connected"));
        add(QStringLiteral("TCP Receive"), QStringLiteral("127.0.0.1:5000"), QStringLiteral("127.0.0.1:9000"),
            QStringLiteral("ping"));
        add(QStringLiteral("System"), QStringLiteral("TCP Client"), QStringLiteral("Info"),
            QStringLiteral("Connected to 127.0.0.1:7000"));
        add(QStringLiteral("TCP Send"), QStringLiteral("127.0.0.1:9000"), QStringLiteral("All clients"),
            QStringLiteral("pong"));
        add(QStringLiteral("System"), QStringLiteral("UDP"), QStringLiteral("Info"),
            QStringLiteral("UDP bound to 127.0.0.1:6000"));
        add(QStringLiteral("UDP Receive"), QStringLiteral("127.0.0.1:6001"), QStringLiteral("127.0.0.1:6000"),
            QStringLiteral("dgram"));
        add(QStringLiteral("UDP Send"), QStringLiteral("127.0.0.1:6000"), QStringLiteral("127.0.0.1:6001"),
            QStringLiteral("reply"));
    }

    // Reads the Type column from the table, not from the records, so it returns only what the
    // current filter lets through, in shown order.
    QStringList types() const
    {
        QStringList out;
        for (int row = 0; row < window->message_table->rowCount(); ++row)
            out << window->message_table->item(row, 1)->text();
        return out;
    }

private slots:
    void init() { open_window(); }
    void cleanup() { close_window(); }

    void rows_keep_order_and_content()
    {
        add_every_kind();
        QCOMPARE(window->message_table->rowCount(), 7);
        // Table and records are counted separately, since either could gain or lose a row without
        // the other.
        QCOMPARE(window->message_received_data.size(), 7);
        QCOMPARE(message_rows(*window).first(),
                 QStringLiteral("System|TCP Server|Info|Client 127.0.0.1:5000 connected"));
        // The time is checked in its own cell because message_rows leaves it out of the joined
        // text.
        QCOMPARE(window->message_table->item(6, 0)->text(), QStringLiteral("12:34:56"));
        QCOMPARE(window->message_received_data.last().content, QStringLiteral("reply"));
        // Column sizing was applied.
        QVERIFY(window->message_table->horizontalHeader()->stretchLastSection());
        QCOMPARE(window->message_table->horizontalHeader()->minimumSectionSize(), 80);
    }

    // A new row must pull the view to the end, but a rebuild must leave it at the top, and the
    // next added row must pull it down again.
    void added_rows_scroll_to_the_bottom_and_rebuilds_do_not()
    {
        // The table needs a real size before its scroll bar gets a range, so the window is shown
        // with the message tab in front.
        window->show();
        window->tab_widget->setCurrentWidget(window->message_tab);
        QScrollBar *bar = window->message_table->verticalScrollBar();
        for (int i = 0; i < 200; ++i)
            add(QStringLiteral("UDP Receive"), QStringLiteral("a"), QStringLiteral("b"), QString::number(i));
        // Without this, a bar that has no range yet would pass the next check with 0 equal to 0.
        // Both checks poll because the layout is done in the event loop.
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        add(QStringLiteral("UDP Receive"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("last"));
        window->filter_messages();
        // Lets any scrolling still queued take place first, so that a late jump to the bottom
        // would be caught by the next line.
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 0);
        add(QStringLiteral("UDP Receive"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("later"));
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // With the box checked, each added row replaces what was there, in the records as well as in
    // the table.
    void auto_clear_keeps_only_the_newest()
    {
        add_every_kind();
        window->message_auto_clear->setChecked(true);
        // Checking the box clears the log at once, before another row arrives.
        QCOMPARE(window->message_table->rowCount(), 0);
        QVERIFY(window->message_received_data.isEmpty());
        add_every_kind();
        QCOMPARE(window->message_table->rowCount(), 1);
        QCOMPARE(window->message_received_data.size(), 1);
        QCOMPARE(window->message_received_data.first().type, QStringLiteral("UDP Send"));
        window->message_auto_clear->setChecked(false);
        add_every_kind();
        // Unchecking removes nothing: the one row that was left plus seven new ones makes 8.
        QCOMPARE(window->message_table->rowCount(), 8);
    }

    // The records must go too, or the next filter change would bring the cleared rows back.
    void manual_clear_empties_the_log()
    {
        add_every_kind();
        window->message_manual_clear_btn->click();
        QCOMPARE(window->message_table->rowCount(), 0);
        QVERIFY(window->message_received_data.isEmpty());
    }

    // Covers the three cases of the HEX rule: plain text is converted, text that already reads as
    // hexadecimal is left alone, and empty content stays empty.
    void hex_display_redraws_from_kept_content()
    {
        add(QStringLiteral("System"), QStringLiteral("TCP Server"), QStringLiteral("Info"),
            QStringLiteral("Server stopped"));
        add(QStringLiteral("TCP Receive"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("cafe"));
        add(QStringLiteral("TCP Receive"), QStringLiteral("a"), QStringLiteral("b"), QString());
        window->message_hex_display->setChecked(true);
        // One pair for each byte, spaces included: S is 53, e is 65 and the space is 20.
        QCOMPARE(window->message_table->item(0, 4)->text(),
                 QStringLiteral("53 65 72 76 65 72 20 73 74 6F 70 70 65 64"));
        QCOMPARE(window->message_table->item(1, 4)->text(), QStringLiteral("cafe"));
        QCOMPARE(window->message_table->item(2, 4)->text(), QString());
        // A row added under HEX display follows the rule too; the record keeps what was passed.
        add(QStringLiteral("System"), QStringLiteral("UDP"), QStringLiteral("Info"), QStringLiteral("Hi"));
        QCOMPARE(window->message_table->item(3, 4)->text(), QStringLiteral("48 69"));
        QCOMPARE(window->message_received_data.last().content, QStringLiteral("Hi"));
        // Turning HEX display off restores the text from the records. The shown text could not be
        // converted back reliably, since a cell such as "cafe" looks the same whether or not it
        // was converted.
        window->message_hex_display->setChecked(false);
        QCOMPARE(window->message_table->item(0, 4)->text(), QStringLiteral("Server stopped"));
        QCOMPARE(window->message_table->item(3, 4)->text(), QStringLiteral("Hi"));
        QCOMPARE(window->message_table->item(2, 4)->text(), QString());
    }

    // The filter goes by the Type column alone. The System rows drop out under "TCP" even though
    // two of them have "TCP Server" or "TCP Client" as their source.
    void type_filter()
    {
        add_every_kind();
        window->filter_combo->setCurrentText(QStringLiteral("TCP"));
        QCOMPARE(types(), (QStringList{QStringLiteral("TCP Receive"), QStringLiteral("TCP Send")}));
        window->filter_combo->setCurrentText(QStringLiteral("UDP"));
        QCOMPARE(types(), (QStringList{QStringLiteral("UDP Receive"), QStringLiteral("UDP Send")}));
        window->filter_combo->setCurrentIndex(0);
        QCOMPARE(types(), (QStringList{QStringLiteral("System"), QStringLiteral("TCP Receive"), QStringLiteral("System"),
                                       QStringLiteral("TCP Send"), QStringLiteral("System"),
                                       QStringLiteral("UDP Receive"), QStringLiteral("UDP Send")}));
    }

    // The search ignores case and looks in several columns: "CLIENT" is found in the content of
    // the first row, the source of the second and the destination of the third.
    void search_text_filters_on_every_keystroke()
    {
        add_every_kind();
        QTest::keyClicks(window->search_edit, QStringLiteral("CLIENT"));
        const QStringList rows = message_rows(*window);
        QCOMPARE(rows, (QStringList{QStringLiteral("System|TCP Server|Info|Client 127.0.0.1:5000 connected"),
                                    QStringLiteral("System|TCP Client|Info|Connected to 127.0.0.1:7000"),
                                    QStringLiteral("TCP Send|127.0.0.1:9000|All clients|pong")}));
        // Combined with the type rule.
        window->filter_combo->setCurrentText(QStringLiteral("TCP"));
        // A row has to pass both rules. Of the three matches only the TCP Send row has a TCP type.
        QCOMPARE(message_rows(*window), QStringList{QStringLiteral("TCP Send|127.0.0.1:9000|All clients|pong")});
        window->search_edit->clear();
        // Clearing the search leaves the type filter in force, so TCP Receive and TCP Send remain.
        QCOMPARE(window->message_table->rowCount(), 2);
    }

    // An added row is appended without being tested against the filter: two UDP rows plus the new
    // TCP Send row make 3. The next rebuild applies the filter and drops it again.
    void row_added_under_a_filter_shows_until_the_next_filter()
    {
        add_every_kind();
        window->filter_combo->setCurrentText(QStringLiteral("UDP"));
        add(QStringLiteral("TCP Send"), QStringLiteral("x"), QStringLiteral("All clients"), QStringLiteral("late"));
        QCOMPARE(types().last(), QStringLiteral("TCP Send"));
        QCOMPARE(window->message_table->rowCount(), 3);
        window->filter_messages();
        QCOMPARE(window->message_table->rowCount(), 2);
    }

    // An edit changes only the table cell, never the record, so any rebuild discards it.
    void filter_undoes_cell_edits()
    {
        add_every_kind();
        window->message_table->item(1, 4)->setText(QStringLiteral("edited"));
        QCOMPARE(window->message_received_data[1].content, QStringLiteral("ping"));
        window->filter_messages();
        QCOMPARE(window->message_table->item(1, 4)->text(), QStringLiteral("ping"));
    }

    // Next starts after the current row, goes on to the end and then continues from the top,
    // without telling the user that it wrapped.
    void next_match_wraps_around()
    {
        add_every_kind();
        window->message_table->setCurrentCell(-1, -1);
        // A search text with rows filtered to its matches: "127.0.0.1:600" is in the UDP rows only.
        QTest::keyClicks(window->search_edit, QStringLiteral("127.0.0.1:600"));
        QCOMPARE(window->message_table->rowCount(), 3);
        window->search_btn->click();
        QCOMPARE(window->message_table->currentRow(), 0);
        window->search_btn->click();
        QCOMPARE(window->message_table->currentRow(), 1);
        window->search_btn->click();
        QCOMPARE(window->message_table->currentRow(), 2);
        // From the last match back to the first from the top.
        window->search_btn->click();
        QCOMPARE(window->message_table->currentRow(), 0);
        // The found row has to be selected as well as current, since the selection is what the
        // user sees.
        QVERIFY(window->message_table->item(0, 0)->isSelected());
        QVERIFY(recorder->boxes.isEmpty());
    }

    // The current row is itself the only match. The search passes the last row, wraps and must
    // include the starting row at the end, or it would wrongly report that nothing was found.
    void next_finds_the_only_match_again()
    {
        add_every_kind();
        window->message_table->setCurrentCell(3, 0);
        // The cells hold "pong" in row 3 only; the search text here filters nothing else away
        // because it is set without the keystroke refilter.
        window->search_edit->blockSignals(true);
        window->search_edit->setText(QStringLiteral("PONG"));
        window->search_edit->blockSignals(false);
        window->search_btn->click();
        QCOMPARE(window->message_table->currentRow(), 3);
        window->search_btn->click();
        QCOMPARE(window->message_table->currentRow(), 3);
        QVERIFY(recorder->boxes.isEmpty());
    }

    // The two ways Next can fail: no cell matches, which gives an information box, or the search
    // field is empty, which gives a warning.
    void next_without_a_match_and_with_nothing_typed()
    {
        add_every_kind();
        window->search_edit->blockSignals(true);
        window->search_edit->setText(QStringLiteral("NoSuchThing"));
        window->search_edit->blockSignals(false);
        window->search_btn->click();
        // The box quotes the search text in lower case, the form it has after being folded for the
        // comparison.
        QCOMPARE(recorder->box_summaries(), QStringList{QStringLiteral("Info|'nosuchthing' not found")});
        QCOMPARE(recorder->boxes.first().kind, dialogs::BoxKind::Information);
        // Empties the recorder so that the second comparison sees only the second box.
        recorder->clear();
        window->search_edit->clear();
        window->search_btn->click();
        QCOMPARE(recorder->box_summaries(), QStringList{QStringLiteral("Warning|Please enter search content")});
        QCOMPARE(recorder->boxes.first().kind, dialogs::BoxKind::Warning);
    }

    // The record holds "Hi" and only the cell holds "48 69", so a match proves that Next reads the
    // displayed text. Blocking the signals keeps the filter from running, which leaves the result
    // to Next alone.
    void next_looks_at_cells_as_shown()
    {
        add(QStringLiteral("TCP Receive"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("Hi"));
        window->message_hex_display->setChecked(true);
        window->search_edit->blockSignals(true);
        window->search_edit->setText(QStringLiteral("48 69"));
        window->search_edit->blockSignals(false);
        window->search_btn->click();
        QCOMPARE(window->message_table->currentRow(), 0);
        QVERIFY(recorder->boxes.isEmpty());
    }

    // Rows past the first kMessageItemRows are drawn from the records and have no items, yet show,
    // edit, search and rebuild as every other row does.
    void rows_past_the_item_rows_behave_as_the_others()
    {
        window->message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
        window->message_local_port_edit->setText(QStringLiteral("9000"));
        const int rows = kMessageItemRows + 10;
        for (int i = 0; i < rows; ++i)
            window->on_udp_received(QStringLiteral("10.0.0.1:7"), QStringLiteral("01:02:03"),
                                    QByteArray("row ") + QByteArray::number(i));
        // The rows are counted right after this without a turn of the event loop, so those still
        // waiting have to be brought into the table by hand.
        window->show_waiting_message_rows();
        QTableWidget *table = window->message_table;
        QCOMPARE(table->rowCount(), rows);
        // This is kMessageItemRows + 7, well past the rows that have items, and it leaves room for
        // far + 1, which the search below uses.
        const int far = rows - 3;
        // Checks both sides of the boundary: the last row with items has one, while the far row
        // has none and its text has to be asked from the delegate.
        QCOMPARE(table->item(kMessageItemRows - 1, 4)->text(), QStringLiteral("row %1").arg(kMessageItemRows - 1));
        QVERIFY(!table->item(far, 4));
        QCOMPARE(window->message_cell_delegate->shown_text(far, 2), QStringLiteral("10.0.0.1:7"));
        QCOMPARE(window->message_cell_delegate->shown_text(far, 3), QStringLiteral("127.0.0.1:9000"));
        QCOMPARE(window->message_cell_delegate->shown_text(far, 4), QStringLiteral("row %1").arg(far));

        // An edit, as the editor commits it, gives the cell an item with the edited text.
        QVERIFY(table->model()->setData(table->model()->index(far, 4), QStringLiteral("edited")));
        QCOMPARE(table->item(far, 4)->text(), QStringLiteral("edited"));
        // Edits a row that has items as well, so that the rebuild is checked for both kinds of
        // row.
        table->item(5, 4)->setText(QStringLiteral("edited too"));
        // Next finds a row past the item rows by the text it shows.
        window->search_edit->blockSignals(true);
        window->search_edit->setText(QStringLiteral("row %1").arg(far + 1));
        window->search_edit->blockSignals(false);
        window->search_btn->click();
        QCOMPARE(table->currentRow(), far + 1);
        // A rebuild undoes both edits and shows every record again.
        window->search_edit->clear();
        // Clearing the field is a real text change with signals on again, so it sets off the
        // rebuild.
        QCOMPARE(table->rowCount(), rows);
        // The item made by the edit must be gone, or it would go on hiding the text drawn from the
        // record.
        QVERIFY(!table->item(far, 4));
        QCOMPARE(window->message_cell_delegate->shown_text(far, 4), QStringLiteral("row %1").arg(far));
        QCOMPARE(table->item(5, 4)->text(), QStringLiteral("row 5"));
        // A rebuild also drops the current row, so a following Next would start from the top.
        QCOMPARE(table->currentRow(), -1);
        // Under HEX display the drawn rows show their HEX form too.
        window->message_hex_display->setChecked(true);
        // The expected bytes spell "row 50007". With far equal to kMessageItemRows + 7, this ties
        // the test to a kMessageItemRows of 50000, and the string has to be changed along with
        // that constant.
        QCOMPARE(window->message_cell_delegate->shown_text(far, 4), QStringLiteral("72 6F 77 20 35 30 30 30 37"));
    }
};

CORVANE_TEST_MAIN(TestMessageLog)
#include "test_message_log.moc"
