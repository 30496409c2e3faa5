// The serial debug tab's widgets, its port list and its list of remembered ports.

#include "app/main_window.h"
#include "common/dialogs.h"
#include "common/log_text_view.h"
#include "common/long_line_wrap.h"
#include "common/send_key.h"
#include "serial/port_listing.h"
#include "serial/receive_display.h"
#include "serial/serial_port_worker.h"
#include "serial/serial_text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>


namespace {

// Sets the object name and hands the same pointer back, so a widget can be made, named and stored
// in one expression. The template keeps the concrete type: with a plain QWidget pointer as the
// result, the assignment to a member such as send_btn would not compile.
template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The port box's items: the pattern matches of the device folder and the library's ports.
QStringList listed_ports()
{
    QStringList listed;
    // systemLocation() gives the device's full path, such as /dev/ttyUSB0, where portName() would
    // give just ttyUSB0. The path is the form the port box shows, the records store and a user
    // types.
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        listed << info.systemLocation();
    return serial::merged_port_list(serial::pattern_matches(serial::device_folder()), listed);
}

// Sets the box's current item to the one with exactly this text; a box without it keeps its choice.
bool select_exact(QComboBox *box, const QString &text)
{
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An index of -1 must not reach setCurrentIndex(), which would leave the box without a current
    // item. The result tells on_serial_selection_changed() whether to fall back to typed text.
    if (index >= 0)
        box->setCurrentIndex(index);
    return index >= 0;
}

// Every widget below gets its text from retext_serial_tab(); group box titles are set here, since
// the whole-window refresh finds group boxes by their title.

// 1a. The remembered ports with their add, delete and refresh buttons.
QGroupBox *build_added_ports_group(EnhancedVorizuZovivede &w, QWidget *parent)
{
    auto *group = new QGroupBox(w.tr("added_serial_ports"), parent);
    auto *layout = new QVBoxLayout(group);
    w.added_serial_list = named(new QListWidget(group), "added_serial_list");
    // This fires for a lost selection as well as a new one, and may fire while the list is
    // rebuilt; the slot sorts those cases out.
    QObject::connect(w.added_serial_list, &QListWidget::itemSelectionChanged, &w,
                     &EnhancedVorizuZovivede::on_serial_selection_changed);
    layout->addWidget(w.added_serial_list);

    auto *buttons = new QHBoxLayout;
    w.add_serial_btn = named(new QPushButton(group), "add_serial_btn");
    // The window is the connection's context object, so the connection ends with it and the
    // captured reference is not used after that. The same holds for the other lambdas connected in
    // these builders.
    QObject::connect(w.add_serial_btn, &QPushButton::clicked, &w, [&w] { w.add_serial_port(); });
    w.delete_serial_btn = named(new QPushButton(group), "delete_serial_btn");
    QObject::connect(w.delete_serial_btn, &QPushButton::clicked, &w, [&w] { w.delete_serial_port(); });
    w.refresh_serial_btn = named(new QPushButton(group), "refresh_serial_btn");
    QObject::connect(w.refresh_serial_btn, &QPushButton::clicked, &w, [&w] { w.refresh_ports(); });
    buttons->addWidget(w.add_serial_btn);
    buttons->addWidget(w.delete_serial_btn);
    buttons->addWidget(w.refresh_serial_btn);
    layout->addLayout(buttons);
    return group;
}

// 1b, rows 3 to 5: data bits and flow control, the DTR and RTS lines with the break button, and the
// four modem status indicators.
void add_line_control_rows(EnhancedVorizuZovivede &w, QWidget *parent, QGridLayout *grid)
{
    // activated() comes from a choice made by the user and not from setCurrentIndex() or
    // setCurrentText(). Boxes filled by code, for instance when a remembered port is selected,
    // therefore do not reconfigure an open port. The inner lambda's reference is to the window
    // itself, so it stays valid after this helper has gone out of scope.
    const auto user_changed = [&w](QComboBox *box) {
        QObject::connect(box, QOverload<int>::of(&QComboBox::activated), &w, [&w] { w.apply_serial_settings_live(); });
    };
    // The baud, parity and stop bits boxes must exist by now, and the baud box must already be
    // editable: lineEdit() below is null for a box that is not. build_line_settings_grid() sees to
    // both before it calls this.
    user_changed(w.baud_combo);
    // Enter, or the focus leaving the box, applies a rate the user typed; the focus merely passing
    // through (after a remembered port put its rate there, say) leaves the port as it is.
    QObject::connect(w.baud_combo->lineEdit(), &QLineEdit::editingFinished, &w, [&w] {
        QLineEdit *edit = w.baud_combo->lineEdit();
        // Typing sets the modified flag, while text put there by code clears it; that is how the
        // two are told apart.
        if (!edit->isModified())
            return;
        // Cleared before applying, because Enter and the later loss of focus can each emit
        // editingFinished. The second one then finds nothing modified and the rate is applied
        // once.
        edit->setModified(false);
        w.apply_serial_settings_live();
    });
    user_changed(w.parity_combo);
    user_changed(w.stop_bits_combo);

    w.data_bits_label = named(new QLabel(parent), "data_bits_label");
    w.data_bits_combo = named(new QComboBox(parent), "data_bits_combo");
    w.data_bits_combo->addItems({"5", "6", "7", "8"});
    // Without this the box would start on its first item, 5.
    w.data_bits_combo->setCurrentText(QStringLiteral("8"));
    user_changed(w.data_bits_combo);
    w.flow_control_label = named(new QLabel(parent), "flow_control_label");
    w.flow_control_combo = named(new QComboBox(parent), "flow_control_combo");
    // These texts are also what a remembered port stores, and select_exact() matches them letter
    // for letter. A reworded item would no longer match the records made before, and selecting
    // such a record would leave the box as it was.
    w.flow_control_combo->addItems({"NONE", "RTS/CTS", "XON/XOFF"});
    user_changed(w.flow_control_combo);
    // currentTextChanged, unlike activated, also reports changes made by code and each typed
    // character, so the status follows the boxes however they change. The port box is in this list
    // but gets no user_changed(): choosing another device does not apply settings to the port that
    // is open.
    for (QComboBox *box : {w.port_combo, w.baud_combo, w.parity_combo, w.stop_bits_combo, w.data_bits_combo,
                           w.flow_control_combo})
        QObject::connect(box, &QComboBox::currentTextChanged, &w, [&w] { w.update_serial_status(); });

    // Linux raises both lines when a port opens; the boxes start as the lines will be.
    w.dtr_check = named(new QCheckBox(parent), "dtr_check");
    w.dtr_check->setChecked(true);
    // clicked, not toggled: setChecked() from code moves the tick without sending a line change to
    // the device. With no port open serial_worker is null and a click changes just the box.
    QObject::connect(w.dtr_check, &QCheckBox::clicked, &w, [&w](bool on) {
        if (w.serial_worker)
            w.serial_worker->set_dtr(on);
    });
    w.rts_check = named(new QCheckBox(parent), "rts_check");
    w.rts_check->setChecked(true);
    QObject::connect(w.rts_check, &QCheckBox::clicked, &w, [&w](bool on) {
        if (w.serial_worker)
            w.serial_worker->set_rts(on);
    });
    w.send_break_btn = named(new QPushButton(parent), "send_break_btn");
    QObject::connect(w.send_break_btn, &QPushButton::clicked, &w, [&w] {
        // The break lasts 250 milliseconds. The worker is asked to do it, so the click does not
        // hold up the GUI thread for that time.
        if (w.serial_worker)
            w.serial_worker->send_break(250);
    });
    w.cts_label = named(new QLabel(parent), "cts_label");
    w.dsr_label = named(new QLabel(parent), "dsr_label");
    w.dcd_label = named(new QLabel(parent), "dcd_label");
    w.ri_label = named(new QLabel(parent), "ri_label");

    grid->addWidget(w.data_bits_label, 3, 0);
    grid->addWidget(w.data_bits_combo, 3, 1);
    grid->addWidget(w.flow_control_label, 3, 2);
    grid->addWidget(w.flow_control_combo, 3, 3);
    grid->addWidget(w.dtr_check, 4, 0);
    grid->addWidget(w.rts_check, 4, 1);
    // The last two arguments are row span and column span: the button covers columns 2 and 3 of
    // row 4.
    grid->addWidget(w.send_break_btn, 4, 2, 1, 2);
    grid->addWidget(w.cts_label, 5, 0);
    grid->addWidget(w.dsr_label, 5, 1);
    grid->addWidget(w.dcd_label, 5, 2);
    grid->addWidget(w.ri_label, 5, 3);
}

// 1b. The grid of line settings; the port list is filled as soon as its box exists. The port and
// baud boxes also take a typed device path or rate; what is typed adds no item to them.
QGridLayout *build_line_settings_grid(EnhancedVorizuZovivede &w, QWidget *parent)
{
    auto *grid = new QGridLayout;
    w.port_label = named(new QLabel(parent), "port_label");
    w.port_combo = named(new QComboBox(parent), "port_combo");
    w.port_combo->setEditable(true);
    w.port_combo->setInsertPolicy(QComboBox::NoInsert);
    // This can run so early because refresh_ports() touches no widget but port_combo. The
    // currentTextChanged connections are made later, in add_line_control_rows(), so filling the
    // boxes here does not call update_serial_status() while the rest of the tab is still unbuilt.
    w.refresh_ports();
    w.baud_label = named(new QLabel(parent), "baud_label");
    w.baud_combo = named(new QComboBox(parent), "baud_combo");
    w.baud_combo->addItems({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400", "380400",
                            "460800", "921600"});
    w.baud_combo->setEditable(true);
    w.baud_combo->setInsertPolicy(QComboBox::NoInsert);
    // On an editable box setCurrentText() writes the edit text alone: the current index stays on
    // the first item, 1200, while currentText() says 9600. Code that wants the rate has to read
    // the text and not the index.
    w.baud_combo->setCurrentText(QStringLiteral("9600"));
    w.parity_label = named(new QLabel(parent), "parity_label");
    w.parity_combo = named(new QComboBox(parent), "parity_combo");
    w.parity_combo->addItems({"NONE", "EVEN", "ODD", "MARK", "SPACE"});
    w.stop_bits_label = named(new QLabel(parent), "stop_bits_label");
    w.stop_bits_combo = named(new QComboBox(parent), "stop_bits_combo");
    w.stop_bits_combo->addItems({"1", "1.5", "2"});
    w.packet_time_label = named(new QLabel(parent), "packet_time_label");
    // A free line edit without a validator, unlike the spin boxes of the send options, so the text
    // can be empty or no number at the moment it is read.
    w.packet_time_edit = named(new QLineEdit(QStringLiteral("100"), parent), "packet_time_edit");
    grid->addWidget(w.port_label, 0, 0);
    grid->addWidget(w.port_combo, 0, 1);
    grid->addWidget(w.baud_label, 0, 2);
    grid->addWidget(w.baud_combo, 0, 3);
    grid->addWidget(w.parity_label, 1, 0);
    grid->addWidget(w.parity_combo, 1, 1);
    grid->addWidget(w.stop_bits_label, 1, 2);
    grid->addWidget(w.stop_bits_combo, 1, 3);
    grid->addWidget(w.packet_time_label, 2, 0);
    grid->addWidget(w.packet_time_edit, 2, 1);
    // Rows 0 to 2 are filled above; this call adds rows 3 to 5 to the same grid and connects the
    // boxes made here. It has to stay behind their creation.
    add_line_control_rows(w, parent, grid);
    return grid;
}

// 1. The port group: remembered ports, line settings, the open button.
QGroupBox *build_port_group(EnhancedVorizuZovivede &w, QWidget *parent)
{
    w.comm_group = named(new QGroupBox(w.tr("comm_port"), parent), "comm_group");
    auto *layout = new QVBoxLayout(w.comm_group);
    layout->addWidget(build_added_ports_group(w, w.comm_group));
    // The grid was made without a parent; addLayout() gives it to the group's layout, which owns
    // it from then on. Its widgets already have the group as their parent.
    layout->addLayout(build_line_settings_grid(w, w.comm_group));
    w.open_serial_btn = named(new QPushButton(w.comm_group), "open_serial_btn");
    // One button both opens and closes the port; retext_serial_tab() picks its caption from
    // is_serial_open().
    QObject::connect(w.open_serial_btn, &QPushButton::clicked, &w, [&w] { w.toggle_serial(); });
    layout->addWidget(w.open_serial_btn);
    return w.comm_group;
}

// 2a. The grid of send options: file, HEX, clearing, auto-send, suffix, automatic reply.
QGridLayout *build_send_options_grid(EnhancedVorizuZovivede &w, QWidget *parent)
{
    auto *grid = new QGridLayout;
    w.open_file_source_label = named(new QLabel(parent), "open_file_source_label");
    w.load_send_btn = named(new QPushButton(parent), "load_send_btn");
    QObject::connect(w.load_send_btn, &QPushButton::clicked, &w, [&w] { w.load_send_data(); });
    w.hex_send = named(new QCheckBox(parent), "hex_send");
    w.clear_send_after = named(new QCheckBox(parent), "clear_send_after");
    w.auto_send_check = named(new QCheckBox(parent), "auto_send_check");
    // toggled also fires when code clears the box, so stop_auto_send() re-enters
    // on_auto_send_toggled() through its setChecked(false). That is harmless because the timer has
    // been stopped by then: the slot sees it inactive and returns. Clearing the box before
    // stopping the timer would run the stop twice.
    QObject::connect(w.auto_send_check, &QCheckBox::toggled, &w, &EnhancedVorizuZovivede::on_auto_send_toggled);
    w.send_interval_label = named(new QLabel(parent), "send_interval_label");
    w.auto_send_interval = named(new QSpinBox(parent), "auto_send_interval");
    // The range has to come before the value. A new spin box allows 0 to 99, so setting 1000 first
    // would be cut to 99, and the range would then lift it to 100 instead of the intended 1000.
    w.auto_send_interval->setRange(100, 10000);
    w.auto_send_interval->setValue(1000);
    w.auto_send_interval->setSuffix(QStringLiteral(" ms"));
    w.loop_count_label = named(new QLabel(parent), "loop_count_label");
    w.auto_send_loop_count = named(new QSpinBox(parent), "auto_send_loop_count");
    // Zero means no limit: auto_send_data() compares the count with the maximum only when that is
    // above 0. The minimum must stay 0 for the display too, since a spin box shows its special
    // text, set in retext_serial_tab(), at its minimum.
    w.auto_send_loop_count->setRange(0, 9999);
    w.auto_send_loop_count->setValue(0);
    w.append_chars_label = named(new QLabel(parent), "append_chars_label");
    // The doubled backslashes put four visible characters in the box, a backslash, r, a backslash
    // and n, and not a line break. send_data() passes this text to serial::suffix_bytes() and
    // appends the result; an emptied box appends nothing.
    w.append_chars_edit = named(new QLineEdit(QStringLiteral("\\r\\n"), parent), "append_chars_edit");
    w.auto_reply_check = named(new QCheckBox(parent), "auto_reply_check");
    w.custom_reply_label = named(new QLabel(parent), "custom_reply_label");
    w.custom_reply_edit = named(new QLineEdit(parent), "custom_reply_edit");
    grid->addWidget(w.open_file_source_label, 0, 0);
    grid->addWidget(w.load_send_btn, 0, 1);
    grid->addWidget(w.hex_send, 0, 2);
    grid->addWidget(w.clear_send_after, 0, 3);
    grid->addWidget(w.auto_send_check, 1, 0);
    grid->addWidget(w.send_interval_label, 1, 1);
    grid->addWidget(w.auto_send_interval, 1, 2);
    grid->addWidget(w.loop_count_label, 1, 3);
    grid->addWidget(w.auto_send_loop_count, 1, 4);
    grid->addWidget(w.append_chars_label, 2, 0);
    grid->addWidget(w.append_chars_edit, 2, 1, 1, 2);
    grid->addWidget(w.auto_reply_check, 3, 0);
    grid->addWidget(w.custom_reply_label, 3, 1);
    grid->addWidget(w.custom_reply_edit, 3, 2);
    return grid;
}

// 2c. The send, clear and stop buttons.
QHBoxLayout *build_send_buttons(EnhancedVorizuZovivede &w, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    w.send_btn = named(new QPushButton(parent), "send_btn");
    QObject::connect(w.send_btn, &QPushButton::clicked, &w, [&w] { w.send_data(); });
    w.clear_send_btn = named(new QPushButton(parent), "clear_send_btn");
    QObject::connect(w.clear_send_btn, &QPushButton::clicked, &w, [&w] { w.clear_send(); });
    w.stop_auto_send_btn = named(new QPushButton(parent), "stop_auto_send_btn");
    // on_auto_send_toggled() enables this button when a run starts and stop_auto_send() disables
    // it again. The send button works the other way round: it is disabled while the auto-send
    // timer is active.
    w.stop_auto_send_btn->setEnabled(false);
    QObject::connect(w.stop_auto_send_btn, &QPushButton::clicked, &w, [&w] { w.stop_auto_send(); });
    row->addWidget(w.send_btn);
    row->addWidget(w.clear_send_btn);
    row->addWidget(w.stop_auto_send_btn);
    row->addStretch();
    return row;
}

// 2. The send group: options, the send box, its buttons.
QGroupBox *build_send_group(EnhancedVorizuZovivede &w, QWidget *parent)
{
    w.send_group = named(new QGroupBox(w.tr("data_send"), parent), "send_group");
    auto *layout = new QVBoxLayout(w.send_group);
    layout->addLayout(build_send_options_grid(w, w.send_group));
    w.send_text = named(new QTextEdit(w.send_group), "send_text");
    w.send_text->setMaximumHeight(150);
    w.send_text->setFont(QFont(QStringLiteral("Courier"), 10));
    long_line_wrap::install(w.send_text);
    layout->addWidget(w.send_text);
    layout->addLayout(build_send_buttons(w, w.send_group));
    // This needs send_btn, which build_send_buttons() has just created; moved above that call it
    // would be given a pointer that is not set yet.
    common::add_send_key(w.send_text, w.send_btn);
    return w.send_group;
}

// 3. The receive group: save, display options and clear above the receive display.
QGroupBox *build_receive_group(EnhancedVorizuZovivede &w, QWidget *parent)
{
    w.receive_group = named(new QGroupBox(w.tr("data_receive"), parent), "receive_group");
    auto *layout = new QVBoxLayout(w.receive_group);
    auto *options = new QGridLayout;
    w.save_receive_btn = named(new QPushButton(w.receive_group), "save_receive_btn");
    QObject::connect(w.save_receive_btn, &QPushButton::clicked, &w, [&w] { w.save_receive_data(); });
    w.auto_line_wrap = named(new QCheckBox(w.receive_group), "auto_line_wrap");
    w.auto_line_wrap->setChecked(true);
    w.show_time = named(new QCheckBox(w.receive_group), "show_time");
    w.show_time->setChecked(true);
    w.hex_display = named(new QCheckBox(w.receive_group), "hex_display");
    w.clear_receive_btn = named(new QPushButton(w.receive_group), "clear_receive_btn");
    QObject::connect(w.clear_receive_btn, &QPushButton::clicked, &w, [&w] { w.clear_receive(); });
    w.log_to_file_check = named(new QCheckBox(w.receive_group), "log_to_file_check");
    // toggled, so that a tick changed by code reaches the handler as a click does.
    QObject::connect(w.log_to_file_check, &QCheckBox::toggled, &w, [&w](bool on) { w.on_log_to_file_toggled(on); });
    w.log_file_label = named(new QLabel(w.receive_group), "log_file_label");
    options->addWidget(w.save_receive_btn, 0, 0);
    options->addWidget(w.auto_line_wrap, 0, 1);
    options->addWidget(w.show_time, 0, 2);
    options->addWidget(w.hex_display, 0, 3);
    options->addWidget(w.clear_receive_btn, 1, 0);
    options->addWidget(w.log_to_file_check, 1, 1);
    options->addWidget(w.log_file_label, 1, 2, 1, 2);
    // Column 4 holds no widget. As the one column with a stretch it takes the spare width, which
    // keeps the options packed to the left.
    options->setColumnStretch(4, 1);
    layout->addLayout(options);

    w.receive_text = named(new LogTextView(w.receive_group), "receive_text");
    w.receive_text->setFont(QFont(QStringLiteral("Courier"), 10));
    layout->addWidget(w.receive_text);
    // The display is given the text view, so it has to be created after receive_text.
    w.receive_display = new ReceiveDisplay(w.receive_text, &w);
    return w.receive_group;
}

// 4. The statistics group; its three labels are written by update_stats().
QGroupBox *build_statistics_group(EnhancedVorizuZovivede &w, QWidget *parent)
{
    w.stats_group = named(new QGroupBox(w.tr("data_statistics"), parent), "stats_group");
    auto *layout = new QGridLayout(w.stats_group);
    w.send_count_label = named(new QLabel(w.stats_group), "send_count_label");
    w.receive_count_label = named(new QLabel(w.stats_group), "receive_count_label");
    w.rate_label = named(new QLabel(w.stats_group), "rate_label");
    w.clear_stats_btn = named(new QPushButton(w.stats_group), "clear_stats_btn");
    QObject::connect(w.clear_stats_btn, &QPushButton::clicked, &w, [&w] { w.clear_stats(); });
    layout->addWidget(w.send_count_label, 0, 0);
    layout->addWidget(w.receive_count_label, 0, 1);
    layout->addWidget(w.rate_label, 0, 2);
    layout->addWidget(w.clear_stats_btn, 0, 3);
    return w.stats_group;
}

// The window's status bar: the serial port's state while this tab is current, and a running send's
// progress with its stop button.
void build_serial_status_bar(EnhancedVorizuZovivede &w)
{
    QStatusBar *bar = w.statusBar();
    bar->setObjectName(QStringLiteral("status_bar"));
    w.serial_status_label = named(new QLabel(bar), "serial_status_label");
    w.serial_send_progress_label = named(new QLabel(bar), "serial_send_progress_label");
    w.serial_send_progress_bar = named(new QProgressBar(bar), "serial_send_progress_bar");
    // The bar counts in thousandths of the send, not in bytes: 512 of 2048 bytes gives 512 * 1000
    // / 2048 = 250. Byte counts are 64-bit and the bar takes an int, so a fixed scale fits a
    // payload of whatever size.
    w.serial_send_progress_bar->setRange(0, 1000);
    w.serial_send_progress_bar->setTextVisible(false);
    w.serial_send_progress_bar->setMaximumWidth(200);
    w.serial_send_stop_btn = named(new QPushButton(bar), "serial_send_stop_btn");
    QObject::connect(w.serial_send_stop_btn, &QPushButton::clicked, &w, [&w] { w.stop_serial_send(); });
    // The stretch of 1 gives the port's state the room left over; the permanent widgets added next
    // sit at the right end.
    bar->addWidget(w.serial_status_label, 1);
    bar->addPermanentWidget(w.serial_send_progress_label);
    bar->addPermanentWidget(w.serial_send_progress_bar);
    bar->addPermanentWidget(w.serial_send_stop_btn);
    // The casts give the list one element type, without which the loop would not compile. The
    // three widgets start hidden and show_serial_send_progress() shows or hides them together.
    for (QWidget *widget : {static_cast<QWidget *>(w.serial_send_progress_label),
                            static_cast<QWidget *>(w.serial_send_progress_bar),
                            static_cast<QWidget *>(w.serial_send_stop_btn)})
        widget->hide();

    w.serial_send_progress_timer = new QTimer(&w);
    w.serial_send_progress_timer->setObjectName(QStringLiteral("serial_send_progress_timer"));
    // The timer is not started here: start_serial_send() starts it and finish_serial_writes()
    // stops it once no send is left. Progress is held back for a send's first 500 ms, so the
    // widgets appear at about the fifth tick.
    w.serial_send_progress_timer->setInterval(100);
    QObject::connect(w.serial_send_progress_timer, &QTimer::timeout, &w, [&w] { w.show_serial_send_progress(); });
    // Without a tab widget there is no tab change to follow, and show_serial_send_progress() then
    // treats this tab as the current one.
    if (w.tab_widget)
        QObject::connect(w.tab_widget, &QTabWidget::currentChanged, &w, [&w] {
            w.update_serial_status();
            w.show_serial_send_progress();
        });
}

// Devices appear and vanish in the device folder; a burst of changes (a USB adapter brings
// several nodes and links) is handled once, shortly after the last of them.
void watch_serial_devices(EnhancedVorizuZovivede &w)
{
    w.serial_device_watcher = new QFileSystemWatcher(&w);
    w.serial_device_watcher->setObjectName(QStringLiteral("serial_device_watcher"));
    w.serial_device_watcher->addPath(serial::device_folder());
    w.serial_device_rescan_timer = new QTimer(&w);
    w.serial_device_rescan_timer->setObjectName(QStringLiteral("serial_device_rescan_timer"));
    w.serial_device_rescan_timer->setSingleShot(true);
    w.serial_device_rescan_timer->setInterval(150);
    // start() on a running timer begins its interval again, which is what joins a burst: changes
    // at 0, 40 and 120 ms lead to a single rescan at 270 ms. QOverload picks the start() without
    // arguments, so the changed path is dropped.
    QObject::connect(w.serial_device_watcher, &QFileSystemWatcher::directoryChanged, w.serial_device_rescan_timer,
                     QOverload<>::of(&QTimer::start));
    QObject::connect(w.serial_device_rescan_timer, &QTimer::timeout, &w, [&w] { w.follow_serial_devices(); });
}

// A column of the page: a plain widget whose vertical layout has no margins.
QVBoxLayout *add_column(QHBoxLayout *page_layout, QWidget *page, int stretch)
{
    auto *column = new QWidget(page);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // The column widget itself is not returned; callers get it from the layout's parentWidget()
    // when they need a parent for their groups.
    page_layout->addWidget(column, stretch);
    return layout;
}

} // namespace

