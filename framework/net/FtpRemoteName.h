#pragma once

#include <string>

// The URL path under which curl stores a file in the login directory,
// without changing directory, from its path there: a name, or folders and
// a name with "/" between them ("img/logo.gif"). Every byte but letters,
// digits, "-._~" and the separating slashes is percent-encoded, so that no
// byte of a name is read as URL syntax (a ";type=" suffix, an escape, a
// query).
//
// A path that a command cannot carry as its one argument, or that leaves
// the login directory, throws CInternetException with
// ERROR_INTERNET_INVALID_URL: a part that is empty, "." or "..", or that
// holds NUL, CR, LF or another control byte; a leading or trailing "/".
std::string FtpPathForName(const std::string& path);
