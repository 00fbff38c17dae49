// Placeholder: writes a font table with no glyphs (replaced by the real generator).
#include <cstdio>
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::FILE* f = std::fopen(argv[2], "w");
  if (!f) return 1;
  std::fputs("#include \"host/font.h\"\nnamespace host {\nconst uint8_t* glyph_single(uint8_t) { return nullptr; }\nconst uint8_t* glyph_double(uint16_t) { return nullptr; }\n}\n", f);
  return std::fclose(f) == 0 ? 0 : 1;
}
