// Switching the language at run time: every text follows, and no mode, selection or connection is lost.

#include "app/main_window.h"
#include "loopback_peer.h"
#include "discovery/network_interface_discovery_thread.h"
#include "socat_pair.h"
#include "stdout_capture.h"
#include "test_main.h"
#include "virtualport/create_virtual_port_dialog.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/tool_detection.h"
#include "vport_test_support.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QListWidget>
#include <QTextEdit>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// The expected text comes from the catalogue by key, not from the window, so a widget cannot
// confirm itself. The catalogue is loaded on the first call and kept for the rest of the process.
QString catalogue_text(const QString &language, const QString &key)
{
    static const Catalogue catalogue = load_translations();
    return lookup_text(catalogue, language, key);
}

// Anything but zh maps to zh, which makes en and zh each other's counterpart.
QString other(const QString &language)
{
    return language == QLatin1String("zh") ? QStringLiteral("en") : QStringLiteral("zh");
}

// Texts that exist only in the other language: a widget showing one of them was missed.
QSet<QString> foreign_texts(const QString &language)
{
    static const Catalogue catalogue = load_translations();
    QSet<QString> own;
    QSet<QString> foreign;
    const auto own_table = catalogue.value(language);
    const auto other_table = catalogue.value(other(language));
    for (auto it = own_table.cbegin(); it != own_table.cend(); ++it)
        own.insert(it.value());
    for (auto it = other_table.cbegin(); it != other_table.cend(); ++it)
        if (!own.contains(it.value()))
            foreign.insert(it.value());
    // The tables are compared by text, not by key: a text that both languages contain, under
    // whatever key, is left out because it cannot tell which language a widget shows.
    return foreign;
}

// Every text a user can read in the window's buttons, labels, group titles, lists, headers and menus.
QStringList visible_texts(EnhancedVorizuZovivede &window)
{
    // The statistics labels are rewritten by their own one-second timer, not by the refresh.
    const QSet<QString> timer_driven = {"send_count_label", "receive_count_label", "rate_label"};
    // Each entry reads "{object name}={text}", e.g. "send_btn=Send", so a failed check names its
    // widget. Callers cut the text out with section('=', 1), which keeps everything after the
    // first equals sign, even if the text contains another one.
    QStringList out;
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>())
        out << button->objectName() + QLatin1Char('=') + button->text();
    for (QLabel *label : window.findChildren<QLabel *>())
        if (!timer_driven.contains(label->objectName()))
            out << label->objectName() + QLatin1Char('=') + label->text();
    for (QGroupBox *group : window.findChildren<QGroupBox *>())
        out << group->objectName() + QLatin1Char('=') + group->title();
    for (QComboBox *combo : window.findChildren<QComboBox *>())
        for (int i = 0; i < combo->count(); ++i)
            out << combo->objectName() + QLatin1Char('=') + combo->itemText(i);
    // The special value text is what a spin box shows in place of its minimum, such as "infinite"
    // for a loop count. It is empty for a box without one, which adds a harmless entry with no
    // text.
    for (QSpinBox *spin : window.findChildren<QSpinBox *>())
        out << spin->objectName() + QLatin1Char('=') + spin->specialValueText();
    for (QTableWidget *table : window.findChildren<QTableWidget *>())
        for (int i = 0; i < table->columnCount(); ++i)
            if (table->horizontalHeaderItem(i))
                out << table->objectName() + QLatin1Char('=') + table->horizontalHeaderItem(i)->text();
    // The walk goes one level deep: the titles in the menu bar, then the actions of each menu. It
    // relies on every entry of the bar having a menu.
    for (QAction *menu : window.menuBar()->actions()) {
        out << QStringLiteral("menu=") + menu->text();
        for (QAction *action : menu->menu()->actions())
            out << action->objectName() + QLatin1Char('=') + action->text();
    }
    // Tab titles are drawn by the tab bar and are not labels or buttons, so the findChildren loops
    // above do not meet them.
    for (int i = 0; i < window.tab_widget->count(); ++i)
        out << QStringLiteral("tab=") + window.tab_widget->tabText(i);
    return out;
}