// Builds the whole tab and returns it without a parent, so the caller has to take it over. The
// order matters: retext_serial_tab() and update_stats() use the widgets' pointers, so they come
// after the builders, the status bar's among them.
QWidget *EnhancedVorizuZovivede::create_basic_debug_tab()
{
    auto *page = new QWidget;
    auto *page_layout = new QHBoxLayout(page);
    QVBoxLayout *left = add_column(page_layout, page, 1);
    // Stretches of 1 and 2 give the receive side twice the width: a 900-pixel page splits into
    // about 300 and 600, margins and minimum widths aside.
    QVBoxLayout *right = add_column(page_layout, page, 2);
    left->addWidget(build_port_group(*this, left->parentWidget()));
    left->addWidget(build_send_group(*this, left->parentWidget()));
    right->addWidget(build_receive_group(*this, right->parentWidget()));
    right->addWidget(build_statistics_group(*this, right->parentWidget()));
    build_serial_status_bar(*this);
    watch_serial_devices(*this);
    retext_serial_tab();
    update_stats();

    // The columns' natural minimum (about 1300 by 660 pixels with the default font) would keep the
    // window from being made smaller; below it the columns shrink instead.
    page->setMinimumSize(640, 480);
    return page;
}

// Starts over: a typed path is dropped and the first port becomes current. follow_serial_devices()
// is the gentler way, which keeps the choice. Signals are not blocked here, so once the boxes are
// connected the status follows through currentTextChanged.
void EnhancedVorizuZovivede::refresh_ports()
{
    port_combo->clear();
    port_combo->addItems(listed_ports());
    port_combo->setCurrentIndex(port_combo->count() > 0 ? 0 : -1);
}

