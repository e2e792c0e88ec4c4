// What a failure says happened: the server's own refusal where it gave
// one, else what the connection met, in words rather than curl's.
#include <cerrno>
#include <gtest/gtest.h>

#include "framework/net/CurlErrorCodes.h"

namespace {

using namespace std::chrono_literals;

// Each case feeds one set of facts to FailureDetail and expects one exact sentence. A 226 reply
// line with a receive error reads as "the connection broke off", so a positive earlier reply is
// never taken for a refusal. A timeout quotes the limit in the last field: 30s reads "no answer in
// 30 s", and 2500ms is expected to read "no answer in 3 s".
TEST(FailureDetailTest, SaysWhatHappened)
{
    // Here what only labels a failing case, facts is the input, and detail is the whole text
    // FailureDetail must return.
    const struct {
        const char* what;
        FailureFacts facts;
        std::string detail;
    } cases[] = {
        {"a refused login", {CURLE_LOGIN_DENIED, 530, "530 Login incorrect.", 0, "Access denied: 530", 30s},
         "530 Login incorrect."},
        {"a data connection refused for want of TLS session reuse",
         {CURLE_UPLOAD_FAILED, 522, "522 SSL connection failed: session reuse required", 0, "x", 30s},
         "522 SSL connection failed: session reuse required"},
        {"a reply line of an earlier, good reply",
         {CURLE_RECV_ERROR, 226, "226 Transfer complete.", 0, "sa_addr inet_ntop() failed", 30s},
         "the connection broke off"},
        {"a closed port", {CURLE_COULDNT_CONNECT, 0, "", ECONNREFUSED, "Failed to connect", 30s},
         "connection refused"},
        {"a host that never answers the connect", {CURLE_OPERATION_TIMEDOUT, 0, "", 0, "Connection timed out", 30s},
         "no answer in 30 s"},
        {"a server that greets and then keeps silent",
         {CURLE_OPERATION_TIMEDOUT, 220, "220 Hello", 0, "server response timeout", 2500ms}, "no answer in 3 s"},
        {"an unknown name", {CURLE_COULDNT_RESOLVE_HOST, 0, "", 0, "Could not resolve host: x", 30s},
         "the host name was not found"},
        {"an SFTP login refused", {CURLE_LOGIN_DENIED, 0, "", 0, "Authentication failure", 30s},
         "the login name or password was refused"},
        {"anything else in curl's words", {CURLE_SSL_CACERT_BADFILE, 0, "", 0, "error setting certificate file", 30s},
         "error setting certificate file"},
    };
    // EXPECT_EQ does not stop the loop, so every case is checked, and a mismatch is reported under
    // its label.
    for (const auto& c : cases)
        EXPECT_EQ(FailureDetail(c.facts), c.detail) << c.what;
}

} // namespace
