// The message tab as built: its widgets, their starting state, and the mode switch.

#include "window_fixture.h"
#include "test_main.h"

#include "app/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

// Checks the message tab of an opened main window against fixed expectations: its place among the
// tabs, its captions, starting values and grid cells, and what changes with the connection type.
// The caption, starting state and grid tests look widgets up by object name under message_tab, so
// they pin the names as well, while the mode tests go through the window's own pointers.
// WindowFixture supplies the window, which is there only between init and cleanup. The tests rely
// on it starting in TCP Server mode with nothing typed, and none of them starts a connection.
class TestMessageLayout : public QObject, corvane_test::WindowFixture
{
    Q_OBJECT

public:
    TestMessageLayout() : WindowFixture(Baselines::unchecked) {}

private:
    // Searches the whole subtree of the tab for a child with both this type and this object name.
    // A wrong name or type gives null, and the callers use the result without a check, so both
    // must match the built tab exactly.
    template <typename T>
    T *find(const char *name)
    {
        return window->message_tab->findChild<T *>(QString::fromLatin1(name));
    }

    // Asks whether the widget would be visible if the tab itself were. A plain isVisible() would
    // be false for all of them while the window is not shown or another tab is in front, so hidden
    // and merely not on screen could not be told apart.
    bool shown(QWidget *widget) const { return widget->isVisibleTo(window->message_tab); }

private slots:
    // Qt Test calls init before and cleanup after each test function and also each data row, so
    // the three rows of mode_switch do not share one opening of the window.
    void init() { open_window(); }
    void cleanup() { close_window(); }

    void second_tab_with_its_groups()
    {
        // Tab indexes count from 0, so index 1 is the second tab.
        QCOMPARE(window->tab_widget->widget(1), window->message_tab);
        QCOMPARE(window->tab_widget->tabText(1), QStringLiteral("Message Debug"));
        QCOMPARE(find<QGroupBox>("network_conn_group")->title(), QStringLiteral("Network Settings"));
        QCOMPARE(find<QGroupBox>("message_send_group")->title(), QStringLiteral("Message Send"));
        QCOMPARE(find<QGroupBox>("message_receive_group")->title(), QStringLiteral("Info Display"));
    }

