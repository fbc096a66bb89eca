// The settings table: named values a test sets, such as the update service's answer.
#pragma once

#include <optional>
#include <string>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

Result<std::optional<std::string>> Setting(Store& store, const std::string& name);
Status SetSetting(Store& store, const std::string& name, const std::string& value);
Status DeleteSetting(Store& store, const std::string& name);

}  // namespace lmr::devserver::db
