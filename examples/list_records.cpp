// Lists a DYR file's records with the times the player shows them, as C++.
//
//   list_records_cpp FILE.DYR [/S | /F | /Fn]...
//
// Build: c++ -std=c++20 list_records.cpp $(pkg-config --cflags --libs dyr)
#include <dyr/dyr.hpp>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " FILE.DYR [/S | /F | /Fn]...\n";
    return 2;
  }
  dyr::Options options;
  for (int i = 2; i < argc; ++i) options.dos_options += std::string(" ") + argv[i];
  try {
    dyr::Animation animation = dyr::Animation::open(argv[1], options);
    const dyr::Header& h = animation.header();
    std::cout << animation.path() << ": " << h.magic << ", " << h.width << "x" << h.height << ", "
              << int{h.frame_count} << " frames" << (h.fixed_timing ? ", fixed timing" : "")
              << "\n";
    for (const dyr::Record& r : animation.records()) {
      std::cout << r.index << "  offset " << r.offset << "  " << dyr::kind_name(r.kind)
                << "  delay " << r.delay << " ticks  shown at " << r.start_ms << " ms for "
                << r.duration_ms() << " ms" << (r.loop_back() ? "  (loop-back)" : "")
                << (r.cut ? "  [cut short]" : "") << "\n";
      if (r.kind == dyr::RecordKind::text) std::cout << "      text: " << r.text_utf8 << "\n";
    }
    for (const dyr::Problem& p : animation.problems())
      std::cout << "problem: " << p.message << "\n";
    std::cout << "one pass: " << animation.duration_ms() << " ms"
              << (animation.info().has_loop_back ? ", then it loops back" : "") << "\n";
  } catch (const dyr::Error& e) {
    // what() names the file and the fault.
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
