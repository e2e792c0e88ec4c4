#pragma once

#include <string>

// Keeps one program at a time at a file: an advisory lock (flock) on a
// lock file beside it, "<file>.lock", which also names the process that
// holds it. The system drops the lock with its process, so a program that
// was killed leaves nothing that blocks the next one. Taken by the
// constructor, given up by the destructor.
class CStateLock {
public:
    // `program` is what the holder is called in a refusal: "tolvark-sync".
    CStateLock(const std::string& file, const std::string& program);
    ~CStateLock();
    CStateLock(const CStateLock&) = delete;
    CStateLock& operator=(const CStateLock&) = delete;

    bool Held() const { return m_fd >= 0 && m_holder.empty(); }
    // When not held: who holds it ("process 1234 (tolvark-sync)"), or why
    // the lock could not be taken at all.
    const std::string& Holder() const { return m_holder; }
    const std::string& LockFile() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
    std::string m_holder;
};
