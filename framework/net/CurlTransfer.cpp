#include "framework/net/CurlTransfer.h"

#include <algorithm>
#include <new>
#include <sys/select.h>
#include <stdexcept>

namespace {

// Only an exhausted memory or a misused handle makes the multi interface
// fail; neither is an Internet error.
void Check(CURLMcode code)
{
    if (code == CURLM_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (code != CURLM_OK)
        throw std::logic_error(curl_multi_strerror(code));
}

} // namespace

CurlTransfer::CurlTransfer(CURLM* multi, CurlEasyHandle easy) : m_multi(multi), m_easy(std::move(easy))
{
    curl_easy_setopt(m_easy.get(), CURLOPT_ERRORBUFFER, m_error);
    Check(curl_multi_add_handle(m_multi, m_easy.get()));
}

CurlTransfer::~CurlTransfer()
{
    curl_multi_remove_handle(m_multi, m_easy.get());
}

// Between a passive reply and the data connection it is about to open,
// curl 7.88 has no socket to wait on and sets no timer: a wait there would
// run its whole length for nothing, once for every file.
std::chrono::milliseconds CurlTransfer::WaitFor(std::chrono::milliseconds longestWait) const
{
    fd_set read, write, error;
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_ZERO(&error);
    int highest = -1;
    if (curl_multi_fdset(m_multi, &read, &write, &error, &highest) == CURLM_OK && highest == -1)
        return std::min(longestWait, std::chrono::milliseconds(1));
    return longestWait;
}

// Curl ends every wait at its own next timer and at its sockets' events;
// the longest wait only bounds how late `stop` is asked.
bool CurlTransfer::Drive(const std::function<bool()>& stop, std::chrono::milliseconds longestWait,
                         curl_socket_t alsoWake)
{
    curl_waitfd extra{alsoWake, CURL_WAIT_POLLIN, 0};
    const unsigned extras = alsoWake != CURL_SOCKET_BAD ? 1 : 0;
    while (!m_result) {
        int running = 0;
        Check(curl_multi_perform(m_multi, &running));
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy.get())
                m_result = message->data.result;
        if (m_result || stop())
            break;
        const auto wait = static_cast<int>(WaitFor(longestWait).count());
        Check(curl_multi_poll(m_multi, extras ? &extra : nullptr, extras, wait, nullptr));
    }
    return m_result.has_value();
}

long CurlTransfer::Reply() const
{
    long reply = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &reply);
    return reply;
}

std::string CurlTransfer::Detail() const
{
    return m_error[0] != '\0' ? m_error : curl_easy_strerror(Result());
}
