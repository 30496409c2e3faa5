// The virtual serial tab end to end through its widgets, with pairs made by a real socat (or real
// linked ptys standing in for tty0tty) in a folder of the test's own.
#include "dialog_recorder.h"
#include "window_fixture.h"
#include "test_main.h"
#include "vport_test_support.h"

#include "app/main_window.h"
#include "common/child_process.h"
#include "virtualport/create_virtual_port_dialog.h"
#include "virtualport/modify_virtual_port_dialog.h"
#include "virtualport/name_text.h"
#include "common/hex_text.h"
#include "virtualport/panel_text.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/tool_detection.h"
#include "virtualport/virtual_data_gate.h"
#include "virtualport/virtual_port_manager.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace vport_test;
using corvane_test::DialogRecorder;

namespace {

// A window whose virtual devices live in a folder of the test's own.
struct Tab {
    DeviceFolder folder;
    // Stays null unless the test asks for linked devices, so only tests that pass a count may use
    // it.
    std::unique_ptr<TntDevices> tnt;
    DialogRecorder dialogs;
    std::unique_ptr<EnhancedVorizuZovivede> window;

    explicit Tab(int tnt_devices = 0)
    {
        // Made before the window, because the window's manager looks for its tools at start-up and
        // would miss devices that appear later.
        if (tnt_devices > 0)
            tnt = std::make_unique<TntDevices>(folder.path(), tnt_devices);
        // Also set ahead of the window, so that nothing it does at start-up looks in the real
        // device folder.
        set_virtual_device_folder(folder.path());
        window = std::make_unique<EnhancedVorizuZovivede>();
        QVERIFY(corvane_test::wait_for_startup_refresh(*window));
        window->show();
        window->tab_widget->setCurrentIndex(3);
    }
    ~Tab()
    {
        // The window goes while the test's folder is still the one in force, so its clean-up works
        // on the right links. Only then is the process-wide setting put back for the next test.
        window.reset();
        set_virtual_device_folder(QStringLiteral("/dev"));
    }
    QString dev(const QString &name) const { return folder.file(name); }
    // Gives null for a port without a panel, hence the QVERIFY on the pointer in many tests.
    // Creating, modifying and deleting pairs rebuild the panels, so a pointer fetched before such
    // a step must be fetched again after it.
    PortControlPanel *panel(const QString &port) const { return window->virtual_port_panels.value(port); }

    // Runs the create dialog with these texts and accepts it.
    void create(const QString &prefix = QStringLiteral("Virtual Serial"), const QString &params = QStringLiteral("9600,N,8,1"))
    {
        // The answer is queued before the click because the click does not return until the dialog
        // has been answered. The texts are captured by value, as the recorder keeps the function
        // and calls it later.
        dialogs.dialog_answers << [prefix, params](QDialog &dialog) {
            // A cast to a reference throws if some other dialog turns up, so a wrong dialog cannot
            // be filled in unnoticed.
            auto &create = dynamic_cast<CreateVirtualPortDialog &>(dialog);
            create.name_edit->setText(prefix);
            create.param_edit->setText(params);
            return int(QDialog::Accepted);
        };
        // click() runs the connected slot directly, so the rows, records and panels are there when
        // this returns and callers check them without waiting.
        window->create_virtual_btn->click();
    }
    // Delete and modify act on the table's current row, so a test chooses one before it clicks
    // either button.
    void select_row(int row) { window->virtual_serial_table->setCurrentCell(row, 0); }
};

QString view(PortControlPanel *panel)
{
    // Lines of a burst can be held back for a moment, so this may lag behind what was received.
    // Use it inside a QTRY check that waits for text to appear; to show that text is absent, use
    // settled_view().
    return panel->receive_text->toPlainText();
}

// The view with any line of a burst that is still held back put in.
QString settled_view(PortControlPanel *panel)
{
    panel->flush_pending_lines();
    return view(panel);
}

// The display lines of a view without their clock.
QStringList view_lines(PortControlPanel *panel)
{
    // The clock prefix is 11 characters: two brackets, eight for the time and a blank. The cut is
    // made on each line of the view, so a body with a line break of its own would lose 11
    // characters of its second line; use this for one-line bodies.
    QStringList out;
    for (const QString &line : view(panel).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << line.mid(11); // "[HH:MM:SS] "
    return out;
}

// Counts children that have ended but whose exit status nobody has collected (state Z). Zero after
// a close means that each ended child was waited for, not merely killed.
int zombie_children()
{
    int n = 0;
    for (const ChildInfo &child : child_processes())
        n += child.state == 'Z' ? 1 : 0;
    return n;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data is not a
// test itself: it fills the table of rows for the slot it is named after, which then runs once for
// each row. Each test that needs a window makes its own Tab, so no pair or panel carries over to
// the next.
class TestVirtualPortTab : public QObject
{
    Q_OBJECT

private slots:
    void panel_text_rules_data();
    void panel_text_rules();
    void received_text_decoding_data();
    void received_text_decoding();
    void create_dialog_tool_situations();
    void tool_found_by_dialog_but_not_by_manager();
    void modify_dialog_returns_five_fields();
    void end_to_end_text_and_hex();
    void loop_send_and_refusals();
    void delete_no_then_yes();
    void delete_after_modify_and_without_row();
    void rebuild_while_looping();
    void device_vanishing_and_bytes_after_delete();
    void closing_window_ends_everything();
    void two_windows_keep_their_own_pairs();
    void name_in_a_box_data();
    void name_in_a_box();
    void long_pair_name_is_cut_short();
    void flood_while_the_window_is_busy_loses_nothing();
    void closing_under_a_flood();
};

void TestVirtualPortTab::panel_text_rules_data()
{
    // QFETCH in the test looks a column up by name and type, so both must match what is declared
    // here.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("pairs across a line break") << "41 42\n43" << true << QByteArray("ABC");
    // With the blank taken out this reads 4142, which pairs as 41 and 42. Pairing before removing
    // blanks would leave a lone 4.
    QTest::newRow("blanks removed before pairing") << "4 142" << true << QByteArray("AB");
    QTest::newRow("tab between pairs") << "41\t42" << true << QByteArray("AB");
    // A tab is treated unlike a blank: it may stand between two pairs, as in the row above, but it
    // is not removed beforehand, so here it splits a pair and the text is refused.
    QTest::newRow("tab inside a pair") << "4\t1" << false << QByteArray();
    QTest::newRow("odd digits") << "414" << false << QByteArray();
    QTest::newRow("not hex") << "4G" << false << QByteArray();
    QTest::newRow("lower case, CR LF") << "ff 0a\r\n" << true << QByteArray("\xff\x0a");
    // Empty text parses successfully to no bytes, which is a different result from a refusal. A
    // caller must therefore test for emptiness as well as for failure.
    QTest::newRow("empty is no bytes") << "" << true << QByteArray();
}

void TestVirtualPortTab::panel_text_rules()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);
    const auto parsed = virtualport::parse_hex_send(text);
    QCOMPARE(parsed.has_value(), valid);
    // The bytes are compared only for valid rows, as there is no value to read in a refused one.
    if (valid)
        QCOMPARE(*parsed, bytes);
    QCOMPARE(common::hex_form(QByteArray("\x0d\x0a\x41")), QStringLiteral("0D 0A 41"));
    // The flag chooses the form: false decodes the bytes as UTF-8, where FF can never occur and so
    // becomes U+FFFD, and true writes them as HEX pairs.
    QCOMPARE(virtualport::byte_body(QByteArray("\xff\x41"), false), QString(QChar(0xFFFD)) + QLatin1Char('A'));
    QCOMPARE(virtualport::byte_body(QByteArray("\xff\x41"), true), QStringLiteral("FF 41"));
    // The length 3 is passed explicitly because a construction from the bare literal would stop at
    // the zero byte. The zero has to survive decoding and not end the text.
    QCOMPARE(virtualport::byte_body(QByteArray("a\0b", 3), false), QString::fromLatin1("a\0b", 3));
    QCOMPARE(virtualport::display_line(QTime(7, 5, 3), QStringLiteral("SYS"), QStringLiteral("x")),
             QStringLiteral("[07:05:03] SYS: x\n"));
}

void TestVirtualPortTab::received_text_decoding_data()
{
    // One replacement character per maximal invalid subsequence, as the Unicode recommended
    // practice has it; code points are given as UTF-16 units.
    QTest::addColumn<QByteArray>("bytes");
    // The expected text is held as numbers, so a mismatch in characters that look alike or cannot
    // be printed still shows.
    QTest::addColumn<QVector<ushort>>("units");
    const ushort R = 0xFFFD;
    QTest::newRow("valid text") << QByteArray("h\xc3\xa9!") << QVector<ushort> {'h', 0xE9, '!'};
    // The letter A is written as an escape too: a hex escape takes in every hex digit that follows
    // it, so a plain A straight after FF would become part of the same escape.
    QTest::newRow("stray byte") << QByteArray("\xff\x41") << QVector<ushort> {R, 'A'};
    // E2 82 is a correct start of a three-byte character, so the two bytes together give one
    // replacement. The 41 cannot continue it and is decoded afresh as A.
    QTest::newRow("3-byte char cut after 2") << QByteArray("\xe2\x82\x41") << QVector<ushort> {R, 'A'};
    QTest::newRow("4-byte char cut after 3") << QByteArray("\xf0\x9f\x98\x41") << QVector<ushort> {R, 'A'};
    // The chunk is decoded by itself, so a character left unfinished at its end becomes a
    // replacement and is not kept for the next chunk.
    QTest::newRow("cut at the end of a chunk") << QByteArray("A\xe2\x82") << QVector<ushort> {'A', R};
    QTest::newRow("tail of a cut char") << QByteArray("\xac\x41") << QVector<ushort> {R, 'A'};
    // C0 can never start a character, so it is an invalid sequence of its own, and the 80 after it
    // is a stray continuation byte: two replacements, not one.
    QTest::newRow("overlong") << QByteArray("\xc0\x80\x41") << QVector<ushort> {R, R, 'A'};
    // After ED only 80 to 9F may follow, since higher values would encode a surrogate. A0
    // therefore does not belong to ED, and each of the three bytes is replaced separately.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80\x41") << QVector<ushort> {R, R, R, 'A'};
    // F4 may be followed by 80 to 8F only; 90 would lead past U+10FFFF. The lead byte and the
    // three bytes after it thus count one by one.
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QVector<ushort> {R, R, R, R};
    // Many decoders swallow a leading byte order mark. Here it is received data like any other and
    // has to reach the view.
    QTest::newRow("leading byte order mark kept") << QByteArray("\xef\xbb\xbf\x41") << QVector<ushort> {0xFEFF, 'A'};
    // F0 9F 98 80 is U+1F600, which takes two UTF-16 units. Less 0x10000 it is 0xF600; the upper
    // ten bits give D83D and the lower ten DE00.
    QTest::newRow("astral char after a bad byte") << QByteArray("\xff\xf0\x9f\x98\x80")
                                                  << QVector<ushort> {R, 0xD83D, 0xDE00};
    QTest::newRow("noncharacters are characters") << QByteArray("\xef\xbf\xbf\xef\xb7\x90")
                                                  << QVector<ushort> {0xFFFF, 0xFDD0};
    // A sender may transmit U+FFFD itself. Correctly encoded, its three bytes are one character
    // and not three errors.
    QTest::newRow("literal U+FFFD") << QByteArray("\xef\xbf\xbd") << QVector<ushort> {R};
}

void TestVirtualPortTab::received_text_decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QVector<ushort>, units);
    const QString body = virtualport::byte_body(bytes, false);
    QVector<ushort> got;
    // The loop goes over UTF-16 units, not characters, so a character outside the basic plane adds
    // two entries, as the rows expect.
    for (const QChar c : body)
        got << c.unicode();
    QCOMPARE(got, units);
}

