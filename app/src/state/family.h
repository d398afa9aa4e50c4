#pragma once

#include <functional>
#include <map>
#include <memory>

namespace tarvel::state {

/// One provider per key, made on first use by `make` and kept for the life of the process, so a
/// key's provider keeps one identity. Each member is built, invalidated and disposed on its own.
template <typename Key, typename P>
class Family {
public:
    explicit Family(std::function<P(const Key&)> make) : m_make(std::move(make)) {}
    Family(const Family&) = delete;
    Family& operator=(const Family&) = delete;

    const P& operator()(const Key& key) const {
        auto it = m_members.find(key);
        if (it == m_members.end()) {
            it = m_members.emplace(key, std::make_unique<P>(m_make(key))).first;
        }
        return *it->second;
    }

private:
    std::function<P(const Key&)> m_make;
    mutable std::map<Key, std::unique_ptr<P>> m_members;
};

} // namespace tarvel::state
