// The serial tab's line control: data bits and flow control, live settings, typed port and baud,
// modem lines on a device without them, the status bar, and the port list following devices.
#include "app/main_window.h"
#include "common/serial_port_handle.h"
#include "serial/port_listing.h"
#include "serial/serial_port_worker.h"
#include "serial_tab.h"
#include "test_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using corvane_test::RawPty;
using corvane_test::SerialTab;
using corvane_test::SocatPair;

Q_DECLARE_METATYPE(tcflag_t)

namespace {

// The line settings of a device as any other program that opens it sees them.
termios2 read_back(const QString &path)
{
    termios2 tio {};
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::ioctl(fd, TCGETS2, &tio);
        ::close(fd);
    }
    return tio;
}

// Picks the item with this text the way a user does, so that the box's activation runs.
void pick(QComboBox *box, const QString &text)
{
    const int target = box->findText(text, Qt::MatchExactly);
    QVERIFY2(target >= 0, qPrintable(text));
    box->setFocus();
    while (box->currentIndex() != target) {
        const int before = box->currentIndex();
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY(box->currentIndex() != before);
    }
}

// Types text into an editable box and presses Enter.
void type_into(QComboBox *box, const QString &text)
{
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), text);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
}

QStringList items(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

class TestSerialLines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void data_bits_and_flow_control_at_open_data();
    void data_bits_and_flow_control_at_open();
    void live_settings_apply_at_once();
    void refused_live_settings_return_to_those_in_force();
    void typed_link_and_custom_baud();
    void unusable_typed_values_data();
    void unusable_typed_values();
    void remembered_ports_keep_all_settings();
    void modem_lines_on_a_pty_read_as_not_available();
    void status_bar_in_both_languages();
    void port_list_follows_devices();
    void typed_blanks_around_a_port_are_no_part_of_it();
    void baud_box_applies_only_what_was_typed();
    void failing_modem_line_changes_show_one_box();

private:
    QTemporaryDir devices_;
};

void TestSerialLines::initTestCase()
{
    QVERIFY(devices_.isValid());
    serial::set_device_folder(devices_.path());
}

void TestSerialLines::data_bits_and_flow_control_at_open_data()
{
    QTest::addColumn<QString>("data_bits");
    QTest::addColumn<QString>("flow");
    QTest::addColumn<tcflag_t>("cflag_set");
    QTest::addColumn<tcflag_t>("iflag_set");
    // A pty forces 8 data bits whatever was asked; the open succeeds all the same.
    QTest::newRow("7 bits, RTS/CTS") << "7" << "RTS/CTS" << tcflag_t(CS8 | CRTSCTS) << tcflag_t(0);
    QTest::newRow("5 bits, XON/XOFF") << "5" << "XON/XOFF" << tcflag_t(CS8) << tcflag_t(IXON | IXOFF);
    QTest::newRow("8 bits, none") << "8" << "NONE" << tcflag_t(CS8) << tcflag_t(0);
}

void TestSerialLines::data_bits_and_flow_control_at_open()
{
    QFETCH(QString, data_bits);
    QFETCH(QString, flow);
    QFETCH(tcflag_t, cflag_set);
    QFETCH(tcflag_t, iflag_set);
    SerialTab tab;
    QVERIFY(tab.pair.started());
    tab.window.data_bits_combo->setCurrentText(data_bits);
    tab.window.flow_control_combo->setCurrentText(flow);
    QVERIFY(tab.open());
    QVERIFY(tab.dialogs.boxes.isEmpty());
    QCOMPARE(tab.window.serial->settings().data_bits, data_bits.toInt());
    const termios2 tio = read_back(tab.pair.a());
    QCOMPARE(tio.c_cflag & (CSIZE | CRTSCTS), cflag_set);
    QCOMPARE(tio.c_iflag & (IXON | IXOFF), iflag_set);
    if (iflag_set) {
        QCOMPARE(tio.c_cc[VSTART], cc_t(0x11));
        QCOMPARE(tio.c_cc[VSTOP], cc_t(0x13));
    }
}