void TestVirtualPortTab::create_dialog_tool_situations()
{
    // Neither tool.
    {
        // PATH is replaced by the test's own folder before the window and the dialog are built, so
        // neither can find socat, and a Tab without a count has no linked devices either.
        BinFolder bin;
        PathOverride path(bin.path());
        Tab tab;
        CreateVirtualPortDialog dialog(tab.window.get());
        // The dialog is only constructed, never run: its constructor looks for the tools and sets
        // the widgets, so they can be read straight away.
        QVERIFY(!dialog.socat_radio->isEnabled() && !dialog.tty0tty_radio->isEnabled());
        QVERIFY(!dialog.socat_radio->isChecked() && !dialog.tty0tty_radio->isChecked());
        QCOMPARE(dialog.status_label->text(),
                 QStringLiteral("✗ Virtual serial tool not found\nPlease install: sudo apt install socat"));
        QCOMPARE(dialog.status_label->styleSheet(), QStringLiteral("color: red;"));
        QVERIFY(!dialog.ok_btn->isEnabled());
        QCOMPARE(dialog.windowTitle(), tab.window->tr("create_virtual_serial"));
        QCOMPARE(dialog.size(), QSize(500, 400));
    }
    // Only tty0tty devices.
    {
        // The window is built while the real PATH is still in force. What counts here is the PATH
        // at the moment the dialog is constructed, because the dialog makes a search of its own.
        Tab tab(2);
        QVERIFY(tab.tnt->started());
        BinFolder bin;
        PathOverride path(bin.path());
        CreateVirtualPortDialog dialog(tab.window.get());
        QVERIFY(!dialog.socat_radio->isEnabled());
        // With one tool usable, it is already chosen, so the dialog can be accepted without
        // another click.
        QVERIFY(dialog.tty0tty_radio->isEnabled() && dialog.tty0tty_radio->isChecked());
        QCOMPARE(dialog.status_label->text(), QStringLiteral("✓ Virtual serial tool found"));
        QCOMPARE(dialog.status_label->styleSheet(), QStringLiteral("color: green;"));
        QVERIFY(dialog.ok_btn->isEnabled());
    }
    // Both, in Chinese: the dialog takes the window's language.
    {
        // PATH is left alone in this case, so it needs socat to be installed on the machine.
        Tab tab(2);
        tab.window->switch_language(QStringLiteral("zh"));
        CreateVirtualPortDialog dialog(tab.window.get());
        QVERIFY(dialog.socat_radio->isEnabled() && dialog.tty0tty_radio->isEnabled());
        // When both tools are usable, socat is the one chosen at first.
        QVERIFY(dialog.socat_radio->isChecked());
        QCOMPARE(dialog.windowTitle(), tab.window->tr("create_virtual_serial"));
        // The comparison above would also hold if both sides had stayed English; this check shows
        // that the language really changed.
        QVERIFY(dialog.windowTitle() != QStringLiteral("Create Virtual Serial Pair"));
        // Cleared fields have to come back as empty strings. The dialog puts no default in their
        // place.
        dialog.name_edit->clear();
        dialog.param_edit->clear();
        const VirtualPortRequest request = dialog.get_virtual_port_info();
        QCOMPARE(request.name_prefix, QString());
        QCOMPARE(request.params, QString());
    }
}

