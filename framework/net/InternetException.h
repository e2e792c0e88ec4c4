#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

// The failure of an Internet operation. Thrown by value, caught by
// reference; m_dwError holds one of the codes of InternetErrors.h.
class CInternetException : public std::exception {
public:
    // `detail` says what happened in words a user can act on: the
    // server's reply ("530 Login incorrect."), "connection refused". It
    // never holds a password.
    explicit CInternetException(std::uint32_t error, std::string detail = {});

    // The code and what went wrong, for logs.
    const char* what() const noexcept override;
    const std::string& Detail() const { return m_detail; }

    std::uint32_t m_dwError;

private:
    std::string m_detail;
    std::string m_what;
};

// The detail of a server that kept silent: "no answer in 30 s".
std::string NoAnswerDetail(std::chrono::milliseconds timeout);
