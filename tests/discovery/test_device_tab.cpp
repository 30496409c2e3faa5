// The device console tab of the real main window, finding the real interfaces of the fixture's
// network namespace; every message box is answered by the dialog recorder.

#include "app/main_window.h"
#include "window_fixture.h"
#include "netns_support.h"
#include "test_main.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

#include <pthread.h>

using namespace discovery_test;

namespace {

// The questions are written out here instead of being taken from the window's catalogue, so a
// changed wording makes the tests fail.
const QString kStartQuestion = QStringLiteral("Clear existing interface list?\nYes to clear, No to append");
const QString kRefreshQuestion = QStringLiteral("Refresh will clear existing list, continue?");

// Each row of the table as "name ip netmask mac type status".
QStringList table_rows(const QTableWidget *table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem *item = table->item(row, column);
            // A cell without an item is told apart from one whose item has empty text, which is
            // what a record without a netmask shows.
            cells << (item ? item->text() : QStringLiteral("(no item)"));
        }
        rows << cells.join(QLatin1Char(' '));
    }
    return rows;
}

// The rows that these records must give, in the column order of the table.
QStringList rows_of(const QList<InterfaceRecord> &records)
{
    QStringList rows;
    for (const InterfaceRecord &record : records) {
        // The MAC comes before type and status here, unlike in describe(), so the two kinds of
        // line cannot be compared with each other.
        rows << QStringList{record.name, record.ip, record.netmask.value_or(QString()), record.mac, record.type,
                            record.status}
                    .join(QLatin1Char(' '));
    }
    return rows;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Each test gets a newly opened window from init(), drives it through its buttons, and waits for
// the finish boxes that the recorder collects. Then it compares the table with the records
// expected from the fixture's links. Nothing a test leaves in the window's list carries over to
// the next one, so each test begins with an empty table.
class DeviceTabTest : public QObject, corvane_test::WindowFixture
{
    Q_OBJECT

public:
    DeviceTabTest() : WindowFixture(Baselines::unchecked) {}

private:
    // Filled once by initTestCase() and just read afterwards; expected() builds its records from
    // it.
    QVector<OracleLink> links;

    // Has the form "title|text" of the recorder's box summaries, so that it can be compared with
    // them directly.
    QString success_box(int count) const
    {
        return window->tr("success") + QLatin1Char('|') +
               window->tr("discovery_completed", QString::number(count));
    }

    // Counts since the last recorder->clear(). A test that does not clear must wait for the
    // running total, not for one more box.
    int finish_boxes() const
    {
        int count = 0;
        for (const dialogs::BoxRequest &box : qAsConst(recorder->boxes))
            count += box.title == window->tr("success") ? 1 : 0;
        return count;
    }

    // Picks the method list entry of this catalogue key and starts.
    void start(const char *method_key)
    {
        // The list is not editable, so this selects the entry with exactly this text; without a
        // match the old choice would stay. The text is looked up in the window's current language.
        window->discovery_method_combo->setCurrentText(window->tr(QString::fromLatin1(method_key)));
        // The click is handled within this call, including a question box that the recorder
        // answers. Answers must therefore be set before start().
        window->start_discovery_btn->click();
    }

    bool wait_for_finish_boxes(int count)
    {
        // Waiting runs the event loop, through which the worker's results reach the window. It
        // gives false if the boxes have not come after 30 seconds.
        return QTest::qWaitFor([&] { return finish_boxes() >= count; }, 30000);
    }

    // A discovery of this kind run to its end on an empty list; then the recorder is cleared.
    bool fill(const char *method_key)
    {
        // The list must be empty, otherwise the start would ask its question first. Because the
        // recorder is cleared at the end, the caller counts finish boxes from zero again.
        start(method_key);
        const bool done = wait_for_finish_boxes(1);
        recorder->clear();
        return done;
    }

    QList<InterfaceRecord> expected(const QString &type) const { return expected_records(type, links); }

private slots:
    void initTestCase()
    {
        const QString reason = namespace_unavailable_reason();
        // A skip in initTestCase() skips all tests of the class, so none of them runs against the
        // interfaces of an ordinary machine.
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        links = oracle_links();
        // Has to come before any call of expected(), which relies on each link being in the
        // fixture table.
        const QString mismatch = fixture_mismatch(links);
        QVERIFY2(mismatch.isEmpty(), qPrintable(QStringLiteral("fixture namespace not as made: ") + mismatch));
    }

    void init() { open_window(); }
    void cleanup() { close_window(); }

    void widget_tree()
    {
        QWidget *page = window->device_management_tab;
        QCOMPARE(window->tab_widget->indexOf(page), 2);
        // Looking the widget up by its object name and comparing it with the member checks both at
        // once. The combo box, the table and the buttons below are also looked up by name.
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("discovery_method_label")), window->discovery_method_label);
        QCOMPARE(window->discovery_method_label->text(), QStringLiteral("Method:"));

        QComboBox *combo = page->findChild<QComboBox *>(QStringLiteral("discovery_method_combo"));
        QCOMPARE(combo, window->discovery_method_combo);
        QVERIFY(!combo->isEditable());
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        QCOMPARE(items, (QStringList{"All Interfaces", "Local Interfaces", "Ethernet", "WLAN", "Bluetooth"}));
        QCOMPARE(combo->currentIndex(), 0);

        QStringList groups;
        for (const QGroupBox *group : page->findChildren<QGroupBox *>())
            groups << group->title();
        QCOMPARE(groups, (QStringList{"Discovery Settings", "Network Interfaces"}));
        QCOMPARE(window->discovery_method_label->parentWidget(), combo->parentWidget());
        QCOMPARE(window->start_discovery_btn->parentWidget(), combo->parentWidget());

        QTableWidget *table = page->findChild<QTableWidget *>(QStringLiteral("interface_table"));
        QCOMPARE(table, window->interface_table);
        QCOMPARE(table->columnCount(), 6);
        QCOMPARE(table->rowCount(), 0);
        QStringList headers;
        for (int column = 0; column < table->columnCount(); ++column)
            headers << table->horizontalHeaderItem(column)->text();
        QCOMPARE(headers, (QStringList{"Interface", "IP Address", "Netmask", "MAC Address", "Type", "Status"}));
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);
        // Cells can be edited by the user; rewrite_restores_edited_cells() covers what happens to
        // such edits.
        QVERIFY(table->editTriggers() != QAbstractItemView::NoEditTriggers);
        // With sorting on, rows could move away from their records. The delete test depends on row
        // n of the table being entry n of network_interfaces.
        QVERIFY(!table->isSortingEnabled());
        QVERIFY(table->horizontalHeader()->stretchLastSection());
        QCOMPARE(table->horizontalHeader()->minimumSectionSize(), 80);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);

        const QStringList names = {"start_discovery_btn", "refresh_btn", "delete_btn", "clear_btn"};
        const QStringList texts = {"Start", "Refresh", "Delete", "Clear All"};
        for (int i = 0; i < names.size(); ++i) {
            QPushButton *button = page->findChild<QPushButton *>(names.at(i));
            QVERIFY2(button, qPrintable(names.at(i)));
            QCOMPARE(button->text(), texts.at(i));
        }
        QCOMPARE(window->refresh_btn->parentWidget(), table->parentWidget());
        QVERIFY(window->discovery_thread == nullptr);
    }

    // "all" on an empty list: no question; each address once, with the local search's type.
    void discovery_of_all_kinds()
    {
        start("all_interfaces");
        QVERIFY(recorder->boxes.isEmpty());
        // Checked before the event loop runs again, so the end of the discovery cannot have been
        // handled yet and the button must still show the running state.
        QVERIFY(!window->start_discovery_btn->isEnabled());
        QCOMPARE(window->start_discovery_btn->text(), QStringLiteral("Starting discovery..."));
        QVERIFY(window->discovery_thread != nullptr);
        QCOMPARE(window->discovery_thread->discovery_type, QStringLiteral("all"));

        QVERIFY(wait_for_finish_boxes(1));
        // The searches overlap: ethwl0 is found by the local, the Ethernet and the WLAN search. It
        // must still fill one row, with the type "Ethernet" that the local search gave it first.
        const QList<InterfaceRecord> local = expected(QStringLiteral("local"));
        QCOMPARE(table_rows(window->interface_table), rows_of(local));
        QCOMPARE(window->network_interfaces.size(), local.size());
        QCOMPARE(recorder->box_summaries(), QStringList{success_box(local.size())});
        QCOMPARE(recorder->boxes.first().kind, dialogs::BoxKind::Information);
        QCOMPARE(recorder->boxes.first().parent, window.get());
        QVERIFY(window->start_discovery_btn->isEnabled());
        QCOMPARE(window->start_discovery_btn->text(), QStringLiteral("Start"));
    }

    void start_question_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes clears") << int(QMessageBox::Yes);
        QTest::newRow("no appends") << int(QMessageBox::No);
        QTest::newRow("cancel") << int(QMessageBox::Cancel);
        // NoButton stands for a box that was closed without pressing any of its buttons.
        QTest::newRow("box closed") << int(QMessageBox::NoButton);
    }
    void start_question()
    {
        QFETCH(int, answer);
        // The fixture's one Bluetooth address puts a row into the list, and a list that is not
        // empty is what makes the next start ask.
        QVERIFY(fill("bluetooth_interfaces"));
        const QList<InterfaceRecord> bluetooth = expected(QStringLiteral("bluetooth"));
        QCOMPARE(table_rows(window->interface_table), rows_of(bluetooth));
        // Kept to show in the last branch that a cancelled start has not replaced the worker.
        NetworkInterfaceDiscoveryThread *before = window->discovery_thread;

        recorder->box_answers = {QMessageBox::StandardButton(answer)};
        start("ethernet_interfaces");
        QCOMPARE(recorder->boxes.size(), 1);
        // Taken as a copy, because later boxes are added to the recorder's list and could move its
        // entries.
        const dialogs::BoxRequest question = recorder->boxes.first();
        QCOMPARE(question.kind, dialogs::BoxKind::Question);
        QCOMPARE(question.title, window->tr("confirm"));
        QCOMPARE(question.text, kStartQuestion);
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(question.parent, window.get());

        const QList<InterfaceRecord> ethernet = expected(QStringLiteral("ethernet"));
        if (answer == QMessageBox::Yes) {
            // The list is emptied within the click, before any result of the new worker has been
            // handled.
            QCOMPARE(window->interface_table->rowCount(), 0);
            QVERIFY(wait_for_finish_boxes(1));
            QCOMPARE(table_rows(window->interface_table), rows_of(ethernet));
        } else if (answer == QMessageBox::No) {
            QVERIFY(wait_for_finish_boxes(1));
            // Appending keeps the old rows in front: one Bluetooth row, then the two Ethernet rows
            // of enp3s0 and ethwl0. The finish box must say 3, the length of the list, and not 2.
            QCOMPARE(table_rows(window->interface_table), rows_of(bluetooth + ethernet));
            QCOMPARE(recorder->box_summaries().last(), success_box(bluetooth.size() + ethernet.size()));
            // The same kind again adds nothing; the count is that of the whole list.
            recorder->clear();
            recorder->box_answers = {QMessageBox::No};
            start("ethernet_interfaces");
            QVERIFY(wait_for_finish_boxes(1));
            QCOMPARE(table_rows(window->interface_table), rows_of(bluetooth + ethernet));
            QCOMPARE(recorder->box_summaries().last(), success_box(bluetooth.size() + ethernet.size()));
        } else {
            QCOMPARE(window->discovery_thread, before);
            QVERIFY(window->start_discovery_btn->isEnabled());
            QCOMPARE(window->start_discovery_btn->text(), QStringLiteral("Start"));
            // Gives a worker started by mistake time to deliver rows or a finish box, which the
            // next two checks would notice.
            QTest::qWait(100);
            QCOMPARE(recorder->boxes.size(), 1);
            QCOMPARE(table_rows(window->interface_table), rows_of(bluetooth));
        }
    }

    // A worker whose thread cannot be made (its stack cannot be mapped) is a failed start: the
    // error box, and the tab idle again instead of waiting for a discovery that never runs.
    void thread_that_cannot_start()
    {
        // The default attributes belong to the whole process, so they are saved here and put back
        // as soon as the click has failed to make its thread.
        pthread_attr_t saved;
        QCOMPARE(pthread_getattr_default_np(&saved), 0);
        pthread_attr_t unmappable;
        pthread_attr_init(&unmappable);
        // Larger than the whole user address space.
        QCOMPARE(pthread_attr_setstacksize(&unmappable, size_t(1) << 47), 0);
        QCOMPARE(pthread_setattr_default_np(&unmappable), 0);
        // Must be set before the click. It also makes the test fail if Qt does not print this
        // message, which proves that thread creation was really refused.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^QThread::start: Thread creation error")));
        window->start_discovery_btn->click();
        // Restored ahead of the checks, because a failing QCOMPARE leaves the function at once and
        // later threads would then get the impossible stack size.
        pthread_setattr_default_np(&saved);
        pthread_attr_destroy(&unmappable);
        pthread_attr_destroy(&saved);

        QCOMPARE(recorder->box_summaries(),
                 QStringList{window->tr("error") +
                             QStringLiteral("|Discovery failed: the discovery thread could not be started")});
        QCOMPARE(recorder->boxes.first().kind, dialogs::BoxKind::Critical);
        QVERIFY(window->start_discovery_btn->isEnabled());
        QCOMPARE(window->start_discovery_btn->text(), QStringLiteral("Start"));

        // The next start works as usual.
        recorder->clear();
        // fill() can be used here because the failed start left the list empty, so no question
        // comes.
        QVERIFY(fill("bluetooth_interfaces"));
        QCOMPARE(table_rows(window->interface_table), rows_of(expected(QStringLiteral("bluetooth"))));
    }

    // A method text of no known kind runs "all"; as every address is already listed, nothing is
    // added and the finish message counts the rows that were there.
    void unknown_method_text_runs_all()
    {
        QVERIFY(fill("local_interfaces"));
        const int rows = window->interface_table->rowCount();
        QVERIFY(rows > 0);
        // No means append. The local rows stay, and the addresses that the new discovery finds
        // again have to be recognised as already listed.
        recorder->box_answers = {QMessageBox::No};
        // The entry has to be added first, since setCurrentText() on a list that is not editable
        // can only choose what is there.
        window->discovery_method_combo->addItem(QStringLiteral("Serial"));
        window->discovery_method_combo->setCurrentText(QStringLiteral("Serial"));
        window->start_discovery_btn->click();
        QCOMPARE(window->discovery_thread->discovery_type, QStringLiteral("all"));
        QVERIFY(wait_for_finish_boxes(1));
        QCOMPARE(window->interface_table->rowCount(), rows);
        QCOMPARE(recorder->box_summaries().last(), success_box(rows));
    }

    void method_list_in_chinese_runs_the_ethernet_search()
    {
        // What the language refresh leaves: the list in Chinese, the same kind chosen.
        window->current_language = QStringLiteral("zh");
        window->discovery_method_combo->clear();
        // The entries are translated after the language was switched and keep the usual order. The
        // Ethernet text chosen next must match one of them exactly, or the first entry would stay
        // selected.
        for (const char *key : {"all_interfaces", "local_interfaces", "ethernet_interfaces", "wlan_interfaces",
                                "bluetooth_interfaces"})
            window->discovery_method_combo->addItem(window->tr(QString::fromLatin1(key)));
        window->discovery_method_combo->setCurrentText(QStringLiteral("网线链接接口"));
        window->start_discovery_btn->click();
        QCOMPARE(window->start_discovery_btn->text(), QStringLiteral("开始接口发现..."));
        QVERIFY(wait_for_finish_boxes(1));
        const QList<InterfaceRecord> ethernet = expected(QStringLiteral("ethernet"));
        QCOMPARE(table_rows(window->interface_table), rows_of(ethernet));
        // The texts are spelled out instead of going through tr(), so this also checks the Chinese
        // catalogue entries and that the count is filled in.
        QCOMPARE(recorder->box_summaries(),
                 QStringList{QStringLiteral("成功|接口发现完成，共发现 %1 个接口").arg(ethernet.size())});
        QCOMPARE(window->start_discovery_btn->text(), QStringLiteral("开始发现"));
    }

    void delete_takes_the_current_row_only()
    {
        QVERIFY(fill("local_interfaces"));
        QTableWidget *table = window->interface_table;
        const QList<InterfaceRecord> all_rows = expected(QStringLiteral("local"));
        // Rows 0 to 3 are used below; the fixture's local search gives eight.
        QVERIFY(all_rows.size() >= 4);
        // Takes away the current cell, so that currentRow() is -1 and the button has no row to act
        // on.
        table->setCurrentIndex(QModelIndex());
        QCOMPARE(table->currentRow(), -1);

        window->delete_btn->click();
        QCOMPARE(recorder->box_summaries(), QStringList{window->tr("warning") + QStringLiteral("|Select interface")});
        QCOMPARE(recorder->boxes.first().kind, dialogs::BoxKind::Warning);
        QCOMPARE(table_rows(table), rows_of(all_rows));

        // Row 2 current, rows 0, 1 and 3 selected as well.
        table->setCurrentCell(2, 1);
        for (const int row : {0, 1, 3})
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // setCurrentCell() already selected row 2, as the table selects whole rows. Selecting 0, 1
        // and 3 through the selection model adds to that without moving the current cell, which
        // makes four.
        QCOMPARE(table->selectionModel()->selectedRows().size(), 4);

        recorder->clear();
        recorder->box_answers = {QMessageBox::No};
        window->delete_btn->click();
        QCOMPARE(recorder->box_summaries(),
                 QStringList{window->tr("confirm") + QStringLiteral("|Delete selected interface?")});
        QCOMPARE(recorder->boxes.first().buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(table_rows(table), rows_of(all_rows));

        recorder->box_answers = {QMessageBox::Yes};
        window->delete_btn->click();
        QList<InterfaceRecord> left = all_rows;
        // Just the current row may go, even though four are selected.
        left.removeAt(2);
        QCOMPARE(table_rows(table), rows_of(left));
        QCOMPARE(window->network_interfaces.size(), left.size());
        // The record that was at index 3 must have moved up to 2, showing that the window's own
        // list loses the same entry as the table.
        QCOMPARE(window->network_interfaces.at(2), left.at(2));
    }

    void clear_all()
    {
        // With nothing listed, the button must not even ask.
        window->clear_btn->click();
        QVERIFY(recorder->boxes.isEmpty());

        QVERIFY(fill("wlan_interfaces"));
        // Three rows: the two addresses of wlan0 and the one of ethwl0.
        const QStringList rows = rows_of(expected(QStringLiteral("wlan")));
        recorder->box_answers = {QMessageBox::No};
        window->clear_btn->click();
        QCOMPARE(recorder->box_summaries(), QStringList{window->tr("confirm") + QStringLiteral("|Clear all interfaces?")});
        QCOMPARE(recorder->boxes.first().buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(table_rows(window->interface_table), rows);

        recorder->box_answers = {QMessageBox::Yes};
        window->clear_btn->click();
        QCOMPARE(window->interface_table->rowCount(), 0);
        QVERIFY(window->network_interfaces.isEmpty());
    }

    void refresh()
    {
        // Empty list: no question, a discovery of the chosen kind at once.
        window->discovery_method_combo->setCurrentText(window->tr("bluetooth_interfaces"));
        window->refresh_btn->click();
        QVERIFY(recorder->boxes.isEmpty());
        // The disabled start button shows that the refresh has begun a discovery without waiting
        // for an answer.
        QVERIFY(!window->start_discovery_btn->isEnabled());
        QVERIFY(wait_for_finish_boxes(1));
        const QStringList bluetooth = rows_of(expected(QStringLiteral("bluetooth")));
        QCOMPARE(table_rows(window->interface_table), bluetooth);

        recorder->clear();
        NetworkInterfaceDiscoveryThread *before = window->discovery_thread;
        // The chosen kind changes before the refused refresh, so the Bluetooth rows staying in
        // place shows that the new choice alone has no effect on the list.
        window->discovery_method_combo->setCurrentText(window->tr("wlan_interfaces"));
        recorder->box_answers = {QMessageBox::No};
        window->refresh_btn->click();
        QCOMPARE(recorder->box_summaries(), QStringList{window->tr("confirm") + QLatin1Char('|') + kRefreshQuestion});
        QCOMPARE(recorder->boxes.first().buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(window->discovery_thread, before);
        QCOMPARE(table_rows(window->interface_table), bluetooth);

        recorder->clear();
        recorder->box_answers = {QMessageBox::Yes};
        window->refresh_btn->click();
        // Emptied at once, and the start asks nothing more.
        QCOMPARE(window->interface_table->rowCount(), 0);
        // The single box is the refresh question. The list is already empty when the discovery
        // starts, so the start's own question is not asked.
        QCOMPARE(recorder->boxes.size(), 1);
        QVERIFY(window->discovery_thread != before);
        QVERIFY(wait_for_finish_boxes(1));
        QCOMPARE(table_rows(window->interface_table), rows_of(expected(QStringLiteral("wlan"))));
    }

    void rewrite_restores_edited_cells()
    {
        QVERIFY(fill("ethernet_interfaces"));
        const QStringList rows = table_rows(window->interface_table);
        window->interface_table->item(0, 1)->setText(QStringLiteral("edited"));
        // Leaves the cell without any item, so the rewrite has to create one and not just set
        // texts. The Ethernet search gives two rows, so row 1 exists.
        window->interface_table->setItem(1, 0, nullptr);
        window->update_interface_table();
        QCOMPARE(table_rows(window->interface_table), rows);

        // A record without netmask shows an empty cell.
        InterfaceRecord bare = window->network_interfaces.first();
        // An address that is not in the list yet, so the record is added as a new row and not
        // dropped as a repeat.
        bare.ip = QStringLiteral("10.99.0.1");
        bare.netmask.reset();
        window->on_interface_found(bare);
        QCOMPARE(window->interface_table->rowCount(), rows.size() + 1);
        // The item must exist and be empty: it is used without a null test, so a cell with no item
        // would crash here.
        QCOMPARE(window->interface_table->item(rows.size(), 2)->text(), QString());
    }

    // A refresh while a discovery runs starts a second worker; both deliver into the one list, each
    // finishes with its own message, and neither is destroyed before its end has been handled.
    void refresh_during_a_discovery()
    {
        start("all_interfaces");
        // A QPointer turns null when its object is destroyed, which is how this test follows the
        // lifetime of both workers.
        QPointer<NetworkInterfaceDiscoveryThread> first = window->discovery_thread;
        QVERIFY(first && first->isRunning());
        window->refresh_btn->click(); // a question, if rows came already, is answered Yes
        QPointer<NetworkInterfaceDiscoveryThread> second = window->discovery_thread;
        QVERIFY(second && second != first);
        QCOMPARE(window->discovery_workers.size(), 2);

        bool both_alive_at_first_finish = false;
        recorder->on_box = [&](const dialogs::BoxRequest &box) {
            // Relies on the recorder adding a box to its list before it calls on_box: the count is
            // then 1 at the first finish and 2 at the second, so the flag is set once.
            if (box.title == window->tr("success") && finish_boxes() == 1)
                both_alive_at_first_finish = first && second;
        };
        QVERIFY(wait_for_finish_boxes(2));
        QVERIFY(both_alive_at_first_finish);
        QVERIFY(!first);
        // The latest worker is kept after its end because discovery_thread still points to it.
        // That is why one worker remains while none is running.
        QVERIFY(second);
        QCOMPARE(window->discovery_thread, second.data());
        QCOMPARE(window->discovery_workers.size(), 1);
        QCOMPARE(window->discovery_workers.running_count(), 0);
        // Rows of two workers can arrive in any mixture, so both sides are sorted and just the
        // contents are compared.
        QCOMPARE(sorted(table_rows(window->interface_table)), sorted(rows_of(expected(QStringLiteral("local")))));
        QVERIFY(window->start_discovery_btn->isEnabled());

        // The next start lets the finished one go too.
        recorder->box_answers = {QMessageBox::Yes};
        start("bluetooth_interfaces");
        QVERIFY(!second);
        // The recorder was not cleared in between: two finish boxes from before and the new one
        // make three.
        QVERIFY(wait_for_finish_boxes(3));
    }

    // Closing waits for every running worker; what they deliver afterwards is not shown.
    void close_during_a_discovery()
    {
        window->show();
        start("all_interfaces");
        window->refresh_btn->click();
        QCOMPARE(window->discovery_workers.running_count(), 2);
        // The close comes while the first row is being shown: no discovery's end has been handled
        // yet (a worker ends after its rows), however late the test gets to look on a loaded machine.
        bool closed = false;
        bool close_accepted = false;
        const auto connection = connect(window->interface_table->model(), &QAbstractItemModel::rowsInserted,
                                        window.get(), [&] {
                                            // More rows may be inserted after the first, even
                                            // while close() is still working, so the flag is set
                                            // before the call and the window is closed once.
                                            if (!closed) {
                                                closed = true;
                                                close_accepted = window->close();
                                            }
                                        });
        QVERIFY(QTest::qWaitFor([&] { return closed; }, 30000));
        // The lambda refers to local variables of this function, so it must not be called once the
        // test has returned.
        disconnect(connection);
        QVERIFY(close_accepted);
        // Checked directly after the close, with no further waiting: close() itself has to wait
        // until the workers are done.
        QCOMPARE(window->discovery_workers.running_count(), 0);
        const QStringList rows = table_rows(window->interface_table);
        // Lets events that were still queued at the close run. The next two checks show that they
        // bring neither a finish box nor a new row.
        QTest::qWait(100);
        QCOMPARE(finish_boxes(), 0);
        QCOMPARE(table_rows(window->interface_table), rows);
        // No helper process may outlive the close, not even as a zombie, since child_processes()
        // counts those as well.
        QCOMPARE(child_processes(), QList<int>());
    }

    // The real event loop: the window closes during a discovery and the loop ends with 0.
    void closing_ends_the_event_loop()
    {
        // The window has to be visible: Qt ends the event loop when the last visible window is
        // closed, and one that was never shown would not count.
        window->show();
        start("all_interfaces");
        // At the first row, so that the discovery is still under way whatever the machine's load.
        connect(window->interface_table->model(), &QAbstractItemModel::rowsInserted, window.get(),
                [this] { window->close(); });
        // If closing does not end the loop, this stops it after a minute with code 99, so the
        // comparison with 0 fails and the test does not hang.
        QTimer safety;
        safety.setSingleShot(true);
        connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        safety.start(60000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!window->isVisible());
        QCOMPARE(window->discovery_workers.running_count(), 0);
        QCOMPARE(finish_boxes(), 0);
    }
};

CORVANE_TEST_MAIN(DeviceTabTest)
#include "test_device_tab.moc"