void TestVirtualPortTab::tool_found_by_dialog_but_not_by_manager()
{
    // Held by pointer because the Tab must be built inside the block, under the replaced PATH, and
    // used after it, when the real PATH is back.
    std::unique_ptr<Tab> tab;
    {
        BinFolder bin;
        PathOverride path(bin.path()); // the manager finds nothing at start-up
        tab = std::make_unique<Tab>();
    }
    // The manager's search is not repeated when PATH changes, so it still reports no tool while
    // the dialog will find one.
    QVERIFY(!tab->window->virtual_port_manager->is_available());
    tab->create(); // the dialog now finds socat on the real PATH
    // The dialog opens and is accepted; it is the manager that refuses afterwards, with a warning
    // and without adding any records.
    QCOMPARE(tab->dialogs.custom_dialogs, QStringList({QStringLiteral("Create Virtual Serial Pair")}));
    QCOMPARE(tab->dialogs.box_summaries(),
             QStringList({QStringLiteral("Warning|Virtual serial tool not found (socat or tty0tty)\nPlease install: "
                                         "sudo apt install socat")}));
    QVERIFY(tab->window->virtual_ports.isEmpty());
}

void TestVirtualPortTab::modify_dialog_returns_five_fields()
{
    Tab tab;
    // The record is filled in by hand and the dialog is never run, so this test starts no socat
    // process and needs no real pair.
    auto record = std::make_shared<VirtualPortRecord>();
    record->name = QStringLiteral("Dev A 101010");
    record->com = tab.dev("ttyV0");
    record->pair_with = tab.dev("ttyV1");
    record->params = QStringLiteral("19200,E,7,1");
    ModifyVirtualPortDialog dialog(record, tab.window.get());
    QVERIFY(dialog.com_edit->isReadOnly());
    QCOMPARE(dialog.param_edit->text(), QStringLiteral("19200,E,7,1"));
    // The record was given neither an address nor a port number, so these two fields show the
    // defaults.
    QCOMPARE(dialog.ip_edit->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(dialog.port_num_edit->text(), QStringLiteral("0"));
    dialog.name_edit->setText(QStringLiteral("Renamed"));
    dialog.ip_edit->setText(QStringLiteral("10.0.0.1"));
    dialog.param_edit->setText(QStringLiteral("4800,N,8,2"));
    const VirtualPortRecordPtr out = dialog.get_modified_port_info();
    QCOMPARE(out->name, QStringLiteral("Renamed"));
    QCOMPARE(out->ip, QStringLiteral("10.0.0.1"));
    QCOMPARE(out->port, QStringLiteral("0"));
    QCOMPARE(out->com, record->com);
    QCOMPARE(out->params, QStringLiteral("4800,N,8,2"));
    // The result carries only the five fields on the dialog. The partner is not among them, so
    // code that needs it must take it from the original record.
    QVERIFY(!out->pair_with.has_value());
    QCOMPARE(record->name, QStringLiteral("Dev A 101010")); // the row's record is not touched
}

void TestVirtualPortTab::end_to_end_text_and_hex()
{
    Tab tab;
    // Capture starts after the window is up, so its start-up messages are not among the lines.
    StdoutCapture out;
    tab.create(QStringLiteral("Bench"), QStringLiteral("115200,N,8,1"));
    const QString a = tab.dev("ttyV0"), b = tab.dev("ttyV1");
    QCOMPARE(tab.dialogs.box_summaries(),
             QStringList({QStringLiteral("Success|Virtual serial pair created:\n%1 <-> %2").arg(a, b)}));
    QCOMPARE(tab.window->virtual_serial_table->rowCount(), 2);
    QCOMPARE(tab.window->virtual_serial_table->item(1, 1)->text(), b);
    QCOMPARE(tab.window->virtual_serial_table->item(0, 4)->text(), QStringLiteral("115200,N,8,1"));
    // Only the start of the name is compared, as the part after the side letter is not fixed from
    // one run to the next.
    QVERIFY(tab.window->virtual_serial_table->item(0, 0)->text().startsWith(QStringLiteral("Bench A ")));
    QCOMPARE(tab.window->virtual_ports.size(), 2);
    QCOMPARE(tab.window->virtual_ports[0]->params, QStringLiteral("115200,N,8,1"));
    PortControlPanel *pa = tab.panel(a);
    PortControlPanel *pb = tab.panel(b);
    QVERIFY(pa && pb);
    // The title is built from the window's record and the device path, so the test composes it in
    // the same way instead of repeating a literal.
    QCOMPARE(pa->title_label->text(), tab.window->virtual_ports[0]->name + QStringLiteral(" (") + a + ')');
    QCOMPARE(pa->status_label->text(), QStringLiteral("Not Connected"));
    QVERIFY(!pa->send_btn->isEnabled() && !pa->close_btn->isEnabled());

    tab.dialogs.clear();
    pa->open_btn->click();
    pb->open_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(), QStringList({QStringLiteral("Info|Serial %1 opened").arg(a),
                                                       QStringLiteral("Info|Serial %1 opened").arg(b)}));
    QCOMPARE(pa->status_label->text(), QStringLiteral("Monitoring"));
    QVERIFY(pa->send_btn->isEnabled() && pa->close_btn->isEnabled() && !pa->open_btn->isEnabled());
    // The number comes from the first field of the parameters typed into the create dialog, which
    // shows that they reached the manager and not only the table.
    QCOMPARE(tab.window->virtual_port_manager->get_statistics(a)->baudrate, 115200);
    QVERIFY(tab.window->port_stats_timers.contains(a));
    QVERIFY(out.lines().contains(QStringLiteral("Trying to open virtual serial: ") + a));

    // Five characters but six bytes, as é takes two in UTF-8. The counters below are in bytes, so
    // they must say 6.
    pa->send_text->setPlainText(QStringLiteral("héllo"));
    pa->send_btn->click();
    // The bytes cross the device and the other port's monitor before they reach the panel, so the
    // arrival is waited for.
    QTRY_VERIFY(view(pb).contains(QStringLiteral("RECV: héllo")));
    // Comparing the whole list also shows that A does not receive its own data back: an echo would
    // add a RECV line.
    QTRY_COMPARE(view_lines(pa), QStringList({QStringLiteral("SEND: héllo")}));
    QCOMPARE(pa->sent_label->text(), QStringLiteral("Bytes Sent: 6"));
    QTRY_COMPARE(pb->recv_label->text(), QStringLiteral("Bytes Received: 6"));

    // HEX send from B; A shows text, then HEX once its box is ticked.
    pb->hex_send->setChecked(true);
    // Blanks, a line break and lower case are all accepted: this becomes the four bytes 41 42 0D
    // 0A.
    pb->send_text->setPlainText(QStringLiteral("41 42\n0d0a"));
    pb->send_btn->click();
    QTRY_COMPARE(view_lines(pb).value(1), QStringLiteral("SEND: 41 42 0D 0A"));
    QTRY_VERIFY(view(pa).contains(QStringLiteral("RECV: AB")));
    pa->hex_display->setChecked(true);
    pb->send_text->setPlainText(QStringLiteral("FF41"));
    pb->send_btn->click();
    QTRY_VERIFY(view(pa).contains(QStringLiteral("RECV: FF 41")));
    // Four bytes from the first HEX send and two from the second make 6. The display form changes
    // the view, not the count.
    QTRY_COMPARE(pa->recv_label->text(), QStringLiteral("Bytes Received: 6"));

    // Invalid HEX is refused with its box; nothing is sent.
    tab.dialogs.clear();
    // A single digit cannot form a pair, so the text does not parse.
    pb->send_text->setPlainText(QStringLiteral("4"));
    pb->send_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(), QStringList({QStringLiteral("Warning|HEX data format error")}));

    // Clearing the counters: the next bytes count from 0.
    pa->clear_stats();
    QCOMPARE(pa->recv_label->text(), QStringLiteral("Bytes Received: 0"));
    pb->send_text->setPlainText(QStringLiteral("42"));
    pb->send_btn->click();
    QTRY_COMPARE(pa->recv_label->text(), QStringLiteral("Bytes Received: 1"));

    // Closing a port from its panel.
    out.reset();
    pa->close_btn->click();
    QCOMPARE(pa->status_label->text(), QStringLiteral("Not Connected"));
    // The timer that refreshes the counters exists for open ports only; one left behind would go
    // on polling a closed port.
    QVERIFY(!tab.window->port_stats_timers.contains(a));
    QVERIFY(out.lines().contains(QStringLiteral("Serial %1 closed successfully").arg(a)));
    // Closing ends the connection but keeps the pair, so statistics for the port can still be
    // read, now marked as not connected.
    QVERIFY(!tab.window->virtual_port_manager->get_statistics(a)->connected);
}

