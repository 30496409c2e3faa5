/*
 * Drives the main window's serial page through its own widgets and checks what reaches the device,
 * the display, the dialogs and the files. Incoming data is written to the peer end of a
 * pseudo-terminal pair, picked up by the window's poll timer and read back with shown() or
 * lines(). Outgoing data starts with a click or a timer tick and is read from the peer end.
 * Answers to dialogs must be queued before the click that asks for them. Writes are finished by a
 * worker, so counters, echoes and failure boxes are awaited with the QTRY macros instead of being
 * compared at once.
 */
#include "app/main_window.h"
#include "common/capture_file.h"
#include "common/log_text_view.h"
#include "dialog_recorder.h"
#include "serial/receive_display.h"
#include "serial/serial_port_worker.h"
#include "common/serial_port_handle.h"
#include "serial/serial_text.h"
#include "serial_tab.h"
#include "socat_pair.h"
#include "test_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>

#include <fcntl.h>
#include <sys/stat.h>
#include <QTimer>

#include <memory>

#include <sys/wait.h>
#include <unistd.h>

using corvane_test::DialogRecorder;
using corvane_test::RawPty;
using corvane_test::SocatPair;

namespace {

// A regular expression fragment, not a literal: it matches a prefix such as [12:34:56] and is
// joined with further pattern text. It checks digits, not ranges, so [99:99:99] would match as
// well.
const QString kTime = QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d\\]");

using Tab = corvane_test::SerialTab;

// Counts non-overlapping matches over the whole text, so two hits in one line count twice. No
// multiline option is set, so a ^ in the pattern would match at the start of the text and not at
// each line.
int count_matches(const QString &text, const QString &pattern)
{
    int n = 0;
    // The loop header consumes each match with it.next(); without that hasNext() would stay true
    // and the loop would not end.
    for (auto it = QRegularExpression(pattern).globalMatch(text); it.hasNext(); it.next())
        ++n;
    return n;
}

// Counts lines, not matches: a line with several hits adds one. Each line is matched by itself, so
// ^ means the start of that line, unlike in count_matches.
int occurrences(const QStringList &lines, const QRegularExpression &pattern)
{
    int n = 0;
    for (const QString &line : lines)
        if (pattern.match(line).hasMatch())
            ++n;
    return n;
}

