// The monitors' gate to the main window: open while the window lives, closed before it goes.
#include "virtualport/virtual_data_gate.h"

#include "app/main_window.h"

#include <algorithm>
#include <chrono>

// Passes monitor data to the window and counts, per port, the bytes it has not yet taken. The
// callback adds to the count and may wait; taken() subtracts and wakes it; close() ends delivery.
// All of them work on one shared state under its mutex.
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
    state_->queued.clear();
    // Waiting monitors wake, see the null window and return at once.
    state_->taken_changed.notify_all();
}

PortDataCallback VirtualDataGate::callback() const
{
    // The callback shares the state, not the gate, so it may outlive the gate.
    std::shared_ptr<State> state = state_;
    return [state](const QString &port, const QByteArray &data, const QString &direction) {
        std::unique_lock<std::mutex> guard(state->lock);
        if (!state->window)
            return;
        // Counted before it is sent, so that the window's taking it always finds it counted.
        state->queued[port] += data.size();
        emit state->window->virtual_data_received(port, data, direction);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBackpressureWaitMs);
        // The wait releases the lock, letting taken() and close() in. A backlog of 262144 bytes
        // passes at once; 262145 waits.
        state->taken_changed.wait_until(guard, until, [&state, &port] {
            return !state->window || state->queued.value(port) <= kPortBacklog;
        });
    };
}

void VirtualDataGate::taken(const QString &port, qint64 bytes)
{
    std::lock_guard<std::mutex> guard(state_->lock);
    const auto found = state_->queued.find(port);
    if (found == state_->queued.end())
        return;
    *found = std::max<qint64>(0, *found - bytes);
    state_->taken_changed.notify_all();
}

qint64 VirtualDataGate::backlog(const QString &port) const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->queued.value(port);
}
