// The main window's shell: construction, menus, About box, settings, shared operations, close sequence.
#include "app/main_window.h"

#include "app/locale_support.h"
#include "app/screen_fit.h"
#include "common/dialogs.h"
#include "common/payload.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/virtual_data_gate.h"
#include "virtualport/virtual_port_manager.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// These two names select the QSettings store. load_settings and save_settings must pass the same
// pair, and changing either one makes a saved geometry and language unreachable.
const char kOrganization[] = "Quorl";
const char kApplication[] = "VorizuZovivede";

} // namespace

// The order of the steps matters. The catalogue comes first because init_ui already looks up
// titles through tr, and the widgets exist before init_serial refreshes the port list. Settings
// load after init_ui so that a saved geometry replaces the default one, and the screen fit comes
// last so that it judges the geometry that will really be used.
EnhancedVorizuZovivede::EnhancedVorizuZovivede()
    : QMainWindow(nullptr)
{
    translations = load_translations();
    qt_translations = std::make_unique<app::QtTranslations>();
    // Looks for socat and tty0tty at once and traces what it finds.
    virtual_port_manager = std::make_unique<VirtualPortManager>();

    // A queued connection stores its arguments in an event, so Qt has to know the type by this
    // name before the signal is emitted.
    qRegisterMetaType<TcpConnectResult>("TcpConnectResult");
    connect(this, &EnhancedVorizuZovivede::tcp_connect_result_signal, this,
            &EnhancedVorizuZovivede::on_tcp_connect_result, Qt::QueuedConnection);
    // Queued, so the slot runs from the window's event loop and never inside the emitting call,
    // even when the signal comes from the window's own thread.
    connect(this, &EnhancedVorizuZovivede::virtual_data_received, this,
            &EnhancedVorizuZovivede::_on_virtual_data_received, Qt::QueuedConnection);

    init_ui();
    init_serial();
    load_settings();
    fit_into_screen();
    // The widgets were built while current_language still had its default "en". This refresh, like
    // the 100 ms one from init_ui, runs only once the event loop does, and so reads the language
    // that load_settings has stored by then.
    QTimer::singleShot(200, this, [this] { update_all_ui_text(); });
}

// Defaulted here and not in the header, because the unique_ptr members point to classes that the
// header only forward-declares, and deleting them needs the full definitions included above.
EnhancedVorizuZovivede::~EnhancedVorizuZovivede() = default;

void EnhancedVorizuZovivede::init_ui()
{
    setWindowTitle(tr("window_title"));
    setGeometry(100, 100, 1400, 900);
    create_menu_bar();
    // On the window, not on the exit entry: the menus are rebuilt by every language refresh.
    quit_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit_shortcut->setObjectName(QStringLiteral("quit_shortcut"));
    connect(quit_shortcut, &QShortcut::activated, this, [this] { close(); });

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    tab_widget = new QTabWidget(central);
    tab_widget->setObjectName(QStringLiteral("tab_widget"));
    layout->addWidget(tab_widget);
    setCentralWidget(central);

    // The object name is fixed while the title comes from the catalogue, so a page can be found by
    // name in either language. The page is handed back so that its member can be set in the same
    // statement.
    const auto add_page = [this](QWidget *page, const char *name, const char *title_key) {
        page->setObjectName(QString::fromLatin1(name));
        tab_widget->addTab(page, tr(QString::fromLatin1(title_key)));
        return page;
    };
    // Each member is set only after its builder has returned, so a builder must not use its own
    // page member. The timers below are also still null while the builders run.
    basic_tab = add_page(create_basic_debug_tab(), "basic_tab", "basic_debug");
    message_tab = add_page(create_message_debug_tab(), "message_tab", "message_debug");
    device_management_tab = add_page(create_device_management_tab(), "device_management_tab", "device_info");
    multi_serial_tab = add_page(create_multi_serial_tab(), "multi_serial_tab", "multi_serial");
    tab_widget->setCurrentIndex(0);

    const auto add_timer = [this](const char *name, void (EnhancedVorizuZovivede::*slot)()) {
        auto *made = new QTimer(this);
        made->setObjectName(QString::fromLatin1(name));
        connect(made, &QTimer::timeout, this, slot);
        return made;
    };
    timer = add_timer("timer", &EnhancedVorizuZovivede::read_serial);
    auto_send_timer = add_timer("auto_send_timer", &EnhancedVorizuZovivede::auto_send_data);
    stats_timer = add_timer("stats_timer", &EnhancedVorizuZovivede::update_stats);
    // Only the statistics timer starts here, ticking every 1000 ms; the other two stay idle until
    // something starts them.
    stats_timer->start(1000);
    last_receive_count = 0;

    QTimer::singleShot(100, this, [this] { update_all_ui_text(); });
}