// Keeps the box's order, so comparing the result checks order as well as content. A box without
// entries gives an empty list.
QStringList items(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test of its own: it fills the rows for the slot of the same name, which then runs once per row.
// The class has no fields, so no test can lean on what an earlier one left behind in it.
class TestSerialTab : public QObject
{
    Q_OBJECT

private slots:
    void widget_tree_and_defaults();
    void port_list_is_sorted_and_first_is_current();
    void added_ports_list();
    void open_failures_change_nothing();
    void open_and_close_lines();
    void send_cases_data();
    void send_cases();
    void send_refusals();
    void failed_write_keeps_the_send_box();
    void receive_display_cases();
    void receive_without_time_or_line_breaks();
    void display_keeps_order_with_user_input();
    void streams_of_every_shape_data();
    void streams_of_every_shape();
    void a_backlog_is_shown_over_bounded_polls_data();
    void a_backlog_is_shown_over_bounded_polls();
    void auto_reply_once_per_chunk_uncounted();
    void auto_send_counted_run();
    void auto_send_unlimited_run_and_stop_button();
    void auto_send_refused_starts();
    void close_during_auto_send();
    void auto_send_failure_shows_one_box_and_stops();
    void statistics_and_rate();
    void vanished_device();
    void save_and_load();
    void load_refuses_what_is_not_a_small_regular_file();
    void log_to_file_equals_the_display();
    void log_to_file_failures();
    void log_file_on_a_terminal_is_no_controlling_terminal();
    void close_sequence_closes_the_port_silently();
};

// Looks at a window nobody has touched, so every value is the one the constructor set. No port is
// opened here, which is why the handle and the poll timer can be checked in their idle state near
// the end.
void TestSerialTab::widget_tree_and_defaults()
{
    EnhancedVorizuZovivede window;
    QWidget *page = window.basic_tab;
    QCOMPARE(window.tab_widget->widget(0), page);
    // The cast gives null when the page has another kind of layout; the check after it stops the
    // test before the pointer is used.
    auto *columns = qobject_cast<QHBoxLayout *>(page->layout());
    QVERIFY(columns);
    QCOMPARE(columns->count(), 2);
    // Stretch factors 1 and 2 give the right column twice the left one's share of the width.
    QCOMPARE(columns->stretch(0), 1);
    QCOMPARE(columns->stretch(1), 2);
    QWidget *left = columns->itemAt(0)->widget();
    QWidget *right = columns->itemAt(1)->widget();
    // A default QMargins is zero on all four sides, so the left column adds no inset of its own.
    QCOMPARE(left->layout()->contentsMargins(), QMargins());
    QCOMPARE(left->layout()->itemAt(0)->widget(), window.comm_group);
    QCOMPARE(left->layout()->itemAt(1)->widget(), window.send_group);
    QCOMPARE(right->layout()->itemAt(0)->widget(), window.receive_group);
    QCOMPARE(right->layout()->itemAt(1)->widget(), window.stats_group);

    // Every named widget carries its member name.
    const QList<QPair<QObject *, QString>> named = {
        {window.comm_group, "comm_group"}, {window.added_serial_list, "added_serial_list"},
        {window.add_serial_btn, "add_serial_btn"}, {window.delete_serial_btn, "delete_serial_btn"},
        {window.refresh_serial_btn, "refresh_serial_btn"}, {window.port_combo, "port_combo"},
        {window.baud_combo, "baud_combo"}, {window.parity_combo, "parity_combo"},
        {window.stop_bits_combo, "stop_bits_combo"}, {window.packet_time_edit, "packet_time_edit"},
        {window.open_serial_btn, "open_serial_btn"}, {window.send_group, "send_group"},
        {window.load_send_btn, "load_send_btn"}, {window.hex_send, "hex_send"},
        {window.clear_send_after, "clear_send_after"}, {window.auto_send_check, "auto_send_check"},
        {window.auto_send_interval, "auto_send_interval"}, {window.auto_send_loop_count, "auto_send_loop_count"},
        {window.append_chars_edit, "append_chars_edit"}, {window.auto_reply_check, "auto_reply_check"},
        {window.custom_reply_edit, "custom_reply_edit"}, {window.send_text, "send_text"},
        {window.send_btn, "send_btn"}, {window.clear_send_btn, "clear_send_btn"},
        {window.stop_auto_send_btn, "stop_auto_send_btn"}, {window.receive_group, "receive_group"},
        {window.save_receive_btn, "save_receive_btn"}, {window.auto_line_wrap, "auto_line_wrap"},
        {window.show_time, "show_time"}, {window.hex_display, "hex_display"},
        {window.clear_receive_btn, "clear_receive_btn"}, {window.receive_text, "receive_text"},
        {window.log_to_file_check, "log_to_file_check"}, {window.log_file_label, "log_file_label"},
        {window.stats_group, "stats_group"}, {window.send_count_label, "send_count_label"},
        {window.receive_count_label, "receive_count_label"}, {window.rate_label, "rate_label"},
        {window.clear_stats_btn, "clear_stats_btn"}, {window.port_label, "port_label"},
        {window.baud_label, "baud_label"}, {window.parity_label, "parity_label"},
        {window.stop_bits_label, "stop_bits_label"}, {window.packet_time_label, "packet_time_label"},
        {window.open_file_source_label, "open_file_source_label"}, {window.send_interval_label, "send_interval_label"},
        {window.loop_count_label, "loop_count_label"}, {window.append_chars_label, "append_chars_label"},
        {window.custom_reply_label, "custom_reply_label"}, {window.data_bits_label, "data_bits_label"},
        {window.data_bits_combo, "data_bits_combo"}, {window.flow_control_label, "flow_control_label"},
        {window.flow_control_combo, "flow_control_combo"}, {window.dtr_check, "dtr_check"},
        {window.rts_check, "rts_check"}, {window.send_break_btn, "send_break_btn"}, {window.cts_label, "cts_label"},
        {window.dsr_label, "dsr_label"}, {window.dcd_label, "dcd_label"}, {window.ri_label, "ri_label"},
    };
    // The null check comes first and prints the member name, so a widget that was never created is
    // reported by name before it is used. The ancestor check then proves the widget sits on this
    // page and not elsewhere in the window.
    for (const auto &entry : named) {
        QVERIFY2(entry.first, qPrintable(entry.second));
        QCOMPARE(entry.first->objectName(), entry.second);
        QVERIFY(page->isAncestorOf(qobject_cast<QWidget *>(entry.first)));
    }

    // Texts in English at start.
    QCOMPARE(window.comm_group->title(), QStringLiteral("Communication Port"));
    // This group has no member in the window, so it is reached through the list it holds. That
    // also proves the list lies directly in the group.
    auto *added_group = qobject_cast<QGroupBox *>(window.added_serial_list->parentWidget());
    QVERIFY(added_group);
    QCOMPARE(added_group->title(), QStringLiteral("Added Serial Ports"));
    QCOMPARE(added_group->parentWidget(), window.comm_group);
    QCOMPARE(window.add_serial_btn->text(), QStringLiteral("Add Port"));
    QCOMPARE(window.delete_serial_btn->text(), QStringLiteral("Delete Port"));
    QCOMPARE(window.refresh_serial_btn->text(), QStringLiteral("Refresh"));
    QCOMPARE(window.open_serial_btn->text(), QStringLiteral("Open Serial"));
    QCOMPARE(window.packet_time_label->text(), QStringLiteral("Packet Time (ms)"));
    QCOMPARE(window.send_group->title(), QStringLiteral("Data Send"));
    QCOMPARE(window.auto_send_check->text(), QStringLiteral("Loop Send"));
    QCOMPARE(window.stop_auto_send_btn->text(), QStringLiteral("Stop Auto Send"));
    QCOMPARE(window.clear_send_btn->text(), QStringLiteral("Clear Display"));
    QCOMPARE(window.receive_group->title(), QStringLiteral("Data Receive"));
    QCOMPARE(window.stats_group->title(), QStringLiteral("Data Statistics"));
    QCOMPARE(window.send_count_label->text(), QStringLiteral("Send: 0 bytes"));
    QCOMPARE(window.receive_count_label->text(), QStringLiteral("Receive: 0 bytes"));
    QCOMPARE(window.rate_label->text(), QStringLiteral("Rate: 0 B/s"));

    // Items and defaults.
    QCOMPARE(items(window.baud_combo), QStringList({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200",
                                                    "230400", "380400", "460800", "921600"}));
    QCOMPARE(window.baud_combo->currentText(), QStringLiteral("9600"));
    QCOMPARE(items(window.parity_combo), QStringList({"NONE", "EVEN", "ODD", "MARK", "SPACE"}));
    QCOMPARE(window.parity_combo->currentText(), QStringLiteral("NONE"));
    QCOMPARE(items(window.stop_bits_combo), QStringList({"1", "1.5", "2"}));
    QCOMPARE(window.stop_bits_combo->currentText(), QStringLiteral("1"));
    // The port and baud boxes also take a typed device or rate; the others offer their items only.
    QVERIFY(window.port_combo->isEditable());
    QVERIFY(window.baud_combo->isEditable());
    for (QComboBox *box : {window.parity_combo, window.stop_bits_combo, window.data_bits_combo,
                           window.flow_control_combo})
        QVERIFY(!box->isEditable());
    QCOMPARE(items(window.data_bits_combo), QStringList({"5", "6", "7", "8"}));
    QCOMPARE(window.data_bits_combo->currentText(), QStringLiteral("8"));
    QCOMPARE(items(window.flow_control_combo), QStringList({"NONE", "RTS/CTS", "XON/XOFF"}));
    QCOMPARE(window.flow_control_combo->currentText(), QStringLiteral("NONE"));
    QCOMPARE(window.packet_time_edit->text(), QStringLiteral("100"));
    // The box holds four visible characters, backslash r backslash n, not control characters. They
    // turn into CR and LF when a text is sent, as the rows of send_cases_data show.
    QCOMPARE(window.append_chars_edit->text(), QStringLiteral("\\r\\n"));
    QCOMPARE(window.custom_reply_edit->text(), QString());
    // A spin box clamps what it is given, so 100 and 10000 are also the shortest and longest
    // intervals the auto send tests can set.
    QCOMPARE(window.auto_send_interval->minimum(), 100);
    QCOMPARE(window.auto_send_interval->maximum(), 10000);
    QCOMPARE(window.auto_send_interval->value(), 1000);
    QCOMPARE(window.auto_send_interval->suffix(), QStringLiteral(" ms"));
    QCOMPARE(window.auto_send_loop_count->minimum(), 0);
    QCOMPARE(window.auto_send_loop_count->maximum(), 9999);
    QCOMPARE(window.auto_send_loop_count->value(), 0);
    // A spin box shows its special text in place of the number at its minimum. Zero must therefore
    // stay the minimum for "Infinite" to appear, and zero is the value that starts an unlimited
    // run.
    QCOMPARE(window.auto_send_loop_count->specialValueText(), QStringLiteral("Infinite"));
    QVERIFY(window.auto_line_wrap->isChecked());
    QVERIFY(window.show_time->isChecked());
    for (QCheckBox *box : {window.hex_send, window.clear_send_after, window.auto_send_check, window.auto_reply_check,
                           window.hex_display})
        QVERIFY(!box->isChecked());
    QVERIFY(window.send_btn->isEnabled());
    QVERIFY(!window.stop_auto_send_btn->isEnabled());
    QCOMPARE(window.send_text->maximumHeight(), 150);
    // QFont::family() gives the requested family, not the one the system substituted, so this
    // holds on a machine without that font.
    QCOMPARE(window.send_text->font().family(), QStringLiteral("Courier"));
    QCOMPARE(window.send_text->font().pointSize(), 10);
    QCOMPARE(window.receive_text->font().family(), QStringLiteral("Courier"));
    QCOMPARE(window.receive_text->font().pointSize(), 10);
    // The display takes typed text too, which display_keeps_order_with_user_input relies on.
    QVERIFY(!window.receive_text->isReadOnly());
    QCOMPARE(window.added_serial_list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(window.added_serial_list->count(), 0);
    QVERIFY(window.added_serial_ports.isEmpty());
    // There is no handle before the first successful open. After a close the handle stays, so a
    // null test tells "never opened" and is_serial_open() tells "closed".
    QVERIFY(!window.serial);
    QVERIFY(!window.timer->isActive());
    QVERIFY(!window.auto_send_timer->isActive());
    // The statistics timer runs from the start, while the poll timer waits for an open port.
    QVERIFY(window.stats_timer->isActive());
    // The rate label shows the bytes received since the last update as bytes per second, which is
    // right as it stands because one update comes each second.
    QCOMPARE(window.stats_timer->interval(), 1000);

    // Grid positions of the send options.
    auto *options = qobject_cast<QGridLayout *>(window.send_group->layout()->itemAt(0)->layout());
    QVERIFY(options);
    const auto at = [&](int row, int column) { return options->itemAtPosition(row, column)->widget(); };
    QCOMPARE(at(0, 1), window.load_send_btn);
    QCOMPARE(at(1, 4), window.auto_send_loop_count);
    // A grid returns the same item for each cell it spans, so finding the edit in columns 1 and 2
    // proves it is two columns wide.
    QCOMPARE(at(2, 1), window.append_chars_edit);
    QCOMPARE(at(2, 2), window.append_chars_edit);
    QCOMPARE(at(3, 2), window.custom_reply_edit);
}

// Works on whatever ports the machine has, including none, so it checks properties of the list and
// not its content.
void TestSerialTab::port_list_is_sorted_and_first_is_current()
{
    EnhancedVorizuZovivede window;
    const QStringList before = items(window.port_combo);
    QStringList sorted = before;
    // The order is by UTF-8 bytes, not by number: /dev/ttyS10 comes before /dev/ttyS2 because '1'
    // is less than '2'.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    QCOMPARE(before, sorted);
    // A set drops repeats, so equal sizes mean that no port is listed twice.
    QCOMPARE(QSet<QString>(before.begin(), before.end()).size(), before.size());
    for (const QString &port : before)
        QVERIFY2(port.startsWith(QStringLiteral("/dev/")), qPrintable(port));

    // A refresh starts again from the first port and leaves an open port open.
    SocatPair pair;
    QVERIFY(pair.started());
    // Added by hand and made current, so the box differs from the machine's list in both content
    // and selection. The refresh has to undo both.
    window.port_combo->addItem(pair.a());
    window.port_combo->setCurrentIndex(window.port_combo->count() - 1);
    window.toggle_serial();
    QVERIFY(window.is_serial_open());
    window.refresh_ports();
    QCOMPARE(items(window.port_combo), before);
    // An empty combo box has no current entry and reports -1; otherwise the first port is current
    // again, not the one that was chosen before.
    QCOMPARE(window.port_combo->currentIndex(), before.isEmpty() ? -1 : 0);
    QVERIFY(window.is_serial_open());
}

// The steps build on one another. The records go from ttyUSB0 alone, to ttyUSB0 and ttyS0, and
// after the deletion to ttyS0 alone, so a step moved or dropped changes the counts and rows
// expected later.
void TestSerialTab::added_ports_list()
{
    DialogRecorder dialogs;
    EnhancedVorizuZovivede window;
    // Drops the machine's own ports, so the texts below depend on nothing but the entries added
    // here.
    window.port_combo->clear();

    window.add_serial_btn->click();
    QCOMPARE(dialogs.box_summaries(), QStringList {"Warning|Select Port"});
    // The port check comes before the name prompt, so nobody is asked to name a port that was not
    // chosen.
    QVERIFY(dialogs.text_inputs.isEmpty());

    // No step here opens these devices, so they need not exist on the machine.
    window.port_combo->addItems({"/dev/ttyS0", "/dev/ttyUSB0"});
    window.port_combo->setCurrentText(QStringLiteral("/dev/ttyUSB0"));
    window.baud_combo->setCurrentText(QStringLiteral("115200"));
    window.parity_combo->setCurrentText(QStringLiteral("EVEN"));
    window.stop_bits_combo->setCurrentText(QStringLiteral("2"));
    dialogs.clear();
    // Queued before the click, since the prompt is answered while the click is still being
    // handled. The first value says that the prompt was accepted, the second is the typed name.
    dialogs.text_answers << dialogs::TextInputAnswer {true, QStringLiteral("modem")};
    window.add_serial_btn->click();
    QCOMPARE(dialogs.text_inputs.size(), 1);
    QCOMPARE(dialogs.text_inputs[0].title, QStringLiteral("Port Name"));
    QCOMPARE(dialogs.text_inputs[0].label, QStringLiteral("Port Name:"));
    // The suggested name is the last part of the path: /dev/ttyUSB0 gives ttyUSB0.
    QCOMPARE(dialogs.text_inputs[0].text, QStringLiteral("ttyUSB0"));
    QCOMPARE(dialogs.text_inputs[0].parent, &window);
    QCOMPARE(dialogs.box_summaries(), QStringList {"Success|Port added"});
    QCOMPARE(window.added_serial_list->count(), 1);
    QCOMPARE(window.added_serial_list->item(0)->text(), QStringLiteral("modem (/dev/ttyUSB0) - 115200"));
    // Parity and stop bits do not appear in the row's text, so they are checked in the record
    // itself.
    QCOMPARE(window.added_serial_ports[0].parity, QStringLiteral("EVEN"));
    QCOMPARE(window.added_serial_ports[0].stopbits, QStringLiteral("2"));

    // Same port with other settings: refused, list unchanged.
    dialogs.clear();
    window.baud_combo->setCurrentText(QStringLiteral("9600"));
    window.add_serial_btn->click();
    QCOMPARE(dialogs.box_summaries(), QStringList {"Warning|Port already added"});
    // The refusal comes before the prompt, as with an empty port box.
    QVERIFY(dialogs.text_inputs.isEmpty());
    QCOMPARE(window.added_serial_ports.size(), 1);

    // Cancel and an empty name add nothing and show nothing.
    window.port_combo->setCurrentText(QStringLiteral("/dev/ttyS0"));
    dialogs.clear();
    // One answer is used per click. The first is a cancelled prompt whose text "x" must be
    // ignored, the second is an accepted prompt with nothing typed.
    dialogs.text_answers << dialogs::TextInputAnswer {false, QStringLiteral("x")}
                         << dialogs::TextInputAnswer {true, QString()};
    window.add_serial_btn->click();
    window.add_serial_btn->click();
    QVERIFY(dialogs.boxes.isEmpty());
    QCOMPARE(window.added_serial_ports.size(), 1);

    // Names may repeat; ports may not.
    dialogs.text_answers << dialogs::TextInputAnswer {true, QStringLiteral("modem")};
    window.add_serial_btn->click();
    QCOMPARE(window.added_serial_list->count(), 2);
    // The baud rate is 9600 since the refused attempt above, and the new record takes the boxes as
    // they stand now.
    QCOMPARE(window.added_serial_list->item(1)->text(), QStringLiteral("modem (/dev/ttyS0) - 9600"));
    // No row is current after an addition. Choosing row 0 next is therefore a real change of row,
    // without which the list would send no signal and the boxes would stay as they are.
    QVERIFY(!window.added_serial_list->currentItem());
    QVERIFY(window.added_serial_list->selectedItems().isEmpty());

    // Selecting copies the record's settings into the boxes.
    window.added_serial_list->setCurrentRow(0);
    QCOMPARE(window.port_combo->currentText(), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(window.baud_combo->currentText(), QStringLiteral("115200"));
    QCOMPARE(window.parity_combo->currentText(), QStringLiteral("EVEN"));
    QCOMPARE(window.stop_bits_combo->currentText(), QStringLiteral("2"));

    // A remembered port that is no longer listed leaves the port box, the others still change.
    window.added_serial_list->setCurrentRow(1);
    // Row 1 was made current first so that choosing row 0 again is a change. Taking its port out
    // of the box stands for a device that has been unplugged.
    window.port_combo->removeItem(window.port_combo->findText(QStringLiteral("/dev/ttyUSB0")));
    window.port_combo->setCurrentText(QStringLiteral("/dev/ttyS0"));
    window.added_serial_list->setCurrentRow(0);
    QCOMPARE(window.port_combo->currentText(), QStringLiteral("/dev/ttyS0"));
    // Row 1 had put 9600 here, so 115200 shows that the record was applied even though its port
    // could not be selected.
    QCOMPARE(window.baud_combo->currentText(), QStringLiteral("115200"));
    QCOMPARE(window.stop_bits_combo->currentText(), QStringLiteral("2"));

    // Deleting removes the current row at once and leaves nothing selected.
    dialogs.clear();
    window.delete_serial_btn->click();
    QCOMPARE(dialogs.box_summaries(), QStringList {"Success|Port deleted"});
    QCOMPARE(window.added_serial_ports.size(), 1);
    QCOMPARE(window.added_serial_ports[0].port, QStringLiteral("/dev/ttyS0"));
    QCOMPARE(window.added_serial_list->count(), 1);
    // With nothing current, a second click on the delete button gives a warning and does not
    // remove the next port by accident.
    QVERIFY(!window.added_serial_list->currentItem());
    dialogs.clear();
    window.delete_serial_btn->click();
    QCOMPARE(dialogs.box_summaries(), QStringList {"Warning|Select a port"});
    QCOMPARE(window.added_serial_ports.size(), 1);
}

// Walks through four ways an open can fail: no port chosen, a device that does not exist, a device
// held elsewhere in the program, and a reopen after a close. After each the window must still
// count as closed.
void TestSerialTab::open_failures_change_nothing()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    tab.window.port_combo->clear();
    tab.window.open_serial_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(), QStringList {"Warning|Please select serial port"});
    QVERIFY(!tab.window.serial);

    // Missing device.
    tab.dialogs.clear();
    tab.choose(QStringLiteral("/dev/ttyCorvaneMissing7"));
    tab.window.open_serial_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(),
             QStringList {"Error|Open serial port failed: Could not open /dev/ttyCorvaneMissing7: No such file or directory"});
    // box_summaries() gives title and text only, so the kind of box is checked separately.
    QCOMPARE(tab.dialogs.boxes[0].kind, dialogs::BoxKind::Critical);
    QCOMPARE(tab.window.open_serial_btn->text(), QStringLiteral("Open Serial"));
    QVERIFY(!tab.window.timer->isActive());

    // In use elsewhere in the tool.
    QString error;
    // Holds the device through a second handle for as long as "other" lives. The refusal checked
    // below says "in this program", so the window learns that the holder is this process.
    auto other = SerialPortHandle::open(tab.pair.a(), SerialSettings {}, &error);
    QVERIFY2(other, qPrintable(error));
    tab.dialogs.clear();
    tab.choose(tab.pair.a());
    tab.window.open_serial_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(),
             QStringList {"Error|Open serial port failed: " + tab.pair.a() + " is already open in this program"});
    QVERIFY(!tab.window.is_serial_open());
    // A failed open is reported in the box and leaves no line in the display.
    QCOMPARE(tab.shown(), QString());

    // A failed open keeps the earlier (closed) handle.
    other.reset();
    // The reset above has freed the device, without which this open would be refused like the one
    // before.
    QVERIFY(tab.open());
    // Kept to compare identity later, not content.
    const auto first = tab.window.serial;
    tab.window.toggle_serial();
    auto blocker = SerialPortHandle::open(tab.pair.a(), SerialSettings {}, &error);
    QVERIFY(blocker);
    tab.window.toggle_serial();
    // The window still holds the very same handle. A new one may take its place only after its
    // open has succeeded, or a failure would leave the window with nothing in hand.
    QCOMPARE(tab.window.serial, first);
    QVERIFY(!tab.window.is_serial_open());
}

