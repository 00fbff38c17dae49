// One byte of shared plain memory (RAM, a hardware plane, an EMS page), read
// and written as a relaxed atomic: the presenter samples video memory while
// the player writes it. The compiler's atomic built-ins work on a plain byte
// with every compiler and standard library the machine is built with
// (std::atomic_ref is missing from some, the web build's among them).
#pragma once

#include <cstdint>

namespace pc98 {

inline uint8_t load_byte(const uint8_t& b) {
  return __atomic_load_n(&b, __ATOMIC_RELAXED);
}
inline void store_byte(uint8_t& b, uint8_t v) {
  __atomic_store_n(&b, v, __ATOMIC_RELAXED);
}

}  // namespace pc98
