// nginx on 127.0.0.1 and a free port, serving `root`. Files under `root` are served at "/";
// "/slow/<name>" serves the same files throttled to `slowRate` bytes per second.
// Ranges, HEAD and keep-alive are nginx's own. Started by the constructor, stopped by the
// destructor; nothing is left running. Running means this peer's own nginx answered on
// Port() (a token only it serves), never some other program's listener on that port.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace mwk_tools {

class NginxPeer {
public:
    struct Options {
        std::string root;           // folder to serve
        std::string workDir;        // configuration, logs and temporary files go here
        unsigned slowRate = 1024;   // bytes per second under /slow/
        bool accessLog = false;     // log each request served to workDir/logs/access.log
        // nginx gets SIGTERM when the thread that started it ends, so that a peer killed
        // outright leaves no server behind. For a program that owns the peer on its main thread.
        bool stopWithParent = false;
        // More location blocks for the server, in nginx's syntax.
        std::string locations;
        // The port of the first start, not held while nginx starts (a test seam: a port another
        // program holds); 0: a free one.
        int firstPort = 0;
    };

    // One line of the access log. nginx writes it once the answer has gone out, so a
    // client may finish slightly before its request shows here.
    struct Request {
        std::string method;
        std::string uri;    // as the client sent it, query included
        std::string range;  // the Range header, empty when none
        int status = 0;
    };
    // The requests logged so far, oldest first; empty without `accessLog`.
    std::vector<Request> Requests() const;

    explicit NginxPeer(const Options& options);
    ~NginxPeer();
    NginxPeer(const NginxPeer&) = delete;
    NginxPeer& operator=(const NginxPeer&) = delete;

    bool IsRunning() const { return m_Pid > 0; }
    int Port() const { return m_Port; }
    std::string BaseUrl() const;  // "http://127.0.0.1:<port>"
    const std::string& Error() const { return m_Error; }

    // Where nginx is installed (empty when it is not).
    static std::string FindBinary();

private:
    bool Start(const Options& options, int port);
    void Stop();

    std::string m_AccessLog;
    pid_t m_Pid = -1;
    int m_Port = 0;
    std::string m_Error;
};

}  // namespace mwk_tools