// Follows one open and one close from the button to the handle, the timer, the button text and the
// display.
void TestSerialTab::open_and_close_lines()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    // These three values differ from the defaults 9600, NONE and 1, so a box that is not read when
    // the port opens would show up in the settings checked below.
    tab.window.baud_combo->setCurrentText(QStringLiteral("380400"));
    tab.window.parity_combo->setCurrentText(QStringLiteral("MARK"));
    tab.window.stop_bits_combo->setCurrentText(QStringLiteral("1.5"));
    tab.window.open_serial_btn->click();
    QVERIFY(tab.window.is_serial_open());
    QVERIFY(tab.dialogs.boxes.isEmpty());
    QCOMPARE(tab.window.open_serial_btn->text(), QStringLiteral("Close Serial"));
    QVERIFY(tab.window.timer->isActive());
    QCOMPARE(tab.window.timer->interval(), 10);
    const SerialSettings used = tab.window.serial->settings();
    QCOMPARE(used.baud_rate, qint64(380400));
    QCOMPARE(used.data_bits, 8);
    QCOMPARE(used.parity, SerialParity::Mark);
    QCOMPARE(used.stop_bits, SerialStopBits::OneAndHalf);
    QCOMPARE(used.read_timeout_ms, 1000);
    // This line carries no time prefix although the time display is on, and its line feed comes
    // from auto line wrap. With the wrap off it has none, as receive_without_time_or_line_breaks
    // shows.
    QCOMPARE(tab.shown(), QStringLiteral("Serial port opened successfully\n"));

    tab.window.open_serial_btn->click();
    QVERIFY(!tab.window.is_serial_open());
    QVERIFY(tab.window.serial); // kept, closed
    QCOMPARE(tab.window.open_serial_btn->text(), QStringLiteral("Open Serial"));
    // The poll timer must stop with the close, or it would go on reading from a closed port.
    QVERIFY(!tab.window.timer->isActive());
    QCOMPARE(tab.shown(), QStringLiteral("Serial port opened successfully\nSerial port closed successfully\n"));
    // The device is free again.
    QString error;
    // The new handle is a temporary that is released again at the end of this statement, so it
    // does not hold the device past the check.
    QVERIFY(SerialPortHandle::open(tab.pair.a(), SerialSettings {}, &error));
}

// One row per kind of input. "bytes" is what the device must receive, with the suffix; "echo" is
// what the display shows with line wrap on, without the suffix.
void TestSerialTab::send_cases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("echo");
    QTest::newRow("AT with the default suffix") << "AT" << false << "\\r\\n" << QByteArray("AT\r\n") << "[Send] AT\n\n";
    // Only the text is read as HEX. The suffix is still taken as characters, so 01 02 is followed
    // by CR LF, and the echo repeats the typed text.
    QTest::newRow("HEX 01 02") << "01 02" << true << "\\r\\n" << QByteArray("\x01\x02\r\n") << "[Send] 01 02\n\n";
    // The two bytes 5C 74 are a backslash and a "t": this sequence goes out as typed, unlike the
    // backslash r and backslash n above.
    QTest::newRow("suffix backslash t is sent as is") << "AT" << false << "\\t" << QByteArray("AT\x5c\x74")
                                                      << "[Send] AT\n\n";
    QTest::newRow("empty suffix") << "AT" << false << "" << QByteArray("AT") << "[Send] AT\n\n";
    // The line break inside the text stays a single LF on the wire. The CR comes from the suffix
    // alone.
    QTest::newRow("two lines") << "a\nb" << false << "\\r\\n" << QByteArray("a\nb\r\n") << "[Send] a\nb\n\n";
    // The expected bytes are written as two literals because B is a hex digit and would otherwise
    // be read as part of the \x01 escape. In the echo the control byte appears as the four
    // characters \x01.
    QTest::newRow("control character is echoed escaped")
        << QStringLiteral("A\u0001B") << false << "" << QByteArray("A\x01" "B") << "[Send] A\\x01B\n\n";
    // One character in the box is two bytes on the wire, and the send counter goes by bytes.
    QTest::newRow("utf-8") << QStringLiteral("é") << false << "" << QByteArray("\xc3\xa9") << QStringLiteral("[Send] é\n\n");
}

// Sends the same text twice over one open port, first with line wrap on and the box kept, then
// with line wrap off and the box cleared after the send.
void TestSerialTab::send_cases()
{
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, echo);
    Tab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open());
    // Drops the line that the open wrote, so that the display can be compared with the echo alone.
    tab.window.receive_display->clear();
    tab.window.hex_send->setChecked(hex);
    tab.window.append_chars_edit->setText(suffix);
    tab.window.send_text->setPlainText(text);
    tab.window.send_btn->click();
    QVERIFY(tab.dialogs.boxes.isEmpty());
    // Waiting 100 ms for silence after the expected bytes would reveal surplus ones, such as a
    // suffix sent twice.
    QCOMPARE(tab.peer->read_count_then_quiet(bytes.size(), 100), bytes);
    // The echo and the counter follow once the worker has written the bytes.
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.send_count, qint64(bytes.size()), 30000);
    QCOMPARE(tab.shown(), echo);
    QCOMPARE(tab.window.send_text->toPlainText(), text); // clear_send_after is off

    // With line wrap off only the echo's own line feed remains; clear_send_after empties the box.
    tab.window.auto_line_wrap->setChecked(false);
    tab.window.clear_send_after->setChecked(true);
    tab.window.receive_display->clear();
    tab.window.send_btn->click();
    QCOMPARE(tab.peer->read_count_then_quiet(bytes.size(), 100), bytes);
    // The counter adds up over both sends: "AT" with CR LF counts 4 after the first and 8 after
    // the second.
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.send_count, qint64(2 * bytes.size()), 30000);
    // Without line wrap the last line feed is gone: "[Send] AT" is followed by one LF where it had
    // two before.
    QCOMPARE(tab.shown(), echo.chopped(1));
    QCOMPARE(tab.window.send_text->toPlainText(), QString());
}

