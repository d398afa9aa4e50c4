// The JSON library: its header alone takes seconds to parse.
#pragma once

#include <nlohmann/json.hpp>