void TestVirtualPortTab::loop_send_and_refusals()
{
    VPORT_SKIP_WITHOUT_TNT_DEVICES();
    Tab tab(2);
    QVERIFY(tab.tnt->started());
    tab.create();
    const QString a = tab.dev("tnt0"), b = tab.dev("tnt1");
    PortControlPanel *pa = tab.panel(a);
    PortControlPanel *pb = tab.panel(b);
    QVERIFY(pa && pb);

    // Refused on a closed port: the box unticks itself, the view gets no line.
    tab.dialogs.clear();
    // There is valid text in the box, so the refusal that follows can only come from the port
    // being closed.
    pa->send_text->setPlainText(QStringLiteral("tick"));
    // Ticking runs the start handler at once, and a refusal takes the tick out again within this
    // same call. The next line therefore needs no wait.
    pa->auto_send_check->setChecked(true);
    QVERIFY(!pa->auto_send_check->isChecked());
    QCOMPARE(tab.dialogs.box_summaries(),
             QStringList({QStringLiteral("Warning|Serial %1 not open, please open first").arg(a)}));
    QCOMPARE(settled_view(pa), QString());

    pa->open_btn->click();
    pb->open_btn->click();
    // Refused with no data, and with odd HEX.
    tab.dialogs.clear();
    pa->send_text->clear();
    pa->auto_send_check->setChecked(true);
    // The second refusal can only happen if the first one unticked the box: setting a tick that is
    // already there emits nothing. The two boxes expected below thus also prove the unticking.
    pa->hex_send->setChecked(true);
    pa->send_text->setPlainText(QStringLiteral("414"));
    pa->auto_send_check->setChecked(true);
    QVERIFY(!pa->auto_send_check->isChecked());
    QCOMPARE(tab.dialogs.box_summaries(), QStringList({QStringLiteral("Warning|No data to send"),
                                                       QStringLiteral("Warning|No data to send")}));
    QCOMPARE(settled_view(pa), QString());

    // Count 3: three sends, then the stop and completion lines.
    pa->hex_send->setChecked(false);
    pa->send_text->setPlainText(QStringLiteral("tick;"));
    pa->auto_send_interval->setValue(100);
    pa->auto_send_loop_count->setValue(3);
    pa->auto_send_check->setChecked(true);
    // The loop counts as running as soon as the box is ticked, before any later tick of the timer.
    QVERIFY(pa->auto_send_running());
    QVERIFY(!pa->send_btn->isEnabled() && pa->stop_auto_send_btn->isEnabled());
    QTRY_VERIFY(!pa->auto_send_running());
    // The text is counted instead of the RECV lines, because the receiver may get several sends in
    // one chunk and show them on one line. The semicolon marks where each send ends.
    QTRY_COMPARE(view(pb).count(QStringLiteral("tick;")), 3);
    QTRY_COMPARE(view_lines(pa), QStringList({QStringLiteral("SYS: [Auto send started] Interval:100ms, Count:3"),
                                          QStringLiteral("SEND: tick;"), QStringLiteral("SEND: tick;"),
                                          QStringLiteral("SEND: tick;"), QStringLiteral("SYS: [Auto send stopped]"),
                                          QStringLiteral("SYS: [Auto send completed]")}));
    // The end of the count has to restore the panel just as a manual stop does: send enabled, stop
    // disabled, box unticked.
    QVERIFY(pa->send_btn->isEnabled() && !pa->stop_auto_send_btn->isEnabled());
    QVERIFY(!pa->auto_send_check->isChecked());
    // send_count is in bytes, not sends: three times the five bytes of the text make 15.
    QCOMPARE(tab.window->virtual_port_manager->get_statistics(a)->send_count, qint64(15));

    // Infinite, then two stops within 100 ms: one stop line.
    pa->clear_receive();
    // A count of 0 means no limit, and the spin box shows a word for it in place of the number.
    pa->auto_send_loop_count->setValue(0);
    QCOMPARE(pa->auto_send_loop_count->text(), QStringLiteral("Infinite"));
    pa->auto_send_check->setChecked(true);
    QTRY_COMPARE(view_lines(pa).value(0), QStringLiteral("SYS: [Auto send started] Interval:100ms, Count:Infinite"));
    // Waiting for a second send shows that the loop repeats before it is stopped.
    QTRY_VERIFY(view(pa).count(QStringLiteral("SEND: tick;")) >= 2);
    pa->stop_auto_send();
    pa->stop_auto_send();
    QCOMPARE(settled_view(pa).count(QStringLiteral("[Auto send stopped]")), 1);
    QVERIFY(!pa->auto_send_running());
    QVERIFY(!pa->auto_send_timer->isActive());
    // Taken right after the stop, as the number that must still hold once the waiting time has
    // passed.
    const int ticks = settled_view(pa).count(QStringLiteral("SEND: tick;"));
    // Once the 100 ms of the first stop have passed, a stop writes its line again; no tick came
    // meanwhile.
    QTRY_VERIFY(!pa->_stopping);
    // The guard against a double stop line is tied to time and not to the loop, so a stop with no
    // loop running still writes its line.
    pa->stop_auto_send();
    QCOMPARE(settled_view(pa).count(QStringLiteral("[Auto send stopped]")), 2);
    QCOMPARE(settled_view(pa).count(QStringLiteral("SEND: tick;")), ticks);
}