void TestSerialLines::live_settings_apply_at_once()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    tab.window.show();
    QVERIFY(tab.open());
    QCOMPARE(read_back(tab.pair.a()).c_ospeed, speed_t(9600));

    pick(tab.window.baud_combo, QStringLiteral("57600"));
    QTRY_COMPARE_WITH_TIMEOUT(read_back(tab.pair.a()).c_ospeed, speed_t(57600), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.serial->settings().baud_rate, qint64(57600), 30000);
    pick(tab.window.flow_control_combo, QStringLiteral("RTS/CTS"));
    QTRY_VERIFY_WITH_TIMEOUT(read_back(tab.pair.a()).c_cflag & CRTSCTS, 30000);
    pick(tab.window.flow_control_combo, QStringLiteral("XON/XOFF"));
    QTRY_VERIFY_WITH_TIMEOUT(read_back(tab.pair.a()).c_iflag & IXON, 30000);
    QVERIFY(!(read_back(tab.pair.a()).c_cflag & CRTSCTS));
    pick(tab.window.stop_bits_combo, QStringLiteral("2"));
    QTRY_VERIFY_WITH_TIMEOUT(read_back(tab.pair.a()).c_cflag & CSTOPB, 30000);
    // A typed rate applies when it is entered.
    type_into(tab.window.baud_combo, QStringLiteral("250000"));
    QTRY_COMPARE_WITH_TIMEOUT(read_back(tab.pair.a()).c_ospeed, speed_t(250000), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.serial_status_label->text(),
                              tab.pair.a() + QStringLiteral("  |  250000 8N2  |  XON/XOFF  |  Open"), 30000);

    // The port works on with its new settings; XON/XOFF now holds output on DC3 from the device.
    QVERIFY(tab.feed("abc"));
    QVERIFY(tab.dialogs.boxes.isEmpty());

    // Boxes set by the program, not by the user (a remembered port chosen), leave the port as it is.
    tab.window.baud_combo->setCurrentText(QStringLiteral("1200"));
    QTest::qWait(100);
    QCOMPARE(tab.window.serial->settings().baud_rate, qint64(250000));
    QCOMPARE(read_back(tab.pair.a()).c_ospeed, speed_t(250000));
}

void TestSerialLines::refused_live_settings_return_to_those_in_force()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    tab.window.show();
    tab.window.baud_combo->setCurrentText(QStringLiteral("115200"));
    QVERIFY(tab.open());
    tab.window.timer->stop(); // keep the poll's error lines out of the way
    tab.pair.kill();          // a device that went away refuses every setting
    pick(tab.window.parity_combo, QStringLiteral("EVEN"));
    QTRY_COMPARE_WITH_TIMEOUT(tab.dialogs.boxes.size(), 1, 30000);
    QCOMPARE(tab.dialogs.boxes.at(0).kind, dialogs::BoxKind::Warning);
    QVERIFY2(tab.dialogs.boxes.at(0).text.startsWith(QStringLiteral("The port refused the settings: ")),
             qPrintable(tab.dialogs.boxes.at(0).text));
    QCOMPARE(tab.window.parity_combo->currentText(), QStringLiteral("NONE"));
    QCOMPARE(tab.window.baud_combo->currentText(), QStringLiteral("115200"));
    QCOMPARE(tab.window.serial->settings().parity, SerialParity::None);
    QTest::qWait(200);
    QCOMPARE(tab.dialogs.boxes.size(), 1);
}

