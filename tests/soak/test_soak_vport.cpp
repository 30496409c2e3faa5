// Virtual pairs under churn and faults: pairs created, opened, monitored and deleted over and over,
// and a socat pair killed mid-stream while the serial tab, a monitored port and a panel's loop send
// all use it, then made again and opened again. Afterwards no child, zombie, link, descriptor or
// thread is left, and what was sent while the pair lived arrived exactly.

#include "window_fixture.h"
#include "test_main.h"

#include "app/main_window.h"
#include "dialog_recorder.h"
#include "soak_support.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/virtual_port_manager.h"
#include "virtualport/virtual_port_types.h"
#include "vport_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QPlainTextEdit>

#include "serial/receive_display.h"
#include "common/child_process.h"
#include "common/log_text_view.h"
#include "virtualport/create_virtual_port_dialog.h"
#include "virtualport/tool_detection.h"

#include <atomic>
#include <mutex>

#include <csignal>

using corvane_test::DialogRecorder;

// Its tests make their own windows and managers; the fixture gives the warm-up and the baselines.
class TestSoakVport : public QObject, corvane_test::WindowFixture
{
    Q_OBJECT

public:
    TestSoakVport() : WindowFixture(Baselines::checked) {}

private:
    soak::Children baseline_children;

    void settle_to_baseline()
    {
        // The watcher threads of the children and the detached monitors end a moment after.
        QTRY_COMPARE_WITH_TIMEOUT(soak::children().total, baseline_children.total, 30000);
        QCOMPARE(soak::children().zombies, 0);
        check_baselines();
    }

private slots:
    void initTestCase() { warm_up(); }

    void init()
    {
        take_baselines();
        baseline_children = soak::children();
    }

    void pairs_created_opened_and_deleted()
    {
        // Each cycle costs the manager's fixed waits (about 2 s); 12 keep the test near half a
        // minute, CORVANE_SOAK_SCALE=4.2 makes them 50.
        const int cycles = soak::scaled(12);
        vport_test::DeviceFolder folder;
        VirtualPortPlaces places;
        places.device_folder = folder.path();
        places.list_serial_ports = [] { return QStringList(); };
        QElapsedTimer clock;
        clock.start();
        {
            vport_test::StdoutCapture quiet;
            VirtualPortManager manager(places);
            std::mutex lock;
            QByteArray received;
            const auto sink = [&](const QString &, const QByteArray &bytes, const QString &) {
                std::lock_guard<std::mutex> guard(lock);
                received += bytes;
            };
            const auto received_size = [&] {
                std::lock_guard<std::mutex> guard(lock);
                return received.size();
            };
            QByteArray expected;
            for (int i = 0; i < cycles; ++i) {
                const auto pair = manager.create_virtual_port_pair();
                QCOMPARE(pair.size(), 2);
                QVERIFY(manager.open_port(pair[0]->com) && manager.open_port(pair[1]->com));
                QVERIFY(manager.start_monitor(pair[1]->com, sink));
                const QByteArray message = "cycle " + QByteArray::number(i) + ';';
                QVERIFY(manager.send_data(pair[0]->com, message));
                expected += message;
                QTRY_COMPARE_WITH_TIMEOUT(received_size(), expected.size(), 30000);
                QVERIFY(manager.delete_virtual_port(i % 2 ? pair[1]->com : pair[0]->com));
                QCOMPARE(manager.map_sizes().total(), size_t(0));
                QCOMPARE(soak::entries_with_prefix(folder.path(), QStringLiteral("ttyV")), QStringList());
            }
            std::lock_guard<std::mutex> guard(lock);
            QCOMPARE(received, expected);
        }
        settle_to_baseline();
        qInfo("%d create/open/monitor/send/delete cycles, %lld ms", cycles, qint64(clock.elapsed()));
    }