void EnhancedVorizuZovivede::follow_serial_devices()
{
    const QString chosen = port_combo->currentText();
    // Text that is no item of the old list was typed by the user. This has to be worked out before
    // the box is cleared, as the rebuild wipes both the items and the text.
    const bool typed = !chosen.isEmpty() && port_combo->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0;
    const QStringList ports = listed_ports();
    QStringList before;
    for (int i = 0; i < port_combo->count(); ++i)
        before << port_combo->itemText(i);
    // An unchanged list, order included, leaves the box alone, so unrelated changes in the device
    // folder do not disturb someone who is using it.
    if (ports != before) {
        // Clearing and refilling would announce an empty text and then the first port, neither of
        // them chosen by anyone. The block ends with this scope, so the status is updated by hand
        // below.
        const QSignalBlocker quiet(port_combo);
        port_combo->clear();
        port_combo->addItems(ports);
        const int index = ports.indexOf(chosen);
        // Typed text goes back as it was. Otherwise the chosen port is found again at its new
        // place. If /dev/ttyUSB0 was chosen and is gone while /dev/ttyS0 remains, the index is -1
        // and item 0 is taken; an empty list gets -1. A box that was empty takes the first port
        // that appears.
        if (typed)
            port_combo->setEditText(chosen);
        else
            port_combo->setCurrentIndex(index >= 0 ? index : (ports.isEmpty() ? -1 : 0));
    }
    update_serial_status();
}

