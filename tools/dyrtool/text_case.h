// Words and file names as dyrtool reads them: without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace dyrtool {

std::string lower(std::string s);

// Whether name ends with suffix (given in lower case), in any case: "A.GIF"
// ends with ".gif".
bool ends_with_any_case(std::string_view name, std::string_view suffix);

}  // namespace dyrtool
