#include "framework/gui/SecretStore.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

#include "framework/gui/QtText.h"
#include "framework/gui/WinApp.h"

namespace {

// A keyring that the desktop starts on first use answers within this;
// one that does not is taken for missing.
constexpr int kLongestWaitMs = 10000;

struct Outcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Runs the job until it ends or the wait is over. A job given up on ends
// later on its own and deletes itself: the keyring may still answer it.
Outcome Finish(QKeychain::Job* job)
{
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, waiting](QKeychain::Job* done) {
        outcome->finished = true;
        outcome->error = done->error();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            outcome->text = read->textData();
        if (waiting)
            waiting->quit();
    });
    QTimer::singleShot(kLongestWaitMs, &loop, &QEventLoop::quit);
    job->start();
    if (!outcome->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return *outcome;
}

QString Service()
{
    return ToQString(AfxGetAppName());
}

} // namespace

std::optional<std::string> SecretStore::Read(const std::string& key)
{
    auto* job = new QKeychain::ReadPasswordJob(Service());
    job->setKey(ToQString(key));
    const Outcome outcome = Finish(job);
    if (outcome.finished && outcome.error == QKeychain::EntryNotFound)
        return std::string();
    if (!outcome.finished || outcome.error != QKeychain::NoError)
        return std::nullopt;
    return ToStdString(outcome.text);
}

bool SecretStore::Write(const std::string& key, const std::string& secret)
{
    auto* job = new QKeychain::WritePasswordJob(Service());
    job->setKey(ToQString(key));
    job->setTextData(ToQString(secret));
    const Outcome outcome = Finish(job);
    return outcome.finished && outcome.error == QKeychain::NoError;
}
