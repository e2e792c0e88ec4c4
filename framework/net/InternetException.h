#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

// What a server's refusal of a file means for the run's other files.
enum class Refusal {
    none,          // not the server's refusal: the line broke, it stalled, the run stopped
    thisFile,      // the server will not take this file, or not whole (its name, its mode)
    rename,        // the server would not give the whole file its name
    renameUnknown, // the server has no rename at all
    noRoom,        // the server's disk or the account's quota is full
    notNow,        // a refusal that may pass (a busy server, a broken transfer)
};

// The failure of an Internet operation. Thrown by value, caught by
// reference; m_dwError holds one of the codes of InternetErrors.h.
class CInternetException : public std::exception {
public:
    // `detail` says what happened in words a user can act on: the
    // server's reply ("530 Login incorrect."), "connection refused". It
    // never holds a password.
    explicit CInternetException(std::uint32_t error, std::string detail = {}, Refusal refusal = Refusal::none);

    // The code and what went wrong, for logs.
    const char* what() const noexcept override;
    const std::string& Detail() const { return m_detail; }
    // For ERROR_INTERNET_EXTENDED_ERROR, what the server's refusal means.
    Refusal Refused() const { return m_refusal; }

    std::uint32_t m_dwError;

private:
    std::string m_detail;
    Refusal m_refusal;
    std::string m_what;
};

// The detail of a server that kept silent: "no answer in 30 s".
std::string NoAnswerDetail(std::chrono::milliseconds timeout);