void TestVirtualPortTab::delete_no_then_yes()
{
    Tab tab;
    tab.create(QStringLiteral("Del"));
    const QString a = tab.dev("ttyV0"), b = tab.dev("ttyV1");
    // Read now, because a successful delete removes the record that holds the process.
    const qint64 pid = tab.window->virtual_ports[0]->process->pid();
    StdoutCapture out;
    tab.panel(a)->open_btn->click();
    // The monitor thread prints its start line a moment after the open: waited for, so that it
    // cannot fall among the delete's lines.
    QTRY_VERIFY(out.text().contains(QLatin1String("Monitor thread started")));
    tab.select_row(0);

    // Both recorders are emptied so that the checks below see only what this click causes.
    out.reset();
    tab.dialogs.clear();
    tab.dialogs.box_answers << QMessageBox::No;
    tab.window->delete_virtual_btn->click();
    QCOMPARE(tab.dialogs.boxes.size(), 1);
    QCOMPARE(tab.dialogs.boxes[0].kind, dialogs::BoxKind::Question);
    QCOMPARE(tab.dialogs.boxes[0].title, QStringLiteral("Confirm Delete"));
    QCOMPARE(tab.dialogs.boxes[0].text,
             tab.window->tr("confirm_delete_message", tab.window->virtual_ports[0]->name));
    QCOMPARE(tab.dialogs.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // The start line is printed before the question is asked, and a No returns without the end
    // line, so exactly one line is expected.
    QCOMPARE(out.lines(), QStringList({QStringLiteral("=== DELETE VIRTUAL SERIAL START ===")}));
    QCOMPARE(tab.window->virtual_ports.size(), 2);
    QVERIFY(tab.panel(a)->isEnabled());
    QCOMPARE(tab.panel(a)->status_label->text(), QStringLiteral("Monitoring"));
    // A No must leave the pair working, so its socat process still has to be there.
    QVERIFY(process_alive(pid));

    tab.dialogs.clear();
    out.reset();
    tab.dialogs.box_answers << QMessageBox::Yes;
    tab.window->delete_virtual_btn->click();
    // The question is recorded first and the result box after it, hence last().
    QCOMPARE(tab.dialogs.box_summaries().last(), QStringLiteral("Success|Virtual serial deleted"));
    QCOMPARE(out.lines().first(), QStringLiteral("=== DELETE VIRTUAL SERIAL START ==="));
    QCOMPARE(out.lines().last(), QStringLiteral("=== DELETE VIRTUAL SERIAL END ==="));
    // Only A was opened, so only A reports a close; the partner is removed without one.
    QVERIFY(out.lines().contains(QStringLiteral("Serial %1 closed successfully").arg(a)));
    QVERIFY(!out.lines().contains(QStringLiteral("Serial %1 closed successfully").arg(b)));
    QVERIFY(tab.window->virtual_ports.isEmpty());
    QVERIFY(tab.window->virtual_port_panels.isEmpty());
    QCOMPARE(tab.window->virtual_serial_table->rowCount(), 0);
    QVERIFY(tab.window->port_stats_timers.isEmpty());
    // Checked without waiting: the process has to be gone by the time the delete returns.
    QVERIFY(!process_alive(pid));
    // The total covers the manager's maps together, so an entry left behind in any one of them
    // would fail here.
    QCOMPARE(tab.window->virtual_port_manager->map_sizes().total(), size_t(0));
    // The names are free again.
    tab.create();
    // The new pair gets the same first name as the old one, which needs the old links to be gone
    // as well as the records.
    QCOMPARE(tab.window->virtual_ports[0]->com, a);
}

void TestVirtualPortTab::delete_after_modify_and_without_row()
{
    // Placed ahead of the Tab, so that a skipped test returns before it builds devices and a
    // window.
    VPORT_SKIP_WITHOUT_TNT_DEVICES();
    Tab tab(2);
    QVERIFY(tab.tnt->started());
    tab.dialogs.clear();
    // With no pair there is no current row, and both buttons must refuse with a box instead of
    // using row -1.
    tab.window->delete_virtual_btn->click();
    tab.window->modify_virtual_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(), QStringList({QStringLiteral("Warning|Select a port"),
                                                       QStringLiteral("Warning|Select a port")}));
    tab.create();
    const QString a = tab.dev("tnt0"), b = tab.dev("tnt1");
    QVERIFY(tab.panel(a) && tab.panel(b));
    // Only the partner is opened, so that the rebuild caused by modifying A has an open port to
    // carry over.
    tab.panel(b)->open_btn->click();
    tab.select_row(0);
    tab.dialogs.clear();
    tab.dialogs.dialog_answers << [](QDialog &dialog) {
        auto &modify = dynamic_cast<ModifyVirtualPortDialog &>(dialog);
        modify.name_edit->setText(QStringLiteral("Renamed"));
        modify.param_edit->setText(QStringLiteral("4800,E,7,2"));
        return int(QDialog::Accepted);
    };
    tab.window->modify_virtual_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(), QStringList({QStringLiteral("Success|Virtual serial modified")}));
    QCOMPARE(tab.window->virtual_serial_table->item(0, 0)->text(), QStringLiteral("Renamed"));
    QCOMPARE(tab.window->virtual_serial_table->item(0, 4)->text(), QStringLiteral("4800,E,7,2"));
    QCOMPARE(tab.panel(a)->title_label->text(), QStringLiteral("Renamed (%1)").arg(a));
    // The manager's record keeps its own settings; B, open, keeps its panel state after the rebuild.
    QCOMPARE(tab.window->virtual_port_manager->records().at(0)->params, QStringLiteral("9600,N,8,1"));
    QCOMPARE(tab.panel(b)->status_label->text(), QStringLiteral("Monitoring"));

    // The table was rebuilt by the modify, so the row is chosen again instead of relying on the
    // selection to survive.
    tab.select_row(0);
    tab.dialogs.clear();
    tab.dialogs.box_answers << QMessageBox::Yes;
    tab.window->delete_virtual_btn->click();
    QCOMPARE(tab.dialogs.box_summaries().last(), QStringLiteral("Success|Virtual serial deleted"));
    // The whole pair goes, the partner's row with the rebuild.
    QVERIFY(tab.window->virtual_ports.isEmpty());
    QCOMPARE(tab.window->virtual_port_manager->map_sizes().total(), size_t(0));
    QVERIFY(tab.window->virtual_port_panels.isEmpty());
}

void TestVirtualPortTab::rebuild_while_looping()
{
    VPORT_SKIP_WITHOUT_TNT_DEVICES();
    // Four devices, because the second create below needs a free pair of its own.
    Tab tab(4);
    QVERIFY(tab.tnt->started());
    tab.create();
    const QString a = tab.dev("tnt0"), b = tab.dev("tnt1");
    QVERIFY(tab.panel(a) && tab.panel(b));
    tab.panel(a)->open_btn->click();
    tab.panel(b)->open_btn->click();
    // Kept on purpose past the rebuild, to compare it with the new panel and to watch it go.
    PortControlPanel *old_a = tab.panel(a);
    old_a->send_text->setPlainText(QStringLiteral("loop"));
    old_a->auto_send_interval->setValue(100);
    old_a->auto_send_check->setChecked(true);
    // The loop has to be seen working first, or the later check that nothing more is sent would
    // pass without any loop at all.
    QTRY_VERIFY(view(tab.panel(b)).count(QStringLiteral("RECV: loop")) >= 2);

    tab.create(); // a second pair rebuilds every panel
    QCOMPARE(tab.window->virtual_ports.size(), 4);
    PortControlPanel *new_a = tab.panel(a);
    // The old panel is still in memory here, as its deletion is waited for further down, so the
    // new one cannot have been given the same address.
    QVERIFY(new_a != old_a);
    QVERIFY(!new_a->auto_send_running());
    // The text of a view belongs to the panel and is not carried over, unlike the state and the
    // counters, which are read from the manager.
    QCOMPARE(settled_view(new_a), QString());
    QCOMPARE(settled_view(tab.panel(b)), QString());
    QCOMPARE(new_a->status_label->text(), QStringLiteral("Monitoring"));
    const auto stats = tab.window->virtual_port_manager->get_statistics(a);
    // The new panel continues from the manager's running total and does not start at 0.
    QCOMPARE(new_a->sent_label->text(), QStringLiteral("Bytes Sent: %1").arg(stats->send_count));
    QVERIFY(tab.window->port_stats_timers.contains(a));
    // No more loop sends arrive: the old panel, whose loop it was, goes, and the new one runs none.
    const qint64 sent = tab.window->virtual_port_manager->get_statistics(a)->send_count;
    // QPointer turns null when the object is destroyed, so the wait below can watch the deletion
    // without touching a dead panel. The wait also runs the event loop, giving a leftover timer
    // the chance to fire.
    const QPointer<PortControlPanel> gone(old_a);
    QTRY_VERIFY(gone.isNull());
    QVERIFY(!new_a->auto_send_timer->isActive());
    QCOMPARE(tab.window->virtual_port_manager->get_statistics(a)->send_count, sent);
}

