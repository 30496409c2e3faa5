#pragma once

#include <QWidget>

// Placeholder until the port control panel is built.
class PortControlPanel : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool auto_send_running() const { return false; }
    void stop_auto_send() {}
};
