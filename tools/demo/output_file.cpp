#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace demo {
namespace {

namespace fs = std::filesystem;

// Why a file of this type cannot be written, or nullptr if it can.
const char* RefusedType(fs::file_type type) {
    switch (type) {
        case fs::file_type::regular: return nullptr;
        case fs::file_type::directory: return "is a folder";
        case fs::file_type::fifo: return "is a named pipe (FIFO)";
        case fs::file_type::socket: return "is a socket";
        case fs::file_type::block:
        case fs::file_type::character: return "is a device";
        default: return "is not a regular file";
    }
}

std::string Reason(int error) { return std::strerror(error); }

#if !defined(_WIN32)

// The temporary file that a signal handler removes, or nullptr.  Set only
// once the file exists (so that the handler never removes a name that
// another process holds), cleared before it is renamed or removed.
std::atomic<const char*> g_pending{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

// The signals that end a process by default and that a user or the
// system sends to stop it, the file size limit (SIGXFSZ) included.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
struct sigaction g_previous[sizeof kCleanupSignals / sizeof kCleanupSignals[0]];

// Removes the pending file, then ends the process by the same signal with
// the default action, as it would have ended without the demo's handler.
// Only async-signal-safe calls.
extern "C" void RemovePendingAndExit(int signal) {
    const char* pending = g_pending.exchange(nullptr);
    if (pending != nullptr) ::unlink(pending);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

// Removes path if the process is ended by one of kCleanupSignals until the
// matching Disarm.  A signal that the process ignores stays ignored.
class SignalCleanup {
public:
    explicit SignalCleanup(const std::string& path) {
        for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
            struct sigaction action {};
            action.sa_handler = RemovePendingAndExit;
            sigemptyset(&action.sa_mask);
            ::sigaction(kCleanupSignals[i], nullptr, &g_previous[i]);
            if (g_previous[i].sa_handler == SIG_IGN) continue;
            ::sigaction(kCleanupSignals[i], &action, nullptr);
        }
        g_pending.store(path.c_str());
    }
    // The file is about to be renamed or removed: the handler leaves it.
    void Disarm() {
        if (armed_) g_pending.store(nullptr);
        armed_ = false;
    }
    ~SignalCleanup() {
        Disarm();
        for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
            ::sigaction(kCleanupSignals[i], &g_previous[i], nullptr);
        }
    }
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

private:
    bool armed_ = true;
};

// The mode a new file gets: 0666 less the umask.  The umask can only be
// read by setting it; the demo creates no files on other threads.
mode_t NewFileMode() {
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return 0666 & ~mask;
}

// Gives the temporary file the replaced file's owner and mode as far as
// the process may.  Owner first: a change of owner clears set-id bits.
bool KeepOwnerAndMode(int fd, const struct stat* old, std::string* fault) {
    mode_t mode;
    if (old == nullptr) {
        mode = NewFileMode();
    } else {
        mode = old->st_mode & 0777;
        if (::fchown(fd, old->st_uid, old->st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
            // The group is the demo's own now, not the old file's.
            mode &= ~static_cast<mode_t>(0070);
        }
    }
    if (::fchmod(fd, mode) != 0) {
        *fault = "cannot set its mode: " + Reason(errno);
        return false;
    }
    return true;
}

// Creates a new temporary file beside target, never through an existing
// name; its descriptor, or -1 with the reason in *fault.
int CreateTemporary(const std::string& target, std::string* name, std::string* fault) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        *name = TemporaryName(target, attempt);
        const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            *fault = "cannot create a temporary file beside it: " + Reason(errno);
            return -1;
        }
    }
    *fault = "cannot create a temporary file beside it: every name tried is taken";
    return -1;
}

#endif

}  // namespace

