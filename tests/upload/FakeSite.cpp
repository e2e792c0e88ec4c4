/*
 * Keeps an in-memory server that records what a run did. LogIn counts each login and wraps a
 * Connection in a CFtpConnection. Each OpenFile creates a File, which counts itself as under way
 * through Opened and buffers every write. Close stores the content through Ended; Discard, or
 * destruction without Close, logs the file as discarded. All counters, files and events share
 * m_mutex, and m_changed wakes closing stores that are waiting for others to be under way with
 * them.
 */
#include "tests/upload/FakeSite.h"

#include <algorithm>

class FakeSite::File : public RemoteFile {
public:
    File(FakeSite& site, std::string name) : m_site(site), m_name(std::move(name)) { m_site.Opened(m_name); }
    ~File() override
    {
        // Without this, a File dropped unclosed would leave m_underWay raised for good.
        if (!m_ended)
            m_site.Ended(m_name, nullptr);
    }

    void Write(const void* data, std::size_t size) override
    {
        m_content.append(static_cast<const char*>(data), size);
        // Passed the running total, not this write's size: writes of 1000 then 500 bytes pass 1000
        // then 1500.
        Taken(m_content.size());
    }
    void Close() override
    {
        m_ended = true;
        m_site.Ended(m_name, &m_content);
    }
    void Discard() override
    {
        m_ended = true;
        m_site.Ended(m_name, nullptr);
    }

private:
    FakeSite& m_site;
    const std::string m_name;
    std::string m_content;
    bool m_ended = false;
};

class FakeSite::Connection : public RemoteConnection {
public:
    explicit Connection(FakeSite& site) : m_site(site) {}

    std::unique_ptr<RemoteFile> OpenFile(const std::string& name, const std::string&,
                                         std::optional<ModeToKeep>) override
    {
        return std::make_unique<File>(m_site, name);
    }
    std::optional<std::vector<RemoteEntry>> List(const std::string& folder) override
    {
        m_site.Note("listed " + folder);
        std::vector<RemoteEntry> entries;
        // An empty folder means the top level, where every name matches.
        const std::string prefix = folder.empty() ? "" : folder + "/";
        std::lock_guard lock(m_site.m_mutex);
        // Only direct children are listed: for "img", "img/a.png" gives "a.png", but "img/x/b.png"
        // is skipped because a '/' follows the prefix.
        for (const auto& [name, content] : m_site.m_files)
            if (name.starts_with(prefix) && name.find('/', prefix.size()) == std::string::npos)
                entries.push_back({name.substr(prefix.size()), 0644, std::nullopt});
        return entries;
    }
    bool Remove(const std::string& path) override
    {
        std::lock_guard lock(m_site.m_mutex);
        // True only when a stored file went.
        return m_site.m_files.erase(path) > 0;
    }
    bool MakeFolder(const std::string& path) override
    {
        m_site.Note("made " + path);
        // Nothing is kept for folders, since files are keyed by full path, so this always
        // succeeds.
        return true;
    }
    bool IsPassive() const override { return false; }
    bool IsSound() const override { return true; }

private:
    FakeSite& m_site;
};

std::unique_ptr<CFtpConnection> FakeSite::LogIn()
{
    {
        // Scoped so that the lock is released before the connection is built.
        std::lock_guard lock(m_mutex);
        ++m_logins;
    }
    return std::make_unique<CFtpConnection>(std::make_unique<Connection>(*this));
}

int FakeSite::Logins() const
{
    std::lock_guard lock(m_mutex);
    return m_logins;
}

int FakeSite::MostStoresAtOnce() const
{
    std::lock_guard lock(m_mutex);
    return m_mostAtOnce;
}

std::map<std::string, std::string> FakeSite::Files() const
{
    std::lock_guard lock(m_mutex);
    return m_files;
}

std::vector<std::string> FakeSite::Events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

void FakeSite::Opened(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    ++m_underWay;
    m_mostAtOnce = std::max(m_mostAtOnce, m_underWay);
    m_events.push_back("open " + name + " with " + std::to_string(m_underWay));
    m_changed.notify_all();
}

// A store that closes waits for the others to meet it, so that stores
// that can go together are seen together however the threads are run.
// The first does not: a run opens its other logins once a file has gone.
void FakeSite::Ended(const std::string& name, const std::string* content)
{
    std::unique_lock lock(m_mutex);
    // Only a Close waits, and only once some file is stored, so the first store ends at once.
    // While it waits, wait_for releases the lock so that other stores can open. With storesToMeet
    // 3, the second close waits until three stores were under way together or until meetWithin
    // runs out. A timeout sets m_gaveUpMeeting, and from then on no store waits. With storesToMeet
    // 0 or 1, the predicate already holds after Opened.
    if (content && !m_files.empty() && !m_gaveUpMeeting &&
        !m_changed.wait_for(lock, m_options.meetWithin, [&] { return m_mostAtOnce >= m_options.storesToMeet; }))
        m_gaveUpMeeting = true;
    // Lowered only after the wait, so the waiting store counts toward the peak that it is waiting
    // for.
    --m_underWay;
    if (content) {
        // Replaces any earlier content under the same name.
        m_files[name] = *content;
        m_events.push_back("stored " + name);
    } else {
        m_events.push_back("discarded " + name);
    }
    m_changed.notify_all();
}

void FakeSite::Note(std::string event)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
}