// Each refusal is checked with the cause before it removed: first text but no port, then a port
// but no text, then text that is not HEX.
void TestSerialTab::send_refusals()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    tab.window.send_text->setPlainText(QStringLiteral("AT"));
    tab.window.send_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(), QStringList {"Warning|Serial port not open"});

    QVERIFY(tab.open());
    tab.dialogs.clear();
    tab.window.send_text->clear();
    tab.window.send_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(), QStringList {"Warning|No data to send"});

    tab.dialogs.clear();
    tab.window.hex_send->setChecked(true);
    // Turned on so that the last check can show that a refused send does not clear the box.
    tab.window.clear_send_after->setChecked(true);
    // The prefix 0x is not accepted in HEX mode, so even this familiar notation is a format error.
    tab.window.send_text->setPlainText(QStringLiteral("0x1A"));
    tab.window.send_btn->click();
    QCOMPARE(tab.dialogs.boxes.size(), 1);
    QCOMPARE(tab.dialogs.boxes[0].kind, dialogs::BoxKind::Critical);
    QVERIFY(tab.dialogs.boxes[0].text.startsWith(QStringLiteral("HEX data format error: ")));

    // Blanks only in HEX mode: nothing sent, nothing shown.
    tab.dialogs.clear();
    // Blanks alone make no bytes. The suffix is then not sent on its own either, although the box
    // still holds its default.
    tab.window.send_text->setPlainText(QStringLiteral(" \n\t"));
    tab.window.send_btn->click();
    QVERIFY(tab.dialogs.boxes.isEmpty());
    // Nothing has read the peer end up to here, so this covers the refused 0x1A as well as the
    // blanks.
    QCOMPARE(tab.peer->read_until_quiet(100), QByteArray());
    QCOMPARE(tab.window.send_count, qint64(0));
    QCOMPARE(tab.shown(), QStringLiteral("Serial port opened successfully\n"));
    QCOMPARE(tab.window.send_text->toPlainText(), QStringLiteral(" \n\t"));
}

// Box clearing, echo and counter all wait for a write that succeeded. Here the write fails, so the
// text must still be there for another try, even with clear_send_after on.
void TestSerialTab::failed_write_keeps_the_send_box()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open());
    tab.window.clear_send_after->setChecked(true);
    tab.window.send_text->setPlainText(QStringLiteral("AT"));
    // Takes the other end of the line away while the window still believes its port to be open.
    tab.pair.kill();
    tab.window.timer->stop(); // keep the display free of poll errors for the check below
    tab.window.send_btn->click();
    // The worker reports the failure later, so the box is awaited and not expected right after the
    // click.
    QTRY_COMPARE_WITH_TIMEOUT(tab.dialogs.boxes.size(), 1, 30000);
    QCOMPARE(tab.dialogs.boxes[0].kind, dialogs::BoxKind::Critical);
    QCOMPARE(tab.dialogs.boxes[0].title, QStringLiteral("Error"));
    QVERIFY2(tab.dialogs.boxes[0].text.startsWith(QStringLiteral("Send failed: ")), qPrintable(tab.dialogs.boxes[0].text));
    QCOMPARE(tab.window.send_count, qint64(0));
    QCOMPARE(tab.window.send_text->toPlainText(), QStringLiteral("AT"));
    QCOMPARE(tab.shown(), QStringLiteral("Serial port opened successfully\n"));
}

// Checks how a chunk is turned into a line: as text when it is valid UTF-8, as HEX when it is not
// or when HEX display is on. The pieces are fed one at a time, because the outcome depends on
// where one chunk ends and the next begins.
void TestSerialTab::receive_display_cases()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open());
    tab.window.receive_display->clear();

    QVERIFY(tab.feed("Hello"));
    QVERIFY2(QRegularExpression("^" + kTime + " Hello\n$").match(tab.shown()).hasMatch(), qPrintable(tab.shown()));

    tab.window.receive_display->clear();
    tab.window.hex_display->setChecked(true);
    // With HEX display on, CR LF is shown as the digits 0D 0A and makes no line break.
    QVERIFY(tab.feed("\r\n"));
    tab.window.hex_display->setChecked(false);
    // HEX display is off again, but FF cannot occur in UTF-8, so the chunk is shown as HEX all the
    // same.
    QVERIFY(tab.feed("\xff"));
    // Split over two polls, a two-byte character shows as two HEX pieces.
    QVERIFY(tab.feed("\xc3"));
    QVERIFY(tab.feed("\xa9"));
    QVERIFY(tab.feed("\xc3\xa9"));
    const QStringList lines = tab.lines();
    // Five chunks with a line feed each give five lines, and splitting at the last line feed
    // leaves an empty sixth.
    QCOMPARE(lines.size(), 6);
    const QStringList bodies = {"0D 0A", "FF", "C3", "A9", QStringLiteral("é"), ""};
    for (int i = 0; i < 5; ++i)
        QVERIFY2(QRegularExpression("^" + kTime + " " + QRegularExpression::escape(bodies[i]) + "$").match(lines[i]).hasMatch(),
                 qPrintable(lines[i]));
    // The terms are the six feeds so far, "Hello" with 5 bytes first, 12 bytes in all. Clearing
    // the display in between did not reset the counter.
    QCOMPARE(tab.window.receive_count, qint64(5 + 2 + 1 + 1 + 1 + 2));

    // Every byte that arrives is shown once, in order, even in a long stream of many polls.
    tab.window.receive_display->clear();
    tab.window.show_time->setChecked(false);
    tab.window.auto_line_wrap->setChecked(false);
    // Counting numbers make each part of the stream different, so a lost, repeated or swapped
    // piece changes the text. With time and line wrap off, the borders between polls leave no mark
    // and the display must equal the stream: 108890 characters.
    QByteArray stream;
    for (int i = 0; i < 20000; ++i)
        stream += QByteArray::number(i) + ',';
    QVERIFY(tab.feed(stream));
    QCOMPARE(tab.shown(), QString::fromLatin1(stream));

    // The user's selection is dropped and the cursor follows the end.
    tab.window.receive_text->selectAll();
    QVERIFY(tab.feed("end"));
    QVERIFY(!tab.window.receive_text->has_selection());
    QCOMPARE(tab.window.receive_text->cursor_position(), tab.window.receive_text->text_size());
}

// With both options off, chunks follow one another directly. The line breaks that remain come from
// the data itself and from the echo.
void TestSerialTab::receive_without_time_or_line_breaks()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    tab.window.auto_line_wrap->setChecked(false);
    tab.window.show_time->setChecked(false);
    QVERIFY(tab.open());
    QVERIFY(tab.feed("ab"));
    QVERIFY(tab.feed("cd"));
    tab.window.send_text->setPlainText(QStringLiteral("x"));
    tab.window.send_btn->click();
    // A CR that ends one chunk and an LF that starts the next are two line breaks, as two inserts
    // into the text edit make them; a CR LF inside one chunk is one.
    QVERIFY(tab.feed("A\r"));
    QVERIFY(tab.feed("\nB\r\nC"));
    // This closes the port. The closing line joins the text before it, and the port is free for
    // the second half of the test.
    tab.window.toggle_serial();
    QCOMPARE(tab.shown(),
             QStringLiteral("Serial port opened successfullyabcd[Send] x\nA\n\nB\nCSerial port closed successfully"));

    // With line breaks on, a chunk that ends in CR is followed by an empty line.
    tab.window.receive_display->clear();
    tab.window.auto_line_wrap->setChecked(true);
    QVERIFY(tab.open());
    QVERIFY(tab.feed("AT\r"));
    QVERIFY(tab.feed("OK\r\n"));
    // Traced: "AT" CR shows as AT and one break, and line wrap adds a second. "OK" CR LF is again
    // one break plus the added one.
    QCOMPARE(tab.shown(), QStringLiteral("Serial port opened successfully\nAT\n\nOK\n\n"));
}

// Appended data and what the user types keep their order; pieces keep their own line breaks; a
// clear empties the display.
void TestSerialTab::display_keeps_order_with_user_input()
{
    EnhancedVorizuZovivede window;
    LogTextView *view = window.receive_text;
    window.receive_display->append(QStringLiteral("a\n"));
    // The append left the cursor at the end, so the typed letters land after the new line.
    QTest::keyClicks(view, QStringLiteral("XY"));
    QCOMPARE(view->toPlainText(), QStringLiteral("a\nXY"));
    window.receive_display->append(QStringLiteral("b"));
    QCOMPARE(view->toPlainText(), QStringLiteral("a\nXYb"));

    // Typed at a cursor the user placed, then the next append goes to the end again.
    view->set_cursor_position(0);
    QTest::keyClicks(view, QStringLiteral(">"));
    window.receive_display->append(QStringLiteral("c"));
    // The backspace shows where the cursor is. The append of "c" had moved it to the end, so "c"
    // is deleted; had it stayed behind ">", that character would be gone instead.
    QTest::keyClick(view, Qt::Key_Backspace);
    QCOMPARE(view->toPlainText(), QStringLiteral(">a\nXYb"));

    // Pieces keep their own line breaks: a CR that ends one and an LF that starts the next are two.
    window.receive_display->clear();
    window.receive_display->append(QStringLiteral("A\r"));
    window.receive_display->append(QStringLiteral("\nB\r\nC"));
    QCOMPARE(view->toPlainText(), QStringLiteral("A\n\nB\nC"));

    window.clear_receive_btn->click();
    QCOMPARE(view->toPlainText(), QString());
    QCOMPARE(view->text_size(), qint64(0));
}

// Streams of every shape reach the shown display whole, and the view follows their end.
void TestSerialTab::streams_of_every_shape_data()
{
    // The rows differ in what strains the view: one line without any break, many short lines, and
    // bytes that have to be shown as HEX.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("hex");
    QByteArray endless;
    // The values run from 33 to 126, so the text is printable ASCII without a blank or a line
    // break that the view could break at. The term i / 89 shifts the pattern now and then, so it
    // does not simply repeat.
    for (int i = 0; i < 300000; ++i)
        endless += char(33 + (i * 7 + i / 89) % 94);
    QByteArray lines;
    // Line lengths go from 0 to 22 in turn, so empty lines occur too. The loop stops once 200000
    // bytes are reached.
    for (int i = 0; lines.size() < 200000; ++i)
        lines += QByteArray(i % 23, char('a' + i % 26)) + '\n';
    QByteArray binary;
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    quint32 seed = 12345;
    for (int i = 0; i < 60000; ++i) {
        // The unsigned product wraps around at 32 bits, which is well defined. The top byte is
        // used because the low bits of such a generator repeat after a short period.
        seed = seed * 1103515245u + 12345u;
        binary += char(seed >> 24);
    }
    QTest::newRow("one endless line") << endless << false;
    QTest::newRow("short lines") << lines << false;
    QTest::newRow("binary, HEX display") << binary << true;
}