void TestVirtualPortTab::device_vanishing_and_bytes_after_delete()
{
    VPORT_SKIP_WITHOUT_TNT_DEVICES();
    Tab tab(2);
    QVERIFY(tab.tnt->started());
    tab.create();
    const QString a = tab.dev("tnt0"), b = tab.dev("tnt1");
    PortControlPanel *pb = tab.panel(b);
    QVERIFY(tab.panel(a) && pb);
    pb->open_btn->click();
    // The device is taken away while its port is open, and the monitor is expected to notice and
    // end by itself.
    QVERIFY(tab.tnt->remove(b));
    QTRY_VERIFY(!tab.window->virtual_port_manager->monitor_running(b));
    // Still shown as open; a send fails with the catalogue text, naming why.
    QCOMPARE(pb->status_label->text(), QStringLiteral("Monitoring"));
    tab.dialogs.clear();
    pb->send_text->setPlainText(QStringLiteral("x"));
    pb->send_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(),
             QStringList({QStringLiteral("Warning|Send failed: Serial %1 not open").arg(b)}));
    // A port whose device has gone can still be closed, and that is what brings the panel back to
    // its closed state.
    pb->close_btn->click();
    QCOMPARE(pb->status_label->text(), QStringLiteral("Not Connected"));

    // Opening a port whose device has gone is refused.
    tab.dialogs.clear();
    pb->open_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(), QStringList({QStringLiteral("Warning|Cannot open serial %1").arg(b)}));

    // Bytes handed over for a port whose pair was deleted are dropped.
    tab.select_row(0);
    tab.dialogs.box_answers << QMessageBox::Yes;
    tab.window->delete_virtual_btn->click();
    QVERIFY(tab.window->virtual_port_panels.isEmpty());
    // The signal is emitted by hand to stand for data that the monitor had already handed over
    // when the pair was deleted. Events are then processed in case delivery is queued; the handler
    // must cope with a missing panel and not create one.
    emit tab.window->virtual_data_received(a, QByteArray("late"), QStringLiteral("receive"));
    QCoreApplication::processEvents();
    QVERIFY(tab.window->virtual_port_panels.isEmpty());
}

void TestVirtualPortTab::closing_window_ends_everything()
{
    Tab tab;
    tab.create();
    tab.create();
    QCOMPARE(tab.window->virtual_ports.size(), 4);
    // The process ids are collected while the pairs are alive, to be checked one by one after the
    // close.
    QList<qint64> pids;
    for (const auto &record : tab.window->virtual_ports)
        pids << record->process->pid();
    // All four ports are opened and one of them loops, so the close has monitors, timers and a
    // running loop to end.
    for (const auto &record : tab.window->virtual_ports)
        tab.panel(record->com)->open_btn->click();
    PortControlPanel *pa = tab.panel(tab.dev("ttyV0"));
    pa->send_text->setPlainText(QStringLiteral("x"));
    pa->auto_send_interval->setValue(100);
    pa->auto_send_check->setChecked(true);
    StdoutCapture out;
    // close() does its whole clean-up before it returns, so the checks after it do not wait. The
    // window object itself lives on until the Tab is destroyed, which is why pa and the manager
    // can still be used.
    tab.window->close();
    QVERIFY(tab.window->port_stats_timers.isEmpty());
    QVERIFY(!pa->auto_send_running());
    QVERIFY(out.messages().contains(QStringLiteral("=== CLOSE ALL COMPLETED ===")));
    for (qint64 pid : pids)
        QVERIFY(!process_alive(pid));
    QCOMPARE(tab.window->virtual_port_manager->map_sizes().total(), size_t(0));
    QCOMPARE(zombie_children(), 0);
    // The socat links must be removed from the folder too, or the next pair would find the names
    // taken.
    for (const char *name : {"ttyV0", "ttyV1", "ttyV2", "ttyV3"})
        QVERIFY(!QFileInfo::exists(tab.dev(QString::fromLatin1(name))));
}

void TestVirtualPortTab::two_windows_keep_their_own_pairs()
{
    // Two windows of one process in the same device folder, each with its own manager.
    Tab tab;
    // Built while the first window has no pair yet, so its manager cannot have learned of the
    // first pair at start-up; it has to look at the folder when it creates its own.
    auto second = std::make_unique<EnhancedVorizuZovivede>();
    QVERIFY(corvane_test::wait_for_startup_refresh(*second));
    tab.create(QStringLiteral("First"));
    tab.dialogs.dialog_answers << [](QDialog &dialog) {
        dynamic_cast<CreateVirtualPortDialog &>(dialog).name_edit->setText(QStringLiteral("Second"));
        return int(QDialog::Accepted);
    };
    const QString v0 = tab.dev("ttyV0"), v1 = tab.dev("ttyV1"), v2 = tab.dev("ttyV2"), v3 = tab.dev("ttyV3");
    // Remembered before the second create. Comparing only the existence of the link would not
    // notice one that had been replaced and now led to another pty.
    const QString target0 = QFileInfo(v0).symLinkTarget();
    second->create_virtual_btn->click();
    // The second window's pair takes the next names; the first one's links still lead where they did.
    QCOMPARE(second->virtual_ports.size(), 2);
    QCOMPARE(second->virtual_ports[0]->com, v2);
    QCOMPARE(second->virtual_ports[1]->com, v3);
    QCOMPARE(QFileInfo(v0).symLinkTarget(), target0);
    QVERIFY(tab.window->virtual_port_panels.contains(v0) && !tab.window->virtual_port_panels.contains(v2));

    // Both pairs carry their own traffic, each seen in its own window's panel.
    tab.panel(v0)->open_btn->click();
    tab.panel(v1)->open_btn->click();
    second->virtual_port_panels.value(v2)->open_btn->click();
    second->virtual_port_panels.value(v3)->open_btn->click();
    tab.panel(v0)->send_text->setPlainText(QStringLiteral("to the first"));
    tab.panel(v0)->send_btn->click();
    second->virtual_port_panels.value(v2)->send_text->setPlainText(QStringLiteral("to the second"));
    second->virtual_port_panels.value(v2)->send_btn->click();
    QTRY_VERIFY(view(tab.panel(v1)).contains(QStringLiteral("RECV: to the first")));
    QTRY_VERIFY(view(second->virtual_port_panels.value(v3)).contains(QStringLiteral("RECV: to the second")));
    // Checked after the second window's text has arrived at its own panel, so a crossing of the
    // two would have had time to show.
    QVERIFY(!view(tab.panel(v1)).contains(QStringLiteral("to the second")));
    // Destroys the second window while the first one's ports are open, and the first pair must not
    // notice.
    second.reset();
    // The second window's close took only its own pair.
    QVERIFY(QFileInfo::exists(v0) && QFileInfo::exists(v1));
    // Sent through the manager directly, which shows that the first pair still carries data after
    // the other window has gone.
    QVERIFY(tab.window->virtual_port_manager->send_data(v0, QByteArray("after\n")));
    QTRY_VERIFY(view(tab.panel(v1)).contains(QStringLiteral("RECV: after")));
}

