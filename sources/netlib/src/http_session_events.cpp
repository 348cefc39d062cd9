/*
 * Turns state changes of HTTP operations into completion events for registered handlers.
 * CreateOperation gives the session a callback that holds only a weak reference to a shared Link,
 * and the Link leads back to the wrapper while that still exists. A finished operation is then
 * posted to the event manager, and RedirectEventToHandlers passes the operation of such an event
 * to a list of handlers.
 */
#include "netlib/http_session_events.h"

#include "kosu/diag/logger.h"

namespace netlib {

HttpSessionEventWrapper::HttpSessionEventWrapper(std::shared_ptr<IHttpSession> session)
    : m_EventManager(this), m_Session(std::move(session)), m_Link(std::make_shared<Link>()) {
    m_Link->wrapper = this;
}

HttpSessionEventWrapper::~HttpSessionEventWrapper() {
    // Waits for a callback that is already inside the wrapper; callbacks that come later find null
    // and do nothing.
    std::lock_guard<std::mutex> lock(m_Link->mutex);
    m_Link->wrapper = nullptr;
}

void HttpSessionEventWrapper::AddEventHandler(IHttpEventsHandler* handler, bool manual) {
    m_EventManager.AddHandler(handler, manual);
}

void HttpSessionEventWrapper::RemoveEventHandler(IHttpEventsHandler* handler) { m_EventManager.RemoveHandler(handler); }

std::shared_ptr<IHttpOperation> HttpSessionEventWrapper::CreateOperation(const HttpRequestParameters& parameters) {
    std::weak_ptr<Link> link = m_Link;
    return m_Session->CreateOperation(parameters, [link](const std::shared_ptr<IHttpOperation>& operation) {
        std::shared_ptr<Link> l = link.lock();
        if (!l) return;
        // Held through the call below, so the destructor cannot complete while the wrapper is in
        // use.
        std::lock_guard<std::mutex> lock(l->mutex);
        if (l->wrapper) l->wrapper->OnOperationStateChanged(operation);
    });
}

void HttpSessionEventWrapper::OnOperationStateChanged(const std::shared_ptr<IHttpOperation>& operation) {
    if (!operation || !operation->IsFinished()) return;
    m_EventManager.PostEvent(new HttpSessionRequestCompletedEvent(operation));
}

void HttpSessionEventWrapper::RedirectEventToHandlers(const std::list<IHttpEventsHandler*>& handlers,
                                                      HttpSessionEvent* event) {
    if (event->m_Type != 0) {
        KOSU_LOG(kosu::diag::LL_CHECK, "netlib::HttpSessionEventWrapper::RedirectEventToHandlers")
            << "Unknown event type" << event->m_Type;
        return;
    }
    auto* completed = static_cast<HttpSessionRequestCompletedEvent*>(event);
    for (IHttpEventsHandler* h : handlers) h->OnHttpSessionEvent(completed->m_Operation, m_Session.get());
}

}  // namespace netlib