void TestSerialLines::typed_link_and_custom_baud()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    tab.window.show();
    // A link, as /dev/serial/by-id/... is, opens the device it points at.
    QTemporaryDir by_id;
    const QString link = by_id.filePath(QStringLiteral("usb-Corvane_Test_Adapter-if00-port0"));
    QVERIFY(QFile::link(tab.pair.a(), link));
    const QStringList before = items(tab.window.port_combo);
    type_into(tab.window.port_combo, link);
    type_into(tab.window.baud_combo, QStringLiteral("250000"));
    QCOMPARE(items(tab.window.port_combo), before); // typing adds no item
    QCOMPARE(tab.window.baud_combo->count(), 12);
    QVERIFY(tab.open());
    QVERIFY(tab.dialogs.boxes.isEmpty());
    QCOMPARE(tab.window.serial->path(), link);
    QCOMPARE(tab.window.serial->canonical_path(), QFileInfo(tab.pair.a()).canonicalFilePath());
    QCOMPARE(tab.window.serial->settings().baud_rate, qint64(250000));
    QCOMPARE(read_back(tab.pair.a()).c_ospeed, speed_t(250000));
    QVERIFY(tab.feed("through the link"));
    tab.window.send_text->setPlainText(QStringLiteral("back"));
    tab.window.send_btn->click();
    QCOMPARE(tab.peer->read_exactly(6), QByteArray("back\r\n"));
}

void TestSerialLines::unusable_typed_values_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("box");
    QTest::newRow("letters") << "pty" << "fast" << "Warning|Invalid baud rate: fast";
    QTest::newRow("zero") << "pty" << "0" << "Warning|Invalid baud rate: 0";
    QTest::newRow("fraction") << "pty" << "9600.5" << "Warning|Invalid baud rate: 9600.5";
    QTest::newRow("too large") << "pty" << "99999999999" << "Warning|Invalid baud rate: 99999999999";
    QTest::newRow("empty") << "pty" << "" << "Warning|Invalid baud rate: ";
    QTest::newRow("missing device") << "/nonexistent/ttyUSB7" << "9600"
                                    << "Error|Open serial port failed: Could not open /nonexistent/ttyUSB7: No such file or directory";
    QTest::newRow("not a serial port") << "/dev/null" << "9600"
                                       << "Error|Open serial port failed: /dev/null: Not a serial port: Inappropriate ioctl for device";
}

void TestSerialLines::unusable_typed_values()
{
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(QString, box);
    SerialTab tab;
    QVERIFY(tab.pair.started());
    tab.window.show();
    if (port != QLatin1String("pty"))
        type_into(tab.window.port_combo, port);
    tab.window.baud_combo->setEditText(baud);
    tab.window.open_serial_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(), QStringList {box});
    QVERIFY(!tab.window.is_serial_open());
    QVERIFY(!tab.window.serial);
    QCOMPARE(tab.window.open_serial_btn->text(), QStringLiteral("Open Serial"));
    QCOMPARE(tab.shown(), QString());

    // While open, an unusable rate typed in is refused the same way and the box shows the rate in force.
    if (port != QLatin1String("pty") || baud.isEmpty())
        return;
    tab.dialogs.clear();
    tab.window.baud_combo->setCurrentText(QStringLiteral("19200"));
    QVERIFY(tab.open());
    type_into(tab.window.baud_combo, baud);
    QCOMPARE(tab.dialogs.box_summaries(), QStringList {box});
    QCOMPARE(tab.window.baud_combo->currentText(), QStringLiteral("19200"));
    QCOMPARE(read_back(tab.pair.a()).c_ospeed, speed_t(19200));
}

