// The whole-window language refresh, calling each tab's re-texting in its fixed step order.
#include "app/main_window.h"

#include "app/locale_support.h"
#include "common/dialogs.h"
#include "common/text_refresh.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/virtual_port_manager.h"

#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>

void EnhancedVorizuZovivede::switch_language(const QString &code)
{
    current_language = normalized_language(code);
    update_all_ui_text();
}

void EnhancedVorizuZovivede::update_all_ui_text()
{
    ++ui_text_refresh_count;
    // Qt's own texts first, so that anything Qt builds during the steps below is in the new language.
    qt_translations->follow(current_language);

    // 1. Window and tab titles.
    setWindowTitle(tr("window_title"));
    tab_widget->setTabText(0, tr("basic_debug"));
    tab_widget->setTabText(1, tr("message_debug"));
    tab_widget->setTabText(2, tr("device_info"));
    tab_widget->setTabText(3, tr("multi_serial"));

    // 2. and 3. Group boxes and push buttons anywhere in the window, matched by their text.
    update_group_titles();
    update_buttons();

    // 4. Table headers.
    update_table_headers();

    // 5. The virtual port table and its panels, built anew in the new language.
    update_virtual_serial_table();

    // 6. The menu bar. The old menus may be the sender of this very call (the Language menu),
    // so they are deleted later.
    QMenuBar *bar = menuBar();
    const auto old_menus = bar->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    bar->clear();
    for (QMenu *menu : old_menus)
        menu->deleteLater();
    create_menu_bar();

    // 7. The panels' own texts and counters.
    for (auto it = virtual_port_panels.cbegin(); it != virtual_port_panels.cend(); ++it) {
        PortControlPanel *panel = it.value();
        if (!panel)
            continue;
        panel->retext();
        if (const auto stats = virtual_port_manager->get_statistics(it.key()))
            panel->update_stats(stats->send_count, stats->receive_count);
    }

    // 8. and 9. The connection-type list and the log filter; 10. the discovery method list.
    refill_message_lists();
    refill_discovery_method_list();

    // 11. The connect button and the status label follow the shown mode and the live connection.
    update_connection_status();

    // 12. Named widgets get their texts directly; this wins over the matches of steps 2 and 3.
    retext_serial_tab();
    retext_message_tab();
    retext_device_tab();

    // 13. The serial tab's list of added ports.
    update_added_serial_list();

    warn_if_no_chinese_font();
}

void EnhancedVorizuZovivede::warn_if_no_chinese_font()
{
    if (current_language != QLatin1String("zh") || chinese_font_notice_given || app::simplified_chinese_font_installed())
        return;
    // Set first: the box's own event loop may run the next start-up refresh.
    chinese_font_notice_given = true;
    // Both languages, English first: the Chinese text is the one that may not show.
    const QString english = lookup_text(translations, QStringLiteral("en"), QStringLiteral("chinese_font_missing"));
    const QString chinese = lookup_text(translations, QStringLiteral("zh"), QStringLiteral("chinese_font_missing"));
    const QByteArray line = english.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
    dialogs::information(this, lookup_text(translations, QStringLiteral("en"), QStringLiteral("info")),
                         english + QStringLiteral("\n\n") + chinese);
}

void EnhancedVorizuZovivede::update_group_titles()
{
    const QHash<QString, QString> keys = common::text_to_key(translations, common::group_title_keys());
    for (QGroupBox *group : findChildren<QGroupBox *>()) {
        const auto found = keys.constFind(group->title());
        if (found != keys.constEnd())
            group->setTitle(tr(*found));
    }
}

void EnhancedVorizuZovivede::update_buttons()
{
    const QHash<QString, QString> keys = common::text_to_key(translations, common::button_keys());
    for (QPushButton *button : findChildren<QPushButton *>()) {
        const auto found = keys.constFind(button->text());
        if (found != keys.constEnd())
            button->setText(tr(*found));
    }
}

void EnhancedVorizuZovivede::update_table_headers()
{
    retext_interface_table_headers();
    if (message_table)
        retext_message_table_header();
    if (virtual_serial_table)
        retext_virtual_serial_headers();
}