void EnhancedVorizuZovivede::add_serial_port()
{
    // Blanks typed around a path are no part of it: the port is remembered as it is opened.
    const QString port = port_combo->currentText().trimmed();
    if (port.isEmpty()) {
        dialogs::warning(this, tr("warning"), tr("select_serial_port"));
        return;
    }
    // The path alone decides: the same device cannot be remembered twice, not even under another
    // name or with other line settings.
    for (const AddedPortRecord &record : added_serial_ports)
        if (record.port == port) {
            dialogs::warning(this, tr("warning"), tr("serial_port_already_added"));
            return;
        }
    // The name offered is the last part of the path, ttyUSB0 for /dev/ttyUSB0. A cancelled box or
    // an emptied name adds nothing and says nothing.
    const dialogs::TextInputAnswer answer = dialogs::get_text(this, tr("serial_port_name"),
                                                              tr("serial_port_name") + QLatin1Char(':'),
                                                              QFileInfo(port).fileName());
    if (!answer.accepted || answer.text.isEmpty())
        return;
    // The values go in by position, so they must keep the order of the record's fields. They are
    // the boxes' texts and not indexes, which lets a typed device or rate be stored like a listed
    // one.
    added_serial_ports.append(AddedPortRecord {answer.text, port, baud_combo->currentText(),
                                               parity_combo->currentText(), stop_bits_combo->currentText(),
                                               data_bits_combo->currentText(), flow_control_combo->currentText()});
    update_added_serial_list();
    dialogs::information(this, tr("success"), tr("serial_port_added_success"));
}

