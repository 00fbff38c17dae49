// A contact sheet of a file's frames (`dyrtool sheet`).
#pragma once

#include <string>

#include "dyr/dyr.hpp"

namespace dyr::lib {

// False, with the reason; unreadable says the input is no DYR file or cannot be read.
bool make_sheet(const std::string& path, const dyr::SheetOptions& options, dyr::Sheet& sheet,
                bool& unreadable, std::string& error);

}  // namespace dyr::lib
