// json::Value in full: the JSON library behind it, for the files that handle generic values.
#pragma once

#include <nlohmann/json.hpp>

#include "json/codec.h"
