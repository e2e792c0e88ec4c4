// libsecret first: Qt's keyword macros (signals, slots) would break GLib's
// headers.
#include <libsecret/secret.h>

#include "framework/settings/SecretStore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>


namespace {

// A keyring that the desktop starts on first use answers within this;
// one that does not is taken for missing.
constexpr auto kLongestWait = std::chrono::seconds(10);

// Tolvark's secrets: the program's name and a key of the caller's.
const SecretSchema* Schema()
{
    static const SecretSchema schema = {
        "org.kestrin.Tolvark.Password",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Cancels the call it guards when the keyring has not answered in time.
// libsecret's calls that wait run a main loop of their own, so nothing
// else of the program runs meanwhile.
class Deadline {
public:
    Deadline() : m_cancellable(g_cancellable_new()), m_watch([this] { Watch(); }) {}
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_watch.join();
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* Cancellable() const { return m_cancellable; }

private:
    void Watch()
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, kLongestWait, [this] { return m_done; }))
            g_cancellable_cancel(m_cancellable);
    }

    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_watch;
};

} // namespace

std::optional<std::string> SecretStore::Read(const std::string& application, const std::string& key)
{
    Deadline deadline;
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(Schema(), deadline.Cancellable(), &error, "application",
                                                application.c_str(), "key", key.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    if (!secret)
        return std::string();
    std::string text = secret;
    secret_password_free(secret);
    return text;
}

bool SecretStore::Write(const std::string& application, const std::string& key, const std::string& secret)
{
    Deadline deadline;
    GError* error = nullptr;
    const std::string label = application + ": " + key;
    const gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                   deadline.Cancellable(), &error, "application", application.c_str(), "key",
                                   key.c_str(), nullptr);
    if (error)
        g_error_free(error);
    return stored && !error;
}
