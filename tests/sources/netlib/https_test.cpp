/*
 * Checks that an HTTPS request succeeds only when the server's certificate chains to a trusted
 * authority and names the requested host. A throwaway authority and server certificate are made
 * with the openssl command line, then a local TLS server runs on its own thread while one session
 * sends three requests. Their order matters, because trust is added after the first and stays in
 * force for the third.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "log_capture.h"
#include "netlib/http.h"
#include "scripted_server.h"
#include "test_support.h"

using namespace netlib;

namespace {

// True only when the shell reports exit status 0, so a missing openssl program also gives false.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A local authority and a server certificate for 127.0.0.1 that it signed.
bool makeCertificates(const mwk_test::TempDir& dir) {
    std::string d = dir.str();
    dir.write("ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    // The authority must come first, since the last command signs the server's request with
    // ca.key; && stops at the first failure.
    return run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=pasturo-test-authority -keyout " + d +
               "/ca.key -out " + d + "/ca.pem") &&
           run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/srv.key -out " + d +
               "/srv.csr") &&
           run("openssl x509 -req -days 2 -in " + d + "/srv.csr -CA " + d + "/ca.pem -CAkey " + d +
               "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + d + "/srv.pem");
}

}  // namespace

TEST(Https, PeersAreVerifiedAgainstTheTrustedRoots) {
    mwk_test::TempDir dir;
    if (!makeCertificates(dir)) GTEST_SKIP() << "openssl command line not available";
    httplib::SSLServer server((dir.str() + "/srv.pem").c_str(), (dir.str() + "/srv.key").c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/secure", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&] { server.listen_after_bind(); });

    CurlGlobalContext curl;
    kosu_test::LogCapture capture;
    {
        auto pool = std::make_shared<CurlPool>();
        auto session = std::make_shared<HttpSession>("tls", pool);
        HttpRequestParameters p;
        p.m_Url = "https://127.0.0.1:" + std::to_string(port) + "/secure";

        // An authority the program does not trust: the connection is refused.
        auto refused = session->CreateOperation(p, {});
        ASSERT_TRUE(refused->Wait(20 * kTicksPerSecond));
        EXPECT_EQ(refused->GetState(), kFailedHttpState);
        EXPECT_EQ(refused->GetError(), kTransferHttpError);
        // 60 is libcurl's code for a peer certificate that failed verification, which tells this
        // failure from a plain connection error.
        EXPECT_TRUE(capture.Has("Unknown CURLcode (ecode = 60)", 16));

        AddTrustedCertificatesForTesting(mwk_test::readFile(dir.path() / "ca.pem"));
        auto trusted = session->CreateOperation(p, {});
        ASSERT_TRUE(trusted->Wait(20 * kTicksPerSecond));
        EXPECT_EQ(trusted->GetState(), kDoneHttpState) << trusted->GetError();
        EXPECT_EQ(trusted->GetResponse().m_Body.ToString(), "secret");

        // The name must match too: "localhost" is not in the certificate.
        p.m_Url = "https://localhost:" + std::to_string(port) + "/secure";
        auto wrongName = session->CreateOperation(p, {});
        ASSERT_TRUE(wrongName->Wait(20 * kTicksPerSecond));
        EXPECT_EQ(wrongName->GetState(), kFailedHttpState);
    }
    // listen_after_bind returns only once the server is stopped, so joining first would block
    // forever.
    server.stop();
    thread.join();
}
