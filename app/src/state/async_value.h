#pragma once

#include <concepts>
#include <exception>
#include <optional>
#include <utility>

namespace tarvel::state {

/// The equality that stops propagation: `==` where the type has one; a type without it (a
/// function, say) counts every new value as a change.
template <typename T>
bool sameValue(const T& a, const T& b) {
    if constexpr (std::equality_comparable<T>) {
        return a == b;
    } else {
        return false;
    }
}

/// The state of an asynchronous value: loading, a value, an error. A reload keeps the last value
/// and error while it runs, and a failed load keeps the last value, so "an error while an older
/// value is held" stays readable. A reload tells why it runs: a refresh someone asked for
/// (`isRefreshing`: a screen may keep showing the last value) or a change of what the value is
/// built from (the last value is out of date).
template <typename T>
class AsyncValue {
public:
    /// Loading, with nothing yet.
    AsyncValue() = default;

    static AsyncValue loading() { return {}; }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.m_value.emplace(std::move(value));
        v.m_loading = false;
        return v;
    }
    static AsyncValue failure(std::exception_ptr error) { return AsyncValue().failed(std::move(error)); }

    [[nodiscard]] bool isLoading() const { return m_loading; }
    /// Loading again because the value was asked for anew (invalidated), not because something it
    /// depends on changed.
    [[nodiscard]] bool isRefreshing() const { return m_loading && m_refreshing; }
    [[nodiscard]] bool hasValue() const { return m_value.has_value(); }
    [[nodiscard]] bool hasError() const { return m_error != nullptr; }
    /// The last value, also while reloading or after a failed reload.
    [[nodiscard]] const std::optional<T>& value() const { return m_value; }
    /// The last error, also while reloading; none after a successful load.
    [[nodiscard]] std::exception_ptr error() const { return m_error; }

    /// Loading again, keeping the last value and error.
    [[nodiscard]] AsyncValue reloading() const {
        AsyncValue copy = *this;
        copy.m_loading = true;
        copy.m_refreshing = false;
        return copy;
    }
    /// Loading again on request, keeping the last value and error. Without a value to keep it is
    /// a plain load.
    [[nodiscard]] AsyncValue refreshing() const {
        AsyncValue copy = reloading();
        copy.m_refreshing = copy.m_value.has_value();
        return copy;
    }
    /// A failed load: the error, keeping the last value.
    [[nodiscard]] AsyncValue failed(std::exception_ptr error) const {
        AsyncValue copy = *this;
        copy.m_loading = false;
        copy.m_refreshing = false;
        copy.m_error = std::move(error);
        return copy;
    }

    friend bool operator==(const AsyncValue& a, const AsyncValue& b) {
        if (a.m_loading != b.m_loading || a.m_refreshing != b.m_refreshing || a.m_error != b.m_error || a.m_value.has_value() != b.m_value.has_value()) {
            return false;
        }
        return !a.m_value || sameValue(*a.m_value, *b.m_value);
    }

private:
    std::optional<T> m_value;
    std::exception_ptr m_error;
    bool m_loading = true;
    bool m_refreshing = false;
};

} // namespace tarvel::state
