/*
 * Pins the number each secret-store error becomes and the text shown for a number, with no store
 * involved.
 */
#include "services/KeychainService.h"

#include <qt6keychain/keychain.h>

#include <gtest/gtest.h>

namespace tavlen {
namespace {

TEST(KeychainErrorTest, StatusesAndTheirText) {
    const std::pair<QKeychain::Error, std::int32_t> statuses[] = {
        {QKeychain::NoError, 0},
        {QKeychain::EntryNotFound, -25300},
        {QKeychain::AccessDeniedByUser, -128},
        {QKeychain::AccessDenied, -25293},
        {QKeychain::NoBackendAvailable, -25291},
        {QKeychain::NotImplemented, -4},
        {QKeychain::CouldNotDeleteEntry, -25243},
        {QKeychain::OtherError, -2070},
    };
    for (const auto& [error, status] : statuses) {
        // Streams the error, so a failing row can be told from the others.
        EXPECT_EQ(keychainStatus(error), status) << error;
    }
    // Neither number here is in the table above: the text takes a status as it is, sign included.
    EXPECT_EQ(KeychainError(-25299).errorDescription(), QStringLiteral("Keychain error: -25299"));
    EXPECT_EQ(KeychainError(7).errorDescription(), QStringLiteral("Keychain error: 7"));
}

}  // namespace
}  // namespace tavlen