void TestSerialLines::remembered_ports_keep_all_settings()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    tab.window.data_bits_combo->setCurrentText(QStringLiteral("7"));
    tab.window.flow_control_combo->setCurrentText(QStringLiteral("RTS/CTS"));
    tab.window.baud_combo->setEditText(QStringLiteral("250000"));
    tab.dialogs.text_answers << dialogs::TextInputAnswer {true, QStringLiteral("board")};
    tab.window.add_serial_btn->click();
    QCOMPARE(tab.window.added_serial_ports.size(), 1);
    QCOMPARE(tab.window.added_serial_list->item(0)->text(), QStringLiteral("board (%1) - 250000").arg(tab.pair.a()));

    tab.window.data_bits_combo->setCurrentText(QStringLiteral("8"));
    tab.window.flow_control_combo->setCurrentText(QStringLiteral("NONE"));
    tab.window.baud_combo->setCurrentText(QStringLiteral("9600"));
    tab.window.added_serial_list->setCurrentRow(0);
    QCOMPARE(tab.window.data_bits_combo->currentText(), QStringLiteral("7"));
    QCOMPARE(tab.window.flow_control_combo->currentText(), QStringLiteral("RTS/CTS"));
    QCOMPARE(tab.window.baud_combo->currentText(), QStringLiteral("250000"));
    QCOMPARE(tab.window.port_combo->currentText(), tab.pair.a());
}

// A pty has no modem lines: the toggles and the break button are disabled and say why, the
// indicators read as not available, and nothing is reported at any poll.
void TestSerialLines::modem_lines_on_a_pty_read_as_not_available()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    // Closed, the toggles choose the lines for the next open.
    QVERIFY(tab.window.dtr_check->isEnabled());
    QVERIFY(tab.window.rts_check->isEnabled());
    QVERIFY(tab.window.dtr_check->isChecked());
    QVERIFY(tab.window.rts_check->isChecked());
    QVERIFY(!tab.window.send_break_btn->isEnabled());
    QVERIFY(tab.open());
    QVERIFY(!tab.window.serial->has_modem_lines());
    for (QWidget *widget : {static_cast<QWidget *>(tab.window.dtr_check), static_cast<QWidget *>(tab.window.rts_check),
                            static_cast<QWidget *>(tab.window.send_break_btn)}) {
        QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
        QCOMPARE(widget->toolTip(), QStringLiteral("This device has no modem control lines"));
    }
    QCOMPARE(tab.window.cts_label->text(), QStringLiteral("CTS: n/a"));
    QCOMPARE(tab.window.dsr_label->text(), QStringLiteral("DSR: n/a"));
    QCOMPARE(tab.window.dcd_label->text(), QStringLiteral("DCD: n/a"));
    QCOMPARE(tab.window.ri_label->text(), QStringLiteral("RI: n/a"));
    QTest::qWait(300);
    QVERIFY(tab.dialogs.boxes.isEmpty());
    QCOMPARE(tab.shown(), QStringLiteral("Serial port opened successfully\n"));

    tab.window.switch_language(QStringLiteral("zh"));
    QCOMPARE(tab.window.cts_label->text(), QStringLiteral("CTS: 不可用"));
    QCOMPARE(tab.window.dtr_check->toolTip(), QStringLiteral("此设备没有调制解调器控制线"));
    QCOMPARE(tab.window.send_break_btn->text(), QStringLiteral("发送Break"));

    tab.window.toggle_serial();
    QVERIFY(tab.window.dtr_check->isEnabled());
    QCOMPARE(tab.window.dtr_check->toolTip(), QString());
}