void EnhancedVorizuZovivede::delete_serial_port()
{
    QListWidgetItem *item = added_serial_list->currentItem();
    if (!item) {
        dialogs::warning(this, tr("warning"), tr("no_serial_port_selected"));
        return;
    }
    // A row of the list is an index into added_serial_ports. update_added_serial_list() keeps this
    // true by rebuilding the list in the records' order, so it must follow each change to them.
    const int row = added_serial_list->row(item);
    if (row >= 0 && row < added_serial_ports.size())
        added_serial_ports.removeAt(row);
    update_added_serial_list();
    dialogs::information(this, tr("success"), tr("serial_port_deleted_success"));
}

void EnhancedVorizuZovivede::update_added_serial_list()
{
    added_serial_list->clear();
    // The arguments are filled in by one arg() call, so a name that itself contains %2 is shown as
    // typed. With chained calls the next one would replace it.
    for (const AddedPortRecord &record : added_serial_ports)
        added_serial_list->addItem(QStringLiteral("%1 (%2) - %3").arg(record.name, record.port, record.baudrate));
    // addItem can make the first row current; a rebuild leaves nothing current or selected.
    added_serial_list->setCurrentRow(-1);
    // The current row and the selection are separate states; both are cleared, so a delete right
    // after a rebuild asks for a port instead of removing one nobody picked.
    added_serial_list->clearSelection();
}

