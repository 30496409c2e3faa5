#include "app/main_window.h"

#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

void EnhancedVorizuZovivede::switch_language(const QString &code)
{
    current_language = normalized_language(code);
    update_all_ui_text();
}

void EnhancedVorizuZovivede::update_all_ui_text()
{
    setWindowTitle(tr("window_title"));
    tab_widget->setTabText(0, tr("basic_debug"));
    tab_widget->setTabText(1, tr("message_debug"));
    tab_widget->setTabText(2, tr("device_info"));
    tab_widget->setTabText(3, tr("multi_serial"));
    // The old menus may be the sender of this very call (the Language menu), so they go later.
    QMenuBar *bar = menuBar();
    const auto old_menus = bar->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    bar->clear();
    for (QMenu *menu : old_menus)
        menu->deleteLater();
    create_menu_bar();
}
