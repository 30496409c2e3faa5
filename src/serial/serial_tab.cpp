#include "app/main_window.h"

#include <QWidget>

// Placeholder until the serial tab is built.
QWidget *EnhancedVorizuZovivede::create_basic_debug_tab()
{
    return new QWidget;
}

void EnhancedVorizuZovivede::close_serial_port_for_exit() {}
void EnhancedVorizuZovivede::read_serial() {}
void EnhancedVorizuZovivede::auto_send_data() {}
void EnhancedVorizuZovivede::update_stats() {}
void EnhancedVorizuZovivede::refresh_ports() {}
