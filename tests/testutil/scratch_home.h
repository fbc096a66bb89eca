// For tests: HOME and XDG_CONFIG_HOME pointed at a fresh scratch directory (XDG_RUNTIME_DIR and
// XDG_CACHE_HOME cleared, so that nothing reaches the user's own folders), and the working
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
    Save("XDG_RUNTIME_DIR", runtime_);
    Save("XDG_CACHE_HOME", cache_);
    setenv("HOME", dir_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
    std::filesystem::current_path(dir_);
  }
  ~ScratchHome() {
    std::filesystem::current_path(old_cwd_);
    Restore("HOME", home_);
    Restore("XDG_CONFIG_HOME", xdg_);
    Restore("XDG_RUNTIME_DIR", runtime_);
    Restore("XDG_CACHE_HOME", cache_);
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
  std::optional<std::string> home_, xdg_, runtime_, cache_;
};

}  // namespace lmr::testutil
