// The fuzz targets' scratch files: one folder of the process's own under
// /tmp, made on first use and removed at exit, where each input is written before the tool under
// test opens it by name (as a user's file would be).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzscratch {

inline std::string dir;

inline const std::string& folder() {
  if (dir.empty()) {
    std::string name = (std::filesystem::temp_directory_path() / "dyr-fuzz-XXXXXX").string();
    if (!mkdtemp(name.data())) std::abort();
    dir = name;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  return dir;
}

// The path of name in the folder, holding data[0..size) (written anew).
inline std::string write(const char* name, const uint8_t* data, size_t size) {
  const std::string path = folder() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  return path;
}

}  // namespace fuzzscratch
