// A folder of the run's own under a temporary folder, made on first use and removed with
// everything in it when the run ends, so that fuzzing runs leave nothing behind.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace fuzz_scratch {

// The memory-backed temporary folder when the system has one: targets that write files
// for every input run many times faster there than on a disk, where each file's creation
// and removal waits for the journal.
inline std::filesystem::path Base() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// One folder per process: the first call's prefix names it, later calls get the same one.
inline const std::filesystem::path& Folder(const char* prefix) {
    struct Owned {
        std::filesystem::path path;
        explicit Owned(const char* prefix) {
            std::string tmpl = (Base() / (std::string(prefix) + "XXXXXX")).string();
            if (!::mkdtemp(tmpl.data())) std::abort();
            path = tmpl;
        }
        ~Owned() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Owned owned(prefix);
    return owned.path;
}

// A file's bytes; empty when it cannot be read.
inline std::string Read(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Writes the bytes over the file; a failure leaves the target's input unread.
inline void Write(const std::filesystem::path& path, const std::string& text) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

}  // namespace fuzz_scratch
