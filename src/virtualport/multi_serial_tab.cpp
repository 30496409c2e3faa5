#include "app/main_window.h"
#include "virtualport/port_control_panel.h"

#include <QTimer>
#include <QWidget>

// Placeholder until the virtual port tab is built.
QWidget *EnhancedVorizuZovivede::create_multi_serial_tab()
{
    return new QWidget;
}

void EnhancedVorizuZovivede::stop_virtual_port_activity_for_exit() {}

void EnhancedVorizuZovivede::_on_virtual_data_received(const QString &, const QByteArray &, const QString &) {}
