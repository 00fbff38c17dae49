// One picture of a DYR file as a small image (`dyrtool thumbnail`).
#pragma once

#include <string>

#include "dyr/dyr.hpp"

namespace dyr::lib {

// False with the message (naming the file where the old tool named it).
bool make_thumbnail(const std::string& path, const dyr::ThumbnailOptions& options,
                    dyr::Thumbnail& out, std::string& error);

}  // namespace dyr::lib
