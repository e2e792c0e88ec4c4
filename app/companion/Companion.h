#pragma once

#include <string>
#include <vector>

// tolvark-sync: Tolvark's work without a window, for scripts and schedules,
// on the window's settings and record. Returns the exit status:
//   status, send --dry-run   0 nothing to send, 1 files to send or to delete
//   send                     0 all sent, 3 files not sent, 4 no connection
//                            or login, 130 interrupted (Ctrl+C)
//   mark-up-to-date          0, or 1 when the record could not be saved
//   any                      2 for a command line it cannot use, 75 while
//                            another program works on the record
int RunCompanion(const std::vector<std::string>& arguments);
