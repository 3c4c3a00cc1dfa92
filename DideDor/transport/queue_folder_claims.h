// Who sends which file of a queue folder. Every queue of this process on one folder (a closed
// set-up's queue whose upload is still out, the next set-up's, two instances on one token) asks
// here before it sends a file, so a file goes out from one queue at a time, and a file whose
// records were delivered but could not be deleted is never sent again while this process lives.
//
// Other processes are kept out by a lock on the folder itself (flock), held while this process has
// any file of it in flight, and for as long as it knows of delivered records it could not delete:
// only this process knows them, and the lock keeps every other sender on the machine off the
// folder until they are deleted. The kernel drops the lock of a process that dies, so a crash
// strands nothing: the next sender takes the folder over, and sends again whatever delivered
// records were still left (each keeps its uuid, by which the service can tell the copy).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace didedor {

class QueueFolderClaims {
public:
    // Lives as long as the process, so what it knows outlives every queue on the folder.
    static QueueFolderClaims& of(const std::filesystem::path& folder);

    enum class Claim {
        claimed,       // the file is now in flight for the caller
        inFlight,      // another queue of this process is sending it
        otherProcess,  // another process is sending from this folder
    };
    Claim claim(const std::string& name);
    void release(const std::string& name);
    bool isInFlight(const std::string& name) const;

    // The first `records` of a file were delivered; `wholeFile` when that is all of it.
    struct Delivered {
        size_t records;
        bool wholeFile;
    };
    std::optional<Delivered> delivered(const std::string& name) const;
    void markDelivered(const std::string& name, Delivered delivered);
    void forgetDelivered(const std::string& name);
    std::map<std::string, Delivered> allDelivered() const;

    QueueFolderClaims(const QueueFolderClaims&) = delete;
    QueueFolderClaims& operator=(const QueueFolderClaims&) = delete;

private:
    explicit QueueFolderClaims(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // False when another process holds the folder.
    bool lockFolder();
    // Lets other processes have the folder once this one neither sends nor knows of anything in it.
    void unlockFolderIfIdle();

    const std::filesystem::path folder_;
    mutable std::mutex lock_;
    std::set<std::string> inFlight_;
    std::map<std::string, Delivered> delivered_;
    // The folder, open and locked while inFlight_ or delivered_ is not empty; -1 otherwise.
    int folderFd_ = -1;
};

}  // namespace didedor
