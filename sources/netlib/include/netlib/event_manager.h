// The handler registry of the library's event sources (ZeroMQ sessions, HTTP session
// wrappers): handlers called at once when an event is posted (automatic) or later when the
// source's user takes the next queued event (manual). Handler and registry know each other,
// so whichever goes first leaves the other without a dangling pointer.
#pragma once

#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace netlib::helpers {

// The handler's side: one remover per registry it belongs to. A handler class derives from it;
// its destructor leaves every registry.
class EventHandlerRegistrations {
public:
    using Remover = std::function<void()>;

    EventHandlerRegistrations() = default;
    EventHandlerRegistrations(const EventHandlerRegistrations&) = delete;
    EventHandlerRegistrations& operator=(const EventHandlerRegistrations&) = delete;

    // Keeps an existing remover of the same registry.
    void AddRegistration(const void* registry, Remover remover) {
        std::lock_guard<std::mutex> lock(m_RegistrationsMutex);
        m_Registrations.emplace(registry, std::move(remover));
    }
    void EraseRegistration(const void* registry) {
        std::lock_guard<std::mutex> lock(m_RegistrationsMutex);
        m_Registrations.erase(registry);
    }
    std::size_t RegistrationCount() const {
        std::lock_guard<std::mutex> lock(m_RegistrationsMutex);
        return m_Registrations.size();
    }

protected:
    ~EventHandlerRegistrations() { LeaveAllRegistries(); }

    // Removes this handler, every entry of it, from every registry it belongs to. The
    // handler's own lock is never held while a registry's lock is taken.
    void LeaveAllRegistries() {
        for (;;) {
            const void* registry = nullptr;
            Remover remover;
            {
                std::lock_guard<std::mutex> lock(m_RegistrationsMutex);
                if (m_Registrations.empty()) return;
                registry = m_Registrations.begin()->first;
                remover = m_Registrations.begin()->second;
            }
            if (remover) remover();
            EraseRegistration(registry);
        }
    }

private:
    mutable std::mutex m_RegistrationsMutex;
    std::map<const void*, Remover> m_Registrations;
};

// Handler: derives from EventHandlerRegistrations. Source: has
//   Result RedirectEventToHandlers(const std::list<Handler*>&, Event*).
// Result is void when a dispatch gives nothing back.
template <class Handler, class Source, class Result, class Event>
class EventManager {
public:
    explicit EventManager(Source* owner) : m_Core(std::make_shared<Core>()), m_Owner(owner) {}

    ~EventManager() {
        std::deque<std::unique_ptr<Event>> events;
        {
            std::lock_guard<std::mutex> lock(m_Core->mutex);
            for (Handler* h : m_Core->manual) h->EraseRegistration(m_Core.get());
            for (Handler* h : m_Core->automatic) h->EraseRegistration(m_Core.get());
            m_Core->manual.clear();
            m_Core->automatic.clear();
            events.swap(m_Core->events);
        }
    }

    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    void AddHandler(Handler* handler, bool manual) {
        if (!handler) return;
        std::lock_guard<std::mutex> lock(m_Core->mutex);
        (manual ? m_Core->manual : m_Core->automatic).push_back(handler);
        std::weak_ptr<Core> weak = m_Core;
        handler->AddRegistration(m_Core.get(), [weak, handler] {
            if (std::shared_ptr<Core> core = weak.lock()) {
                std::lock_guard<std::mutex> lock(core->mutex);
                core->manual.remove(handler);
                core->automatic.remove(handler);
                handler->EraseRegistration(core.get());
            }
        });
    }

    // Removes one entry of the handler (a manual one first). The handler stays registered
    // while it still has another entry here.
    void RemoveHandler(Handler* handler) {
        std::lock_guard<std::mutex> lock(m_Core->mutex);
        if (!EraseFirst(m_Core->manual, handler) && !EraseFirst(m_Core->automatic, handler)) return;
        if (!Contains(m_Core->manual, handler) && !Contains(m_Core->automatic, handler))
            handler->EraseRegistration(m_Core.get());
    }

    // Takes ownership of the event: dispatched to the automatic handlers at once, then queued
    // for the manual ones when there are any, else deleted.
    void PostEvent(Event* event) {
        std::unique_ptr<Event> owned(event);
        std::lock_guard<std::mutex> lock(m_Core->mutex);
        std::list<Handler*> handlers = m_Core->automatic;
        m_Owner->RedirectEventToHandlers(handlers, owned.get());
        if (!m_Core->manual.empty()) m_Core->events.push_back(std::move(owned));
    }

    // Dispatches the oldest queued event to the manual handlers and deletes it; with no
    // event or no manual handler nothing happens and a default result comes back.
    Result TakeNextEvent() {
        std::lock_guard<std::mutex> lock(m_Core->mutex);
        if (m_Core->events.empty() || m_Core->manual.empty()) return Result();
        std::list<Handler*> handlers = m_Core->manual;
        std::unique_ptr<Event> event = std::move(m_Core->events.front());
        m_Core->events.pop_front();
        if constexpr (std::is_void_v<Result>)
            m_Owner->RedirectEventToHandlers(handlers, event.get());
        else
            return m_Owner->RedirectEventToHandlers(handlers, event.get());
    }

    std::size_t QueuedEventCount() const {
        std::lock_guard<std::mutex> lock(m_Core->mutex);
        return m_Core->events.size();
    }

private:
    // Kept apart from the manager so that a remover called while the manager goes away finds
    // it still there, or finds nothing.
    struct Core {
        std::mutex mutex;
        std::list<Handler*> automatic;
        std::list<Handler*> manual;
        std::deque<std::unique_ptr<Event>> events;
    };

    static bool EraseFirst(std::list<Handler*>& list, Handler* handler) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (*it == handler) {
                list.erase(it);
                return true;
            }
        return false;
    }
    static bool Contains(const std::list<Handler*>& list, Handler* handler) {
        for (Handler* h : list)
            if (h == handler) return true;
        return false;
    }

    std::shared_ptr<Core> m_Core;
    Source* m_Owner;
};

}  // namespace netlib::helpers
