// HTTP session events: a wrapper over a session whose operations tell it when they finish,
// and which passes a request-completed event to its registered handlers.
#pragma once

#include <list>
#include <memory>
#include <mutex>

#include "netlib/event_manager.h"
#include "netlib/http.h"

namespace netlib {

struct HttpSessionEvent {
    explicit HttpSessionEvent(std::int32_t type) : m_Type(type) {}
    virtual ~HttpSessionEvent() = default;
    std::int32_t m_Type;
};

struct HttpSessionRequestCompletedEvent : HttpSessionEvent {
    explicit HttpSessionRequestCompletedEvent(std::shared_ptr<IHttpOperation> operation)
        : HttpSessionEvent(0), m_Operation(std::move(operation)) {}
    std::shared_ptr<IHttpOperation> m_Operation;
};

class IHttpEventsHandler : public helpers::EventHandlerRegistrations {
public:
    virtual ~IHttpEventsHandler() = default;
    virtual void OnHttpSessionEvent(const std::shared_ptr<IHttpOperation>& operation, IHttpSession* session) = 0;
};

class HttpSessionEventWrapper {
public:
    explicit HttpSessionEventWrapper(std::shared_ptr<IHttpSession> session);
    ~HttpSessionEventWrapper();
    HttpSessionEventWrapper(const HttpSessionEventWrapper&) = delete;
    HttpSessionEventWrapper& operator=(const HttpSessionEventWrapper&) = delete;

    void AddEventHandler(IHttpEventsHandler* handler, bool manual);
    void RemoveEventHandler(IHttpEventsHandler* handler);
    std::shared_ptr<IHttpOperation> CreateOperation(const HttpRequestParameters& parameters);

    void RedirectEventToHandlers(const std::list<IHttpEventsHandler*>& handlers, HttpSessionEvent* event);

private:
    // Operations may finish after the wrapper is gone: their callback reaches it through
    // this link, which the destructor cuts.
    struct Link {
        std::mutex mutex;
        HttpSessionEventWrapper* wrapper = nullptr;
    };

    void OnOperationStateChanged(const std::shared_ptr<IHttpOperation>& operation);

    helpers::EventManager<IHttpEventsHandler, HttpSessionEventWrapper, void, HttpSessionEvent> m_EventManager;
    std::shared_ptr<IHttpSession> m_Session;
    std::shared_ptr<Link> m_Link;
};

}  // namespace netlib
