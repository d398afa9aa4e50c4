#pragma once

#include <map>
#include <memory>
#include <utility>

namespace tarvel {

/// A std::map whose copies share one tree until one of them changes (copy on write). A large
/// value passed around by copy on the event loop (the core's thousands of nodes) is then copied in
/// constant time; reading is the map's own.
template <typename Key, typename Value>
class SharedMap {
public:
    using Map = std::map<Key, Value>;
    using key_type = Key;
    using mapped_type = Value;
    using value_type = typename Map::value_type;
    using const_iterator = typename Map::const_iterator;
    using iterator = const_iterator;
    using size_type = typename Map::size_type;

    SharedMap() = default;
    SharedMap(std::initializer_list<value_type> values) : m_map(std::make_shared<Map>(values)) {}
    // NOLINTNEXTLINE(google-explicit-constructor): a map stands wherever its shared form is asked for.
    SharedMap(Map map) : m_map(std::make_shared<Map>(std::move(map))) {}

    [[nodiscard]] const_iterator begin() const { return map().begin(); }
    [[nodiscard]] const_iterator end() const { return map().end(); }
    [[nodiscard]] const_iterator find(const Key& key) const { return map().find(key); }
    [[nodiscard]] const Value& at(const Key& key) const { return map().at(key); }
    [[nodiscard]] bool contains(const Key& key) const { return map().contains(key); }
    [[nodiscard]] size_type count(const Key& key) const { return map().count(key); }
    [[nodiscard]] size_type size() const { return map().size(); }
    [[nodiscard]] bool empty() const { return map().empty(); }

    Value& operator[](const Key& key) { return own()[key]; }
    template <typename... Args>
    auto emplace(Args&&... args) {
        return own().emplace(std::forward<Args>(args)...);
    }
    template <typename... Args>
    auto try_emplace(const Key& key, Args&&... args) {
        return own().try_emplace(key, std::forward<Args>(args)...);
    }
    template <typename V>
    auto insert_or_assign(const Key& key, V&& value) {
        return own().insert_or_assign(key, std::forward<V>(value));
    }
    size_type erase(const Key& key) { return own().erase(key); }
    void clear() { m_map.reset(); }

    /// The same entries, freed by `release` (given the map's pointer) when the last copy goes.
    template <typename Release>
    [[nodiscard]] SharedMap releasedBy(Release release) && {
        SharedMap out;
        if (m_map) {
            auto map = std::make_unique<Map>(m_map.use_count() == 1 ? std::move(*m_map) : *m_map);
            m_map.reset();
            out.m_map = std::shared_ptr<Map>(map.release(), std::move(release));
        }
        return out;
    }

    /// Copies that still share their tree are equal without a walk.
    friend bool operator==(const SharedMap& a, const SharedMap& b) {
        return a.m_map == b.m_map || a.map() == b.map();
    }

private:
    [[nodiscard]] const Map& map() const {
        static const Map none;
        return m_map ? *m_map : none;
    }
    Map& own() {
        if (!m_map) {
            m_map = std::make_shared<Map>();
        } else if (m_map.use_count() > 1) {
            m_map = std::make_shared<Map>(*m_map);
        }
        return *m_map;
    }

    std::shared_ptr<Map> m_map;
};

} // namespace tarvel
