// dyr/output.hpp: the host's whole-or-nothing outputs and PNG writing, for
// programs on the library.
#include "dyr/output.hpp"

#include "host/dumps.h"
#include "host/output_file.h"
#include "host/printable.h"
#include "lib/option_file.h"

namespace dyr {

// Impl is a complete type only in this source file. The constructor, destructor and moves are
// therefore defined here, where the smart pointer can see the whole type it has to create and
// delete.
struct OutputFile::Impl {
  host::OutputFile file;
};

namespace {
// Converts field by field, because the public Rgb and host::Rgb are separate types. Size and order
// stay the same, so a pixel's index names the same entry before and after; an empty palette gives
// an empty one.
std::vector<host::Rgb> host_palette(const std::vector<Rgb>& palette) {
  std::vector<host::Rgb> out(palette.size());
  for (size_t i = 0; i < palette.size(); ++i) out[i] = {palette[i].r, palette[i].g, palette[i].b};
  return out;
}
}  // namespace

// Each new object gets its Impl at once, so the members below use impl_ without testing it. A
// moved-from object has given its Impl away: it may only be destroyed or assigned to.
OutputFile::OutputFile() : impl_(std::make_unique<Impl>()) {}
OutputFile::~OutputFile() = default;
OutputFile::OutputFile(OutputFile&& other) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept = default;

bool OutputFile::open(const std::string& path, std::string& error) {
  return impl_->file.open(path, error);
}
bool OutputFile::is_open() const {
  return impl_->file.is_open();
}
// Hands back the host's reference without a copy. A caller that needs the text after this object
// is destroyed, moved or assigned to must copy it first.
const std::string& OutputFile::path() const {
  return impl_->file.path();
}
std::FILE* OutputFile::stream() {
  return impl_->file.stream();
}
int OutputFile::fd() const {
  return impl_->file.fd();
}
int OutputFile::release_fd() {
  return impl_->file.release_fd();
}
const std::string& OutputFile::write_path() const {
  return impl_->file.write_path();
}
bool OutputFile::write(const void* bytes, size_t n, std::string& error) {
  return impl_->file.write(bytes, n, error);
}
bool OutputFile::close(std::string& error) {
  return impl_->file.close(error);
}
bool OutputFile::commit(std::string& error) {
  return impl_->file.commit(error);
}
void OutputFile::discard() {
  impl_->file.discard();
}

bool write_whole_file(const std::string& path, const void* bytes, size_t n, std::string& error) {
  return host::write_whole_file(path, bytes, n, error);
}
bool output_can_be_created(const std::string& path, std::string& error) {
  return host::output_can_be_created(path, error);
}
bool same_file(const std::string& a, const std::string& b) {
  return host::same_file(a, b);
}
std::string output_is_an_input(const std::string& output, const std::vector<std::string>& inputs) {
  return host::output_is_an_input(output, inputs);
}
void remove_temporaries_on_signals() {
  host::remove_temporaries_on_signals();
}
// Adds no allocation, lock or state of its own around the host's function, and must stay that way
// to be callable from a signal handler.
void remove_temporaries_in_signal(int sig) {
  host::remove_temporaries_in_signal(sig);
}
void remove_folder_on_signals(const std::string& path) {
  host::remove_folder_on_signals(path);
}
// The path goes on exactly as given, so two spellings of one folder, such as "a/b" and "a/b/",
// reach the host as different strings.
void forget_folder(const std::string& path) {
  host::forget_folder(path);
}
void pass_signals_to_child(int pid) {
  host::pass_signals_to_child(pid);
}
void forget_child(int pid) {
  host::forget_child(pid);
}
bool output_abandoned_by_exception() {
  return host::output_abandoned_by_exception();
}
bool read_option_file(const std::string& path, size_t max_bytes, const char* what,
                      std::string& text, std::string& error) {
  return lib::read_option_file(path, max_bytes, what, text, error);
}

// No length comes with the pixels: the buffer's extent is implied by width and height alone, so
// the caller must make sure that they match.
bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height,
                   std::string& error) {
  return host::write_png_rgb(path, rgb, width, height, error);
}
bool write_png_indexed(const std::string& path, const uint8_t* pixels, int width, int height,
                       const std::vector<Rgb>& palette, std::string& error) {
  return host::write_png_indexed(path, pixels, width, height, host_palette(palette), error);
}
// Uses the host file inside a wrapper the caller already holds. This function itself calls neither
// open, commit nor discard on it.
bool write_png_indexed(OutputFile& out, const uint8_t* pixels, int width, int height,
                       const std::vector<Rgb>& palette, std::string& error) {
  return host::write_png_indexed(out.impl().file, pixels, width, height, host_palette(palette),
                                 error);
}
bool png_indexed_bytes(const uint8_t* pixels, int width, int height,
                       const std::vector<Rgb>& palette, std::vector<uint8_t>& out,
                       std::string& error) {
  return host::png_indexed_bytes(pixels, width, height, host_palette(palette), out, error);
}

std::string printable(const std::string& text) {
  return host::printable(text);
}

}  // namespace dyr
