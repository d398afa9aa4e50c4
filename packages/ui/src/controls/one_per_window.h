#pragma once

#include <QHash>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace tarvel {

/// The one item of a kind in each window (the message area, the dialog host), found through any
/// item of that window. The item keeps its place here as it moves between windows; the latest one
/// attached to a window wins.
template <typename T>
class OnePerWindow {
public:
    [[nodiscard]] static T* of(const QQuickItem* item) {
        if (!item || !item->window()) {
            return nullptr;
        }
        return items().value(item->window()).data();
    }

    /// Moves `self` from the window it was in (`current`, updated) to `window`, or out of all.
    static void attach(T* self, QPointer<QQuickWindow>& current, QQuickWindow* window) {
        if (current == window) {
            return;
        }
        auto& map = items();
        if (current) {
            auto it = map.find(current.data());
            if (it != map.end() && it.value() == self) {
                map.erase(it);
            }
        }
        // Entries of windows that went away without telling us.
        map.removeIf([](const auto& entry) { return entry.value().isNull(); });
        current = window;
        if (window) {
            map.insert(window, self);
        }
    }

private:
    static QHash<const QQuickWindow*, QPointer<T>>& items() {
        static QHash<const QQuickWindow*, QPointer<T>> map;
        return map;
    }
};

} // namespace tarvel
