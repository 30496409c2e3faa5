// The monitors' gate to the main window, which a monitor left to end by itself cannot outrun.
#pragma once

#include "virtualport/virtual_port_manager.h"

#include <memory>
#include <mutex>

class EnhancedVorizuZovivede;

// The monitors' way to the main window. A monitor left to end by itself may still hold its
// callback after the window has gone; the callback then finds the gate closed and drops the bytes.
class VirtualDataGate
{
public:
    explicit VirtualDataGate(EnhancedVorizuZovivede *window);
    ~VirtualDataGate();
    VirtualDataGate(const VirtualDataGate &) = delete;
    VirtualDataGate &operator=(const VirtualDataGate &) = delete;

    void close();
    // Emits the window's virtual_data_received with the same three values (queued, never waiting).
    PortDataCallback callback() const;

private:
    struct State {
        std::mutex lock;
        EnhancedVorizuZovivede *window = nullptr;
    };
    std::shared_ptr<State> state_;
};
