#pragma once

#include <string>

#include "upload/UploadReport.h"

// The log of runs that both programs keep: $XDG_STATE_HOME/tolvark/runs.log,
// one block per run, blank-line separated, one "key value" line each:
//
//     run
//     start 2026-12-12T14:30:00Z
//     end 2026-12-12T14:30:05Z
//     host ftp.example.net
//     sent index.htm
//     not-sent draft.htm: it changed after the scan
//     files 1
//     bytes 5120
//     outcome Done
//
// After a failed outcome, "error" says of the host what happened:
//
//     outcome Can't connect to host
//     error ftp.example.net: 530 Login incorrect.
//
// Past 1 MB the file becomes runs.log.1 (replacing an older one) and a new
// one starts. Writing the log never fails a run: a log that cannot be
// written is passed over.
std::string RunLogPath();
void AppendToRunLog(const std::string& host, const UploadReport& report);
