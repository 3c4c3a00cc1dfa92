/*
 * Stores, reads and deletes one token by running QtKeychain jobs as coroutines. Each call goes
 * through run(), which queues a job to the service thread and suspends until its outcome arrives
 * through a future; the call then turns the status into a result or a KeychainError. save() is a
 * remove() followed by a write, two separate jobs, so when the write fails the old token is
 * already gone.
 */
#include "services/KeychainService.h"

#include "platform/CrossThread.h"
#include "services/ProgramIdentifier.h"
#include "services/ServiceThread.h"

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QStringDecoder>

#include <memory>
#include <type_traits>
#include <utility>

namespace tavlen {
namespace {

// Copied out of the job, which is deleted on its own thread and must not be touched by the caller.
struct JobOutcome {
    std::int32_t status = KeychainError::success;
    QByteArray data;  // what a read found
};

// Makes and runs a job on the service thread, where the secret store's replies are taken in
// whatever the UI thread is doing, and hands its outcome back to the calling thread. `prepare`
// sets what the job writes.
template <typename JobType, typename Prepare>
QCoro::Task<JobOutcome> run(QString service, QString account, Prepare prepare) {
    // Shared because a QPromise can only be moved, while both lambdas below hold it. It also
    // outlives the coroutine if that is destroyed while the job runs.
    const auto promise = std::make_shared<QPromise<JobOutcome>>();
    const QFuture<JobOutcome> outcome = promise->future();
    promise->start();
    QMetaObject::invokeMethod(&serviceThreadHome(), crossThread([service, account, prepare, promise] {
        auto* job = new JobType(service);
        // QtKeychain jobs delete themselves by default; this one is deleted by its finished
        // handler, after the result has been read.
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(account);
        prepare(*job);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, promise] {
            JobOutcome finished{keychainStatus(job->error()), {}};
            // Decided at compile time, because the write and delete jobs have no binaryData() to
            // call.
            if constexpr (std::is_same_v<JobType, QKeychain::ReadPasswordJob>) {
                finished.data = job->binaryData();
            }
            promise->addResult(finished);
            promise->finish();
            job->deleteLater();
        });
        // Started last, once the key, the data and the handler are in place, so the finished
        // signal cannot be missed.
        job->start();
    }));
    co_return co_await outcome;
}

// For reading and deleting, which need nothing beyond the key that run() sets.
const auto nothingToWrite = [](QKeychain::Job&) {};

}  // namespace

QString KeychainError::errorDescription() const {
    return QCoreApplication::translate("tavlen::KeychainService", "Keychain error: ") +
           QString::number(status_);
}

std::int32_t keychainStatus(int jobError) {
    // There is no default label, so a compiler that warns about switches can point out a new
    // enumerator. Values not listed end as internalComponent, like OtherError.
    switch (static_cast<QKeychain::Error>(jobError)) {
        case QKeychain::NoError:
            return KeychainError::success;
        case QKeychain::EntryNotFound:
            return KeychainError::itemNotFound;
        case QKeychain::CouldNotDeleteEntry:
            return KeychainError::noAccessForItem;
        case QKeychain::AccessDeniedByUser:
            return KeychainError::userCanceled;
        case QKeychain::AccessDenied:
            return KeychainError::authFailed;
        case QKeychain::NoBackendAvailable:
            return KeychainError::notAvailable;
        case QKeychain::NotImplemented:
            return KeychainError::unimplemented;
        case QKeychain::OtherError:
            break;
    }
    return KeychainError::internalComponent;
}

KeychainService::KeychainService()
    : KeychainService(qEnvironmentVariableIsEmpty(kTestKeyringVariable) ? programIdentifier()
                                                                        : QString::fromLatin1(kTestService),
                      QString::fromLatin1(kAccount)) {}

KeychainService::KeychainService(QString service, QString account)
    : service_(std::move(service)), account_(std::move(account)) {}

KeychainService KeychainService::testItem() {
    return KeychainService(QString::fromLatin1(kTestService), QString::fromLatin1(kAccount));
}

QCoro::Task<> KeychainService::save(QString token) const {
    // Taken before the first suspension, so that the call never reads this object afterwards.
    const QString service = service_;
    const QString account = account_;
    const auto write = [bytes = token.toUtf8()](QKeychain::WritePasswordJob& job) {
        job.setBinaryData(bytes);
    };
    // A missing item passes; any other failure to delete throws here, before anything is written.
    co_await remove();
    const JobOutcome outcome = co_await run<QKeychain::WritePasswordJob>(service, account, write);
    if (outcome.status != KeychainError::success) {
        throw KeychainError(outcome.status);
    }
}

QCoro::Task<std::optional<QString>> KeychainService::read() const {
    // Both members are copied into run()'s parameters before it suspends, and nothing after this
    // line reads the object.
    const JobOutcome outcome = co_await run<QKeychain::ReadPasswordJob>(service_, account_, nothingToWrite);
    if (outcome.status == KeychainError::itemNotFound) {
        co_return std::nullopt;
    }
    if (outcome.status != KeychainError::success) {
        throw KeychainError(outcome.status);
    }
    // Stateless makes a character cut off at the end of the data an error, instead of holding it
    // back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result becomes a QString, so the type must be spelled out
    // and hasError() asked afterwards.
    QString token = utf8.decode(outcome.data);
    if (utf8.hasError()) {
        co_return std::nullopt;
    }
    co_return token;
}

QCoro::Task<> KeychainService::remove() const {
    const JobOutcome outcome = co_await run<QKeychain::DeletePasswordJob>(service_, account_, nothingToWrite);
    if (outcome.status != KeychainError::success && outcome.status != KeychainError::itemNotFound) {
        throw KeychainError(outcome.status);
    }
}

}  // namespace tavlen
