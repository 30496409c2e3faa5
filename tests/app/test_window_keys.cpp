// The window's keys, pressed as real X input (xdotool through the XTEST extension of an Xvfb of
// the test's own): Ctrl+Return sends from the serial tab's, the message tab's and a port panel's
// send box to real peers, Ctrl+F reaches the message search box, Ctrl+Q runs the close sequence;
// each is named in its widget's tooltip in both languages, and no menu entry gains a shortcut.

#include "app/main_window.h"
#include "loopback_peer.h"
#include "socat_pair.h"
#include "test_main.h"
#include "virtualport/create_virtual_port_dialog.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/tool_detection.h"
#include "vport_test_support.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextEdit>

namespace {

// Runs xdotool with these arguments; the keys go to whatever has the X input focus.
bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool press(const QString &keys)
{
    return xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

bool type(const QString &text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

QAction *menu_action(EnhancedVorizuZovivede &window, const QString &name)
{
    for (QAction *menu : window.menuBar()->actions())
        for (QAction *action : menu->menu()->actions())
            if (action->objectName() == name)
                return action;
    return nullptr;
}

} // namespace

class WindowKeysTest : public QObject, public corvane_test::WindowFixture
{
    Q_OBJECT

    // The window in front with the X input focus in this widget, as after a click into it.
    void focus(QWidget *widget)
    {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        widget->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), widget);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is needed (bash scripts/setup.sh installs it)");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        warm_up();
    }
    void init() { open_window(); }
    void cleanup() { close_window(); }

    void ctrl_return_sends_from_the_serial_tab()
    {
        corvane_test::SocatPair pair;
        QVERIFY(pair.started());
        corvane_test::RawPty peer(pair.b());
        window->port_combo->addItem(pair.a());
        window->port_combo->setCurrentText(pair.a());
        window->open_serial_btn->click();
        QVERIFY(window->is_serial_open());

        focus(window->send_text);
        QVERIFY(type(QStringLiteral("ping")));
        QTRY_COMPARE(window->send_text->toPlainText(), QStringLiteral("ping"));
        QVERIFY(press(QStringLiteral("ctrl+Return")));
        // The default line ending is appended, as the Send button does.
        // Read in short turns: the window must go on handling events to see the key at all.
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT((received += peer.read_exactly(6 - received.size(), 20)).size() >= 6, 10000);
        QCOMPARE(received, QByteArray("ping\r\n"));
        // The key sent; it did not add a line to the text.
        QCOMPARE(window->send_text->toPlainText(), QStringLiteral("ping"));
        window->open_serial_btn->click();
    }

    void ctrl_return_sends_from_the_message_tab()
    {
        corvane_test::UdpPeer peer;
        QVERIFY(peer.is_open());
        window->message_conn_type_combo->setCurrentIndex(2);
        window->message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
        window->message_local_port_edit->setText(QString::number(corvane_test::unused_udp_port()));
        window->message_target_ip_edit->setText(QStringLiteral("127.0.0.1"));
        window->message_target_port_edit->setText(QString::number(peer.port()));
        window->message_conn_btn->click();
        QVERIFY(window->message_udp_socket);

        window->tab_widget->setCurrentWidget(window->message_tab);
        focus(window->message_send_text);
        QVERIFY(type(QStringLiteral("hello")));
        QTRY_COMPARE(window->message_send_text->toPlainText(), QStringLiteral("hello"));
        QVERIFY(press(QStringLiteral("ctrl+KP_Enter")));
        // Received in short turns (the window must go on handling events to see the key), and
        // kept once it came: QTRY evaluates its condition once more at the end.
        QByteArray datagram;
        bool received = false;
        QTRY_VERIFY_WITH_TIMEOUT(received || (received = peer.receive(datagram, 20)), 10000);
        QCOMPARE(datagram, QByteArray("hello"));
        window->message_conn_btn->click();
    }