    void pair_killed_mid_stream_and_made_again()
    {
        vport_test::DeviceFolder folder;
        set_virtual_device_folder(folder.path());
        QElapsedTimer clock;
        clock.start();
        {
            DialogRecorder dialogs;
            EnhancedVorizuZovivede window;
            QVERIFY(corvane_test::wait_for_startup_refresh(window));
            window.show();
            const QString a = folder.file(QStringLiteral("ttyV0")), b = folder.file(QStringLiteral("ttyV1"));
            const auto create = [&] {
                dialogs.dialog_answers << [](QDialog &dialog) {
                    auto &form = dynamic_cast<CreateVirtualPortDialog &>(dialog);
                    form.name_edit->setText(QStringLiteral("Soak"));
                    form.param_edit->setText(QStringLiteral("115200,N,8,1"));
                    return int(QDialog::Accepted);
                };
                window.create_virtual_btn->click();
            };
            // End A in a panel (open and monitored), end B in the serial tab.
            const auto open_both = [&] {
                PortControlPanel *pa = window.virtual_port_panels.value(a);
                if (!pa)
                    return false;
                pa->open_btn->click();
                if (window.port_combo->findText(b) < 0)
                    window.port_combo->addItem(b);
                window.port_combo->setCurrentText(b);
                window.toggle_serial();
                return window.is_serial_open() && pa->status_label->text() == QLatin1String("Monitoring");
            };

            create();
            QCOMPARE(window.virtual_ports.size(), 2);
            QVERIFY(open_both());
            PortControlPanel *pa = window.virtual_port_panels.value(a);

            // The panel loops "loop;" to B while B's tab sends back to A's monitor.
            pa->send_text->setPlainText(QStringLiteral("loop;"));
            pa->auto_send_interval->setValue(10);
            pa->auto_send_loop_count->setValue(0);
            pa->auto_send_check->setChecked(true);
            QVERIFY(pa->auto_send_running());
            window.append_chars_edit->clear();
            window.send_text->setPlainText(QStringLiteral("back;"));
            for (int i = 0; i < 5; ++i)
                window.send_btn->click();
            QTRY_VERIFY_WITH_TIMEOUT(window.receive_count >= 50, 30000);
            QTRY_COMPARE_WITH_TIMEOUT(window.virtual_port_manager->get_statistics(a)->receive_count, qint64(25), 30000);

            // Killed mid-stream: the loop's sends fail, each with its box, the serial tab notices
            // the device gone, and nothing hangs or crashes. A box stays "open" (a nested event
            // loop) for 100 ms while the 10 ms loop timer is due: boxes must not nest.
            int open_boxes = 0, most_open = 0, failed_sends = 0;
            dialogs.on_box = [&](const dialogs::BoxRequest &box) {
                failed_sends += box.text.startsWith(QLatin1String("Send failed")) ? 1 : 0;
                most_open = std::max(most_open, ++open_boxes);
                if (open_boxes < 3)
                    QTest::qWait(100);
                --open_boxes;
            };
            const qint64 pid = window.virtual_ports[0]->process->pid();
            QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
            QTRY_VERIFY_WITH_TIMEOUT(failed_sends >= 3, 30000);
            // The serial tab keeps its port and reports the loss on every poll until closed.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    window.receive_display->flush();
                    return window.receive_text->toPlainText().contains(QLatin1String("Read serial error: "));
                }(),
                5000);
            window.toggle_serial();
            QVERIFY(!window.is_serial_open());
            QTRY_VERIFY_WITH_TIMEOUT(!vport_test::process_alive(pid), 30000);
            pa->stop_auto_send_btn->click();
            QVERIFY(!pa->auto_send_running());
            dialogs.on_box = nullptr;
            QCOMPARE(most_open, 1);
            for (const auto &child : vport_test::child_processes())
                QVERIFY2(child.state != 'Z', "a killed socat left a zombie");

            // Deleted and made again: the same names, opened again, and the data is exact.
            window.virtual_serial_table->setCurrentCell(0, 0);
            dialogs.box_answers << QMessageBox::Yes;
            window.delete_virtual_btn->click();
            QVERIFY(window.virtual_ports.isEmpty());
            // The deleted end's link goes; the partner's, which the killed socat could not remove
            // (its pty number may already be reused elsewhere), is left for the next creation that
            // takes the name, which the one below does.
            for (const QString &left : soak::entries_with_prefix(folder.path(), QStringLiteral("ttyV"))) {
                QCOMPARE(folder.file(left), b);
                QVERIFY(QFileInfo(b).isSymLink());
            }
            dialogs.clear();
            create();
            QCOMPARE(window.virtual_ports.size(), 2);
            QCOMPARE(window.virtual_ports[0]->com, a);
            QVERIFY(open_both());
            pa = window.virtual_port_panels.value(a);
            const qint64 before = window.receive_count;
            QByteArray burst;
            for (int i = 0; i < 200; ++i)
                burst += "again " + QByteArray::number(i) + ';';
            QVERIFY(window.virtual_port_manager->send_data(a, burst));
            QTRY_COMPARE_WITH_TIMEOUT(window.receive_count, before + burst.size(), 30000);
            window.receive_display->flush();
            QVERIFY(window.receive_text->toPlainText().contains(QString::fromLatin1(burst.right(40))));
            QCOMPARE(dialogs.box_summaries(),
                     QStringList({QStringLiteral("Success|Virtual serial pair created:\n%1 <-> %2").arg(a, b),
                                  QStringLiteral("Info|Serial %1 opened").arg(a)}));
        }
        set_virtual_device_folder(QStringLiteral("/dev"));
        QCOMPARE(soak::entries_with_prefix(folder.path(), QStringLiteral("ttyV")), QStringList());
        settle_to_baseline();
        qInfo("kill mid-stream and recovery: %lld ms", qint64(clock.elapsed()));
    }
};

CORVANE_TEST_MAIN(TestSoakVport)
#include "test_soak_vport.moc"