namespace {

// Lets every layout between a panel and the window settle (each posts the next one's request).
void settle_layouts()
{
    // The number of rounds is fixed instead of waiting for silence, so the helper ends even if
    // something keeps posting events.
    for (int i = 0; i < 20; ++i) {
        // Layout requests are delivered first, then everything else. Measuring the window before
        // this would read sizes that are still about to change.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

} // namespace

void TestVirtualPortTab::name_in_a_box_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    const QString ellipsis(QChar(0x2026));
    // Built from the constant, so that the rows at the limit follow it if it changes.
    const QString limit(virtualport::kBoxNameLimit, QLatin1Char('x'));
    QTest::newRow("default name") << "Virtual Serial A 101530" << "Virtual Serial A 101530";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("at the limit") << limit << limit;
    // One character too many already shortens the name to 39 at the head, the ellipsis and 39 at
    // the tail, 79 in all. The closing y shows that the real end is kept.
    QTest::newRow("one past the limit")
        << limit + "y" << QString(39, QLatin1Char('x')) + ellipsis + QString(38, QLatin1Char('x')) + "y";
    // The tail of 39 is 30 letters and the nine characters of the side letter and clock with their
    // blanks, so two ends of a pair with equal long prefixes can still be told apart.
    QTest::newRow("long, head and tail kept")
        << QString(5000, QLatin1Char('N')) + " A 101530"
        << QString(39, QLatin1Char('N')) + ellipsis + QString(30, QLatin1Char('N')) + " A 101530";
    // Characters outside the basic plane are two code units each: within the limit as characters.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    QTest::newRow("wide characters within the limit") << clef.repeated(60) << clef.repeated(60);
    // Each sign is a surrogate pair. Cutting by code units could keep half of one, which is not a
    // character at all.
    QTest::newRow("wide characters cut whole")
        << clef.repeated(100) << clef.repeated(39) + ellipsis + clef.repeated(39);
    // A letter with its combining mark is one character and stays one.
    const QString accented = QStringLiteral("e\u0301");
    QTest::newRow("combining marks kept with their letter")
        << accented.repeated(81) << accented.repeated(39) + ellipsis + accented.repeated(39);
}

void TestVirtualPortTab::name_in_a_box()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(virtualport::name_for_box(name), shown);
}

void TestVirtualPortTab::long_pair_name_is_cut_short()
{
    Tab tab;
    tab.create(QStringLiteral("Short"));
    const QString a = tab.dev("ttyV0");
    // The width and geometry are taken as a base only once the layouts have settled; otherwise a
    // late change from creating the pair would look like growth caused by the long name.
    settle_layouts();
    const int width = tab.window->width();
    const QByteArray geometry = tab.window->saveGeometry();

    // The row renamed to a 20 000-character name: its panel is built anew with it.
    const QString name(20000, QLatin1Char('N'));
    tab.select_row(0);
    tab.dialogs.dialog_answers << [name](QDialog &dialog) {
        dynamic_cast<ModifyVirtualPortDialog &>(dialog).name_edit->setText(name);
        return int(QDialog::Accepted);
    };
    tab.window->modify_virtual_btn->click();
    // Fetched after the modify, because the panel from before it has been replaced.
    PortControlPanel *pa = tab.panel(a);
    QVERIFY(pa);
    const QString full = name + QStringLiteral(" (") + a + QLatin1Char(')');
    // The label keeps its whole text; it shows it cut short, the port whole, and the whole text in
    // its tooltip.
    QCOMPARE(pa->title_label->text(), full);
    QCOMPARE(pa->title_label->toolTip(), full);
    const QString tail = QStringLiteral(" (") + a + QLatin1Char(')');
    // The width offered is that of the port part plus 100 pixels, so the port fits whole and the
    // name gets what is left. Measuring with the label's own font keeps this independent of the
    // machine's fonts.
    const QString shown =
        pa->title_label->shown_text(QFontMetrics(pa->title_label->font()).horizontalAdvance(tail) + 100);
    QVERIFY2(shown.size() < 200 && shown.startsWith(QStringLiteral("NNN")) && shown.contains(QChar(0x2026)) &&
                 shown.endsWith(tail),
             qPrintable(shown));
    // A layout will not make a widget narrower than its minimum hint, so a hint that followed the
    // text would force the whole window wide.
    QVERIFY(pa->title_label->minimumSizeHint().width() < 100);
    QVERIFY(pa->title_label->sizeHint().width() < 1000);
    QCOMPARE(tab.window->virtual_serial_table->item(0, 0)->toolTip(), name);

    // The delete question names it cut short, in the box's own text; the whole name stays in the
    // row, which a No leaves as it was.
    tab.dialogs.clear();
    tab.dialogs.box_answers << QMessageBox::No;
    tab.window->delete_virtual_btn->click();
    QCOMPARE(tab.dialogs.boxes.size(), 1);
    QCOMPARE(tab.dialogs.boxes[0].text,
             QStringLiteral("Delete virtual port '%1'?\nThis will also delete the paired port.")
                 .arg(virtualport::name_for_box(name)));
    // The template and the shortened name stay well under this, while the full name alone has
    // 20000 characters.
    QVERIFY(tab.dialogs.boxes[0].text.size() < 200);
    QCOMPARE(tab.window->virtual_ports.size(), 2);
    QCOMPARE(tab.window->virtual_ports[0]->name, name);

    // Neither the window nor what a close would store grows.
    settle_layouts();
    QCOMPARE(tab.window->width(), width);
    // The saved geometry is compared too, since a grown size would otherwise be stored and come
    // back at the next start.
    QCOMPARE(tab.window->saveGeometry(), geometry);
}

