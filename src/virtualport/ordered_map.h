// A small map that iterates in insertion order, for the virtual port manager's maps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// A small map that iterates in insertion order; the manager's maps hold a few entries per pair.
template <typename Key, typename Value>
class OrderedMap
{
public:
    using Entry = std::pair<Key, Value>;

    bool contains(const Key &key) const { return find_entry(key) != entries_.end(); }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }

    Value *find(const Key &key)
    {
        auto it = find_entry(key);
        return it == entries_.end() ? nullptr : &it->second;
    }
    const Value *find(const Key &key) const
    {
        auto it = find_entry(key);
        return it == entries_.end() ? nullptr : &it->second;
    }
    Value value(const Key &key, const Value &fallback = Value()) const
    {
        const Value *found = find(key);
        return found ? *found : fallback;
    }
    // An existing key keeps its place; a new one goes to the end.
    Value &operator[](const Key &key)
    {
        auto it = find_entry(key);
        if (it != entries_.end())
            return it->second;
        entries_.emplace_back(key, Value());
        return entries_.back().second;
    }
    void insert(const Key &key, Value value) { (*this)[key] = std::move(value); }
    // Returns the removed value (or an empty one).
    Value take(const Key &key)
    {
        auto it = find_entry(key);
        if (it == entries_.end())
            return Value();
        Value out = std::move(it->second);
        entries_.erase(it);
        return out;
    }
    void remove(const Key &key) { take(key); }
    void clear() { entries_.clear(); }

    std::vector<Key> keys() const
    {
        std::vector<Key> out;
        out.reserve(entries_.size());
        for (const auto &entry : entries_)
            out.push_back(entry.first);
        return out;
    }
    const std::vector<Entry> &entries() const { return entries_; }
    typename std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    typename std::vector<Entry>::const_iterator end() const { return entries_.end(); }

private:
    typename std::vector<Entry>::iterator find_entry(const Key &key)
    {
        return std::find_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.first == key; });
    }
    typename std::vector<Entry>::const_iterator find_entry(const Key &key) const
    {
        return std::find_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.first == key; });
    }

    std::vector<Entry> entries_;
};