// Feeds one stream through the real poll timer and checks two things: the text is whole, and the
// view has scrolled to its end.
void TestSerialTab::streams_of_every_shape()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, hex);
    Tab tab;
    QVERIFY(tab.pair.started());
    // The window gets a size and is shown, because the number of rows that fit depends on the
    // laid-out view.
    tab.window.resize(900, 600);
    tab.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab.window));
    tab.window.show_time->setChecked(false);
    // Line wrap goes with HEX, where the lines are taken apart again below. For text it is off,
    // since added line breaks would make the display differ from the data.
    tab.window.auto_line_wrap->setChecked(hex);
    tab.window.hex_display->setChecked(hex);
    QVERIFY(tab.open());
    tab.window.receive_display->clear();
    QVERIFY(tab.feed(data));
    if (hex) {
        // One line per chunk, each byte as two digits.
        QByteArray shown;
        // fromHex() skips the blanks between the digit pairs, and the empty part after the last
        // line feed is dropped.
        for (const QString &line : tab.shown().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            shown += QByteArray::fromHex(line.toLatin1());
        // The size is compared first, so a lost byte is reported as a number before the contents
        // are compared.
        QCOMPARE(shown.size(), data.size());
        QCOMPARE(shown, data);
    } else {
        QCOMPARE(tab.shown().size(), data.size());
        QCOMPARE(tab.shown(), QString::fromLatin1(data));
    }
    LogTextView *view = tab.window.receive_text;
    // Text still waiting to be taken over by the view would falsify the row figures, so it is
    // flushed first.
    view->flush();
    // The endless line passes this only if the view breaks it into rows, since it holds no line
    // break itself.
    QVERIFY(view->row_count() > 100);
    // The last row must be at the bottom: with 500 rows and 30 visible, the first visible one is
    // 470. The maximum with 0 covers a text shorter than the view.
    QCOMPARE(view->first_visible_row(), std::max<qint64>(0, view->row_count() - view->visible_rows()));
}

// Each stream is at least 1 MiB, far more than one poll may take. "hex" is the setting of the box,
// "shown_as_hex" the form expected in the display; the two differ for binary data.
void TestSerialTab::a_backlog_is_shown_over_bounded_polls_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("shown_as_hex");
    const int size = 1024 * 1024;
    // Three-byte characters: a bound of 64 KiB falls inside one of them.
    QByteArray euros;
    // Each line is 39 characters of three bytes and a line feed, 118 bytes. After 555 lines, at
    // byte 65490, 46 bytes are left up to 65536: 15 whole characters and the first byte of the
    // next.
    for (int i = 0; euros.size() < size; ++i)
        euros += i % 40 == 39 ? QByteArray("\n") : QByteArray("\xE2\x82\xAC");
    // Lines of 64 KiB + 2: every bound falls between a CR and its LF.
    QByteArray crlf;
    // Here 65535 letters and the CR fill 65536 bytes, so the LF is one byte past the bound. A poll
    // that takes it along leaves the next line starting at the same offset, and the case comes
    // round again.
    while (crlf.size() < size)
        crlf += QByteArray(64 * 1024 - 1, 'x') + "\r\n";
    QByteArray binary;
    // Another fixed seed for the same kind of generator as in streams_of_every_shape_data, so
    // these bytes are the same in each run too.
    quint32 seed = 777;
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        binary += char(seed >> 24);
    }
    QTest::newRow("UTF-8 text") << euros << false << false;
    QTest::newRow("CR LF lines") << crlf << false << false;
    // The HEX box is off in this row. Random bytes are not valid UTF-8, so the display falls back
    // to HEX by itself.
    QTest::newRow("binary") << binary << false << true;
    QTest::newRow("text, HEX display") << euros << true << true;
}

// A backlog (a window that could not poll for a while, a flood) is shown over several polls of
// bounded size, so that no single poll holds the window; the chunks, read back, are the stream,
// and text still shows as the same text: no chunk cut inside a character or a CR LF pair.
// The polls are run here one by one, so each is checked against the bound in force for it.
void TestSerialTab::a_backlog_is_shown_over_bounded_polls()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, hex);
    QFETCH(bool, shown_as_hex);
    Tab tab;
    QVERIFY(tab.pair.started());
    tab.window.show_time->setChecked(true);
    tab.window.auto_line_wrap->setChecked(true);
    tab.window.hex_display->setChecked(hex);
    QVERIFY(tab.open());
    tab.window.receive_display->clear();
    // No poll while the device sends everything: the reader gathers it all.
    tab.window.timer->stop();
    QVERIFY(tab.peer->write_all(data, 60000));
    // The whole stream must be waiting before the first poll. Otherwise the size of a poll would
    // depend on how fast the data arrives and not on the bound.
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.serial_worker->gathered(), qint64(data.size()), 30000);
    // The bound starts at its smallest value and may change from poll to poll within its limits,
    // which is why the loop below reads it anew each time.
    QCOMPARE(tab.window.serial_poll_bound, serial::kSmallestPoll);
    int polls = 0;
    // The limit of 10000 polls ends the loop if a poll takes nothing; the comparison after the
    // loop then fails instead of the test hanging.
    while (tab.window.receive_count < data.size() && polls < 10000) {
        // Read before the call, because read_serial() may set another bound for the poll after it.
        const qint64 bound = tab.window.serial_poll_bound;
        QVERIFY(bound >= serial::kSmallestPoll && bound <= serial::kLargestPoll);
        const qint64 before = tab.window.receive_count;
        tab.window.read_serial();
        ++polls;
        // One byte more only for the LF of a CR LF pair that the bound would split.
        QVERIFY2(tab.window.receive_count - before <= bound + 1,
                 qPrintable(QStringLiteral("%1 bytes under a bound of %2").arg(tab.window.receive_count - before).arg(bound)));
    }
    QCOMPARE(tab.window.receive_count, qint64(data.size()));
    // Back to 10 ms, the interval that opening the port sets.
    tab.window.timer->start(10);

    // Every chunk: its time prefix, its body, the line break auto line wrap adds.
    const QString shown = tab.shown();
    const QRegularExpression prefix(QStringLiteral("^") + kTime + QStringLiteral(" "));
    // The lookahead splits in front of each time prefix without consuming it, so each piece keeps
    // its own. The empty piece before the first prefix is skipped.
    QStringList bodies = shown.split(QRegularExpression(QStringLiteral("(?=") + kTime + QStringLiteral(" )")),
                                     Qt::SkipEmptyParts);
    // One piece per poll: a poll neither showed several chunks nor passed without showing one.
    QCOMPARE(bodies.size(), polls);
    QByteArray joined;
    // Taken by value, since the prefix and the added line break are cut off the copy.
    for (QString body : bodies) {
        QVERIFY(prefix.match(body).hasMatch());
        body.remove(prefix);
        QVERIFY(body.endsWith(QLatin1Char('\n')));
        // Takes away just the line break that line wrap added. A line feed that belongs to the
        // data stays in the body.
        body.chop(1);
        const QByteArray bytes = shown_as_hex ? QByteArray::fromHex(body.toLatin1()) : body.toUtf8();
        QVERIFY2(bytes.size() <= serial::kLargestPoll + 1, qPrintable(QString::number(bytes.size())));
        joined += bytes;
    }
    // The display keeps a CR LF pair as one line break.
    QByteArray expected = data;
    // HEX output keeps both bytes as 0D 0A, so the data is adjusted for the text rows alone.
    if (!shown_as_hex)
        expected.replace("\r\n", "\n");
    QCOMPARE(joined.size(), expected.size());
    QVERIFY(joined == expected);
}

// A reply differs from a send in three ways checked here: it is not counted, it leaves no echo,
// and it goes out without the suffix.
void TestSerialTab::auto_reply_once_per_chunk_uncounted()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open());
    tab.window.receive_display->clear();
    tab.window.auto_reply_check->setChecked(true);
    tab.window.custom_reply_edit->setText(QStringLiteral("OK"));
    QVERIFY(tab.feed("ping"));
    // Two bytes and then silence: one reply to the chunk, with no CR LF after it although the
    // suffix box still holds its default.
    QCOMPARE(tab.peer->read_count_then_quiet(2, 150), QByteArray("OK"));
    QVERIFY(tab.feed("ping"));
    QCOMPARE(tab.peer->read_count_then_quiet(2, 150), QByteArray("OK"));
    QCOMPARE(tab.window.send_count, qint64(0));
    // The third entry is the empty rest after the last line feed.
    QCOMPARE(tab.lines().size(), 3); // two chunk lines, no echo

    // The HEX option for sending applies to the reply text too, so 4F 4B 0D goes out as "OK" and a
    // CR.
    tab.window.hex_send->setChecked(true);
    tab.window.custom_reply_edit->setText(QStringLiteral("4F 4B 0D"));
    QVERIFY(tab.feed("x"));
    QCOMPARE(tab.peer->read_count_then_quiet(3, 150), QByteArray("OK\r"));
    // A reply that cannot be read as HEX is sent as plain text and opens no box. A send by hand
    // would refuse such a text with an error, as send_refusals shows.
    tab.window.custom_reply_edit->setText(QStringLiteral("not hex"));
    QVERIFY(tab.feed("x"));
    QCOMPARE(tab.peer->read_count_then_quiet(7, 150), QByteArray("not hex"));
    QVERIFY(tab.dialogs.boxes.isEmpty());

    // An empty reply text or the box off: no reply.
    tab.window.custom_reply_edit->clear();
    QVERIFY(tab.feed("x"));
    tab.window.custom_reply_edit->setText(QStringLiteral("OK"));
    tab.window.auto_reply_check->setChecked(false);
    QVERIFY(tab.feed("x"));
    // Read once for both feeds, so silence here proves that neither the empty text nor the
    // unticked box led to a reply.
    QCOMPARE(tab.peer->read_until_quiet(150), QByteArray());
    QCOMPARE(tab.window.send_count, qint64(0));
}