// Check boxes are covered by the QAbstractButton cast. For a spin box the special value text is
// compared, since its number does not depend on the language. Another kind of widget gives a
// marker text, so a wrong row in the table fails with a readable message instead of a null
// pointer.
QString text_of(QWidget *widget)
{
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *spin = qobject_cast<QSpinBox *>(widget))
        return spin->specialValueText();
    return QStringLiteral("<not a text widget>");
}

} // namespace

// Each slot gets a window of its own: init clears the stored settings and opens it, cleanup closes
// it. A slot then brings the window into some state (a running server, a chosen filter, an open
// port), calls switch_language, and checks two things: that the texts are those of the new
// language for that state, and that the state itself is still there.
class LanguageSwitchTest : public QObject, corvane_test::WindowFixture
{
    Q_OBJECT

public:
    LanguageSwitchTest() : WindowFixture(Baselines::unchecked) {}

private:
    // Index 0 is the TCP server mode. The mode is chosen first because the same button serves all
    // modes. Port 0 lets the system pick a free port, so the test cannot collide with a port
    // already in use.
    void press_server_start()
    {
        window->message_conn_type_combo->setCurrentIndex(0);
        window->message_local_ip_combo->setCurrentText(QStringLiteral("127.0.0.1"));
        window->message_local_port_edit->setText(QStringLiteral("0"));
        window->message_conn_btn->click();
    }

    // Index 2 is the UDP mode. Unlike the server, which is given port 0, the socket is given a
    // concrete port number found just before the click.
    void press_udp_bind()
    {
        window->message_conn_type_combo->setCurrentIndex(2);
        window->message_local_ip_combo->setCurrentText(QStringLiteral("127.0.0.1"));
        window->message_local_port_edit->setText(QString::number(corvane_test::unused_udp_port()));
        window->message_conn_btn->click();
    }

private slots:
    void init()
    {
        // Cleared before the window is made: a stored "language" would otherwise carry over from
        // an earlier slot or run and change the texts that the slots start from.
        QSettings(QStringLiteral("Quorl"), QStringLiteral("VorizuZovivede")).clear();
        open_window();
    }

    void cleanup() { close_window(); }

