#pragma once

#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <string>

#include "framework/net/InternetException.h"

// The InternetErrors.h code for a transfer that curl ended with `result`;
// `reply` is the last reply code that the server sent, 0 for none.

// For the connect and login.
std::uint32_t LoginErrorCode(CURLcode result, long reply);
// For the store of a file on a logged-in connection; `serverAnswerUnread`
// when the server had answered on the control connection and curl did not
// read it (a refusal, or a reply line too long for curl): the server is
// there, so the line did not drop.
std::uint32_t StoreErrorCode(CURLcode result, long reply, bool serverAnswerUnread);

// What the server's negative reply to a file's own command (its STOR,
// SITE CHMOD, RNFR or RNTO) means for the run; Refusal::none for a reply
// that is not negative.
Refusal RefusalOfReply(long reply, bool renaming);

// Whether the server refused a store (a negative reply to STOR), which
// leaves the connection as it was.
bool StoreRefused(CURLcode result);

// Whether a store failed because its active data connection did not come
// about: the server refused PORT and EPRT, said it could not connect
// (425), or never connected.
bool ActiveConnectionFailed(CURLcode result, long reply);

// What went wrong, in words a user can act on: the server's reply line
// (`replyLine`, the last it sent) where it said no, else what curl met
// (`osError`, the errno of a failed connect; `curlText`, curl's own
// words); "no answer in 30 s" for a server that kept silent for `timeout`.
struct FailureFacts {
    CURLcode result;
    long reply;
    std::string replyLine;
    long osError;
    std::string curlText;
    std::chrono::milliseconds timeout;
};
std::string FailureDetail(const FailureFacts& facts);
