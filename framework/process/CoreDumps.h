#pragma once

#include <sys/prctl.h>

// Both programs hold the user's password, and a key's passphrase, in
// memory for as long as they run: a core dump would put them on disk for
// whoever reads it. The process is made not dumpable, which also keeps
// other processes of the user from reading its memory.
inline void KeepSecretsOutOfCoreDumps()
{
    ::prctl(PR_SET_DUMPABLE, 0);
}
