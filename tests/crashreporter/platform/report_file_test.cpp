// The pending report's file: written aside, moved in place only when whole.

#include "crashreporter/platform/report_file.h"
#include "tests/crashreporter/support/full_descriptor_table.h"
#include "tests/crashreporter/support/temporary_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each test starts with a fresh temporary directory, a pending report that reads "earlier" and a
// file_ prepared for the same path. The tests open a descriptor, write through it, then publish or
// discard, and read the result back by name, as a later reader of path_ would see it.
class ReportFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(directory_.path().empty());
        path_ = directory_.path() + "/live_report.klcrash";
        // The temporary stream closes at the end of this statement, so "earlier" is in the file
        // before the prepare call runs.
        std::ofstream(path_) << "earlier";
        ASSERT_TRUE(klcrash_report_file_prepare(&file_, path_.c_str())) << std::strerror(errno);
    }
    std::string pending() const {
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The order of the names is unspecified. The tests expect exactly one, so a file left aside
    // fails them.
    std::vector<std::string> directoryEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_.path()))
            names.push_back(entry.path().filename());
        return names;
    }
    // Writes text through a newly opened descriptor; -1 when none could be had.
    int writeReport(const std::string& text) {
        const int fd = klcrash_report_file_open(&file_);
        if (fd >= 0) {
            // An ASSERT cannot be used in a function that returns a value, so a short write is
            // recorded as a failure and the descriptor is still returned, open, for publish or
            // discard.
            EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        }
        return fd;
    }

    const klcrash::test::TemporaryDirectory directory_;
    std::string path_;
    klcrash_report_file file_;
};

TEST_F(ReportFileTest, AWholeReportReplacesThePendingOneUserOnlyAndLeavesNothingAside) {
    const int fd = writeReport("report");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pending(), "earlier");
    EXPECT_TRUE(klcrash_report_file_publish(&file_, fd));
    EXPECT_EQ(pending(), "report");
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{"live_report.klcrash"});
}

TEST_F(ReportFileTest, AReportThatFailedLeavesThePendingOneAsItWas) {
    const int fd = writeReport("half a rep");
    ASSERT_GE(fd, 0);
    klcrash_report_file_discard(&file_, fd);
    EXPECT_EQ(pending(), "earlier");
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{"live_report.klcrash"});
}

TEST_F(ReportFileTest, IsWrittenAndPublishedWithTheDescriptorTableFull) {
    // Kept outside the block because pending() opens a file and so needs a free descriptor, which
    // it gets only once the table is gone.
    bool published = false;
    {
        const klcrash::test::FullDescriptorTable table;
        ASSERT_TRUE(table.full());
        const int fd = writeReport("report");
        // A failed open gives -1 and stops here, so publish never sees it.
        published = fd >= 0 && klcrash_report_file_publish(&file_, fd);
    }
    EXPECT_TRUE(published);
    EXPECT_EQ(pending(), "report");
}

// The cache may be emptied while the program runs: the report makes its folder again, through
// the file made ready ahead and, once that was used, through one opened by name.
TEST_F(ReportFileTest, AReportWhoseFolderWasRemovedMakesItAgainUserOnly) {
    for (const char* report : {"first report", "second report"}) {
        // The second round also deletes the report that the first one published, so its text
        // cannot be mistaken for the new one.
        std::filesystem::remove_all(directory_.path());
        const int fd = writeReport(report);
        ASSERT_GE(fd, 0) << report;
        EXPECT_TRUE(klcrash_report_file_publish(&file_, fd)) << report;
        EXPECT_EQ(pending(), report);
        struct stat info {};
        ASSERT_EQ(stat(directory_.path().c_str(), &info), 0) << report;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << report;
    }
}

// A forked child shares its parent's descriptors: its report must go into a file of its own.
TEST_F(ReportFileTest, AForkedChildsReportNeverWritesIntoItsParentsFile) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = writeReport("child's report");
        // Leaves without running the fixture's destructors, which belong to the parent. The exit
        // status carries the result: 0 when opened and published, otherwise 1.
        _exit(fd >= 0 && klcrash_report_file_publish(&file_, fd) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(pending(), "child's report");

    // The fork copied file_, so the parent's copy is still as SetUp left it. Bytes of the child's
    // longer text in this file would make the comparison with "parent" fail.
    const int fd = writeReport("parent");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(klcrash_report_file_publish(&file_, fd));
    EXPECT_EQ(pending(), "parent");
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{"live_report.klcrash"});
}

}  // namespace
