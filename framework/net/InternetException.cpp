/*
 * Builds the log text once and words a silent server's timeout.
 */
#include "framework/net/InternetException.h"

// m_what reads m_detail, which is declared and so set before it, because detail has been moved
// from by then.
CInternetException::CInternetException(std::uint32_t error, std::string detail, Refusal refusal)
    : m_dwError(error),
      m_detail(std::move(detail)),
      m_refusal(refusal),
      m_what("Internet error " + std::to_string(error) + (m_detail.empty() ? "" : ": " + m_detail))
{
}

const char* CInternetException::what() const noexcept
{
    return m_what.c_str();
}

std::string NoAnswerDetail(std::chrono::milliseconds timeout)
{
    // Rounds up: 1500 ms shows as "2 s".
    return "no answer in " + std::to_string((timeout.count() + 999) / 1000) + " s";
}