// Ticking the box starts a run at once, and the run unticks the box itself after the last send.
// Buttons, timer, counter and lines must all agree with that.
void TestSerialTab::auto_send_counted_run()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open());
    tab.window.receive_display->clear();
    tab.window.send_text->setPlainText(QStringLiteral("P"));
    tab.window.auto_send_interval->setValue(100);
    tab.window.auto_send_loop_count->setValue(3);
    tab.window.auto_send_check->setChecked(true);
    QVERIFY(tab.window.auto_send_timer->isActive());
    QCOMPARE(tab.window.auto_send_timer->interval(), 100);
    QVERIFY(!tab.window.send_btn->isEnabled());
    QVERIFY(tab.window.stop_auto_send_btn->isEnabled());
    // Changing the boxes during the run has no effect on it.
    tab.window.auto_send_loop_count->setValue(50);
    QTRY_VERIFY_WITH_TIMEOUT(!tab.window.auto_send_check->isChecked(), 30000);
    // Three sends of "P" with CR LF make 9 bytes. The quiet time of 300 ms covers several
    // intervals, so a fourth send would be noticed.
    QCOMPARE(tab.peer->read_count_then_quiet(9, 300), QByteArray("P\r\nP\r\nP\r\n"));
    QCOMPARE(tab.window.send_count, qint64(9));
    QCOMPARE(tab.window.auto_send_count, 3);
    QVERIFY(tab.window.send_btn->isEnabled());
    QVERIFY(!tab.window.stop_auto_send_btn->isEnabled());
    QVERIFY(!tab.window.auto_send_timer->isActive());
    const QStringList lines = tab.lines();
    // One start line, two lines for each of three echoes, the stop line, the completion line and
    // the empty rest: 1 + 6 + 1 + 1 + 1 = 10.
    QCOMPARE(lines.size(), 10);
    QVERIFY2(QRegularExpression("^" + kTime + " Auto send started \\(Interval: 100ms, Loop: 3\\)$").match(lines[0]).hasMatch(),
             qPrintable(lines[0]));
    // The echoes are at 1, 3 and 5 and their empty lines at 2, 4 and 6, which puts the stop line
    // at 7.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(lines[1 + 2 * i], QStringLiteral("[Send] P"));
        QCOMPARE(lines[2 + 2 * i], QString());
    }
    QVERIFY2(QRegularExpression("^" + kTime + " Auto send stopped$").match(lines[7]).hasMatch(), qPrintable(lines[7]));
    QCOMPARE(lines[8], QStringLiteral("Auto send completed"));
    QVERIFY(tab.dialogs.boxes.isEmpty());
}

// The loop count stays at 0, so these runs end only when stopped. The button and the check box are
// both tried as ways to stop one.
void TestSerialTab::auto_send_unlimited_run_and_stop_button()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open());
    tab.window.receive_display->clear();
    tab.window.send_text->setPlainText(QStringLiteral("Q"));
    // Without a suffix each send is a single byte, so the number of bytes at the device equals the
    // number of sends.
    tab.window.append_chars_edit->clear();
    // The first send comes 10 ms after the start, long before the first interval (the longest
    // there is, so that a loaded machine has seconds to spare).
    tab.window.auto_send_interval->setValue(10000);
    QCOMPARE(tab.window.auto_send_interval->value(), 10000);
    tab.window.auto_send_check->setChecked(true);
    // The limit of 9 s is below the interval of 10 s, so a first send that waited for the interval
    // would fail here.
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.auto_send_count, 1, 9000);
    tab.window.stop_auto_send_btn->click();
    QCOMPARE(tab.peer->read_count_then_quiet(1, 100), QByteArray("Q"));
    // Also drops the stop line of the first run, so the counts of stop lines below begin with the
    // second run.
    tab.window.receive_display->clear();

    tab.window.auto_send_interval->setValue(100);
    tab.window.auto_send_check->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(tab.window.auto_send_count >= 5, 30000);
    QVERIFY(tab.window.auto_send_check->isChecked());
    tab.window.stop_auto_send_btn->click();
    const int sent = tab.window.auto_send_count;
    // More than two intervals of 100 ms, enough for a timer that was not stopped to send again.
    QTest::qWait(250);
    QCOMPARE(tab.window.auto_send_count, sent);
    // The byte of the first run has already been read, so this equality also shows that the count
    // starts at zero with each run.
    QCOMPARE(tab.peer->read_count_then_quiet(sent, 100).size(), sent);
    const QString text = tab.shown();
    QVERIFY2(QRegularExpression("^" + kTime + QStringLiteral(" Auto send started \\(Interval: 100ms, Loop: \u221E\\)\n"))
                 .match(text).hasMatch(),
             qPrintable(text));
    QCOMPARE(count_matches(text, kTime + " Auto send stopped"), 1);
    // A run stopped by hand has no completion line; that one belongs to runs that reach their loop
    // count.
    QVERIFY(!text.contains(QStringLiteral("completed")));

    // Turning the box off by hand is a stop as well, with its one line.
    tab.window.auto_send_check->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(tab.window.auto_send_count >= 1, 30000);
    tab.window.auto_send_check->setChecked(false);
    QVERIFY(!tab.window.auto_send_timer->isActive());
    // The second run left one stop line and this one adds exactly one more.
    QCOMPARE(count_matches(tab.shown(), kTime + " Auto send stopped"), 2);
    QVERIFY(tab.window.send_btn->isEnabled());
}

// A refused start unticks the box again before setChecked() returns, so the box never claims a run
// that does not exist.
void TestSerialTab::auto_send_refused_starts()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    tab.window.send_text->setPlainText(QStringLiteral("x"));
    tab.window.auto_send_check->setChecked(true);
    QVERIFY(!tab.window.auto_send_check->isChecked());
    QCOMPARE(tab.dialogs.box_summaries(), QStringList {"Warning|Serial port not open"});
    QVERIFY(!tab.window.auto_send_timer->isActive());

    QVERIFY(tab.open());
    tab.dialogs.clear();
    tab.window.send_text->clear();
    tab.window.auto_send_check->setChecked(true);
    QVERIFY(!tab.window.auto_send_check->isChecked());
    QCOMPARE(tab.dialogs.box_summaries(), QStringList {"Warning|No data to send"});
    QVERIFY(tab.window.send_btn->isEnabled());
    // Longer than the 10 ms after which a run makes its first send, so a run started in spite of
    // the warning would show in the display.
    QTest::qWait(50);
    QCOMPARE(tab.shown(), QStringLiteral("Serial port opened successfully\n"));
}

// Closing the port has to end the run first. A tick after the close would find no open port and
// open a warning box.
void TestSerialTab::close_during_auto_send()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open());
    tab.window.receive_display->clear();
    tab.window.send_text->setPlainText(QStringLiteral("R"));
    tab.window.auto_send_interval->setValue(100);
    tab.window.auto_send_check->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(tab.window.auto_send_count >= 2, 30000);
    tab.window.open_serial_btn->click();
    // Gives a forgotten timer more than two intervals to fire.
    QTest::qWait(250);
    QVERIFY(tab.dialogs.boxes.isEmpty());
    QStringList lines = tab.lines();
    // The display is read from its end backwards: the empty rest, the closing line, the stop line,
    // then the last echo. The stop line before the closing line shows the order in which the
    // window works.
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.takeLast(), QStringLiteral("Serial port closed successfully"));
    QVERIFY2(QRegularExpression("^" + kTime + " Auto send stopped$").match(lines.takeLast()).hasMatch(),
             qPrintable(tab.shown()));
    QCOMPARE(lines.takeLast(), QString()); // the empty line after the last echo
    QCOMPARE(lines.takeLast(), QStringLiteral("[Send] R"));
}

// Failures during a run would otherwise open a box at every tick: the first failure's box is the
// only one, ticks that fire while it is open send nothing, and the run stops with one stop line.
void TestSerialTab::auto_send_failure_shows_one_box_and_stops()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open());
    tab.window.send_text->setPlainText(QStringLiteral("S"));
    tab.window.auto_send_interval->setValue(100);
    tab.window.auto_send_check->setChecked(true);
    // The run must have sent at least once, so that the failure hits a run under way and not its
    // start.
    QTRY_VERIFY_WITH_TIMEOUT(tab.window.auto_send_count >= 1, 30000);

    // While the box is "open", the event loop runs on (as a real modal box does) for several intervals.
    int nested_ticks_seen = 0;
    // Called while the recorded box counts as open. Waiting 450 ms lets the events run through
    // four intervals, and the difference in the count tells whether a tick sent anything
    // meanwhile.
    tab.dialogs.on_box = [&](const dialogs::BoxRequest &) {
        const int before = tab.window.auto_send_count;
        QTest::qWait(450);
        nested_ticks_seen = tab.window.auto_send_count - before;
    };
    tab.window.timer->stop(); // keep the poll's error lines out of the way
    tab.pair.kill();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.window.auto_send_check->isChecked(), 30000);
    // The time for three more intervals, in which a run that had not ended would open further
    // boxes.
    QTest::qWait(350);
    QCOMPARE(tab.dialogs.boxes.size(), 1);
    QVERIFY(tab.dialogs.boxes[0].text.startsWith(QStringLiteral("Send failed: ")));
    QCOMPARE(nested_ticks_seen, 0);
    QCOMPARE(count_matches(tab.shown(), kTime + " Auto send stopped"), 1);
    QVERIFY(!tab.window.auto_send_timer->isActive());
    QVERIFY(tab.window.send_btn->isEnabled());

    // Malformed HEX typed during a run ends it the same way.
    QVERIFY(tab.pair.restart());
    tab.dialogs.on_box = nullptr;
    // The port still counts as open on the dead line, so this closes it before it is opened anew.
    tab.window.toggle_serial();
    QVERIFY(tab.open());
    tab.dialogs.clear();
    tab.window.auto_send_check->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(tab.window.auto_send_count >= 1, 30000);
    // No events are handled between this and the next statement, so no tick can see the new mode
    // with the old text.
    tab.window.hex_send->setChecked(true);
    tab.window.send_text->setPlainText(QStringLiteral("zz"));
    QTRY_VERIFY_WITH_TIMEOUT(!tab.window.auto_send_check->isChecked(), 30000);
    QTest::qWait(250);
    QCOMPARE(tab.dialogs.boxes.size(), 1);
    QVERIFY(tab.dialogs.boxes[0].text.startsWith(QStringLiteral("HEX data format error: ")));
}