    void ctrl_return_sends_from_a_port_panel()
    {
        vport_test::DeviceFolder folder;
        set_virtual_device_folder(folder.path());
        recorder->dialog_answers << [](QDialog &) { return int(QDialog::Accepted); };
        window->create_virtual_btn->click();
        QCOMPARE(window->virtual_ports.size(), 2);
        const QString first = window->virtual_ports.at(0)->com;
        const QString second = window->virtual_ports.at(1)->com;
        window->virtual_port_panels.value(first)->open_btn->click();
        window->virtual_port_panels.value(second)->open_btn->click();

        window->tab_widget->setCurrentWidget(window->multi_serial_tab);
        PortControlPanel *panel = window->virtual_port_panels.value(first);
        focus(panel->send_text);
        QVERIFY(type(QStringLiteral("abc")));
        QTRY_COMPARE(panel->send_text->toPlainText(), QStringLiteral("abc"));
        QVERIFY(press(QStringLiteral("ctrl+Return")));
        QTRY_VERIFY_WITH_TIMEOUT(
            window->virtual_port_panels.value(second)->recv_label->text().endsWith(QLatin1String(": 3")), 10000);

        // The close sequence ends the pair while its folder still exists.
        window->close();
        set_virtual_device_folder(QStringLiteral("/dev"));
    }

    void ctrl_f_reaches_the_message_search_box()
    {
        QCOMPARE(window->tab_widget->currentIndex(), 0);
        focus(window->send_text);
        QVERIFY(press(QStringLiteral("ctrl+f")));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(window->search_edit));
        QCOMPARE(window->tab_widget->currentWidget(), window->message_tab);
    }

    void ctrl_q_runs_the_close_sequence()
    {
        QSettings store(QStringLiteral("Quorl"), QStringLiteral("VorizuZovivede"));
        store.clear();
        window->switch_language(QStringLiteral("zh"));
        focus(window->send_text);
        QVERIFY(press(QStringLiteral("ctrl+q")));
        QTRY_VERIFY(!window->isVisible());
        store.sync();
        QCOMPARE(store.value(QStringLiteral("language")).toString(), QStringLiteral("zh"));
        QVERIFY(!store.value(QStringLiteral("geometry")).toByteArray().isEmpty());
    }

    void each_key_is_named_in_its_tooltip_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Chinese") << "zh";
    }
    void each_key_is_named_in_its_tooltip()
    {
        QFETCH(QString, language);
        vport_test::DeviceFolder folder;
        set_virtual_device_folder(folder.path());
        recorder->dialog_answers << [](QDialog &) { return int(QDialog::Accepted); };
        window->create_virtual_btn->click();
        window->switch_language(language);

        const QString send_tip = window->tr(QStringLiteral("send_key_tip"));
        QVERIFY(send_tip.contains(QLatin1String("Ctrl+Return")));
        QCOMPARE(window->send_text->toolTip(), send_tip);
        QCOMPARE(window->message_send_text->toolTip(), send_tip);
        QVERIFY(!window->virtual_port_panels.isEmpty());
        for (PortControlPanel *panel : window->virtual_port_panels)
            QCOMPARE(panel->send_text->toolTip(), send_tip);
        QVERIFY(window->search_edit->toolTip().contains(QLatin1String("Ctrl+F")));
        QCOMPARE(window->search_edit->toolTip(), window->tr(QStringLiteral("search_key_tip")));
        QAction *exit = menu_action(*window, QStringLiteral("exit"));
        QVERIFY(exit);
        QVERIFY(exit->toolTip().contains(QLatin1String("Ctrl+Q")));
        QCOMPARE(exit->toolTip(), window->tr(QStringLiteral("exit_key_tip")));
        if (language == QLatin1String("zh"))
            QVERIFY(send_tip != lookup_text(window->translations, QStringLiteral("en"), QStringLiteral("send_key_tip")));
        // The menus keep their specified titles and entries, none with a shortcut of its own.
        QCOMPARE(exit->text(), window->tr(QStringLiteral("exit")));
        for (QAction *menu : window->menuBar()->actions())
            for (QAction *action : menu->menu()->actions())
                QVERIFY(action->shortcut().isEmpty());

        // The close sequence ends the pair while its folder still exists.
        window->close();
        set_virtual_device_folder(QStringLiteral("/dev"));
    }
};

CORVANE_TEST_MAIN(WindowKeysTest)
#include "test_window_keys.moc"
