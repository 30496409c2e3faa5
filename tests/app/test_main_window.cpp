/*
 * Drives real main windows through start-up, language switching, closing, the About box and a
 * throwing handler, and runs the built program as a child process for the cases that end it. Each
 * in-process test begins with an emptied settings store, since a window reads its language and
 * geometry from there and writes them back on closing. A stored language takes effect only with
 * the delayed start-up refresh, so tests that depend on it have to let the event loop run. Actions
 * are found by object name, which stays the same when their texts are translated, and message
 * boxes are read from a recorder created before the action that opens them.
 */
#include "app/main_window.h"
#include "dialog_recorder.h"
#include "stdout_capture.h"
#include "test_main.h"
#include "window_fixture.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <stdexcept>

#include <csignal>
#include <signal.h>

namespace {

// Returns a new object on each call, which works without a copy or move only through C++17's
// guaranteed elision, as QSettings has neither. Objects with the same organisation and application
// name see each other's values within the process, so a value set through one temporary is there
// for the next window.
QSettings store()
{
    return QSettings(QStringLiteral("Quorl"), QStringLiteral("VorizuZovivede"));
}

// The two lists run in parallel: the same index in actions and action_names refers to the same
// menu entry.
struct MenuShape {
    QString title;
    QStringList actions;
    QStringList action_names;
};

// Takes a snapshot of texts and names, so a result obtained before a language switch does not
// change with it. Each entry of the menu bar must be a menu, since menu() is dereferenced without
// a check.
QVector<MenuShape> menus_of(EnhancedVorizuZovivede &window)
{
    QVector<MenuShape> out;
    for (QAction *menu_action : window.menuBar()->actions()) {
        MenuShape shape;
        shape.title = menu_action->text();
        for (QAction *action : menu_action->menu()->actions()) {
            shape.actions << action->text();
            shape.action_names << action->objectName();
            // A shortcut is only logged here; the assertion that there is none stands in
            // menus_are_plain_and_in_order.
            if (!action->shortcut().isEmpty())
                qWarning("action %s has a shortcut", qPrintable(action->objectName()));
        }
        out << shape;
    }
    return out;
}

QAction *action_named(EnhancedVorizuZovivede &window, const QString &name)
{
    for (QAction *menu_action : window.menuBar()->actions())
        for (QAction *action : menu_action->menu()->actions())
            if (action->objectName() == name)
                return action;
    // Callers use the result directly, so the name passed in must be one that
    // menus_are_plain_and_in_order pins: exit, minimize, chinese, english or about.
    return nullptr;
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init before each test function and each data row, so the Chinese setting left by
    // one closing row does not reach the next.
    void init() { store().clear(); }

    void fresh_start_is_english_at_its_default_place()
    {
        EnhancedVorizuZovivede window;
        // The window is neither shown nor given time for events here, so this is the geometry set
        // by the constructor alone.
        QCOMPARE(window.geometry(), QRect(100, 100, 1400, 900));
        QCOMPARE(window.windowTitle(), QStringLiteral("Corvane (Linux)"));
        QCOMPARE(window.current_language, QStringLiteral("en"));
        QCOMPARE(window.tab_widget->count(), 4);
        const QStringList titles = {"Serial Debug", "Message Debug", "Device Console", "Serial Network Debug"};
        const QStringList pages = {"basic_tab", "message_tab", "device_management_tab", "multi_serial_tab"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(window.tab_widget->tabText(i), titles.at(i));
            QCOMPARE(window.tab_widget->widget(i)->objectName(), pages.at(i));
        }
        QCOMPARE(window.tab_widget->currentIndex(), 0);
        // Of these three timers only the statistics one runs from the start, once every 1000 ms;
        // the other two must stay idle in a window where nothing has been opened.
        QVERIFY(window.stats_timer->isActive());
        QCOMPARE(window.stats_timer->interval(), 1000);
        QVERIFY(!window.timer->isActive());
        QVERIFY(!window.auto_send_timer->isActive());
    }

    void menus_are_plain_and_in_order()
    {
        EnhancedVorizuZovivede window;
        const auto menus = menus_of(window);
        QCOMPARE(menus.size(), 4);
        QCOMPARE(menus[0].title, QStringLiteral("System[S]"));
        QCOMPARE(menus[0].actions, QStringList{"Exit"});
        QCOMPARE(menus[1].title, QStringLiteral("Window[W]"));
        QCOMPARE(menus[1].actions, QStringList{"Minimize"});
        QCOMPARE(menus[2].title, QStringLiteral("Language"));
        // The language entries are written in their own languages and stay so after a switch. The
        // extra parentheses keep the preprocessor from taking the comma inside the braces as a
        // separator of macro arguments.
        QCOMPARE(menus[2].actions, (QStringList{"中文", "English"}));
        QCOMPARE(menus[3].title, QStringLiteral("Help[H]"));
        QCOMPARE(menus[3].actions, QStringList{"About"});
        // Pins the object names in menu order; the lookups by name in the other tests rest on
        // them.
        QCOMPARE(menus[0].action_names + menus[1].action_names + menus[2].action_names + menus[3].action_names,
                 (QStringList{"exit", "minimize", "chinese", "english", "about"}));
        for (QAction *menu_action : window.menuBar()->actions()) {
            QVERIFY(menu_action->shortcut().isEmpty());
            for (QAction *action : menu_action->menu()->actions()) {
                QVERIFY(action->shortcut().isEmpty());
                QVERIFY(!action->isCheckable());
            }
        }
    }

    void stored_chinese_shows_from_the_first_refresh()
    {
        store().setValue(QStringLiteral("language"), QStringLiteral("zh"));
        EnhancedVorizuZovivede window;
        // Built in English; the delayed refresh applies the stored language.
        QCOMPARE(window.windowTitle(), QStringLiteral("Corvane (Linux)"));
        // The macro runs the event loop while it waits, which lets the delayed refresh happen.
        // Once the title has changed, the tabs and menus are compared without further waiting, so
        // one refresh must change them all.
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("Corvane (Linux版)"), 30000);
        QCOMPARE(window.tab_widget->tabText(0), QStringLiteral("串口调试"));
        QCOMPARE(window.tab_widget->tabText(3), QStringLiteral("串口网络调试"));
        const auto menus = menus_of(window);
        QCOMPARE(menus.size(), 4);
        QCOMPARE(menus[0].title, QStringLiteral("系统[S]"));
        QCOMPARE(menus[0].actions, QStringList{"退出"});
        QCOMPARE(menus[2].actions, (QStringList{"中文", "English"}));
        QCOMPARE(menus[3].actions, QStringList{"关于"});
    }