namespace {

// Short numbered lines, the whole stream as one array. Built without an allocation per line:
// under the sanitizers every allocation records its stack, and millions of them took a minute.
QByteArray numbered_lines(int count)
{
    QByteArray out;
    // 14 bytes hold one line with a number of up to eight digits: five for the word and its blank,
    // eight digits and the line break. The callers ask for at most 2000000 lines, so seven digits
    // suffice and the array never has to grow.
    out.reserve(count * 14);
    char number[16];
    for (int i = 0; i < count; ++i) {
        // snprintf returns the number of characters written without the closing zero, which is
        // exactly the length to append.
        const int digits = std::snprintf(number, sizeof number, "%d", i);
        out.append("line ", 5).append(number, digits).append('\n');
    }
    return out;
}

// Writes all of data to the pty end at path from a thread of its own, as fast as it takes it.
struct OutsideWriter {
    int fd = -1;
    // Atomic because the writing thread updates it while the test thread reads it; the same holds
    // for the stop flag, in the other direction.
    std::atomic<qint64> written {0};
    std::atomic<bool> stop {false};
    std::thread thread;
    OutsideWriter(const QString &path, const QByteArray &data)
    {
        // O_NONBLOCK makes a full pty return an error instead of blocking the thread, which could
        // then not see the stop flag. O_NOCTTY keeps the pty from becoming the test's controlling
        // terminal, and O_CLOEXEC keeps child processes from holding this end open.
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // Raw mode switches off the terminal's own processing. With output processing on, a line
        // break could go out as CR LF, and the received stream would no longer equal the one
        // written.
        termios tio {};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
        // Started last, when the descriptor is ready. The data is captured by value, so the thread
        // has its own reference to the bytes and does not depend on the caller's array.
        thread = std::thread([this, data] {
            qint64 at = 0;
            while (at < data.size() && !stop.load()) {
                pollfd p {fd, POLLOUT, 0};
                // The wait is limited to 50 ms so that the stop flag is looked at again even when
                // the other side takes nothing.
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                // A write may take only part of what is offered, so the next one goes on from the
                // position reached.
                const ssize_t n = ::write(fd, data.constData() + at, static_cast<size_t>(data.size() - at));
                if (n > 0)
                    written.store(at += n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    return;
            }
        });
    }
    ~OutsideWriter()
    {
        // The flag is set before the join, or the join would last until the whole stream had been
        // taken. The descriptor is closed after it, when the thread can no longer use it.
        stop.store(true);
        thread.join();
        ::close(fd);
    }
};

// The stream bytes that a panel's view shows: the bodies of its "RECV: " lines joined (a body may
// hold line breaks of its own; every display line ends with one more).
QByteArray shown_stream(const QString &view)
{
    QByteArray out;
    // The closing bracket of the clock is part of the tag, and SEND and SYS lines are passed over
    // because they do not match it.
    const QLatin1String tag("] RECV: ");
    qsizetype at = view.indexOf(tag);
    while (at >= 0) {
        const qsizetype body = at + tag.size();
        const qsizetype next = view.indexOf(QLatin1String("\n["), body);
        // For the last display line there is no next one; its added line break is the final
        // character of the view and is left out.
        const qsizetype end = next < 0 ? view.size() - 1 : next;
        out += view.mid(body, end - body).toUtf8();
        at = next < 0 ? -1 : view.indexOf(tag, next);
    }
    return out;
}

} // namespace

void TestVirtualPortTab::flood_while_the_window_is_busy_loses_nothing()
{
    Tab tab;
    tab.create();
    const QString a = tab.dev("ttyV0"), b = tab.dev("ttyV1");
    // Only the receiving end is opened in the window. The other end is fed from outside, so the
    // window's own sending plays no part.
    tab.panel(b)->open_btn->click();
    // 400000 lines give 2400000 bytes for the word, blank and line break and 2288890 digits,
    // 4688890 bytes in all.
    const QByteArray stream = numbered_lines(400000); // about 5 MB
    OutsideWriter writer(a, stream);

    // The GUI thread takes nothing for a while: the monitor may queue only a bounded amount for
    // it (each chunk past the bound waits up to the back-pressure wait), so the pty holds the
    // writer back instead of the queue growing without end.
    QElapsedTimer held;
    held.start();
    qint64 most = 0;
    // The test runs on the GUI thread, so sleeping here without processing events is what keeps
    // the window busy. The backlog is sampled as it goes, to catch its peak.
    while (held.elapsed() < 1500) {
        most = std::max(most, tab.window->virtual_data_gate->backlog(b));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A chunk that has waited its full time is let in even past the bound. The allowance is
    // therefore the bound plus one chunk of 4096 bytes for each wait that fits into the time held,
    // and two more for chunks at the edges. The time is read after the loop, so it is not shorter
    // than the time sampled.
    const qint64 allowance = VirtualDataGate::kPortBacklog +
                             4096 * (2 + held.elapsed() / VirtualDataGate::kBackpressureWaitMs);
    QVERIFY2(most <= allowance, qPrintable(QStringLiteral("%1 queued, bound %2").arg(most).arg(allowance)));
    // An unfinished writer shows that the holding back reached as far as the pty; otherwise the
    // stream could already have been taken in whole.
    QVERIFY(writer.written.load() < stream.size());

    // Once the window runs again everything comes through, in order.
    QTRY_VERIFY_WITH_TIMEOUT(tab.window->virtual_port_manager->get_port_status(b).receive_count == stream.size(),
                             60000);
    // The count above tells that the monitor has read everything, not that the window has taken
    // it. The view may be compared only when the queue between them is empty too.
    QTRY_COMPARE_WITH_TIMEOUT(tab.window->virtual_data_gate->backlog(b), qint64(0), 10000);
    // Comparing the complete stream catches lost, repeated and swapped chunks alike, where a byte
    // count would miss a swap.
    QCOMPARE(shown_stream(settled_view(tab.panel(b))), stream);
    QTRY_COMPARE(tab.panel(b)->recv_label->text(), QStringLiteral("Bytes Received: %1").arg(stream.size()));
}

void TestVirtualPortTab::closing_under_a_flood()
{
    Tab tab;
    tab.create();
    tab.create();
    QList<qint64> pids;
    for (const auto &record : tab.window->virtual_ports)
        pids << record->process->pid();
    // Every shape at once: short lines into one pair, binary into the other, both ends monitored.
    for (const char *name : {"ttyV1", "ttyV3"})
        tab.panel(tab.dev(QString::fromLatin1(name)))->open_btn->click();
    QByteArray binary;
    // The pattern runs through changing byte values, control characters and invalid UTF-8
    // included: 0, 16, 32, 49 for the first four. The largest product is about 549 million, which
    // still fits a 32-bit int.
    for (int i = 0; i < 4 * 1024 * 1024; ++i)
        binary += static_cast<char>((i * 131) >> 3);
    // The writers are declared after the Tab and so are destroyed before it. They keep pushing
    // during the close, which must finish although the outside ends are still held open.
    OutsideWriter lines(tab.dev("ttyV0"), numbered_lines(2000000));
    OutsideWriter bytes(tab.dev("ttyV2"), binary);
    // The close is asked for only once data is really flowing, or it might come before the flood
    // has begun.
    QTRY_VERIFY_WITH_TIMEOUT(tab.window->virtual_port_manager->get_port_status(tab.dev("ttyV1")).receive_count > 100000,
                             20000);
    StdoutCapture out;
    // As a click on the close button would: behind whatever is queued for the window.
    bool closed = false;
    // A direct call would run ahead of the data events already waiting. Queued, the close takes
    // its place behind them, so it is reached only if the window keeps up with the flood.
    QMetaObject::invokeMethod(
        tab.window.get(), [&] { closed = tab.window->close(); }, Qt::QueuedConnection);
    // The lambda sets the flag through a reference to a local, and this wait runs the event loop
    // in which the queued call is carried out.
    QTRY_VERIFY_WITH_TIMEOUT(closed, 30000);
    QVERIFY(out.messages().contains(QStringLiteral("=== CLOSE ALL COMPLETED ===")));
    QCOMPARE(tab.window->virtual_port_manager->map_sizes().total(), size_t(0));
    for (qint64 pid : pids)
        QTRY_VERIFY(!process_alive(pid));
    QCOMPARE(zombie_children(), 0);
}

// The moc include that follows is needed because the class with Q_OBJECT is declared in a source
// file: its generated code has to be compiled together with it.
CORVANE_TEST_MAIN(TestVirtualPortTab)
#include "test_virtual_port_tab.moc"
