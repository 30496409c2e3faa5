// One monitor thread of the virtual port manager and whether its body has returned.
#pragma once

#include "virtualport/virtual_port_manager.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct VirtualPortManager::MonitorThread {
    std::thread thread;
    std::mutex lock;
    std::condition_variable finished_changed;
    bool finished = false;

    // Whoever drops the last reference without release() (possibly the thread itself) lets it go.
    ~MonitorThread()
    {
        if (thread.joinable())
            thread.detach();
    }

    bool running()
    {
        std::lock_guard<std::mutex> guard(lock);
        return !finished;
    }
    bool wait_finished(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> guard(lock);
        return finished_changed.wait_for(guard, timeout, [this] { return finished; });
    }
    void mark_finished()
    {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
        finished_changed.notify_all();
    }
    // Joins a thread that has finished; lets one that has not end on its own.
    void release()
    {
        if (!thread.joinable())
            return;
        if (running())
            thread.detach();
        else
            thread.join();
    }
};
