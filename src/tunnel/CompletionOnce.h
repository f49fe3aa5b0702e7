#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <functional>
#include <memory>
#include <tuple>

// A completion that runs exactly once. The first call wins and later calls do nothing; when the
// last copy is dropped without a call (a deferred step that can no longer happen: the tunnel or
// the manager went away), it runs with `fallback` on a later turn of the main event loop.
template <class... Args> class CompletionOnce {
public:
    CompletionOnce(std::function<void(Args...)> completion, std::tuple<Args...> fallback)
        : m_state(std::make_shared<State>(std::move(completion), std::move(fallback))) {}

    void operator()(Args... args) const {
        if (m_state->called)
            return;
        m_state->called = true;
        auto completion = std::move(m_state->completion);
        m_state->completion = nullptr;
        if (completion)
            completion(std::move(args)...);
    }

    bool wasCalled() const { return m_state->called; }

private:
    struct State {
        State(std::function<void(Args...)> c, std::tuple<Args...> f)
            : completion(std::move(c)), fallback(std::move(f)) {}
        ~State() {
            if (called || !completion)
                return;
            auto* app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [completion = std::move(completion), fallback = std::move(fallback)]() mutable {
                    std::apply(completion, std::move(fallback));
                },
                Qt::QueuedConnection);
        }
        std::function<void(Args...)> completion;
        std::tuple<Args...> fallback;
        bool called = false;
    };
    std::shared_ptr<State> m_state;
};