void TestSerialLines::status_bar_in_both_languages()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    tab.window.show();
    QLabel *status = tab.window.serial_status_label;
    QCOMPARE(status->parentWidget(), static_cast<QWidget *>(tab.window.statusBar()));
    QCOMPARE(status->text(), tab.pair.a() + QStringLiteral("  |  9600 8N1  |  no flow control  |  Closed"));
    tab.window.baud_combo->setCurrentText(QStringLiteral("115200"));
    tab.window.parity_combo->setCurrentText(QStringLiteral("EVEN"));
    tab.window.data_bits_combo->setCurrentText(QStringLiteral("7"));
    tab.window.flow_control_combo->setCurrentText(QStringLiteral("RTS/CTS"));
    QVERIFY(tab.open());
    QCOMPARE(status->text(), tab.pair.a() + QStringLiteral("  |  115200 7E1  |  RTS/CTS  |  Open"));
    // The open port's settings stay shown when the boxes move on.
    tab.window.baud_combo->setCurrentText(QStringLiteral("1200"));
    tab.window.port_combo->setCurrentIndex(-1);
    QCOMPARE(status->text(), tab.pair.a() + QStringLiteral("  |  115200 7E1  |  RTS/CTS  |  Open"));

    tab.window.switch_language(QStringLiteral("zh"));
    QCOMPARE(status->text(), tab.pair.a() + QStringLiteral("  |  115200 7E1  |  RTS/CTS  |  已打开"));
    tab.window.flow_control_combo->setCurrentText(QStringLiteral("NONE"));
    tab.window.toggle_serial();
    QCOMPARE(status->text(), QStringLiteral("1200 7E1  |  无流控  |  已关闭"));

    // Only while the serial tab is current.
    tab.window.tab_widget->setCurrentIndex(1);
    QVERIFY(!status->isVisible());
    tab.window.tab_widget->setCurrentIndex(0);
    QVERIFY(status->isVisible());

    // The open port's device going away shows there too.
    tab.window.switch_language(QStringLiteral("en"));
    tab.choose(tab.pair.a());
    QVERIFY(tab.open());
    tab.pair.kill();
    QTRY_VERIFY_WITH_TIMEOUT(status->text().endsWith(QStringLiteral("  |  Open, device gone")), 30000);
}

void TestSerialLines::port_list_follows_devices()
{
    SocatPair one;
    SocatPair two;
    QVERIFY(one.started());
    QVERIFY(two.started());
    corvane_test::DialogRecorder dialogs;
    EnhancedVorizuZovivede window;
    window.show();
    const QDir folder(devices_.path());
    const QString first = folder.filePath(QStringLiteral("ttyV90"));
    const QString second = folder.filePath(QStringLiteral("ttyUSB91"));
    const auto listed = [&](const QString &path) { return window.port_combo->findText(path) >= 0; };

    QVERIFY(!listed(first));
    QVERIFY(QFile::link(one.a(), first));
    QTRY_VERIFY_WITH_TIMEOUT(listed(first), 30000);
    window.port_combo->setCurrentIndex(window.port_combo->findText(first));

    // Another device coming keeps the choice; the new one is listed in order.
    QVERIFY(QFile::link(two.a(), second));
    QTRY_VERIFY_WITH_TIMEOUT(listed(second), 30000);
    QCOMPARE(window.port_combo->currentText(), first);
    QVERIFY(window.port_combo->findText(second) < window.port_combo->findText(first));

    // The open port's device going: it leaves the list, and the status bar says so.
    window.toggle_serial();
    QVERIFY(window.is_serial_open());
    QVERIFY(QFile::remove(first));
    QTRY_VERIFY_WITH_TIMEOUT(!listed(first), 30000);
    QVERIFY(listed(second));
    QVERIFY2(window.serial_status_label->text().endsWith(QStringLiteral("Open, device gone")),
             qPrintable(window.serial_status_label->text()));
    QVERIFY(window.is_serial_open());
    QVERIFY(QFile::remove(second));
    QTRY_VERIFY_WITH_TIMEOUT(!listed(second), 30000);
    QVERIFY(dialogs.boxes.isEmpty());
}

CORVANE_TEST_MAIN(TestSerialLines)
void TestSerialLines::typed_blanks_around_a_port_are_no_part_of_it()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    tab.window.port_combo->setEditText(QStringLiteral("  ") + tab.pair.a() + QStringLiteral(" \t"));
    tab.dialogs.text_answers << dialogs::TextInputAnswer {true, QStringLiteral("board")};
    tab.window.add_serial_btn->click();
    QCOMPARE(tab.window.added_serial_ports.size(), 1);
    QCOMPARE(tab.window.added_serial_ports.at(0).port, tab.pair.a());
    QCOMPARE(tab.window.added_serial_list->item(0)->text(), QStringLiteral("board (%1) - 9600").arg(tab.pair.a()));
    // The same port typed without blanks is the one already remembered.
    tab.dialogs.clear();
    tab.window.port_combo->setEditText(tab.pair.a());
    tab.window.add_serial_btn->click();
    QCOMPARE(tab.dialogs.box_summaries(), QStringList {QStringLiteral("Warning|Port already added")});
    QCOMPARE(tab.window.added_serial_ports.size(), 1);
    // And it opens as typed with blanks.
    tab.window.port_combo->setEditText(QStringLiteral(" ") + tab.pair.a() + QStringLiteral(" "));
    QVERIFY(tab.open());
    QCOMPARE(tab.window.serial->path(), tab.pair.a());
}

