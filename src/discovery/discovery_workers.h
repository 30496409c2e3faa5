// The set of discovery workers the window has started, kept until each has finished.
#pragma once

#include "discovery/network_interface_discovery_thread.h"

#include <memory>
#include <vector>

// Owns the discovery workers that the window has started. A worker stays until it has finished
// and its discovery_finished has been handled, so none is destroyed while it runs; a refresh
// during a discovery can leave several of them alive at once.
class DiscoveryWorkerSet
{
public:
    DiscoveryWorkerSet() = default;
    DiscoveryWorkerSet(const DiscoveryWorkerSet &) = delete;
    DiscoveryWorkerSet &operator=(const DiscoveryWorkerSet &) = delete;
    // Stops every worker still running and waits for it.
    ~DiscoveryWorkerSet();

    // Takes ownership of a new worker; returns it.
    NetworkInterfaceDiscoveryThread *add(std::unique_ptr<NetworkInterfaceDiscoveryThread> worker);
    // Whether the window should still act on what this worker delivers: it is one of ours and
    // has not been stopped for the window's close.
    bool accepts(const NetworkInterfaceDiscoveryThread *worker) const;
    // Notes that the worker's discovery_finished has been handled.
    void mark_finish_handled(const NetworkInterfaceDiscoveryThread *worker);
    // Destroys every worker whose end has been handled, except `keep`. Such a worker has emitted
    // its last signal, so waiting for its thread to return is brief.
    void release_handled(const NetworkInterfaceDiscoveryThread *keep);
    // Asks every running worker to stop, then waits for each, with no time limit. What they
    // deliver afterwards is no longer accepted.
    void stop_all_and_wait();

    int size() const { return static_cast<int>(entries_.size()); }
    // How many are still running (between start and the return of run).
    int running_count() const;

private:
    struct Entry {
        std::unique_ptr<NetworkInterfaceDiscoveryThread> worker;
        bool finish_handled = false;
        bool stopped_for_exit = false;
    };
    std::vector<Entry> entries_;
};
