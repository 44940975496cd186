// Small fixtures shared by the detail tests: a scratch folder, environment overrides and fake
// programs on PATH.
#pragma once

#include "content_file/open_content.hpp"
#include "scratch/scratch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace content_file_testing {

// The message of a failed open; nothing for a success.
inline std::optional<std::string> message_of(const content_file::OpenResult& result) {
    if (result) {
        return std::nullopt;
    }
    return result.error().text();
}

// Sets (or, with nullopt, unsets) an environment variable until the end of the scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

// A fresh folder for one test, removed afterwards. Made without the code under test.
using ScratchFolder = scratch::Folder;

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes an executable shell script `name` into `bin`.
inline void write_script(const std::filesystem::path& bin, const std::string& name,
                         const std::string& body) {
    std::filesystem::create_directories(bin);
    write_text(bin / name, "#!/bin/sh\n" + body + "\n");
    ::chmod((bin / name).c_str(), 0755);
}

// PATH with `bin` in front of the usual system folders (which the scripts need for sleep).
inline std::string path_with(const std::filesystem::path& bin) {
    return bin.string() + ":/usr/local/bin:/usr/bin:/bin";
}

} // namespace content_file_testing
