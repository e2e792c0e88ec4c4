/*
 * Passes each call on to the wrapped owner while holding one mutex, so that the connections of a
 * run, reporting from their own threads, reach it one call at a time and never overlap. Every
 * method holds the lock for the whole call, the message boxes and questions included. The owner is
 * held by reference and must outlive this object.
 */
#include "upload/SerializedOwner.h"

void CSerializedOwner::SetStatusText(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_owner.SetStatusText(text);
}

void CSerializedOwner::ShowProgress(std::int64_t fileDone, std::int64_t fileSize, std::int64_t runDone,
                                    std::int64_t runTotal)
{
    std::lock_guard lock(m_mutex);
    m_owner.ShowProgress(fileDone, fileSize, runDone, runTotal);
}

void CSerializedOwner::OnFileStarted(const std::string& name, std::int64_t size)
{
    std::lock_guard lock(m_mutex);
    m_owner.OnFileStarted(name, size);
}

void CSerializedOwner::OnFileSent(const std::string& name, std::int64_t size)
{
    std::lock_guard lock(m_mutex);
    m_owner.OnFileSent(name, size);
}

void CSerializedOwner::ShowMessage(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_owner.ShowMessage(text);
}

void CSerializedOwner::ShowWarning(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_owner.ShowWarning(text);
}

bool CSerializedOwner::AskYesNo(const std::string& text, Tone tone)
{
    // The lock stays held until the user answers, so progress, status and file calls from the
    // other connections wait behind the open question rather than reaching the owner meanwhile.
    std::lock_guard lock(m_mutex);
    return m_owner.AskYesNo(text, tone);
}

std::optional<std::string> CSerializedOwner::AskPassphrase(const std::string& keyFile, bool again)
{
    std::lock_guard lock(m_mutex);
    return m_owner.AskPassphrase(keyFile, again);
}

void CSerializedOwner::RememberPassiveMode()
{
    std::lock_guard lock(m_mutex);
    m_owner.RememberPassiveMode();
}

void CSerializedOwner::RememberTrustedCertificate(const std::string& fingerprint)
{
    std::lock_guard lock(m_mutex);
    m_owner.RememberTrustedCertificate(fingerprint);
}

void CSerializedOwner::OnUploadFinished()
{
    std::lock_guard lock(m_mutex);
    m_owner.OnUploadFinished();
}
