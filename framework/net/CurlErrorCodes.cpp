#include "framework/net/CurlErrorCodes.h"

#include <cerrno>

#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"

namespace {

bool IsNegativeReply(long reply)
{
    return reply >= 400 && reply <= 599;
}

} // namespace

std::uint32_t LoginErrorCode(CURLcode result, long reply)
{
    switch (result) {
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_LOGIN_DENIED:
        return ERROR_INTERNET_INCORRECT_PASSWORD;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    default:
        // A server that greets with 421 (too many users), for instance.
        if (IsNegativeReply(reply))
            return ERROR_INTERNET_EXTENDED_ERROR;
        // Refused, reset, or closed before the login was through.
        return ERROR_INTERNET_CANNOT_CONNECT;
    }
}

std::uint32_t StoreErrorCode(CURLcode result, long reply, bool serverAnswerUnread)
{
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return ERROR_INTERNET_TIMEOUT;
    // The line itself broke: the data connection failed or the control
    // connection closed under the transfer; or the store would have needed
    // a new control connection, which is refused.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_COULDNT_CONNECT:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_PARTIAL_FILE:
    case CURLE_UPLOAD_FAILED:
        if (IsNegativeReply(reply) || serverAnswerUnread)
            return ERROR_INTERNET_EXTENDED_ERROR;
        return ERROR_FTP_DROPPED;
    default:
        // A refusal (4xx or 5xx), or a reply that is not FTP: an overlong
        // line, a code out of place.
        return ERROR_INTERNET_EXTENDED_ERROR;
    }
}

Refusal RefusalOfReply(long reply, bool renaming)
{
    switch (reply) {
    case 452: // insufficient storage
    case 552: // exceeded storage allocation
        return Refusal::noRoom;
    case 500: // syntax error, command unrecognized
    case 502: // command not implemented
        return renaming ? Refusal::renameUnknown : Refusal::thisFile;
    default:
        if (reply >= 400 && reply < 500)
            return Refusal::notNow;
        if (reply >= 500 && reply < 600)
            return renaming ? Refusal::rename : Refusal::thisFile;
        return Refusal::none;
    }
}

bool StoreRefused(CURLcode result)
{
    return result == CURLE_UPLOAD_FAILED || result == CURLE_REMOTE_ACCESS_DENIED ||
           result == CURLE_REMOTE_FILE_NOT_FOUND || result == CURLE_REMOTE_DISK_FULL;
}

bool ActiveConnectionFailed(CURLcode result, long reply)
{
    return result == CURLE_FTP_PORT_FAILED || result == CURLE_FTP_ACCEPT_FAILED ||
           result == CURLE_FTP_ACCEPT_TIMEOUT || (result != CURLE_OK && reply == 425);
}

std::string FailureDetail(const FailureFacts& facts)
{
    if (IsNegativeReply(facts.reply) && facts.replyLine.rfind(std::to_string(facts.reply), 0) == 0)
        return facts.replyLine;
    switch (facts.result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "the host name was not found";
    case CURLE_COULDNT_CONNECT:
        switch (facts.osError) {
        case ECONNREFUSED:
            return "connection refused";
        case ETIMEDOUT:
            return NoAnswerDetail(facts.timeout);
        case EHOSTUNREACH:
        case ENETUNREACH:
            return "no route to the host";
        default:
            return facts.curlText;
        }
    case CURLE_OPERATION_TIMEDOUT:
        return NoAnswerDetail(facts.timeout);
    case CURLE_LOGIN_DENIED:
        return "the login name or password was refused";
    case CURLE_SSL_CONNECT_ERROR:
        return "TLS failed: " + facts.curlText;
    case CURLE_GOT_NOTHING:
        return "the server closed the connection";
    // Curl's own words would be the first it had for the transfer, which
    // may be a remark on its way that did not end it.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_UPLOAD_FAILED:
        return "the connection broke off";
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return "the server did not connect back";
    default:
        return facts.curlText;
    }
}