bool ResolveOutput(const std::string& path, std::string* target, std::string* error) {
    const std::string refusal = "; the demo writes regular files only";
    std::error_code code;
    const fs::file_status own = fs::symlink_status(path, code);
    if (own.type() == fs::file_type::not_found) {
        *target = path;
        return true;
    }
    if (code) {
        *error = path + ": cannot look at it: " + code.message();
        return false;
    }
    std::string resolved = path;
    if (own.type() == fs::file_type::symlink) {
        const fs::path end = fs::canonical(path, code);
        if (code) {
            *error = path + ": is a symbolic link to no file (" + code.message() + ")" + refusal;
            return false;
        }
        resolved = end.string();
    }
    const fs::file_status status = fs::status(resolved, code);
    if (code) {
        *error = path + ": cannot look at it: " + code.message();
        return false;
    }
    if (const char* why = RefusedType(status.type())) {
        *error = path + ": " + why +
                 (resolved != path ? " (through the symbolic link to " + resolved + ")" : "") +
                 refusal;
        return false;
    }
    *target = resolved;
    return true;
}

std::string TemporaryName(const std::string& target, unsigned attempt) {
    const fs::path path(target);
    const std::string hidden = "." + path.filename().string() + "." + std::to_string(getpid()) +
                               "-" + std::to_string(attempt) + ".tmp";
    return (path.parent_path() / hidden).string();
}

#if !defined(_WIN32)

bool WriteOutputFile(const std::string& path, const FileFiller& fill, std::string* error) {
    std::string target;
    if (!ResolveOutput(path, &target, error)) return false;
    const std::string shown = target != path ? path + " (the file " + target + ")" : path;

    struct stat old;
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    std::string temporary, fault;
    const int fd = CreateTemporary(target, &temporary, &fault);
    if (fd < 0) {
        *error = shown + ": " + fault;
        return false;
    }
    SignalCleanup cleanup(temporary);
    bool ok = KeepOwnerAndMode(fd, replacing ? &old : nullptr, &fault);
    FILE* file = ok ? ::fdopen(fd, "wb") : nullptr;
    if (ok && file == nullptr) {
        fault = Reason(errno);
        ok = false;
    }
    if (file == nullptr) {
        ::close(fd);
    } else {
        ok = ok && fill(file, &fault);
        // A full disk may show only when the data reach it.  A file
        // system that cannot sync at all is not a failed write.
        if (std::fflush(file) != 0 || std::ferror(file) ||
            (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS)) {
            if (ok) fault = Reason(errno);
            ok = false;
        }
        if (std::fclose(file) != 0 && ok) {
            fault = Reason(errno);
            ok = false;
        }
    }
    cleanup.Disarm();
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
        fault = Reason(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        *error = shown + ": cannot write: " + fault;
    }
    return ok;
}

#else

bool WriteOutputFile(const std::string& path, const FileFiller& fill, std::string* error) {
    std::string target;
    if (!ResolveOutput(path, &target, error)) return false;
    std::string temporary;
    FILE* file = nullptr;
    for (unsigned attempt = 0; attempt < 100 && file == nullptr; ++attempt) {
        temporary = TemporaryName(target, attempt);
        file = std::fopen(temporary.c_str(), "wbx");  // exclusive creation
        if (file == nullptr && errno != EEXIST) break;
    }
    if (file == nullptr) {
        *error = path + ": cannot create a temporary file beside it: " + Reason(errno);
        return false;
    }
    std::string fault;
    bool ok = fill(file, &fault);
    if (std::fflush(file) != 0 || std::ferror(file)) {
        if (ok) fault = Reason(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        fault = Reason(errno);
        ok = false;
    }
    // Windows will not rename onto an existing file.
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0 &&
        (std::remove(target.c_str()) != 0 ||
         std::rename(temporary.c_str(), target.c_str()) != 0)) {
        fault = Reason(errno);
        ok = false;
    }
    if (!ok) {
        std::remove(temporary.c_str());
        *error = path + ": cannot write: " + fault;
    }
    return ok;
}

#endif

}  // namespace demo
