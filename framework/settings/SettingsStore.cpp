/*
 * Stores settings as text in an INI file through QSettings, keyed "section/entry", which QSettings
 * writes as an INI group and key. Write first makes sure the file exists with mode 0600, then
 * stores the value, syncs at once and sets the mode again. Remove syncs the same way but leaves
 * the mode alone. Get, Has and Remove read what QSettings holds in memory. PathFor computes the
 * file's path from the environment each time it is called.
 */
#include "framework/settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ToQ(const std::string& text)
{
    // The explicit size keeps embedded NUL bytes and needs no terminator.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQ(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString KeyOf(const std::string& section, const std::string& entry)
{
    return ToQ(section) + QLatin1Char('/') + ToQ(entry);
}

// The store can hold a password in plain text: only its owner may read
// it, from before the first byte is written.
void RestrictToOwner(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    // The parent folder is made first, so that open can create the file in it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // O_CREAT with 0600 makes a new file owner-only from the start; the umask can only remove
    // bits. Without O_TRUNC, an existing file keeps its contents.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    ::chmod(file.constData(), 0600);
}

} // namespace

CSettingsStore::CSettingsStore(const std::string& path)
    : m_path(path), m_settings(std::make_unique<QSettings>(QFile::decodeName(path.c_str()), QSettings::IniFormat))
{
}

CSettingsStore::~CSettingsStore() = default;

// Looked up anew each time, not from Qt's cache of it, so that the store
// follows $XDG_CONFIG_HOME as it is now.
std::string CSettingsStore::PathFor(const std::string& company, const std::string& application)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty $XDG_CONFIG_HOME is ignored, as the XDG rules require an absolute path.
    const QString base = xdg && xdg[0] == '/' ? QFile::decodeName(xdg) : QDir::homePath() + "/.config";
    return FromQ(base) + "/" + company + "/" + application + ".conf";
}

std::string CSettingsStore::Get(const std::string& section, const std::string& entry, const char* def) const
{
    const QVariant value = m_settings->value(KeyOf(section, entry));
    return value.isValid() ? FromQ(value.toString()) : std::string(def ? def : "");
}

bool CSettingsStore::Has(const std::string& section, const std::string& entry) const
{
    return m_settings->contains(KeyOf(section, entry));
}

bool CSettingsStore::Write(const std::string& section, const std::string& entry, const std::string& value)
{
    // This runs before setValue and sync, so the file exists with its mode before any value
    // reaches it.
    RestrictToOwner(m_settings->fileName());
    m_settings->setValue(KeyOf(section, entry), ToQ(value));
    m_settings->sync();
    ::chmod(QFile::encodeName(m_settings->fileName()).constData(), 0600);
    // The status reflects the sync just done.
    return m_settings->status() == QSettings::NoError;
}

bool CSettingsStore::Remove(const std::string& section, const std::string& entry)
{
    // Removing an absent entry succeeds without writing the file.
    if (!m_settings->contains(KeyOf(section, entry)))
        return true;
    m_settings->remove(KeyOf(section, entry));
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
