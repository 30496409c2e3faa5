// The monitors' gate to the main window, which a monitor left to end by itself cannot outrun.
#pragma once

#include "virtualport/virtual_port_manager.h"

#include <QHash>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class EnhancedVorizuZovivede;

// The monitors' way to the main window. Each chunk goes to the GUI thread as the window's queued
// virtual_data_received signal. A monitor left to end by itself may still hold its callback after
// the window has gone; the callback then finds the gate closed and drops the bytes.
//
// The gate also bounds what is on its way: once a port has more than kPortBacklog bytes queued
// that the window has not taken yet, its monitor waits (at most kBackpressureWaitMs per chunk)
// until the window has taken some. A monitor that waits reads nothing meanwhile, so the pty's own
// flow control holds the writer back and nothing is lost; and the GUI thread's queue stays short,
// so a click (the close button, say) never waits behind a flood. The wait is short and bounded,
// so a stop that waits for the monitor (stop_monitor) is never held up by it.
class VirtualDataGate
{
public:
    static constexpr qint64 kPortBacklog = 256 * 1024;
    static constexpr int kBackpressureWaitMs = 50;

    explicit VirtualDataGate(EnhancedVorizuZovivede *window);
    ~VirtualDataGate();
    VirtualDataGate(const VirtualDataGate &) = delete;
    VirtualDataGate &operator=(const VirtualDataGate &) = delete;

    void close();
    // Emits the window's virtual_data_received with the same three values (queued).
    PortDataCallback callback() const;
    // The window has taken bytes of the port off the queue (GUI thread).
    void taken(const QString &port, qint64 bytes);
    // Bytes of the port queued and not taken yet.
    qint64 backlog(const QString &port) const;

private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable taken_changed;
        EnhancedVorizuZovivede *window = nullptr;
        QHash<QString, qint64> queued;
    };
    std::shared_ptr<State> state_;
};