// Calls update_stats() by hand. The rate is the number of bytes received since the update before,
// whatever time has passed, so the figures do not depend on the speed of the machine.
void TestSerialTab::statistics_and_rate()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    // An update by the running timer would use up the received bytes before the test looks, and
    // the rate would come out too low.
    tab.window.stats_timer->stop();
    QVERIFY(tab.open());
    QVERIFY(tab.feed(QByteArray(1000, 'r')));
    tab.window.send_text->setPlainText(QStringLiteral("abc"));
    tab.window.send_btn->click();
    // "abc" with CR LF is 5 bytes.
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.send_count, qint64(5), 30000);
    tab.window.update_stats();
    QCOMPARE(tab.window.send_count_label->text(), QStringLiteral("Send: 5 bytes"));
    QCOMPARE(tab.window.receive_count_label->text(), QStringLiteral("Receive: 1000 bytes"));
    // The 5 bytes sent are not part of the rate, which counts received data alone.
    QCOMPARE(tab.window.rate_label->text(), QStringLiteral("Rate: 1000 B/s"));
    tab.window.send_btn->click();
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.send_count, qint64(10), 30000);
    tab.window.update_stats();
    QCOMPARE(tab.window.send_count_label->text(), QStringLiteral("Send: 10 bytes"));
    // Nothing came in since the last update, so the rate falls to 0 although more was sent.
    QCOMPARE(tab.window.rate_label->text(), QStringLiteral("Rate: 0 B/s"));
    QVERIFY(tab.feed(QByteArray(7, 'r')));

    // Labels follow the language at the next update.
    tab.window.current_language = QStringLiteral("zh");
    tab.window.update_stats();
    QCOMPARE(tab.window.rate_label->text(), QStringLiteral("速率: 7 B/s"));
    tab.window.current_language = QStringLiteral("en");

    tab.window.clear_stats_btn->click();
    // Clearing sets the labels at once, without waiting for an update.
    QCOMPARE(tab.window.send_count_label->text(), QStringLiteral("Send: 0 bytes"));
    QCOMPARE(tab.window.receive_count_label->text(), QStringLiteral("Receive: 0 bytes"));
    QCOMPARE(tab.window.rate_label->text(), QStringLiteral("Rate: 0 B/s"));
    // Clearing the display changes no counter, and vice versa.
    QVERIFY(tab.feed("zz"));
    tab.window.clear_receive_btn->click();
    QCOMPARE(tab.shown(), QString());
    // The count restarted at 0 with the cleared statistics, so these are the two bytes of "zz",
    // and clearing the display left them alone.
    QCOMPARE(tab.window.receive_count, qint64(2));

    // The running timer updates every second.
    tab.window.stats_timer->start(1000);
    // The label still says 0 from the clearing above, so only a tick of the timer can bring it to
    // 2.
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.receive_count_label->text(), QStringLiteral("Receive: 2 bytes"), 30000);
}

// A device that disappears is not closed by the window. Each poll writes an error line until the
// user closes the port.
void TestSerialTab::vanished_device()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open());
    tab.pair.kill();
    tab.window.receive_display->clear();
    int polls = 0;
    // Slots run in the order they were connected, so this one runs after the window's own. When a
    // poll is counted, its error line is already written, which makes the exact comparison below
    // possible.
    const auto counter = QObject::connect(tab.window.timer, &QTimer::timeout, [&] { ++polls; });
    QTRY_VERIFY(polls >= 5);
    QObject::disconnect(counter);
    const QStringList lines = tab.lines();
    const QRegularExpression error_line(QStringLiteral("^Read serial error: .+"));
    const int errors = occurrences(lines, error_line);
    // One line at every poll while the fault lasts.
    QCOMPARE(errors, polls);
    // Apart from the empty rest after the last line feed, each line is an error line.
    QCOMPARE(errors, lines.size() - 1);
    QVERIFY(tab.window.is_serial_open());
    QVERIFY(tab.dialogs.boxes.isEmpty());

    tab.window.open_serial_btn->click();
    QVERIFY(!tab.window.is_serial_open());
    // The last entry is the empty rest, so the closing line is the one before it.
    QCOMPARE(tab.lines().at(tab.lines().size() - 2), QStringLiteral("Serial port closed successfully"));
    const int after_close = tab.lines().size();
    // Time for about ten polls at 10 ms, so a poll timer still running would add lines.
    QTest::qWait(100);
    QCOMPARE(tab.lines().size(), after_close);

    // Back again: a new open works.
    QVERIFY(tab.pair.restart());
    // The earlier peer object belongs to the line that was killed, so a new one is made on the
    // restarted pair before any data is fed.
    tab.peer = std::make_unique<RawPty>(tab.pair.b());
    QVERIFY(tab.open());
    QVERIFY(tab.feed("back"));
    // The bracket is the end of the time prefix, so "back" is a chunk of its own.
    QVERIFY(tab.shown().endsWith(QStringLiteral("] back\n")));
}

// Covers both directions: the display to a file, and a file to the send box and from there to the
// device.
void TestSerialTab::save_and_load()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    QTemporaryDir dir;
    QVERIFY(tab.open());
    tab.window.show_time->setChecked(false);
    // CR LF becomes one line break and line wrap adds another, hence the empty line expected in
    // the saved file.
    QVERIFY(tab.feed(QByteArray("caf\xc3\xa9\r\n")));
    QVERIFY(tab.feed(QByteArray("\xff")));
    const QString expected = tab.shown();

    // Save: the plain text as UTF-8 with line feeds.
    const QString saved = dir.filePath(QStringLiteral("out.txt"));
    QFile old(saved);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The older content is much longer than the text to be saved, so any of it left behind would
    // show in the comparison.
    old.write(QByteArray(5000, 'o'));
    old.close();
    tab.dialogs.file_answers << saved;
    tab.window.save_receive_btn->click();
    QCOMPARE(tab.dialogs.file_requests.size(), 1);
    QCOMPARE(tab.dialogs.file_requests[0].mode, dialogs::FileRequest::Mode::Save);
    QCOMPARE(tab.dialogs.file_requests[0].caption, QStringLiteral("Save Receive Data"));
    QCOMPARE(tab.dialogs.file_requests[0].directory, QString());
    QCOMPARE(tab.dialogs.file_requests[0].filter, QStringLiteral("Text Files (*.txt);;All Files (*)"));
    QCOMPARE(tab.dialogs.box_summaries(), QStringList {"Success|Receive data saved successfully"});
    QFile in(saved);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QCOMPARE(bytes, expected.toUtf8());
    // The text edit turns CR LF (and a lone CR) of received text into one line break.
    QCOMPARE(bytes, QByteArray("Serial port opened successfully\ncaf\xc3\xa9\n\nFF\n"));

    // Cancel does nothing; an unwritable path gives the error box.
    tab.dialogs.clear();
    // No answer is queued, which the recorder treats as a cancelled dialog.
    tab.window.save_receive_btn->click();
    QVERIFY(tab.dialogs.boxes.isEmpty());
    tab.dialogs.file_answers << dir.filePath(QStringLiteral("no/such/folder/out.txt"));
    tab.window.save_receive_btn->click();
    QCOMPARE(tab.dialogs.boxes.size(), 1);
    QCOMPARE(tab.dialogs.boxes[0].kind, dialogs::BoxKind::Critical);
    QVERIFY2(tab.dialogs.boxes[0].text.startsWith(QStringLiteral("Save file failed: ")), qPrintable(tab.dialogs.boxes[0].text));
    QCOMPARE(tab.shown(), expected);

    // Load: CR LF and lone CR become LF, a byte-order mark stays.
    const auto write_file = [&](const QString &name, const QByteArray &content) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        // The file object is destroyed on return and thereby closed, so the content is on disk
        // before the window opens the file.
        return f.fileName();
    };
    tab.dialogs.clear();
    tab.dialogs.file_answers << write_file("crlf.txt", "\xef\xbb\xbfline1\r\nline2\rline3\n");
    tab.window.load_send_btn->click();
    QCOMPARE(tab.dialogs.file_requests[0].mode, dialogs::FileRequest::Mode::Open);
    QCOMPARE(tab.dialogs.file_requests[0].caption, QStringLiteral("Load Send Data"));
    QCOMPARE(tab.dialogs.file_requests[0].filter, QStringLiteral("Text Files (*.txt);;All Files (*)"));
    QCOMPARE(tab.dialogs.box_summaries(), QStringList {"Success|Send data loaded successfully"});
    // The three bytes of the mark are decoded to the one character U+FEFF, which stays at the
    // front of the text.
    QCOMPARE(tab.window.send_text->toPlainText(), QStringLiteral("\ufeffline1\nline2\nline3\n"));

    // Text that looks like HTML stays exactly the file's text.
    tab.dialogs.clear();
    // A text edit can take such input for markup and drop the tags, or turn the entity into a
    // single &. The exact comparison rules out both.
    tab.dialogs.file_answers << write_file("rich.txt", "<b>AT+RESET</b>&amp;");
    tab.window.load_send_btn->click();
    QCOMPARE(tab.window.send_text->toPlainText(), QStringLiteral("<b>AT+RESET</b>&amp;"));

    // Not UTF-8, or unreadable: the error box, the send box unchanged.
    tab.dialogs.clear();
    // Two answers for two clicks, used in this order.
    tab.dialogs.file_answers << write_file("latin1.txt", "caf\xe9") << dir.filePath(QStringLiteral("missing.txt"));
    tab.window.load_send_btn->click();
    tab.window.load_send_btn->click();
    QCOMPARE(tab.dialogs.boxes.size(), 2);
    // Offsets count from 0: "caf" takes 0 to 2, so the bad byte is at 3.
    QCOMPARE(tab.dialogs.boxes[0].text, QStringLiteral("Load file failed: not valid UTF-8 (byte 0xe9 at offset 3)"));
    QVERIFY(tab.dialogs.boxes[1].text.startsWith(QStringLiteral("Load file failed: ")));
    QCOMPARE(tab.window.send_text->toPlainText(), QStringLiteral("<b>AT+RESET</b>&amp;"));
    tab.dialogs.clear();
    tab.window.load_send_btn->click();
    QVERIFY(tab.dialogs.boxes.isEmpty());

    // Loaded text is what a send then writes.
    tab.dialogs.file_answers << write_file("cmd.txt", "AT+X\r\nAT+Y");
    tab.window.load_send_btn->click();
    tab.window.append_chars_edit->clear();
    tab.window.send_btn->click();
    // Loading turned CR LF into LF and the suffix is empty: 4 + 1 + 4 = 9 bytes.
    QCOMPARE(tab.peer->read_count_then_quiet(9, 150), QByteArray("AT+X\nAT+Y"));
}

// No port is needed, since loading only fills the send box. The limit is tried from both sides:
// exactly 1 MiB loads, one byte more is refused.
void TestSerialTab::load_refuses_what_is_not_a_small_regular_file()
{
    DialogRecorder dialogs;
    EnhancedVorizuZovivede window;
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = dir.filePath(QStringLiteral("large.txt"));
    const QString limit = dir.filePath(QStringLiteral("limit.txt"));
    for (const auto &file : {std::make_pair(large, 1024 * 1024 + 1), std::make_pair(limit, 1024 * 1024)}) {
        QFile f(file.first);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 63 letters and a line feed make 64 bytes, and 16384 such lines are exactly 1 MiB. The
        // larger file needs one line more, of which left() keeps a single byte.
        QByteArray line(63, 'a');
        line += '\n';
        QByteArray content;
        while (content.size() < file.second)
            content += line;
        f.write(content.left(file.second));
    }
    // The kind of file has to be checked before anything is read. A device such as /dev/zero has
    // no end and reports no size, so a size check alone would not stop it.
    const QString not_regular = QStringLiteral("Error|Load file failed: not a regular file");
    const QList<QPair<QString, QString>> refused = {
        {fifo, not_regular}, // a FIFO without a writer: opening it to read would block the window
        {QStringLiteral("/dev/zero"), not_regular},
        {dir.path(), not_regular},
        {large, QStringLiteral("Error|Load file failed: the file holds 1048577 bytes, more than the 1 MiB (1048576 "
                               "bytes) the send box takes")},
    };
    // A known text that each refusal must leave in place.
    window.send_text->setPlainText(QStringLiteral("kept"));
    for (const auto &entry : refused) {
        dialogs.clear();
        dialogs.file_answers << entry.first;
        window.load_send_btn->click();
        QCOMPARE(dialogs.box_summaries(), QStringList {entry.second});
        QCOMPARE(window.send_text->toPlainText(), QStringLiteral("kept"));
    }

    // A file of exactly the limit loads whole.
    dialogs.clear();
    dialogs.file_answers << limit;
    window.load_send_btn->click();
    QCOMPARE(dialogs.box_summaries(), QStringList {"Success|Send data loaded successfully"});
    QFile f(limit);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(window.send_text->toPlainText(), QString::fromLatin1(f.readAll()));
}