    void named_widgets_follow_the_language_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("key");
        // Pairs of object name and catalogue key. Several widgets may share a key, as send_btn and
        // message_send_btn do with "send". The rows for message_conn_btn and
        // message_conn_status_label hold only for a new window with nothing running; later slots
        // check the texts these two show in other states.
        const QList<QPair<const char *, const char *>> rows = {
            {"add_serial_btn", "add_serial_port"}, {"delete_serial_btn", "delete_serial_port"},
            {"refresh_serial_btn", "refresh_serial_ports"}, {"open_serial_btn", "open_serial"},
            {"send_btn", "send"}, {"clear_send_btn", "clear_display"}, {"stop_auto_send_btn", "stop_auto_send"},
            {"save_receive_btn", "save_to_file"}, {"clear_receive_btn", "clear_display"},
            {"clear_stats_btn", "clear_stats"}, {"auto_line_wrap", "auto_line_wrap"}, {"show_time", "show_time"},
            {"hex_display", "hex_display_option"}, {"hex_send", "hex_send_option"},
            {"clear_send_after", "clear_after_send"}, {"auto_send_check", "loop_send"},
            {"auto_send_loop_count", "infinite"}, {"auto_reply_check", "auto_reply"}, {"port_label", "serial_port"},
            {"baud_label", "baud_rate"}, {"parity_label", "parity_bit"}, {"stop_bits_label", "stop_bit"},
            {"packet_time_label", "packet_time"}, {"open_file_source_label", "open_file_source"},
            {"send_interval_label", "send_interval"}, {"loop_count_label", "loop_count"},
            {"append_chars_label", "append_chars"}, {"custom_reply_label", "custom_reply"},
            {"load_send_btn", "load_file"},
            {"message_send_btn", "send"}, {"message_clear_send_btn", "clear"},
            {"message_manual_clear_btn", "clear_manually"}, {"message_hex_send", "hex_send"},
            {"message_auto_send", "auto_send"}, {"message_hex_display", "hex_display"},
            {"message_auto_clear", "auto_clear"}, {"message_loop_count", "infinite"}, {"conn_type_label", "type_label"},
            {"local_ip_label", "local_ip"}, {"local_port_label", "local_port"}, {"target_ip_label", "target_ip"},
            {"target_port_label", "target_port"}, {"conn_status_label", "connection_status"},
            {"send_interval_label_msg", "send_interval_ms"}, {"loop_count_label_msg", "loop_count"},
            {"filter_label", "filter_rule"}, {"search_label", "search_target"}, {"search_btn", "search_next"},
            {"message_conn_btn", "start_server"}, {"message_conn_status_label", "not_connected"},
            {"start_discovery_btn", "start_discovery"}, {"refresh_btn", "refresh"}, {"delete_btn", "delete"},
            {"clear_btn", "clear_all"}, {"discovery_method_label", "discovery_method"},
            {"create_virtual_btn", "create_virtual_serial"}, {"delete_virtual_btn", "delete_virtual_serial"},
            {"modify_virtual_btn", "modify_serial_port"},
        };
        for (const auto &row : rows)
            QTest::newRow(row.first) << QString::fromLatin1(row.first) << QString::fromLatin1(row.second);
    }

    void named_widgets_follow_the_language()
    {
        QFETCH(QString, widget);
        QFETCH(QString, key);
        auto *found = window->findChild<QWidget *>(widget);
        QVERIFY2(found, qPrintable(widget));
        // There, back and there again: a widget whose text can be translated only once, or only
        // from the text it was created with, fails at the second or third step.
        for (const QString language : {"zh", "en", "zh"}) {
            window->switch_language(language);
            QCOMPARE(text_of(found), catalogue_text(language, key));
        }
    }

    void no_text_of_the_other_language_is_left()
    {
        for (const QString language : {"zh", "en"}) {
            window->switch_language(language);
            const QSet<QString> foreign = foreign_texts(language);
            for (const QString &entry : visible_texts(*window)) {
                const QString text = entry.section(QLatin1Char('='), 1);
                QVERIFY2(!foreign.contains(text), qPrintable(language + QStringLiteral(": ") + entry));
            }
        }
        // The loop ends with en in force, so the English title of the third tab is expected.
        QCOMPARE(window->tab_widget->tabText(2), QStringLiteral("Device Console"));
    }

    void running_server_keeps_running_in_the_new_language()
    {
        press_server_start();
        QVERIFY(window->message_tcp_server);
        window->switch_language(QStringLiteral("zh"));
        QVERIFY(window->message_tcp_server);
        QCOMPARE(window->message_conn_type_combo->currentText(), QStringLiteral("TCP服务器"));
        // The button must offer to stop the server. A refresh that put back the starting text, the
        // one named_widgets_follow_the_language expects, would fail here.
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("停止服务器"));
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("服务器运行中"));
        // isVisibleTo asks whether the list would show if message_tab did, so the answer does not
        // depend on which tab is in front.
        QVERIFY(window->message_client_list->isVisibleTo(window->message_tab));

        // In UDP mode with only the server up, the status is "not connected".
        window->message_conn_type_combo->setCurrentIndex(2);
        window->switch_language(QStringLiteral("en"));
        QCOMPARE(window->message_conn_type_combo->currentText(), QStringLiteral("UDP"));
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Bind"));
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("Not Connected"));
        QVERIFY(!window->message_client_list->isVisibleTo(window->message_tab));
        // The server survives both the change of mode and the switch; only the texts and the
        // client list follow the UDP mode.
        QVERIFY(window->message_tcp_server);
    }

    void bound_udp_socket_in_udp_mode()
    {
        press_udp_bind();
        QVERIFY(window->message_udp_socket);
        window->switch_language(QStringLiteral("zh"));
        QCOMPARE(window->message_conn_type_combo->currentText(), QStringLiteral("UDP"));
        // With the socket bound, the button reads "close" and the status "ready", whereas an
        // unbound UDP mode shows "Bind" and "Not Connected", as the slot above expects.
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("关闭"));
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("UDP就绪"));
        QVERIFY(window->message_udp_socket);
        // TCP client mode, not connected, after the switch.
        window->message_conn_type_combo->setCurrentIndex(1);
        // zh is already in force, so this also shows that choosing the current language again
        // keeps the mode and gives the texts that belong to it.
        window->switch_language(QStringLiteral("zh"));
        QCOMPARE(window->message_conn_type_combo->currentText(), QStringLiteral("TCP客户端"));
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("连接服务器"));
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("未连接"));
        // Client mode hides the local port label, and the refresh must not bring it back.
        QVERIFY(!window->local_port_label->isVisibleTo(window->message_tab));
    }

    void filter_choice_is_kept()
    {
        window->add_message_to_table(QStringLiteral("10:00:00"), QStringLiteral("TCP Receive"), QStringLiteral("a"),
                                     QStringLiteral("b"), QStringLiteral("tcp row"));
        window->add_message_to_table(QStringLiteral("10:00:01"), QStringLiteral("UDP Receive"), QStringLiteral("a"),
                                     QStringLiteral("b"), QStringLiteral("udp row"));
        // The filter leaves one of the two rows. It must still be in effect after the switch, even
        // though the entries of the combo are filled in again.
        window->filter_combo->setCurrentText(QStringLiteral("TCP"));
        QCOMPARE(window->message_table->rowCount(), 1);
        window->switch_language(QStringLiteral("zh"));
        QCOMPARE(window->filter_combo->currentText(), QStringLiteral("TCP"));
        QCOMPARE(window->message_table->rowCount(), 1);
        // Column 4 holds the last argument of add_message_to_table, which identifies the row left
        // as the TCP one.
        QCOMPARE(window->message_table->item(0, 4)->text(), QStringLiteral("tcp row"));

        // The first entry differs between the languages, "全部" and "All", so the choice cannot be
        // kept by looking its old text up in the new list. Both rows showing at the end proves
        // that the entry still means no filter.
        window->filter_combo->setCurrentIndex(0);
        QCOMPARE(window->filter_combo->currentText(), QStringLiteral("全部"));
        window->switch_language(QStringLiteral("en"));
        QCOMPARE(window->filter_combo->currentText(), QStringLiteral("All"));
        QCOMPARE(window->message_table->rowCount(), 2);
    }

    void discovery_method_and_start_button()
    {
        window->discovery_method_combo->setCurrentIndex(2);
        window->switch_language(QStringLiteral("zh"));
        QCOMPARE(window->discovery_method_combo->currentText(), QStringLiteral("网线链接接口"));

        // The finish of the discovery is queued, so it cannot be handled before the switch below.
        window->start_discovery_btn->click();
        QVERIFY(window->discovery_thread);
        // The thread gets "ethernet" although the combo shows Chinese text: the choice must lead
        // to the same word in either language.
        QCOMPARE(window->discovery_thread->discovery_type, QStringLiteral("ethernet"));
        QVERIFY(!window->start_discovery_btn->isEnabled());
        QCOMPARE(window->start_discovery_btn->text(), QStringLiteral("开始接口发现..."));
        window->switch_language(QStringLiteral("en"));
        // The switch puts the plain start text back while the discovery is still under way. The
        // disabled state, not the text, is what then keeps a second start from being clicked, so
        // it has to survive the switch.
        QCOMPARE(window->start_discovery_btn->text(), QStringLiteral("Start"));
        QVERIFY(!window->start_discovery_btn->isEnabled());
        QCOMPARE(window->discovery_method_combo->currentText(), QStringLiteral("Ethernet"));
        // QTRY runs the event loop, which lets the queued finish arrive and enable the button. It
        // also means the discovery is over before cleanup closes the window.
        QTRY_VERIFY_WITH_TIMEOUT(window->start_discovery_btn->isEnabled(), 10000);
    }

    void open_serial_button_reads_close()
    {
        corvane_test::SocatPair pair;
        QVERIFY(pair.started());
        // The path of the pair is added by hand so that it can be selected whether or not the
        // window's own port listing contains it.
        window->port_combo->addItem(pair.a());
        window->port_combo->setCurrentText(pair.a());
        window->open_serial_btn->click();
        QVERIFY(window->is_serial_open());
        window->switch_language(QStringLiteral("zh"));
        QCOMPARE(window->open_serial_btn->text(), QStringLiteral("关闭串口"));
        window->switch_language(QStringLiteral("en"));
        QCOMPARE(window->open_serial_btn->text(), QStringLiteral("Close Serial"));
        // The click closes the port, so the button offers to open again, and the port is released
        // before pair leaves its scope and ends.
        window->open_serial_btn->click();
        QCOMPARE(window->open_serial_btn->text(), QStringLiteral("Open Serial"));
    }

    void panels_are_rebuilt_in_the_new_language()
    {
        vport_test::DeviceFolder folder;
        // Set before the click that creates the pair, so that its devices are made in the test's
        // folder instead of /dev.
        set_virtual_device_folder(folder.path());
        // The answer is queued before the click because the dialog opens during it. The cast to a
        // reference throws if some other dialog appears, so a wrong dialog cannot be accepted
        // unnoticed.
        recorder->dialog_answers << [](QDialog &dialog) {
            auto &create = dynamic_cast<CreateVirtualPortDialog &>(dialog);
            create.name_edit->setText(QStringLiteral("Bench"));
            return int(QDialog::Accepted);
        };
        window->create_virtual_btn->click();
        QCOMPARE(window->virtual_ports.size(), 2);
        // The device path of each end is the key of its panel in virtual_port_panels.
        const QString first = window->virtual_ports.at(0)->com;
        const QString second = window->virtual_ports.at(1)->com;
        QVERIFY(window->virtual_port_panels.value(first));
        window->virtual_port_panels.value(first)->open_btn->click();
        // Both ends are opened: the first to send, the second so that something reads and counts
        // what arrives.
        window->virtual_port_panels.value(second)->open_btn->click();
        window->virtual_port_panels.value(first)->send_text->setPlainText(QStringLiteral("hello"));
        window->virtual_port_panels.value(first)->send_btn->click();
        // "hello" is 5 bytes. They are read on a monitor thread and reach the label later, hence
        // the wait. Matching only the ending ": 5" leaves the label's wording out of it.
        QTRY_VERIFY(window->virtual_port_panels.value(second)->recv_label->text().endsWith(QLatin1String(": 5")));
        PortControlPanel *old_panel = window->virtual_port_panels.value(first);
        // A QPointer turns null when its object is destroyed, so the end of the old panel can be
        // observed without touching freed memory.
        QPointer<PortControlPanel> watch(old_panel);

        window->switch_language(QStringLiteral("zh"));
        PortControlPanel *panel = window->virtual_port_panels.value(first);
        QVERIFY(panel);
        QVERIFY(panel != old_panel);
        // Waits because the deletion may be left to the event loop. A panel that was replaced but
        // never deleted fails here.
        QTRY_VERIFY(watch.isNull());
        QCOMPARE(panel->status_label->text(), QStringLiteral("监控中"));
        QCOMPARE(panel->open_btn->text(), QStringLiteral("打开串口"));
        QCOMPARE(panel->send_btn->text(), QStringLiteral("发送"));
        QCOMPARE(panel->auto_send_check->text(), QStringLiteral("循环发送"));
        QCOMPARE(panel->auto_send_loop_count->specialValueText(), QStringLiteral("无限"));
        // The 5 bytes were counted before this panel existed, so the counts must be held outside
        // the panels and read when one is built. The receiving end is checked in the same way on
        // the next line.
        QCOMPARE(panel->sent_label->text(), QStringLiteral("已发送字节: 5"));
        QCOMPARE(window->virtual_port_panels.value(second)->recv_label->text(), QStringLiteral("已接收字节: 5"));
        QVERIFY(panel->title_label->text().endsWith(QStringLiteral(" (") + first + QLatin1Char(')')));
        QCOMPARE(window->virtual_serial_table->horizontalHeaderItem(1)->text(), QStringLiteral("COM口"));
        // The scan is repeated here because panels exist now;
        // no_text_of_the_other_language_is_left runs without any virtual pair and never sees them.
        const QSet<QString> foreign = foreign_texts(QStringLiteral("zh"));
        for (const QString &entry : visible_texts(*window))
            QVERIFY2(!foreign.contains(entry.section(QLatin1Char('='), 1)), qPrintable(entry));

        // The language in force chosen again: the panels are built anew all the same.
        PortControlPanel *before = window->virtual_port_panels.value(first);
        window->switch_language(QStringLiteral("zh"));
        QVERIFY(window->virtual_port_panels.value(first) != before);
        QCOMPARE(window->virtual_port_panels.value(first)->status_label->text(), QStringLiteral("监控中"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Corvane (Linux版)"));

        // The window is closed first, so that its shutdown still finds the folder in which the
        // pair was made. The setting is then put back because it lasts longer than this window.
        window->close();
        set_virtual_device_folder(QStringLiteral("/dev"));
    }

    void stored_chinese_reaches_every_tab()
    {
        // The window made by init has to go first, and the setting has to be written before the
        // new window is constructed, as this slot tests a start with the language already stored.
        window.reset();
        QSettings(QStringLiteral("Quorl"), QStringLiteral("VorizuZovivede")).setValue(QStringLiteral("language"),
                                                                                    QStringLiteral("zh"));
        window = std::make_unique<EnhancedVorizuZovivede>();
        // The new window starts in English even with zh stored; the stored language is applied by
        // the startup refresh, which needs the event loop. This check therefore has to come before
        // the wait.
        QCOMPARE(window->open_serial_btn->text(), QStringLiteral("Open Serial"));
        QVERIFY(corvane_test::wait_for_startup_refresh(*window));
        QCOMPARE(window->open_serial_btn->text(), QStringLiteral("打开串口"));
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("启动服务器"));
        QCOMPARE(window->message_conn_type_combo->currentText(), QStringLiteral("TCP服务器"));
        QCOMPARE(window->start_discovery_btn->text(), QStringLiteral("开始发现"));
        QCOMPARE(window->create_virtual_btn->text(), QStringLiteral("创建虚拟串口对"));
        QCOMPARE(window->message_table->horizontalHeaderItem(3)->text(), QStringLiteral("目的"));
        const QSet<QString> foreign = foreign_texts(QStringLiteral("zh"));
        for (const QString &entry : visible_texts(*window))
            QVERIFY2(!foreign.contains(entry.section(QLatin1Char('='), 1)), qPrintable(entry));
    }

    void a_failing_step_ends_the_refresh_with_one_line()
    {
        // A refresh that fails part-way leaves the later steps undone; the window keeps working.
        connect(window->filter_combo, &QComboBox::currentTextChanged, window.get(), [](const QString &text) {
            // Refilling the combo empties it first, which reports an empty current text. Throwing
            // at that moment makes the refresh fail in the middle without any change to the
            // window's own code.
            if (text.isEmpty())
                throw std::runtime_error("filter refill failed");
        });
        QStringList lines;
        {
            // QtTest reports on standard output too, so the checks come after the capture ends.
            corvane_test::StdoutCapture capture;
            // Queued, so that the switch runs from the event loop during the wait below and the
            // exception leaves an event handler instead of this slot's own call.
            QMetaObject::invokeMethod(window.get(), [this] { window->switch_language(QStringLiteral("zh")); },
                                      Qt::QueuedConnection);
            (void)QTest::qWaitFor([&] { return !capture.lines().isEmpty(); }, 30000);
            // Copied out because capture ends with this block, while the comparison follows after
            // it.
            lines = capture.lines();
        }
        // Comparing the whole list also rules out a second line, for instance from a refresh that
        // was tried again.
        QCOMPARE(lines, QStringList{QStringLiteral("Unhandled exception: filter refill failed")});
        // Steps before the failure ran; the direct texts of step 12 did not.
        QCOMPARE(window->windowTitle(), QStringLiteral("Corvane (Linux版)"));
        QCOMPARE(window->message_conn_type_combo->currentText(), QStringLiteral("TCP服务器"));
        QCOMPARE(window->add_serial_btn->text(), QStringLiteral("添加串口")); // matched in step 3
        // Still English beside the Chinese texts above, which shows that the exception stopped the
        // refresh and was not swallowed at the failing step.
        QCOMPARE(window->port_label->text(), QStringLiteral("Serial Port"));
    }
};

CORVANE_TEST_MAIN(LanguageSwitchTest)
#include "test_language_switch.moc"
