// Text for a terminal from anything: a file name or a file's own text may
// hold bytes that control the terminal that shows them ("\e]52;c;...\a"
// sets its clipboard).
#pragma once

#include <string>
#include <string_view>

namespace host {

// The text with every control character but the line feed, DEL, the C1
// controls in UTF-8 and every byte that is not part of a UTF-8 character
// shown as \xNN; other UTF-8 characters (a Japanese file name) as they are.
std::string printable(std::string_view text);

}  // namespace host
