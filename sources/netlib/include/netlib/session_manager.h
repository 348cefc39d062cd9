// The network library's one registry of sessions: it creates every HTTP and ZeroMQ session
// under a unique name, finds live ones by name, owns the HTTP transfer pools (one per pool
// key) and the process's ZeroMQ context, and reports sessions still held when it goes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kosu/env_info.h"
#include "netlib/http.h"
#include "netlib/zmq_session.h"

namespace netlib {

// Pool keys are only compared; a user may pass its own address, so a key is pointer-sized.
using PoolKey = std::intptr_t;

class ISessionManager {
public:
    virtual ~ISessionManager() = default;
    virtual std::shared_ptr<IHttpSession> CreateHttpSession(const std::string& name, PoolKey key = 0) = 0;
    virtual std::shared_ptr<IZmqSession> CreateZmqSession(const std::string& name, const std::string& address,
                                                          int socketType) = 0;
    virtual std::shared_ptr<IHttpSession> GetActiveHttpSession(const std::string& name) = 0;
    virtual std::shared_ptr<IZmqSession> GetActiveZmqSession(const std::string& name) = 0;
    virtual kosu::ThreadPriority GetCurlThreadPriority(PoolKey key = 0) = 0;
    virtual void SetCurlThreadPriority(const kosu::ThreadPriority& priority, PoolKey key = 0) = 0;
    virtual bool HasZmqEvents() = 0;
};

class SessionManager : public ISessionManager {
public:
    SessionManager();
    ~SessionManager() override;
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    std::shared_ptr<IHttpSession> CreateHttpSession(const std::string& name, PoolKey key = 0) override;
    std::shared_ptr<IZmqSession> CreateZmqSession(const std::string& name, const std::string& address,
                                                  int socketType) override;
    std::shared_ptr<IHttpSession> GetActiveHttpSession(const std::string& name) override;
    std::shared_ptr<IZmqSession> GetActiveZmqSession(const std::string& name) override;
    kosu::ThreadPriority GetCurlThreadPriority(PoolKey key = 0) override;
    void SetCurlThreadPriority(const kosu::ThreadPriority& priority, PoolKey key = 0) override;
    bool HasZmqEvents() override;

    // The transfer pool of a key, when one exists (for tests and diagnostics).
    std::shared_ptr<CurlPool> GetCurlPool(PoolKey key);

private:
    std::shared_ptr<CurlPool>& PoolFor(PoolKey key);
    void RemoveExpiredSessions();
    bool CreateZmqContext();
    std::unique_ptr<ZmqSocket> CreateZmqSocket(int type);

    std::shared_ptr<zmq::context_t> m_ZmqContext;
    std::map<PoolKey, std::shared_ptr<CurlPool>> m_CurlPools;
    std::map<std::string, std::weak_ptr<IHttpSession>> m_HttpSessions;
    std::map<std::string, std::weak_ptr<IZmqSession>> m_ZmqSessions;
    std::map<std::string, std::int32_t> m_HttpNameCounters;
    std::map<std::string, std::int32_t> m_ZmqNameCounters;
    std::recursive_mutex m_Mutex;
};

}  // namespace netlib