void EnhancedVorizuZovivede::on_serial_selection_changed()
{
    QListWidgetItem *item = added_serial_list->currentItem();
    // An item can be current without being selected. Losing the selection therefore leaves the
    // boxes as they are.
    if (!item || added_serial_list->selectedItems().isEmpty())
        return;
    const int row = added_serial_list->row(item);
    if (row < 0 || row >= added_serial_ports.size())
        return;
    // A copy, since filling the boxes below runs their change handlers; the values stay the same
    // whatever those do to the list.
    const AddedPortRecord record = added_serial_ports.at(row);
    // A typed device or rate is no item of its box; it comes back as typed while it is still usable.
    if (!select_exact(port_combo, record.port) && QFileInfo::exists(record.port))
        port_combo->setEditText(record.port);
    // A rate such as 74880 is no item of the box, but it is put back as typed as long as
    // baud_rate_from_text() gives a positive number for it. Other text leaves the box's rate
    // unchanged.
    if (!select_exact(baud_combo, record.baudrate) && serial::baud_rate_from_text(record.baudrate) > 0)
        baud_combo->setEditText(record.baudrate);
    // A stored text that matches no item leaves that box unchanged. None of these calls emits
    // activated(), so picking a remembered port while one is open fills the boxes without changing
    // the open port's settings.
    select_exact(parity_combo, record.parity);
    select_exact(stop_bits_combo, record.stopbits);
    select_exact(data_bits_combo, record.databits);
    select_exact(flow_control_combo, record.flowcontrol);
}

