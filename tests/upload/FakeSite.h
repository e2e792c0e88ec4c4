#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/net/FtpConnection.h"

// A server in memory, for tests of the send list that need to see what a
// run did rather than what a server logged: any number of logins, each
// used on a thread of its own. It keeps the files stored whole under their
// names and tells which stores were under way together.
class FakeSite {
public:
    struct Options {
        // A store after the first ends only once this many stores have
        // been under way at once, or, at the latest, after `meetWithin`;
        // from the first store that waited in vain on, none waits. 0 or 1:
        // no store waits.
        int storesToMeet = 0;
        std::chrono::milliseconds meetWithin{5000};
    };

    FakeSite() : FakeSite(Options{}) {}
    explicit FakeSite(Options options) : m_options(options) {}

    // A fresh login.
    std::unique_ptr<CFtpConnection> LogIn();

    int Logins() const;
    // The most stores under way at once, from the open of a file to its
    // close or discard.
    int MostStoresAtOnce() const;
    // Name and content of every file stored whole.
    std::map<std::string, std::string> Files() const;
    // What happened, in order: "open a.htm" with the number of stores then
    // under way, this one included (" with 2"), "stored a.htm",
    // "discarded a.htm", "listed img", "made img".
    std::vector<std::string> Events() const;

private:
    class Connection;
    class File;

    void Opened(const std::string& name);
    void Ended(const std::string& name, const std::string* content);
    void Note(std::string event);

    const Options m_options;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_logins = 0;
    int m_underWay = 0;
    int m_mostAtOnce = 0;
    bool m_gaveUpMeeting = false;
    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_events;
};
