#include "subscription/subscription_repository.h"

#include "base/serial_queue.h"

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <stdexcept>
#include <vector>

namespace tarvel {

namespace {

/// One change of the list: the profiles with `id` go, then `added` (if any) is appended.
struct Change {
    std::uint64_t seq = 0;
    QString id;
    std::optional<SubscriptionProfile> added;
};

void apply(QList<SubscriptionProfile>& list, const Change& change) {
    list.removeIf([&](const SubscriptionProfile& p) { return p.id == change.id; });
    if (change.added) {
        list.append(*change.added);
    }
}

struct PendingLoad {
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
};

struct LoadWaiter {
    PendingLoad* load;
    bool await_ready() const noexcept { return load->done; }
    void await_suspend(std::coroutine_handle<> h) { load->waiters.push_back(h); }
    void await_resume() const noexcept {}
};

} // namespace

struct SubscriptionRepository::State {
    std::shared_ptr<ProfileStore> store;
    bool loaded = false;
    bool disposed = false;
    std::shared_ptr<PendingLoad> loading;
    // The list as loaded plus every change whose save succeeded, and the changes still waiting
    // for theirs. A failed save takes back only its own change by rebuilding from these two.
    QList<SubscriptionProfile> settled;
    std::deque<Change> pending;
    QList<SubscriptionProfile> current;
    std::uint64_t nextSeq = 0;
    SerialQueue saves;
    StreamController<QList<SubscriptionProfile>> changes;

    void rebuild() {
        current = settled;
        for (const auto& change : pending) {
            apply(current, change);
        }
    }
};

namespace {

using State = SubscriptionRepository::State;

QCoro::Task<void> ensureLoaded(std::shared_ptr<State> state) {
    if (state->loaded) {
        co_return;
    }
    if (auto pending = state->loading) {
        LoadWaiter waiter{pending.get()};
        co_await waiter;
        if (pending->error) {
            std::rethrow_exception(pending->error);
        }
        co_return;
    }
    auto pending = std::make_shared<PendingLoad>();
    state->loading = pending;
    try {
        auto task = state->store->load();
        auto profiles = co_await task;
        state->settled = profiles;
        state->current = profiles;
        state->loaded = true;
    } catch (...) {
        pending->error = std::current_exception();
    }
    state->loading.reset();
    pending->done = true;
    for (auto waiter : std::exchange(pending->waiters, {})) {
        detail::postToEventLoop([waiter] { waiter.resume(); });
    }
    if (pending->error) {
        std::rethrow_exception(pending->error);
    }
}

// One save turn: writes the list as it stands now, which already holds every change made so far.
QCoro::Task<void> saveTurn(std::shared_ptr<State> state, std::uint64_t seq) {
    const QList<SubscriptionProfile> snapshot = state->current;
        std::exception_ptr failure;
    try {
        auto task = state->store->save(snapshot);
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    auto it = std::find_if(state->pending.begin(), state->pending.end(),
                           [seq](const Change& c) { return c.seq == seq; });
    if (it != state->pending.end()) {
        if (!failure) {
            apply(state->settled, *it);
        }
        state->pending.erase(it);
    }
    if (failure) {
        // Take back only this change; the ones made after it stay and are written by their own turns.
        state->rebuild();
        std::rethrow_exception(failure);
    }
    state->changes.add(snapshot);
}

QCoro::Task<void> change(std::shared_ptr<State> state, QString id, std::optional<SubscriptionProfile> added) {
    if (state->disposed) {
        throw std::logic_error("SubscriptionRepository already disposed");
    }
    auto loading = ensureLoaded(state);
    co_await loading;
    Change c{++state->nextSeq, std::move(id), std::move(added)};
    apply(state->current, c);
    const auto seq = c.seq;
    state->pending.push_back(std::move(c));
    auto saved = state->saves.run([state, seq] { return saveTurn(state, seq); });
    co_await saved;
}

QCoro::Task<std::optional<SubscriptionProfile>> updateOne(
    std::shared_ptr<State> state, QString id,
    std::function<std::optional<SubscriptionProfile>(const SubscriptionProfile&)> build) {
    if (state->disposed) {
        throw std::logic_error("SubscriptionRepository already disposed");
    }
    auto loading = ensureLoaded(state);
    co_await loading;
    // Read and change with no suspension in between: what `build` sees is what gets replaced.
    const auto found = std::find_if(state->current.begin(), state->current.end(),
                                    [&id](const SubscriptionProfile& p) { return p.id == id; });
    if (found == state->current.end()) {
        co_return std::nullopt;
    }
    std::optional<SubscriptionProfile> replacement = build(*found);
    if (!replacement) {
        co_return std::nullopt;
    }
    replacement->id = id;
    Change c{++state->nextSeq, id, *replacement};
    apply(state->current, c);
    const auto seq = c.seq;
    state->pending.push_back(std::move(c));
    auto saved = state->saves.run([state, seq] { return saveTurn(state, seq); });
    co_await saved;
    co_return replacement;
}

QCoro::Task<QList<SubscriptionProfile>> all(std::shared_ptr<State> state) {
    auto loading = ensureLoaded(state);
    co_await loading;
    // QCoro moves from a plain lvalue given to co_return; hand it a copy.
    QList<SubscriptionProfile> copy = state->current;
    co_return copy;
}

} // namespace

SubscriptionRepository::SubscriptionRepository(std::shared_ptr<ProfileStore> store)
    : m_state(std::make_shared<State>()) {
    m_state->store = std::move(store);
}

SubscriptionRepository::~SubscriptionRepository() = default;

QCoro::Task<QList<SubscriptionProfile>> SubscriptionRepository::getAll() {
    return all(m_state);
}

QCoro::Task<void> SubscriptionRepository::add(SubscriptionProfile profile) {
    QString id = profile.id;
    return change(m_state, std::move(id), std::move(profile));
}

QCoro::Task<std::optional<SubscriptionProfile>> SubscriptionRepository::update(
    QString id, std::function<std::optional<SubscriptionProfile>(const SubscriptionProfile&)> change) {
    return updateOne(m_state, std::move(id), std::move(change));
}

QCoro::Task<void> SubscriptionRepository::remove(QString id) {
    return change(m_state, std::move(id), std::nullopt);
}

Stream<QList<SubscriptionProfile>> SubscriptionRepository::changes() const {
    return m_state->changes.stream();
}

void SubscriptionRepository::dispose() {
    m_state->disposed = true;
    m_state->changes.close();
}

bool SubscriptionRepository::isDisposed() const {
    return m_state->disposed;
}

} // namespace tarvel
