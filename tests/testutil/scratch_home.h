// For tests: HOME and XDG_CONFIG_HOME pointed at a fresh scratch directory, and the working
// directory moved into it, all put back (and the directory removed) at the end of the scope.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace lmr::testutil {

class ScratchHome {
 public:
  ScratchHome() {
    std::string tmpl = std::filesystem::temp_directory_path() / "lmr-test-XXXXXX";
    dir_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    old_cwd_ = std::filesystem::current_path();
    Save("HOME", home_);
    Save("XDG_CONFIG_HOME", xdg_);
    setenv("HOME", dir_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::current_path(dir_);
  }
  ~ScratchHome() {
    std::filesystem::current_path(old_cwd_);
    Restore("HOME", home_);
    Restore("XDG_CONFIG_HOME", xdg_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  const std::string& Dir() const { return dir_; }

 private:
  static void Save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = getenv(name)) slot = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      setenv(name, slot->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::string dir_;
  std::filesystem::path old_cwd_;
  std::optional<std::string> home_, xdg_;
};

}  // namespace lmr::testutil
