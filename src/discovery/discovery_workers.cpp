// The set of discovery workers the window has started, kept until each has finished.
#include "discovery/discovery_workers.h"

#include <algorithm>

// Keeps discovery threads alive from add until their end has been handled, then joins and deletes
// them. An entry leaves in two steps: mark_finish_handled sets its flag, and a later
// release_handled removes it, so a worker can be spared while its own signal is still being dealt
// with. Closing goes another way: stop_all_and_wait flags the entries, which makes accepts refuse
// them, and joins the threads but keeps the entries. The list and its flags have no lock, so calls
// must not overlap across threads.
DiscoveryWorkerSet::~DiscoveryWorkerSet()
{
    stop_all_and_wait();
}

NetworkInterfaceDiscoveryThread *DiscoveryWorkerSet::add(std::unique_ptr<NetworkInterfaceDiscoveryThread> worker)
{
    Entry entry;
    entry.worker = std::move(worker);
    entries_.push_back(std::move(entry));
    // The pointer outlives later growth of the vector, which moves the unique_ptr and not the
    // thread object. It dangles once release_handled drops the entry.
    return entries_.back().worker.get();
}

bool DiscoveryWorkerSet::accepts(const NetworkInterfaceDiscoveryThread *worker) const
{
    return std::any_of(entries_.begin(), entries_.end(), [worker](const Entry &entry) {
        return entry.worker.get() == worker && !entry.stopped_for_exit;
    });
}

void DiscoveryWorkerSet::mark_finish_handled(const NetworkInterfaceDiscoveryThread *worker)
{
    for (Entry &entry : entries_) {
        if (entry.worker.get() == worker)
            entry.finish_handled = true;
    }
}

void DiscoveryWorkerSet::release_handled(const NetworkInterfaceDiscoveryThread *keep)
{
    // Taken out first: destroying waits, and the list must be consistent meanwhile.
    std::vector<std::unique_ptr<NetworkInterfaceDiscoveryThread>> done;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->finish_handled && it->worker.get() != keep) {
            done.push_back(std::move(it->worker));
            // erase returns the entry after the removed one, so the iterator advances only in the
            // other branch; advancing here too would skip an entry.
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto &worker : done)
        worker->wait();
}

void DiscoveryWorkerSet::stop_all_and_wait()
{
    // Two passes, so that all workers are told to stop before the first wait and wind down side by
    // side. A worker reads the flag only between emitted records, so one still searching completes
    // its searches first.
    for (Entry &entry : entries_) {
        entry.stopped_for_exit = true;
        entry.worker->running.store(false);
    }
    for (Entry &entry : entries_)
        entry.worker->wait();
}

int DiscoveryWorkerSet::running_count() const
{
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                          [](const Entry &entry) { return entry.worker->isRunning(); }));
}
