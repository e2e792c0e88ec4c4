#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A file of the send list that a run left out, and why.
struct NotSentFile {
    std::string name;
    std::string reason; // "it changed after the scan"
};

// How an upload run went: what the run log keeps, and what a caller reads
// once the owner has heard OnUploadFinished.
struct UploadReport {
    enum class Outcome {
        nothingToSend,
        done,        // every file the run could take is on the server
        cancelled,   // the user asked it to stop
        failed,      // the connection, the login or the server failed it
        notTrusted,  // the user did not trust the server
    };

    Outcome outcome = Outcome::nothingToSend;
    // The run's last status text: "Done", "FTP connection lost".
    std::string status;
    // For a run that the connection or the login failed, the host and what
    // happened: "ftp.example.net: 530 Login incorrect.".
    std::string error;
    std::vector<std::string> sent;
    std::uint64_t bytesSent = 0;
    std::vector<NotSentFile> notSent;
    // Seconds since 1970 UTC.
    std::int64_t start = 0;
    std::int64_t end = 0;
};
