// The local game server's outside input: the HTTP reader (bytes sent on a loopback
// connection to one server started for the run, the answer read until the server closes, and
// the same bytes read in process by ParseRequest), gzip bodies, and the accounts file read at
// start-up. Byte 0 chooses; the rest goes through the seed editor over a valid request, body
// or account file.
#include "Accounts.h"
#include "HttpServer.h"

#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const std::string kRequest =
    "POST /base?cmd=3&user_id=7&sig=ab HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
    "Content-Length: 27\r\nConnection: keep-alive\r\n\r\n{\"cmd\":3,\"data\":{\"a\":[1]}}"
    "GET /time HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n\r\n";

// Sends the bytes, closes the sending side and reads until the server closes or 2 s pass.
void Exchange(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char chunk[4096];
        for (int waited = 0; waited < 2000;) {
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, 100);
            if (r == 0) {
                waited += 100;
                continue;
            }
            if (r < 0 || ::recv(fd, chunk, sizeof chunk, 0) <= 0) break;
        }
    }
    ::close(fd);
}

Json::Value Dictionaries() {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    const std::string text = fuzz_scratch::Read(GAME_FUZZ_DICTS);
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    if (!r->parse(text.data(), text.data() + text.size(), &v, &errs)) std::abort();
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = fuzz_scratch::Folder("game_server_fuzz_");
    static const Json::Value dicts = Dictionaries();
    static game_server::HttpServer* server = [] {
        game_server::HttpLimits limits;
        limits.headerTimeoutMs = 1000;
        limits.bodyTimeoutMs = 1000;
        auto* s = new game_server::HttpServer(
                [](const game_server::HttpRequest& q, game_server::HttpResponse& a) {
                    a.body = q.method + " " + q.target + " " + q.Header("content-type") + " " +
                             std::to_string(q.body.size());
                },
                limits);
        if (!s->Start(0)) std::abort();
        return s;
    }();
    // A valid account file, made by the store itself.
    static const std::string accountSeed = [] {
        const std::filesystem::path file = folder / "seed_accounts.json";
        {
            game_server::Accounts accounts(file, dicts);
            std::string error;
            if (!accounts.Load(error)) std::abort();
            const int id = accounts.Login("device", "abc", true);
            accounts.ApplyEvents(id, Json::Value(Json::arrayValue));
        }
        return fuzz_scratch::Read(file.c_str());
    }();
    if (size < 2) return 0;
    switch (data[0] % 4) {
    case 0:
        Exchange(server->Port(), fuzz_seed::Prepare(kRequest, data + 1, size - 1));
        break;
    case 1: {
        const std::string body = fuzz_seed::Prepare(game_server::Gzip(kRequest), data + 1, size - 1);
        std::string out;
        game_server::Gunzip(body, 1u << 20, out, 200, 1u << 16);
        break;
    }
    case 2: {
        game_server::HttpRequest request;
        game_server::ParseRequest(fuzz_seed::Prepare(kRequest, data + 1, size - 1), game_server::HttpLimits{},
                                  request);
        break;
    }
    default: {
        const std::filesystem::path file = folder / "accounts.json";
        fuzz_scratch::Write(file, fuzz_seed::Prepare(accountSeed, data + 1, size - 1));
        game_server::Accounts accounts(file, dicts);
        std::string error;
        if (!accounts.Load(error)) break;
        for (int id = 0; id <= 3; ++id) {
            volatile std::size_t sink = accounts.State(id).size() + accounts.Messages(id).size() +
                                        accounts.ShownResults(id).size() + accounts.EnteredTournament(id);
            (void)sink;
        }
        accounts.Login("device", "abc", false);
        break;
    }
    }
    return 0;
}
