#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/net/RemoteSite.h"

// The files of a folder's listing as FTP servers send it: MLSD's machine
// facts (RFC 3659), or LIST's lines in the form of Unix's ls -l, which
// nearly every server sends. Folders, links and lines that cannot be read
// are left out.

std::vector<RemoteEntry> ParseMlsd(std::string_view listing);

// `now`, in seconds since 1970, gives the year of a recent file, which
// ls -l leaves out; times are taken as UTC, as servers show them unless
// told otherwise.
std::vector<RemoteEntry> ParseUnixList(std::string_view listing, std::int64_t now);