    void unknown_stored_language_is_english()
    {
        store().setValue(QStringLiteral("language"), QStringLiteral("fr"));
        EnhancedVorizuZovivede window;
        // This alone would prove little, because the window is built in English anyway; the checks
        // after the refresh show that "fr" is not taken over.
        QCOMPARE(window.current_language, QStringLiteral("en"));
        // The stored language is applied by the start-up refreshes.
        QVERIFY(corvane_test::wait_for_startup_refresh(window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Corvane (Linux)"));
        QCOMPARE(window.tr(QStringLiteral("exit")), QStringLiteral("Exit"));
    }

    void language_menu_switches_at_once()
    {
        EnhancedVorizuZovivede window;
        // trigger runs the connected handlers before it returns, so the new title is expected on
        // the next line without waiting.
        action_named(window, QStringLiteral("chinese"))->trigger();
        QCOMPARE(window.windowTitle(), QStringLiteral("Corvane (Linux版)"));
        // Still four menus: a switch must replace the old set instead of adding a second one
        // beside it.
        QCOMPARE(menus_of(window).size(), 4);
        action_named(window, QStringLiteral("english"))->trigger();
        QCOMPARE(window.windowTitle(), QStringLiteral("Corvane (Linux)"));
        QCOMPARE(menus_of(window)[0].actions, QStringList{"Exit"});
        // Nothing reaches the store before the window closes.
        QVERIFY(!store().contains(QStringLiteral("language")));
    }

    void closing_writes_the_settings_data()
    {
        QTest::addColumn<bool>("by_exit_action");
        QTest::newRow("exit action") << true;
        QTest::newRow("close button") << false;
    }

    void closing_writes_the_settings()
    {
        QFETCH(bool, by_exit_action);
        {
            // The inner scope destroys the first window before the store is read and a second
            // window is built from it.
            EnhancedVorizuZovivede window;
            window.show();
            // The size differs from the default 1400x900, so finding 1000x700 in the second window
            // can only come from the stored geometry.
            window.setGeometry(150, 160, 1000, 700);
            window.switch_language(QStringLiteral("zh"));
            if (by_exit_action)
                action_named(window, QStringLiteral("exit"))->trigger();
            else
                QVERIFY(window.close());
            QVERIFY(!window.isVisible());
        }
        QCOMPARE(store().value(QStringLiteral("language")).toString(), QStringLiteral("zh"));
        QVERIFY(!store().value(QStringLiteral("geometry")).toByteArray().isEmpty());

        EnhancedVorizuZovivede again;
        // The size is there right after construction, while the language needs the wait below.
        // Only the size is compared, not the position.
        QCOMPARE(again.geometry().size(), QSize(1000, 700));
        QTRY_COMPARE_WITH_TIMEOUT(again.windowTitle(), QStringLiteral("Corvane (Linux版)"), 30000);
    }

    void a_failing_handler_prints_one_line_and_the_window_goes_on()
    {
        corvane_test::DialogRecorder recorder;
        EnhancedVorizuZovivede window;
        {
            corvane_test::StdoutCapture capture;
            // The throw happens inside event delivery, once the waiting macro below runs the loop.
            // The exception has to be caught on the way out, or it would end the test process.
            QTimer::singleShot(0, &window, [] { throw std::runtime_error("port exploded"); });
            QTRY_VERIFY_WITH_TIMEOUT(!capture.lines().isEmpty(), 30000);
            // Comparing the whole list also rules out a second line for the same exception.
            QCOMPARE(capture.lines(), QStringList{"Unhandled exception: port exploded"});
        }
        // The capture has ended by now; a working About action shows that the window still handles
        // its commands after the exception.
        action_named(window, QStringLiteral("about"))->trigger();
        QCOMPARE(recorder.boxes.size(), 1);
    }

    void about_box_text()
    {
        corvane_test::DialogRecorder recorder;
        EnhancedVorizuZovivede window;
        window.switch_language(QStringLiteral("zh"));
        action_named(window, QStringLiteral("about"))->trigger();
        QCOMPARE(recorder.boxes.size(), 1);
        const auto &box = recorder.boxes.first();
        QCOMPARE(box.kind, dialogs::BoxKind::About);
        QCOMPARE(box.parent, &window);
        // The title follows the language, while the body compared below stays English even though
        // Chinese is active.
        QCOMPARE(box.title, QStringLiteral("关于"));
        const QStringList lines = box.text.split(QLatin1Char('\n'));
        // Fourteen lines are eleven fixed ones, indices 0 to 10, plus three package lines from
        // index 11 on. A line added to the fixed part also shifts the mid(11) in the next test.
        QCOMPARE(lines.size(), 14);
        QCOMPARE(lines.mid(0, 11), (QStringList{"Corvane (Linux)", "", "Version: 2.0.0", "Features:",
                                                "- Serial Debug", "- TCP/UDP Message Debug",
                                                "- Virtual Serial (socat/tty0tty)", "- Network Interface Discovery",
                                                "", "Dependencies:", "- socat (virtual serial)"}));
        // The three packages of the Qt this build links for the toolkit, the port listing, the
        // interfaces (about_box_packages_are_the_linked_ones checks them against the process).
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QCOMPARE(lines.mid(11), (QStringList{"- libqt6widgets6", "- libqt6serialport6", "- libqt6network6"}));
#else
        QCOMPARE(lines.mid(11), (QStringList{"- libqt5widgets5", "- libqt5serialport5", "- libqt5network5"}));
#endif
    }

    void about_box_packages_are_the_linked_ones()
    {
        // Every Qt library this process has mapped, and the Debian package that owns it.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QStringList libraries;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            // The path begins at the first slash of a maps line. Lines without one, such as
            // anonymous mappings, give a useless path here and are dropped by the condition below.
            // A library is mapped in several segments, so repeated paths are skipped.
            const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
            if (line.contains('/') && path.contains(QLatin1String("/libQt")) && !libraries.contains(path))
                libraries << path;
        }
        QVERIFY(!libraries.isEmpty());
        QProcess dpkg;
        dpkg.start(QStringLiteral("dpkg-query"), QStringList{QStringLiteral("-S")} + libraries);
        QVERIFY(dpkg.waitForFinished(60000));
        // dpkg-query reports failure if any path has no owning package, so this passes only when
        // every mapped Qt library comes from an installed Debian package.
        QCOMPARE(dpkg.exitCode(), 0);
        QStringList owners;
        for (const QByteArray &line : dpkg.readAllStandardOutput().split('\n')) {
            // Cutting at the first colon leaves the bare package name: "libqt5widgets5:amd64:
            // /usr/lib/..." becomes "libqt5widgets5".
            if (!line.isEmpty())
                owners << QString::fromLocal8Bit(line.left(line.indexOf(':')));
        }

        corvane_test::DialogRecorder recorder;
        EnhancedVorizuZovivede window;
        action_named(window, QStringLiteral("about"))->trigger();
        QCOMPARE(recorder.boxes.size(), 1);
        const QStringList packages = recorder.boxes.first().text.split(QLatin1Char('\n')).mid(11);
        QCOMPARE(packages.size(), 3);
        for (const QString &line : packages) {
            QVERIFY2(line.startsWith(QLatin1String("- ")), qPrintable(line));
            // mid(2) drops the leading "- ", so "- libqt5network5" is looked up as
            // "libqt5network5". One mapped library from the package is enough.
            QVERIFY2(owners.contains(line.mid(2)), qPrintable(line + QLatin1String(" owns none of ") + libraries.join(QLatin1Char(' '))));
        }
    }

    void window_tr_reaches_the_catalogue()
    {
        EnhancedVorizuZovivede window;
        QCOMPARE(window.tr("window_title"), QStringLiteral("Corvane (Linux)"));
        QCOMPARE(window.tr("send_count", QStringLiteral("12")), QStringLiteral("Send: 12 bytes"));
        // Without an argument the placeholder stays in the text as it is.
        QCOMPARE(window.tr("send_count"), QStringLiteral("Send: {} bytes"));
        // Here the key itself comes back as the text, so a caller gets something to show instead
        // of an empty string.
        QCOMPARE(window.tr("confirm"), QStringLiteral("confirm"));
        // Set directly, without switch_language, to show that tr reads the member on each call and
        // needs no refresh first.
        window.current_language = QStringLiteral("zh");
        QCOMPARE(window.tr("rate", QStringLiteral("3")), QStringLiteral("速率: 3 B/s"));
    }

    void column_sizing_sets_three_properties()
    {
        QTableWidget table(2, 3);
        // Starts from another mode, because Interactive is the header's default and the check
        // below would pass even if nothing had been set.
        table.horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        EnhancedVorizuZovivede::adjust_table_columns(&table);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(table.horizontalHeader()->sectionResizeMode(i), QHeaderView::Interactive);
        QVERIFY(table.horizontalHeader()->stretchLastSection());
        QCOMPARE(table.horizontalHeader()->minimumSectionSize(), 80);
    }

    void without_a_display_the_program_says_so()
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All three have to go: either display variable could lead the child to a screen, and an
        // inherited platform choice such as offscreen would let it start without one.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CORVANE_BINARY), QStringList());
        QVERIFY(process.waitForFinished(10000));
        // Qt aborts the process when no platform plugin can be started, which would show as
        // CrashExit. A normal exit with code 1 therefore means the program itself noticed the
        // missing display in time.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("xvfb-run")), qPrintable(err));
        // Exactly one newline, so the hint stands alone without further messages around it.
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
    }

    void interrupt_ends_the_process_without_writing_settings()
    {
        QTemporaryDir config;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Gives the child its own settings folder, so the user's settings are left alone and the
        // check at the end knows which file to look for.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CORVANE_BINARY), QStringList());
        QVERIFY(process.waitForStarted(30000));
        // The wait is meant to time out: a child still alive after 1.5 seconds has not failed at
        // start-up.
        QVERIFY(!process.waitForFinished(1500)); // up and running
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(30000));
        // QProcess reports death by a signal as CrashExit, so the interrupt must end the program
        // directly and not through an orderly exit that would save the settings.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(config.path() + QStringLiteral("/Quorl/VorizuZovivede.conf")));
    }
};

CORVANE_TEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