// Every text of the tab's widgets but the group titles and the statistics labels (update_stats), in
// the current language. Run by the builder and by the whole-window refresh
// (src/app/language_refresh.cpp).
void EnhancedVorizuZovivede::retext_serial_tab()
{
    // QAbstractButton covers push buttons and check boxes alike. The pointers are used unchecked
    // throughout, so a widget added here must be created by one of the builders first.
    const auto text_of = [this](QAbstractButton *button, const char *key) { button->setText(tr(key)); };
    const auto label_of = [this](QLabel *label, const char *key) { label->setText(tr(key)); };

    text_of(add_serial_btn, "add_serial_port");
    text_of(delete_serial_btn, "delete_serial_port");
    text_of(refresh_serial_btn, "refresh_serial_ports");
    // The caption depends on the port's state, so a language change while a port is open keeps the
    // closing text.
    text_of(open_serial_btn, is_serial_open() ? "close_serial" : "open_serial");
    text_of(send_btn, "send");
    send_text->setToolTip(tr("send_key_tip"));
    text_of(clear_send_btn, "clear_display");
    text_of(stop_auto_send_btn, "stop_auto_send");
    text_of(load_send_btn, "load_file");
    text_of(save_receive_btn, "save_to_file");
    text_of(clear_receive_btn, "clear_display");
    text_of(clear_stats_btn, "clear_stats");
    text_of(auto_line_wrap, "auto_line_wrap");
    text_of(show_time, "show_time");
    text_of(hex_display, "hex_display_option");
    text_of(log_to_file_check, "log_to_file");
    text_of(hex_send, "hex_send_option");
    text_of(clear_send_after, "clear_after_send");
    text_of(auto_send_check, "loop_send");
    // Shown in place of the number when the value is 0, the spin box's minimum, which stands for a
    // run without a limit.
    auto_send_loop_count->setSpecialValueText(tr("infinite"));
    text_of(auto_reply_check, "auto_reply");
    label_of(port_label, "serial_port");
    label_of(baud_label, "baud_rate");
    label_of(parity_label, "parity_bit");
    label_of(stop_bits_label, "stop_bit");
    label_of(packet_time_label, "packet_time");
    label_of(open_file_source_label, "open_file_source");
    label_of(send_interval_label, "send_interval");
    label_of(loop_count_label, "loop_count");
    label_of(append_chars_label, "append_chars");
    label_of(custom_reply_label, "custom_reply");
    label_of(data_bits_label, "data_bits");
    label_of(flow_control_label, "flow_control");
    text_of(dtr_check, "dtr");
    text_of(rts_check, "rts");
    text_of(send_break_btn, "send_break");
    text_of(serial_send_stop_btn, "stop_send");
    // The indicators, the line toggles' tooltips and the status bar depend on the port's state.
    update_modem_line_widgets();
    update_serial_status();
    // Redraws the progress text in the new language now, without waiting for the next tick of the
    // timer.
    show_serial_send_progress();
}
