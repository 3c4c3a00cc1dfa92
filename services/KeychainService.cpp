#include "services/KeychainService.h"

#include "services/ProgramIdentifier.h"

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QCoroSignal>
#include <QStringDecoder>

#include <memory>
#include <utility>

namespace tavlen {
namespace {

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <typename JobType>
using JobPtr = std::unique_ptr<JobType, JobDeleter>;

template <typename JobType>
JobPtr<JobType> makeJob(const QString& service, const QString& account) {
    JobPtr<JobType> job(new JobType(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// Runs the job to its end and returns its status.
QCoro::Task<std::int32_t> run(QKeychain::Job* job) {
    // Connected before start(): a job without a backend may finish inside start().
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [finished] { *finished = true; });
    job->start();
    if (!*finished) {
        co_await qCoro(job, &QKeychain::Job::finished);
    }
    co_return keychainStatus(job->error());
}

}  // namespace

QString KeychainError::errorDescription() const {
    return QCoreApplication::translate("tavlen::KeychainService", "Keychain error: ") +
           QString::number(status_);
}

std::int32_t keychainStatus(int jobError) {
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

KeychainService::KeychainService() : KeychainService(programIdentifier(), QString::fromLatin1(kAccount)) {}

KeychainService::KeychainService(QString service, QString account)
    : service_(std::move(service)), account_(std::move(account)) {}

QCoro::Task<> KeychainService::save(QString token) const {
    // Made before the first suspension, so that the call never reads this object afterwards.
    const auto job = makeJob<QKeychain::WritePasswordJob>(service_, account_);
    job->setBinaryData(token.toUtf8());
    co_await remove();
    const std::int32_t status = co_await run(job.get());
    if (status != KeychainError::success) {
        throw KeychainError(status);
    }
}

QCoro::Task<std::optional<QString>> KeychainService::read() const {
    const auto job = makeJob<QKeychain::ReadPasswordJob>(service_, account_);
    const std::int32_t status = co_await run(job.get());
    if (status == KeychainError::itemNotFound) {
        co_return std::nullopt;
    }
    if (status != KeychainError::success) {
        throw KeychainError(status);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString token = utf8.decode(job->binaryData());
    if (utf8.hasError()) {
        co_return std::nullopt;
    }
    co_return token;
}

QCoro::Task<> KeychainService::remove() const {
    const auto job = makeJob<QKeychain::DeletePasswordJob>(service_, account_);
    const std::int32_t status = co_await run(job.get());
    if (status != KeychainError::success && status != KeychainError::itemNotFound) {
        throw KeychainError(status);
    }
}

}  // namespace tavlen
