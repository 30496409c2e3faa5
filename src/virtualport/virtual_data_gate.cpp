// The monitors' gate to the main window: open while the window lives, closed before it goes.
#include "virtualport/virtual_data_gate.h"

#include "app/main_window.h"

VirtualDataGate::VirtualDataGate(EnhancedVorizuZovivede *window)
    : state_(std::make_shared<State>())
{
    state_->window = window;
}

VirtualDataGate::~VirtualDataGate()
{
    close();
}

void VirtualDataGate::close()
{
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->window = nullptr;
}

PortDataCallback VirtualDataGate::callback() const
{
    std::shared_ptr<State> state = state_;
    return [state](const QString &port, const QByteArray &data, const QString &direction) {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->window)
            emit state->window->virtual_data_received(port, data, direction);
    };
}
