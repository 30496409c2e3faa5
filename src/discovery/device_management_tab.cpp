#include "app/main_window.h"

#include <QWidget>

// Placeholder until the device console tab is built.
QWidget *EnhancedVorizuZovivede::create_device_management_tab()
{
    return new QWidget;
}

void EnhancedVorizuZovivede::stop_discoveries_for_exit() {}