// While the port is open, Enter or the focus leaving the baud box applies a rate typed into it; the
// focus passing through it applies nothing, also when the program had put another rate there (a
// remembered port chosen) that the user did not touch.
void TestSerialLines::baud_box_applies_only_what_was_typed()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    tab.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&tab.window));
    QVERIFY(tab.open());
    QComboBox *baud = tab.window.baud_combo;
    const auto focus = [](QWidget *widget) {
        widget->setFocus(Qt::TabFocusReason);
        return QTest::qWaitFor([widget] { return widget->hasFocus(); }, 5000);
    };
    baud->setCurrentText(QStringLiteral("1200"));
    tab.window.parity_combo->setCurrentText(QStringLiteral("EVEN"));
    QVERIFY(focus(baud));
    QVERIFY(focus(tab.window.send_text));
    QTest::qWait(200);
    QCOMPARE(tab.window.serial->settings().baud_rate, qint64(9600));
    QCOMPARE(tab.window.serial->settings().parity, SerialParity::None);
    QCOMPARE(read_back(tab.pair.a()).c_ospeed, speed_t(9600));

    // Typed, then left: the boxes apply, as a rate picked from the list does.
    QVERIFY(focus(baud));
    baud->lineEdit()->selectAll();
    QTest::keyClicks(baud->lineEdit(), QStringLiteral("250000"));
    QVERIFY(focus(tab.window.send_text));
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.serial->settings().baud_rate, qint64(250000), 5000);
    QCOMPARE(read_back(tab.pair.a()).c_ospeed, speed_t(250000));
    QCOMPARE(tab.window.serial->settings().parity, SerialParity::Even);
    QVERIFY(tab.dialogs.boxes.isEmpty());
}

// Modem line changes that fail (an adapter pulled out fails every one; a pty refuses them all) show
// one box; those that fail while it is open add none on top of it; a later one shows again.
void TestSerialLines::failing_modem_line_changes_show_one_box()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open());
    SerialPortWorker *worker = tab.window.serial_worker;
    int shown = 0;
    tab.dialogs.on_box = [worker, &shown](const dialogs::BoxRequest &) {
        if (shown++ > 0)
            return;
        // The user reads the box; meanwhile more changes fail and their results come in its loop.
        worker->set_rts(false);
        worker->set_dtr(true);
        worker->send_break(10);
        QVERIFY(QTest::qWaitFor([worker] { return worker->controls_done() >= 4; }, 30000));
        QCoreApplication::processEvents();
    };
    worker->set_dtr(false);
    QTRY_COMPARE_WITH_TIMEOUT(tab.dialogs.boxes.size(), 1, 30000);
    QCOMPARE(worker->controls_done(), quint64(4));
    QCoreApplication::processEvents();
    QCOMPARE(tab.dialogs.boxes.size(), 1);
    QVERIFY2(tab.dialogs.boxes.at(0).text.startsWith(QStringLiteral("Modem line control failed: ")),
             qPrintable(tab.dialogs.boxes.at(0).text));
    tab.dialogs.on_box = nullptr;
    worker->set_rts(true);
    QTRY_COMPARE_WITH_TIMEOUT(tab.dialogs.boxes.size(), 2, 30000);
}

#include "test_serial_lines.moc"