    // Each row gives an object name and the caption expected on it. The connect button's caption
    // depends on the mode, and "Start Server" is the one for TCP Server, the type selected at the
    // start.
    void named_widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("type label") << "conn_type_label" << "Type:";
        QTest::newRow("local ip label") << "local_ip_label" << "Local IP";
        QTest::newRow("local port label") << "local_port_label" << "Local Port";
        QTest::newRow("target ip label") << "target_ip_label" << "Target IP";
        QTest::newRow("target port label") << "target_port_label" << "Target Port";
        QTest::newRow("status caption") << "conn_status_label" << "Status";
        QTest::newRow("status") << "message_conn_status_label" << "Not Connected";
        QTest::newRow("connect button") << "message_conn_btn" << "Start Server";
        QTest::newRow("interval label") << "send_interval_label_msg" << "Interval (ms)";
        QTest::newRow("hex send") << "message_hex_send" << "HEX Send";
        QTest::newRow("auto send") << "message_auto_send" << "Auto Send";
        QTest::newRow("loop label") << "loop_count_label_msg" << "Loop Count";
        QTest::newRow("send") << "message_send_btn" << "Send";
        QTest::newRow("clear send") << "message_clear_send_btn" << "Clear";
        QTest::newRow("hex display") << "message_hex_display" << "HEX Display";
        QTest::newRow("auto clear") << "message_auto_clear" << "Auto Clear";
        QTest::newRow("manual clear") << "message_manual_clear_btn" << "Clear Manually";
        QTest::newRow("filter label") << "filter_label" << "Filter:";
        QTest::newRow("search label") << "search_label" << "Search:";
        QTest::newRow("next") << "search_btn" << "Next";
    }

    // Looks the widget up as a plain QWidget because the rows mix kinds, then picks the way to
    // read its text by cast. QAbstractButton covers both the push buttons and the check boxes. A
    // missing widget ends the test at the QVERIFY2, before the casts.
    void named_widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QWidget *widget = window->message_tab->findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), text);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            QCOMPARE(button->text(), text);
        else
            QFAIL("unexpected widget kind");
    }

    // Reads the tab before anything has touched it, so the values here are the ones the window's
    // construction leaves behind.
    void starting_state()
    {
        auto *type = find<QComboBox>("message_conn_type_combo");
        QCOMPARE(type->count(), 3);
        QCOMPARE(type->itemText(0), QStringLiteral("TCP Server"));
        QCOMPARE(type->itemText(1), QStringLiteral("TCP Client"));
        QCOMPARE(type->itemText(2), QStringLiteral("UDP"));
        QCOMPARE(type->currentIndex(), 0);

        auto *ip = find<QComboBox>("message_local_ip_combo");
        QVERIFY(ip->isEditable());
        // The addresses differ from machine to machine, so the count is compared with what the
        // window itself reports instead of a fixed number.
        QCOMPARE(ip->count(), window->get_local_ips().size());
        QCOMPARE(ip->currentIndex(), 0);
        for (const char *name : {"message_local_port_edit", "message_target_ip_edit", "message_target_port_edit", "search_edit"})
            QVERIFY(find<QLineEdit>(name)->text().isEmpty());
        // The target fields start disabled because the tab opens in TCP Server mode; this agrees
        // with the "server" row of mode_switch_data.
        QVERIFY(!find<QLineEdit>("message_target_ip_edit")->isEnabled());
        QVERIFY(!find<QLineEdit>("message_target_port_edit")->isEnabled());

        auto *clients = find<QListWidget>("message_client_list");
        QCOMPARE(clients->maximumHeight(), 80);
        QVERIFY(shown(clients));
        QCOMPARE(clients->count(), 0);

        auto *interval = find<QSpinBox>("message_send_interval");
        QCOMPARE(interval->minimum(), 100);
        QCOMPARE(interval->maximum(), 10000);
        QCOMPARE(interval->value(), 1000);
        QCOMPARE(interval->suffix(), QStringLiteral(" ms"));
        auto *loops = find<QSpinBox>("message_loop_count");
        QCOMPARE(loops->minimum(), 0);
        QCOMPARE(loops->maximum(), 9999);
        QCOMPARE(loops->value(), 0);
        // A spin box can show a special text in place of its minimum. Here the minimum is 0, so a
        // value of 0 reads "Infinite" while value() still returns 0.
        QCOMPARE(loops->text(), QStringLiteral("Infinite"));

        auto *send_text = find<QTextEdit>("message_send_text");
        QCOMPARE(send_text->maximumHeight(), 150);
        // QFont::family() returns the family that was asked for, not the one the system found, so
        // this holds on machines without Courier.
        QCOMPARE(send_text->font().family(), QStringLiteral("Courier"));
        QCOMPARE(send_text->font().pointSize(), 10);
        QVERIFY(find<QPushButton>("message_send_btn")->isEnabled());
        for (const char *name : {"message_hex_send", "message_auto_send", "message_hex_display", "message_auto_clear"})
            QVERIFY(!find<QCheckBox>(name)->isChecked());

        auto *table = find<QTableWidget>("message_table");
        QCOMPARE(table->columnCount(), 5);
        QStringList headers;
        for (int column = 0; column < 5; ++column)
            headers << table->horizontalHeaderItem(column)->text();
        // The extra parentheses keep the commas of the braced list from being taken as separate
        // macro arguments.
        QCOMPARE(headers, (QStringList{QStringLiteral("Time"), QStringLiteral("Type"), QStringLiteral("Source"),
                                       QStringLiteral("Dest"), QStringLiteral("Content")}));
        QCOMPARE(table->horizontalHeader()->defaultSectionSize(), 100);
        QCOMPARE(table->horizontalHeader()->minimumSectionSize(), 80);
        QVERIFY(table->horizontalHeader()->stretchLastSection());
        // Compared with a newly made table, so the check is that cell editing was left at Qt's
        // default, whatever that is. The log tests depend on cells being editable.
        QCOMPARE(table->editTriggers(), QTableWidget().editTriggers());

        auto *filter = find<QComboBox>("filter_combo");
        QCOMPARE(filter->count(), 3);
        QCOMPARE(filter->itemText(0), QStringLiteral("All"));
        QCOMPARE(filter->itemText(1), QStringLiteral("TCP"));
        QCOMPARE(filter->itemText(2), QStringLiteral("UDP"));
    }

    // Checks chosen cells of the grid by the name of the widget that covers them.
    void network_grid_positions()
    {
        auto *grid = qobject_cast<QGridLayout *>(find<QGroupBox>("network_conn_group")->layout());
        QVERIFY(grid);
        // An empty cell, or one holding a spacer or nested layout, gives an empty name instead of
        // a null dereference, so an empty string can be used to expect "no widget here".
        const auto at = [grid](int row, int column) {
            QLayoutItem *item = grid->itemAtPosition(row, column);
            return item && item->widget() ? item->widget()->objectName() : QString();
        };
        QCOMPARE(at(0, 0), QStringLiteral("conn_type_label"));
        QCOMPARE(at(0, 1), QStringLiteral("message_conn_type_combo"));
        QCOMPARE(at(1, 3), QStringLiteral("message_local_port_edit"));
        QCOMPARE(at(2, 2), QStringLiteral("target_port_label"));
        QCOMPARE(at(3, 1), QStringLiteral("message_conn_status_label"));
        // The cell between the status text and the connect button is expected to stay empty.
        QCOMPARE(at(3, 2), QString());
        QCOMPARE(at(3, 3), QStringLiteral("message_conn_btn"));
        // itemAtPosition returns an item for each cell it spans, so finding the client list at
        // columns 0 and 3 shows that it stretches across row 4.
        QCOMPARE(at(4, 0), QStringLiteral("message_client_list"));
        QCOMPARE(at(4, 3), QStringLiteral("message_client_list"));
    }

    // One row for each connection type, with the state it must produce. TCP Client, for example,
    // enables the target fields but hides the local port and the client list.
    void mode_switch_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("targets_enabled");
        QTest::addColumn<bool>("local_port_shown");
        QTest::addColumn<bool>("clients_shown");
        QTest::addColumn<QString>("button");
        QTest::newRow("server") << 0 << false << true << true << "Start Server";
        QTest::newRow("client") << 1 << true << false << false << "Connect";
        QTest::newRow("udp") << 2 << true << true << false << "Bind";
    }

    void mode_switch()
    {
        QFETCH(int, index);
        QFETCH(bool, targets_enabled);
        QFETCH(bool, local_port_shown);
        QFETCH(bool, clients_shown);
        QFETCH(QString, button);
        // From each other mode, so that every transition sets everything it must.
        for (int from = 0; from < 3; ++from) {
            // The combo box signals only a real change. When from equals index the second call
            // does nothing, and the checks see the state left by the move into from. In the
            // "server" row the first pass changes nothing at all, then the selection goes 0, 1, 0
            // and 0, 2, 0, so both ways back to server are checked.
            window->message_conn_type_combo->setCurrentIndex(from);
            window->message_conn_type_combo->setCurrentIndex(index);
            // The two kinds of field are treated differently: target fields are greyed out but
            // stay in place, while the local port and the client list are hidden.
            QCOMPARE(window->message_target_ip_edit->isEnabled(), targets_enabled);
            QCOMPARE(window->message_target_port_edit->isEnabled(), targets_enabled);
            QCOMPARE(shown(window->message_local_port_edit), local_port_shown);
            QCOMPARE(shown(window->local_port_label), local_port_shown);
            QCOMPARE(shown(window->message_client_list), clients_shown);
            QCOMPARE(window->message_conn_btn->text(), button);
            // Untouched by the switch.
            QVERIFY(shown(window->message_local_ip_combo) && window->message_local_ip_combo->isEnabled());
            // The label stays visible in all modes, even in server mode where its field is
            // disabled.
            QVERIFY(shown(window->target_ip_label));
            QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("Not Connected"));
        }
    }

    // Calls the slot directly with a text that is none of the three combo items. The result must
    // be the UDP state, which shows that UDP is the fallback and not a compared name.
    void any_other_type_text_is_udp()
    {
        window->on_message_conn_type_changed(QString());
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Bind"));
        QVERIFY(!shown(window->message_client_list));
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included after it or the program does not link.
CORVANE_TEST_MAIN(TestMessageLayout)
#include "test_message_layout.moc"
