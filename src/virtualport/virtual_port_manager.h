#pragma once

// Placeholder until the virtual port manager is built.
class VirtualPortManager
{
public:
    VirtualPortManager() = default;
    void close_all() {}
};
