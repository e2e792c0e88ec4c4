#pragma once

#include <memory>
#include <string>

class QSettings;

// A store of settings: texts by section and entry, in an INI file that
// only its owner may read (it can hold a password). Values are written
// through at once. Used by one thread at a time.
class CSettingsStore {
public:
    explicit CSettingsStore(const std::string& path);
    ~CSettingsStore();
    CSettingsStore(const CSettingsStore&) = delete;
    CSettingsStore& operator=(const CSettingsStore&) = delete;

    // The settings file of an application of a company, in the user's
    // settings folder as it is now ($XDG_CONFIG_HOME, else ~/.config):
    // <folder>/<company>/<application>.conf.
    static std::string PathFor(const std::string& company, const std::string& application);

    // The stored text, also when empty; def (null for empty) when there is
    // none.
    std::string Get(const std::string& section, const std::string& entry, const char* def = nullptr) const;
    // Whether there is a value there, even an empty one.
    bool Has(const std::string& section, const std::string& entry) const;
    // False when the text could not be stored.
    bool Write(const std::string& section, const std::string& entry, const std::string& value);
    // False when the value could not be removed.
    bool Remove(const std::string& section, const std::string& entry);

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::unique_ptr<QSettings> m_settings;
};