// The capture file holds what the display shows from the capture's start, while it runs and after.
void TestSerialTab::log_to_file_equals_the_display()
{
    // The capture starts before the port is opened, while the display is still empty, so file and
    // display can be compared as a whole.
    Tab tab;
    QVERIFY(tab.pair.started());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Old content that must be gone, since the file is compared with the display and not searched
    // for a part.
    old.write("earlier run\n");
    old.close();
    const auto file_bytes = [&path] {
        QFile f(path);
        // The marker text keeps a file that cannot be opened from passing as an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };

    tab.dialogs.file_answers << path;
    tab.window.log_to_file_check->setChecked(true);
    QCOMPARE(tab.dialogs.file_requests.size(), 1);
    QCOMPARE(tab.dialogs.file_requests[0].mode, dialogs::FileRequest::Mode::Save);
    QCOMPARE(tab.dialogs.file_requests[0].caption, QStringLiteral("Log Received Data to File"));
    QVERIFY(tab.dialogs.boxes.isEmpty());
    QVERIFY(tab.window.receive_display->capturing());
    QCOMPARE(tab.window.log_file_label->text(), QStringLiteral("capture.txt"));
    // The label shows the bare file name, and the tool tip gives the whole path.
    QCOMPARE(tab.window.log_file_label->toolTip(), path);

    QVERIFY(tab.open());
    QVERIFY(tab.feed("caf\xc3\xa9\r\n"));
    QVERIFY(tab.feed("\xff"));
    // Time, line wrap and HEX are switched while the capture runs, so the file has to follow the
    // display from chunk to chunk.
    tab.window.show_time->setChecked(false);
    tab.window.auto_line_wrap->setChecked(false);
    QVERIFY(tab.feed("A\r"));
    QVERIFY(tab.feed("\nB"));
    tab.window.hex_display->setChecked(true);
    QVERIFY(tab.feed("\r\n"));
    tab.window.send_text->setPlainText(QStringLiteral("AT"));
    tab.window.send_btn->click();
    // Written while the capture runs (within a second), not only at its end.
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(file_bytes()), tab.shown(), 30000);
    // Makes sure that the equality above was not one between two empty texts.
    QVERIFY(tab.shown().contains(QStringLiteral("caf\u00e9\n\n")));

    tab.window.log_to_file_check->setChecked(false);
    QVERIFY(!tab.window.receive_display->capturing());
    QCOMPARE(tab.window.log_file_label->text(), QString());
    // Read without waiting: stopping must itself write out what is still held back.
    const QByteArray at_stop = file_bytes();
    QCOMPARE(QString::fromUtf8(at_stop), tab.shown());
    QVERIFY(tab.feed("after"));
    // Two flush periods, so data still written after the stop would have reached the file by now.
    QTest::qWait(2 * CaptureFile::kFlushMs);
    QCOMPARE(file_bytes(), at_stop);
    QVERIFY(tab.dialogs.boxes.isEmpty());
}

// A capture can fail at three points: in the dialog, when the file is opened, and at a later
// write. After each the check box and the display must agree that no capture runs.
void TestSerialTab::log_to_file_failures()
{
    Tab tab;
    QVERIFY(tab.pair.started());
    QTemporaryDir dir;
    // Cancelled: the box goes off again, nothing shown.
    tab.window.log_to_file_check->setChecked(true);
    QVERIFY(!tab.window.log_to_file_check->isChecked());
    QVERIFY(!tab.window.receive_display->capturing());
    QVERIFY(tab.dialogs.boxes.isEmpty());

    // Files that cannot be opened for writing: one box each, the box off.
    const QList<QPair<QString, QString>> refused = {
        {dir.filePath(QStringLiteral("no/such/folder/log.txt")), QStringLiteral("No such file or directory")},
        {dir.path(), QStringLiteral("Is a directory")},
    };
    for (const auto &entry : refused) {
        tab.dialogs.clear();
        tab.dialogs.file_answers << entry.first;
        tab.window.log_to_file_check->setChecked(true);
        // The reason is the system's own text for the failed open.
        QCOMPARE(tab.dialogs.box_summaries(), QStringList {"Error|Cannot write the log file: " + entry.second});
        QVERIFY(!tab.window.log_to_file_check->isChecked());
        QVERIFY(!tab.window.receive_display->capturing());
    }

    // A file that opens but takes no byte (the full device): the first write ends the capture with
    // one box, however much more arrives.
    tab.dialogs.clear();
    // On Linux this device opens like a file, but each write fails with "No space left on device".
    tab.dialogs.file_answers << QStringLiteral("/dev/full");
    tab.window.log_to_file_check->setChecked(true);
    // Opening succeeded, so the capture counts as running until the first write fails.
    QVERIFY(tab.window.receive_display->capturing());
    QVERIFY(tab.open());
    QVERIFY(tab.feed("one"));
    QTRY_COMPARE_WITH_TIMEOUT(tab.dialogs.boxes.size(), 1, 30000);
    QCOMPARE(tab.dialogs.box_summaries(), QStringList {"Error|Cannot write the log file: No space left on device"});
    QVERIFY(!tab.window.log_to_file_check->isChecked());
    QVERIFY(!tab.window.receive_display->capturing());
    QCOMPARE(tab.window.log_file_label->text(), QString());
    // The capture has ended, so this data must not lead to another write or a second box.
    QVERIFY(tab.feed("two"));
    QTest::qWait(2 * CaptureFile::kFlushMs);
    QCOMPARE(tab.dialogs.boxes.size(), 1);
}

// A terminal chosen as the log file never becomes the controlling terminal of a program started
// without one (from a desktop; its hang-up would end the program), and the file is not handed on to
// the programs the tool starts.
void TestSerialTab::log_file_on_a_terminal_is_no_controlling_terminal()
{
    corvane_test::PtyDevice device;
    QVERIFY(device.is_open());
    const QString path = device.slave();
    // Converted before the fork, so the child has just the comparison left to do.
    const QByteArray native = path.toLocal8Bit();
    // Giving up the controlling terminal changes the whole process, so it is done in a child. The
    // child answers through its exit code: 10 no new session, 11 capture not opened, 12 a
    // controlling terminal was gained, 13 the descriptor would be inherited, 14 no descriptor
    // found, 0 as wanted. It leaves with _exit so that the exit handlers copied from the parent do
    // not run.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A session of its own, with no controlling terminal.
        if (::setsid() < 0)
            ::_exit(10);
        // The child now leads a session without a terminal. On Linux such a process gains the
        // terminal it opens as its controlling one, unless the open asks for the opposite.
        CaptureFile capture(nullptr);
        QString error;
        if (!capture.open(path, false, &error))
            ::_exit(11);
        // /dev/tty can be opened only by a process that has a controlling terminal, so success
        // means that the capture gained one.
        if (::open("/dev/tty", O_RDWR | O_NOCTTY) >= 0)
            ::_exit(12);
        // Looks for the capture's descriptor from outside by asking the system what each number
        // refers to. The standard streams 0 to 2 are left out, and the first match decides.
        for (int fd = 3; fd < 1024; ++fd) {
            char target[256] = {};
            const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
            // Returns -1 for a number that is not open. The result is not terminated by
            // readlink(), so the comparison uses its length n.
            const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
            if (n > 0 && QByteArray(target, int(n)) == native)
                ::_exit(::fcntl(fd, F_GETFD) & FD_CLOEXEC ? 0 : 13);
        }
        ::_exit(14);
    }
    int status = 0;
    // Waits for the child to end and collects it, so none is left behind.
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A child ended by a signal, such as a hang-up, has no exit code, so this must hold before the
    // code is read.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

// Closes the window with a port open, an echo outstanding and a run started. None of these may
// leave a line or a box.
void TestSerialTab::close_sequence_closes_the_port_silently()
{
    DialogRecorder dialogs;
    SocatPair pair;
    QVERIFY(pair.started());
    QString error;
    {
        // The window lives in an inner scope, so the recorder and the port pair outlast it.
        EnhancedVorizuZovivede window;
        window.port_combo->addItem(pair.a());
        window.port_combo->setCurrentText(pair.a());
        window.toggle_serial();
        QVERIFY(window.is_serial_open());
        window.send_text->setPlainText(QStringLiteral("x"));
        // A send the device has taken, whose echo waits for the window's next look at its worker:
        // the close shows neither it nor anything else.
        RawPty peer(pair.b());
        window.send_btn->click();
        // "x" with CR LF is 3 bytes. Reading them proves that the write has happened, so what
        // remains is the echo.
        QCOMPARE(peer.read_exactly(3), QByteArray("x\r\n"));
        window.auto_send_interval->setValue(100);
        // Started just before the close, so its first send is still to come when the window goes
        // away.
        window.auto_send_check->setChecked(true);
        window.show();
        // Flushed before the snapshot and again after the close, so both texts are complete and
        // the comparison does not depend on what was still waiting.
        window.receive_display->flush();
        const QString before = window.receive_text->toPlainText();
        QVERIFY(window.close());
        QVERIFY(!window.is_serial_open());
        window.receive_display->flush();
        QCOMPARE(window.receive_text->toPlainText(), before);
        // A close by the button would have changed this text. Here the port is closed without
        // touching the page, so the old text shows that the silent way was taken.
        QCOMPARE(window.open_serial_btn->text(), QStringLiteral("Close Serial"));
        // No tick may run into the closed port and open a box.
        QTest::qWait(250);
        QVERIFY(dialogs.boxes.isEmpty());
        // The port must be free as soon as the window is closed, not only once it is destroyed at
        // the end of the scope.
        QVERIFY(SerialPortHandle::open(pair.a(), SerialSettings {}, &error));
    }
}

// The test class is defined in this source file, so the generated code for its Q_OBJECT is
// included after the class is complete. Without it the slots could not be found and the program
// would not link.
CORVANE_TEST_MAIN(TestSerialTab)
#include "test_serial_tab.moc"