// Appends the four menus to the window's one menu bar and removes nothing, so a rebuild has to
// clear the bar first or every menu appears twice.
void EnhancedVorizuZovivede::create_menu_bar()
{
    QMenuBar *bar = menuBar();
    // Menu texts are plain: "[S]" is part of the title, and no character becomes a mnemonic.
    const auto plain = [](const QString &text) {
        // Qt draws a doubled ampersand as a single one: "A&B" becomes "A&&B" and shows as "A&B",
        // with no underlined B.
        QString escaped = text;
        return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    };
    // The catalogue key doubles as the object name, so an action keeps its name when its text
    // changes language.
    const auto add_action = [&](QMenu *menu, const char *key, auto slot) {
        QAction *action = menu->addAction(plain(tr(QString::fromLatin1(key))));
        action->setObjectName(QString::fromLatin1(key));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    QMenu *system_menu = bar->addMenu(plain(tr("system_menu")));
    system_menu->setObjectName(QStringLiteral("system_menu"));
    // Goes through close(), as the shortcut does, so closeEvent runs its whole sequence. The
    // tooltip shows only because the next line turns tooltips on, which a QMenu leaves off by
    // default.
    add_action(system_menu, "exit", [this] { close(); })->setToolTip(tr("exit_key_tip"));
    system_menu->setToolTipsVisible(true);

    QMenu *window_menu = bar->addMenu(plain(tr("window_menu")));
    window_menu->setObjectName(QStringLiteral("window_menu"));
    add_action(window_menu, "minimize", [this] { showMinimized(); });

    QMenu *language_menu = bar->addMenu(plain(tr("language")));
    language_menu->setObjectName(QStringLiteral("language"));
    add_action(language_menu, "chinese", [this] { switch_language(QStringLiteral("zh")); });
    add_action(language_menu, "english", [this] { switch_language(QStringLiteral("en")); });

    QMenu *help_menu = bar->addMenu(plain(tr("help_menu")));
    help_menu->setObjectName(QStringLiteral("help_menu"));
    add_action(help_menu, "about", [this] { show_about(); });
}

// Only the box title is looked up in the catalogue; the lines are fixed English, and the package
// names are chosen when the program is compiled.
void EnhancedVorizuZovivede::show_about()
{
    const QStringList lines = {
        QStringLiteral("Corvane (Linux)"),
        QString(),
        QStringLiteral("Version: 2.0.0"),
        QStringLiteral("Features:"),
        QStringLiteral("- Serial Debug"),
        QStringLiteral("- TCP/UDP Message Debug"),
        QStringLiteral("- Virtual Serial (socat/tty0tty)"),
        QStringLiteral("- Network Interface Discovery"),
        QString(),
        QStringLiteral("Dependencies:"),
        QStringLiteral("- socat (virtual serial)"),
        // The Debian packages behind the GUI toolkit, the port listing and the interface listing:
        // those of the Qt this build links, whose names carry its major version.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QStringLiteral("- libqt6widgets6"),
        QStringLiteral("- libqt6serialport6"),
        QStringLiteral("- libqt6network6"),
#else
        QStringLiteral("- libqt5widgets5"),
        QStringLiteral("- libqt5serialport5"),
        QStringLiteral("- libqt5network5"),
#endif
    };
    dialogs::about(this, tr("about"), lines.join(QLatin1Char('\n')));
}

void EnhancedVorizuZovivede::load_settings()
{
    QSettings settings(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    // Without a stored geometry, as on a first run, the 1400 by 900 window from init_ui stays. An
    // absent language likewise leaves "en" in force.
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QString language = settings.value(QStringLiteral("language")).toString();
    if (!language.isEmpty())
        current_language = normalized_language(language);
}

void EnhancedVorizuZovivede::save_settings()
{
    QSettings settings(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("language"), current_language);
    // Writes the values out at once instead of leaving that to a later moment during shutdown.
    settings.sync();
}

void EnhancedVorizuZovivede::fit_into_screen()
{
    // The window's centre decides which screen counts. If it lies on none, for example after a
    // monitor was unplugged, the primary screen is used, and with no screen at all the geometry is
    // left alone.
    QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The widths of the window frame on each side, since geometry() excludes the frame. With
    // contents at (100, 100) and the frame starting at (98, 70), the left margin is 2 and the top
    // margin 30.
    const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    const QRect fitted = app::fitted_geometry(geometry(), frame, available);
    if (fitted != geometry())
        setGeometry(fitted);
}

void EnhancedVorizuZovivede::init_serial()
{
    refresh_ports();
}

QString EnhancedVorizuZovivede::tr(const QString &key) const
{
    return lookup_text(translations, current_language, key);
}

QString EnhancedVorizuZovivede::tr(const QString &key, const QStringList &args) const
{
    return lookup_text(translations, current_language, key, args);
}

QByteArray EnhancedVorizuZovivede::prepare_data_for_send(const QString &text, bool hex_mode)
{
    const common::PreparedPayload payload = common::prepare_payload(text, hex_mode);
    // Any error discards the whole payload, so malformed HEX is never sent in part. The caller
    // sees the same empty result as for nothing to send.
    if (!payload.error.isEmpty()) {
        dialogs::critical(this, tr("error"), QStringLiteral("HEX data format error: %1").arg(payload.error));
        return {};
    }
    return payload.data;
}

void EnhancedVorizuZovivede::adjust_table_columns(QTableWidget *table)
{
    QHeaderView *header = table->horizontalHeader();
    // Setting the resize mode lays the sections out anew even when it changes nothing, and the
    // header then measures its labels again; a log runs this for every batch of rows. So the mode
    // is set only while some section (or the header, never set here yet) is not interactive.
    static const char *const kSetHere = "corvane_columns_adjusted";
    // A header not handled before has no such property, which reads as false, so the loop is
    // skipped and the mode is set once. On later calls the loop stops at the first section that is
    // not interactive.
    bool interactive = header->property(kSetHere).toBool();
    for (int i = 0; interactive && i < header->count(); ++i)
        interactive = header->sectionResizeMode(i) == QHeaderView::Interactive;
    if (!interactive) {
        header->setSectionResizeMode(QHeaderView::Interactive);
        header->setProperty(kSetHere, true);
    }
    // The last column takes up the width left over, and the next line keeps the user from dragging
    // a column narrower than 80 pixels.
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(80);
}

// Settings are saved first, while the window still has its final geometry. Activity on the virtual
// ports stops before the manager closes them, so no timer or loop send works on a closed port. The
// event is accepted unconditionally: no step here can keep the window open.
void EnhancedVorizuZovivede::closeEvent(QCloseEvent *event)
{
    save_settings();
    stop_virtual_port_activity_for_exit();
    virtual_port_manager->close_all();
    close_serial_port_for_exit();
    discovery_workers.stop_all_and_wait();
    close_message_sockets_for_exit();
    event->accept();
}
