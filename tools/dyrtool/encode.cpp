#include "dyrtool/encode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "dyr/output.hpp"
#include "dyrtool/api.h"
#include "dyrtool/export.h"
#include "dyrtool/progress.h"
#include "dyrtool/text_case.h"
#include "dyrtool/video_input.h"

namespace dyrtool {

namespace {

constexpr size_t MAX_PASS_RECORDS = dyr::PASS_RECORDS_MAX;

// The output as the player can open it: named .DYR in any case (a name
// without an extension gets one, and the user is told). "" when it is
// refused, with the message.
std::string dyr_output_name(const std::string& output, std::string& error) {
  const size_t slash = output.find_last_of('/');
  const size_t dot = output.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  std::error_code ec;
  if (std::filesystem::is_directory(output, ec)) return output;  // refused where it is written
  if (!has_extension) {
    if (output.empty() || output.back() == '/') {
      error = "-o " + output + ": name the DYR file to write (such as ANIM.DYR)";
      return "";
    }
    say("dyrtool encode: note: writing %s.DYR (the player opens only .DYR files)\n",
        output.c_str());
    return output + ".DYR";
  }
  if (!ends_with_any_case(output, ".dyr")) {
    error = output + ": the player opens only .DYR files; name the output " +
            output.substr(0, dot) + ".DYR";
    return "";
  }
  return output;
}

// Whether the output may be written: not one of the inputs, and not an
// existing file unless --force. "" when it may.
std::string output_refusal(const EncodeCommand& command, const std::string& output) {
  std::vector<std::string> inputs = command.inputs;
  if (!command.text_file.empty()) inputs.push_back(command.text_file);
  if (std::string clash = dyr::output_is_an_input(output, inputs); !clash.empty()) return clash;
  std::error_code ec;
  if (!command.force && std::filesystem::is_regular_file(output, ec))
    return output + ": already exists; --force (or -y) replaces it";
  return "";
}

std::string size_words(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

bool video_input(const EncodeCommand& command) {
  return command.inputs.size() == 1 && (is_video_input(command.inputs[0]) || command.fps ||
                                        command.duration_seconds || command.start_seconds > 0);
}

// A video's frames through ffmpeg; the number of records it would take is
// checked from its length and the rate before any frame is decoded.
bool read_video_frames(const EncodeCommand& command, std::vector<InputFrame>& frames,
                       std::string& error) {
  VideoRequest request;
  request.path = command.inputs[0];
  request.fps = command.fps.value_or(10);
  request.start_seconds = command.start_seconds;
  request.duration_seconds = command.duration_seconds;
  VideoProbe probe;
  if (!probe_video(request.path, probe, error)) return false;
  size_t expected = 0;
  if (!expected_frames(request, probe, expected, error)) return false;
  if (expected > MAX_PASS_RECORDS) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", request.fps);
    error = request.path + ": at " + rate + " frames a second it makes " +
            std::to_string(expected) +
            " frames, and a DYR file holds at most 255 records; lower --fps or give a shorter "
            "--duration";
    return false;
  }
  return read_video(request, probe, expected + 1, frames, error);
}

// The command's inputs (a pipe or a FIFO held in memory, opened once), with
// what their headers tell: no frame is decoded yet.
struct Inputs {
  bool gif = false;
  std::vector<InputFile> files;
  size_t frames = 0;
  int width = 0;
  int height = 0;
};

// Reads every input and checks what needs no decoding: the kind of each
// input, the frames' size against the screen and against one another, and
// the number of frames (the PNG files, or the GIF's images).
bool outline_inputs(const EncodeCommand& command, Inputs& in, std::string& error) {
  in = Inputs{};
  // A GIF or a PNG by its first bytes; by its name when they cannot be read
  // ahead (a pipe).
  const auto is_gif = [](const std::string& path) {
    const InputKind kind = input_kind(path);
    return kind == InputKind::gif || (kind != InputKind::png && ends_with_any_case(path, ".gif"));
  };
  in.gif = command.inputs.size() == 1 && is_gif(command.inputs[0]);
  for (const std::string& path : command.inputs) {
    if (input_kind(path) == InputKind::dyr) {
      error = dyr_input_refusal(path);
      return false;
    }
    if (!in.gif && is_gif(path)) {
      error = path + ": a GIF must be the only input";
      return false;
    }
    in.files.emplace_back();
    if (!open_input(path, in.files.back(), error)) return false;
    int width = 0, height = 0;
    if (in.gif) {
      GifOutline outline;
      if (!gif_outline(in.files.back(), outline, error)) return false;
      width = outline.width;
      height = outline.height;
      in.frames = outline.frames;
    } else {
      if (!png_size(in.files.back(), width, height, error)) return false;
      ++in.frames;
    }
    if (width > SCREEN_WIDTH || height > SCREEN_HEIGHT) {
      error = path + ": " + size_words(width, height) + " is larger than the 640x400 screen";
      return false;
    }
    if (in.files.size() > 1 && (width != in.width || height != in.height)) {
      error = path + ": " + size_words(width, height) + ", but the first frame (" +
              command.inputs[0] + ") is " + size_words(in.width, in.height) +
              "; all frames must be the same size";
      return false;
    }
    in.width = width;
    in.height = height;
  }
  return true;
}

// Decodes the frames in order, one at a time, into take (false stops).
bool decode_frames(const EncodeCommand& command, const Inputs& in,
                   const std::function<bool(InputFrame&)>& take, std::string& error) {
  if (in.gif) return read_gif(in.files[0], take, error);
  Progress progress("dyrtool encode", "reading frame", in.files.size());
  for (const InputFile& file : in.files) {
    progress.step();
    InputFrame f;
    if (!read_png(file, f.image, error)) return false;
    f.delay_ticks = command.delay_ticks;
    if (!take(f)) return true;
  }
  return true;
}

bool check_texts(size_t frames, const std::vector<TextEvent>& texts, std::string& error) {
  try {
    dyr::check_text_events(frames, texts);
    return true;
  } catch (const dyr::Error& e) {
    error = e.reason();
    return false;
  }
}

// The command's frames, each input read once and no frame decoded before
// everything that the headers and the arguments tell has been checked; when
// the frames could make more records than a pass holds, they are counted as
// they are decoded, and the encoder is refused before it keeps any.
bool read_frames(const EncodeCommand& command, const std::vector<TextEvent>& texts,
                 std::vector<InputFrame>& frames, std::string& error) {
  if (video_input(command))
    return read_video_frames(command, frames, error) && check_texts(frames.size(), texts, error);
  Inputs in;
  if (!outline_inputs(command, in, error)) return false;
  if (!check_texts(in.frames, texts, error)) return false;
  if (in.frames + texts.size() > MAX_PASS_RECORDS) {
    dyr::PassCounter counter(texts);
    bool fits = true;
    const auto count = [&](InputFrame& f) {
      try {
        counter.add(f, in.frames);
      } catch (const dyr::Error& e) {
        error = e.reason();
        fits = false;
      }
      return fits;
    };
    if (!decode_frames(command, in, count, error) || !fits) return false;
  }
  return decode_frames(
      command, in,
      [&](InputFrame& f) {
        frames.push_back(std::move(f));
        return true;
      },
      error);
}

}  // namespace

bool encode_frames(const std::vector<InputFrame>& frames, const EncodeOptions& options,
                   std::vector<uint8_t>& out, EncodeReport& report, std::string& error) {
  try {
    out = dyr::encode(frames, options, &report);
    return true;
  } catch (const dyr::Error& e) {
    error = e.reason();
    return false;
  }
}

int run_encode(const EncodeCommand& command) {
  auto fail = [](const std::string& message) {
    say("dyrtool encode: %s\n", message.c_str());
    return 1;
  };
  auto refuse = [&](const std::string& message) { return fail(message) + 1; };
  if (!command.preview.empty() && !ends_with_any_case(command.preview, ".gif"))
    return fail("--preview=" + command.preview + ": the preview is a GIF (name it .gif)") + 1;
  if (command.fps && !(*command.fps > 0 && *command.fps <= 100))
    return fail("--fps takes a rate above 0 and at most 100 (a tick is 10 ms)") + 1;
  if (command.duration_seconds && !(*command.duration_seconds > 0))
    return fail("--duration takes a length above 0 seconds") + 1;
  if (!(command.start_seconds >= 0)) return fail("--start takes 0 seconds or more") + 1;
  std::string error;
  const std::string output = dyr_output_name(command.output, error);
  if (output.empty()) return refuse(error);
  if (const std::string refusal = output_refusal(command, output); !refusal.empty())
    return refuse(refusal);

  EncodeOptions options;
  options.loop = command.loop;
  options.fixed_timing = command.fixed_timing;
  options.dither = command.dither;
  if (!command.text_file.empty() && !read_text_records(command.text_file, options.texts, error))
    return fail(error);
  for (const std::string& words : command.text_words) {
    TextEvent ev;
    if (!parse_text_words(words, ev, error)) return refuse(error);
    options.texts.push_back(std::move(ev));
  }
  std::vector<InputFrame> frames;
  if (!read_frames(command, options.texts, frames, error)) return fail(error);
  std::vector<uint8_t> bytes;
  EncodeReport report;
  if (!encode_frames(frames, options, bytes, report, error)) return fail(error);
  if (!dyr::write_whole_file(output, bytes.data(), bytes.size(), error)) return fail(error);
  if (!command.preview.empty()) {
    ExportCommand preview;
    preview.input = output;
    preview.output = command.preview;
    preview.force = command.force;
    if (const int status = run_export(preview); status != 0) return status;
  }
  if (!quiet())
    show("%s: %zu %s in %zu %s, %zu %s%s%s\n", output.c_str(), frames.size(),
         frames.size() == 1 ? "frame" : "frames", report.records,
         report.records == 1 ? "record" : "records", bytes.size(),
         bytes.size() == 1 ? "byte" : "bytes", report.exact ? "" : ", colours reduced to 16",
         command.loop ? ", with a loop-back record" : "");
  return 0;
}

}  // namespace dyrtool
