#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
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

bool WriteOutputFile(const std::string& path, const FileFiller& fill, std::string* error) {
    std::string target;
    if (!ResolveOutput(path, &target, error)) return false;
    static unsigned counter = 0;
    const std::string temporary =
        target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (file == nullptr) {
        *error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    std::string fault;
    bool ok = fill(file, &fault);
    if (std::fflush(file) != 0 || std::ferror(file)) {
        if (ok) fault = std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        fault = std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
        fault = std::strerror(errno);
#if defined(_WIN32)
        // Windows will not rename onto an existing file.
        if (std::remove(target.c_str()) == 0 &&
            std::rename(temporary.c_str(), target.c_str()) == 0) {
            fault.clear();
        }
#endif
        ok = fault.empty();
    }
    if (!ok) {
        std::remove(temporary.c_str());
        *error = path + ": cannot write: " + fault;
    }
    return ok;
}

}  // namespace demo
