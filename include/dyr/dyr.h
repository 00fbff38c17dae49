/* libdyr's C interface: DYR animation files, the 16-colour 640x400
 * animations of NEC PC-9801 machines, read through the player's own decoders
 * on a simulated machine of their own, and written, mended, trimmed and
 * joined. The same library as the C++ interface (dyr/dyr.hpp), for C and for
 * other languages' bindings. Plain C99; it compiles as C++ too.
 *
 *   dyr_animation* a;
 *   if (dyr_open_path("ANIM.DYR", "/S", DYR_MACHINE_STANDARD, &a) != DYR_OK) {
 *     fprintf(stderr, "%s\n", dyr_last_error());
 *     return 1;
 *   }
 *   dyr_frame* f;
 *   dyr_frame_new(&f);
 *   while (dyr_next_frame(a, f, DYR_FRAME_RGB) == DYR_OK)
 *     use(f->rgb, f->start_ms, f->duration_ms);
 *   dyr_frame_free(f);
 *   dyr_close(a);
 *
 * Status. Every function returns a dyr_status: DYR_OK, DYR_END where a walk
 * has ended, or an error (a negative value). The few that cannot fail say so
 * (the *_free functions, dyr_close, dyr_status_name, dyr_last_error*,
 * dyr_version_string). A failing call changes none of its outputs but sets
 * the calling thread's last error (dyr_last_error, dyr_last_error_info):
 * the message names the file, the offset in it where that applies, and the
 * reason. No C++ exception ever leaves the library through these functions.
 *
 * Ownership. Handles (dyr_animation, dyr_frame, dyr_writer, dyr_result,
 * dyr_image) are made by the library and freed by the matching *_free or
 * dyr_close; NULL may be passed to each of those. Structs the library hands
 * out through a pointer (dyr_header, dyr_info, dyr_record, dyr_problem, the
 * fields of dyr_frame and dyr_image) are the library's: read them, never
 * free or copy them by size, as they may gain fields at the end in a later
 * version. How long each pointer stays valid is said at each function.
 * Strings are UTF-8 and 0-terminated unless said otherwise.
 *
 * Threads. Every handle works on a playback of its own (machine, DOS
 * layer, player state); handles in different threads share nothing and take
 * no lock. One handle is used by one thread at a time; any number may be in
 * use at once. The last error is kept per thread.
 *
 * Stability. The C interface is the library's stable ABI: within one SONAME
 * (libdyr.so.0) functions and enumerators are only added, structs only grow
 * at the end, and what is here keeps its meaning. */
#ifndef DYR_DYR_H
#define DYR_DYR_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define DYR_C_API __attribute__((visibility("default")))
#else
#define DYR_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- versions and constants ------------------------------------------------------ */

/* The version of these headers; dyr_version gives the library's. */
#define DYR_VERSION_MAJOR 0
#define DYR_VERSION_MINOR 1
#define DYR_VERSION_PATCH 0

#define DYR_SCREEN_WIDTH 640
#define DYR_SCREEN_HEIGHT 400
/* One timer tick in milliseconds, the unit of every delay. */
#define DYR_TICK_MS 10
/* An offset that is not known or does not apply. */
#define DYR_NO_OFFSET UINT64_MAX
/* A text record's column or row that means "the line below the picture". */
#define DYR_MESSAGE_POSITION 255
/* The most Shift-JIS bytes one text record holds (and its 0 byte). */
#define DYR_TEXT_MAX_BYTES 79

/* ---- status and errors ------------------------------------------------------------ */

typedef enum dyr_status {
  DYR_OK = 0,
  /* dyr_next_frame: the walk has ended (not an error). */
  DYR_END = 1,
  /* A NULL handle or pointer, an index out of range, an option the player
   * does not know, a picture the writer cannot take. */
  DYR_ERROR_INVALID_ARGUMENT = -1,
  /* The file does not exist (a path, or a folder on the way to it). */
  DYR_ERROR_NOT_FOUND = -2,
  /* Not a DYR file: it does not start with DYR05 or DYR06 (or is a folder). */
  DYR_ERROR_NOT_DYR = -3,
  /* A DYR file that ends inside its header. (A stream cut inside a record
   * opens; the record says it is cut and the walk ends there.) */
  DYR_ERROR_CUT_SHORT = -4,
  /* A DYR file the player refuses, or longer than its frame count allows. */
  DYR_ERROR_FORMAT = -5,
  /* A file that cannot be opened, read or written (permissions, a full
   * disk, a folder); dyr_last_error_info gives the errno. */
  DYR_ERROR_IO = -6,
  DYR_ERROR_NO_MEMORY = -7,
  /* A fault inside the library; the message says what. */
  DYR_ERROR_INTERNAL = -8
} dyr_status;

/* The library's version, as numbers (each pointer may be NULL). */
DYR_C_API dyr_status dyr_version(int* major, int* minor, int* patch);
/* The same as "0.1.0"; a static string. Cannot fail. */
DYR_C_API const char* dyr_version_string(void);

/* "ok", "end", "invalid argument", "not found", "not a DYR file", "cut
 * short", "format", "I/O error", "out of memory", "internal error"; a static
 * string ("unknown status" for any other value). Cannot fail. */
DYR_C_API const char* dyr_status_name(int status);

/* The last failure on the calling thread. */
typedef struct dyr_error_info {
  dyr_status status; /* DYR_OK when no call on this thread has failed */
  /* "FILE: REASON", or the reason alone when no file is concerned; "" when
   * none. */
  const char* message;
  const char* file;   /* the file it concerns, "" when none */
  const char* reason; /* the reason alone */
  uint64_t offset;    /* where in the file it applies, or DYR_NO_OFFSET */
  int system_error;   /* the errno of a failed system call, 0 when none */
} dyr_error_info;

/* The message of the calling thread's last failure ("" when none). Valid
 * until the next call into the library on this thread. Cannot fail. */
DYR_C_API const char* dyr_last_error(void);
/* The same in parts; never NULL. The struct and its strings are valid until
 * the next call into the library on this thread. Cannot fail. */
DYR_C_API const dyr_error_info* dyr_last_error_info(void);

/* Frees memory the library allocated and handed over (dyr_writer_finish_memory).
 * Cannot fail. */
DYR_C_API void dyr_free(void* memory);

/* ---- opening ------------------------------------------------------------------------ */

typedef struct dyr_animation dyr_animation;

/* The reset-jump word of the simulated machine (dyrload's --machine). The
 * frames are what the monitor shows, the same on every machine the player
 * supports; DYR_MACHINE_OTHER is refused at open, as the player refuses it. */
typedef enum dyr_machine {
  DYR_MACHINE_STANDARD = 0,
  DYR_MACHINE_STANDARD_F8F0 = 1,
  DYR_MACHINE_HIRES = 2,
  DYR_MACHINE_OTHER = 3
} dyr_machine;

/* A machine by dyrload's name for it: "standard", "standard-f8f0", "hires",
 * "other". */
DYR_C_API dyr_status dyr_machine_from_name(const char* name, dyr_machine* out);

/* Opens an animation. dos_options are the player's timing options, blank
 * separated ("/S", "/F", "/F2"; NULL or "" for none; case folded, as the
 * player reads them); any other option is DYR_ERROR_INVALID_ARGUMENT. They
 * pace the records' times (timer_ticks, start_ms, duration_ms).
 *
 * On DYR_OK *out is a new handle, the caller's to dyr_close; on an error *out
 * is left as it was.
 *
 * dyr_open_path: the path as given (no ".DYR" is added). The file is read
 * where its bytes are needed and stays open until dyr_close.
 * dyr_open_memory: size bytes at data, copied (data may be freed on return);
 * name is what messages call it (NULL: "(memory)").
 * dyr_open_fd: an open descriptor, duplicated (the caller keeps fd, and
 * closes it when it likes); name as above (NULL: "(descriptor)"). A pipe is
 * read whole at open. */
DYR_C_API dyr_status dyr_open_path(const char* path, const char* dos_options, dyr_machine machine,
                                   dyr_animation** out);
DYR_C_API dyr_status dyr_open_memory(const void* data, size_t size, const char* name,
                                     const char* dos_options, dyr_machine machine,
                                     dyr_animation** out);
DYR_C_API dyr_status dyr_open_fd(int fd, const char* name, const char* dos_options,
                                 dyr_machine machine, dyr_animation** out);
/* Frees the handle and everything it handed out (header, info, records,
 * problems). Frames made with dyr_frame_new stay the caller's and stay
 * valid. Cannot fail. */
DYR_C_API void dyr_close(dyr_animation* animation);

/* ---- what a file holds ---------------------------------------------------------------- */

/* The file's header. */
typedef struct dyr_header {
  char magic[8];      /* the five bytes as read, 0-terminated: "DYR05" or "DYR06" */
  int fixed_timing;   /* 1: the header's fixed-timing mark (the timing options are cancelled) */
  int width;          /* pixels, signed as stored */
  int height;         /* lines */
  int frame_count;    /* as stored, 0..255 */
  int pass_records;   /* records in one pass: frame_count, a count of 0 playing as 1 */
  uint64_t file_size; /* bytes */
  const char* name;   /* the path or the name given at open */
} dyr_header;

/* *out: the header, valid until dyr_close. */
DYR_C_API dyr_status dyr_header_get(dyr_animation* animation, const dyr_header** out);

/* What `dyrtool info` reports of the whole file. */
typedef struct dyr_info {
  size_t record_count; /* the records below: the pass as far as it goes, and the loop-back record */
  int has_loop_back;
  int complete; /* every record of the pass is there whole */
  /* One pass as the player paces it under the options, in milliseconds. */
  uint64_t duration_ms;
  double pass_seconds;        /* records 1 to the pass's last, as stored */
  double repeat_pass_seconds; /* records 2 to the last and the loop-back record */
  size_t problem_count;
  size_t note_count;
  const char* repair; /* what `dyrtool repair` would mend, "" when nothing */
} dyr_info;

/* *out: the report, made by a walk of its own on first use (the frame walk
 * is not disturbed); valid until dyr_close. */
DYR_C_API dyr_status dyr_info_get(dyr_animation* animation, const dyr_info** out);

typedef enum dyr_record_kind {
  DYR_RECORD_FULL_PICTURE = 0, /* the first record */
  DYR_RECORD_DELTA = 1,
  DYR_RECORD_TEXT = 2,
  DYR_RECORD_PAUSE = 3, /* waits for a key */
  DYR_RECORD_NONE = 4   /* any other type: it only paces its frame */
} dyr_record_kind;

typedef enum dyr_record_role {
  DYR_ROLE_FIRST = 0,    /* record 1 */
  DYR_ROLE_FRAME = 1,    /* records 2 to the pass's last */
  DYR_ROLE_LOOP_BACK = 2 /* after the pass: turns the last picture into the first */
} dyr_record_role;

/* One record and what the player does with it. */
typedef struct dyr_record {
  int index; /* 1-based; the loop-back record is the pass's records + 1 */
  dyr_record_role role;
  dyr_record_kind kind;
  const char* kind_name; /* "full_picture", "delta", "text", "pause", "none" */
  uint64_t offset;       /* in the file, of its delay word */
  int type;              /* the type byte as stored (the first picture has none: 0) */
  uint32_t payload_bytes;
  uint32_t delay_ticks; /* as stored */
  uint32_t delay_ms;    /* the same in milliseconds */
  /* The timer count the player's pacing gives its frame under the options
   * (/S, /F, /Fn; 0: no wait), and the same in milliseconds. */
  uint32_t timer_ticks;
  uint32_t duration_ms;
  uint64_t start_ms;       /* when its picture is first shown, from the first picture on */
  int cut;                 /* the stream ends inside it */
  int pause;               /* a pause record */
  int loop_back;           /* the loop-back record */
  const char* description; /* what it does, in words, as `dyrtool info` lists it */
  /* Text records: the place (DYR_MESSAGE_POSITION: below the picture), the
   * text as stored (Shift-JIS, text_sjis_size bytes, not 0-terminated) and
   * as UTF-8 without control characters. Others: 0, NULL, 0, "". */
  int text_column, text_row;
  const uint8_t* text_sjis;
  size_t text_sjis_size;
  const char* text_utf8;
  /* What decoding it did: plane bytes written, bit p for plane p, whether a
   * colour register was set, whether a write fell outside the picture. */
  uint32_t plane_writes;
  uint32_t planes;
  int palette;
  int outside;
} dyr_record;

/* *out: record i of dyr_info's list (0-based: i = index - 1), valid until
 * dyr_close. */
DYR_C_API dyr_status dyr_record_get(dyr_animation* animation, size_t i, const dyr_record** out);

/* A problem `dyrtool info` reports. */
typedef struct dyr_problem {
  const char* message;
  int record;      /* the record it concerns, 0 for the file */
  uint64_t offset; /* in the file, or DYR_NO_OFFSET */
} dyr_problem;

/* *out: problem i (0-based, below dyr_info's problem_count), valid until dyr_close. */
DYR_C_API dyr_status dyr_problem_get(dyr_animation* animation, size_t i, const dyr_problem** out);
/* *out: note i (what `dyrtool info` notes without calling it a problem),
 * valid until dyr_close. */
DYR_C_API dyr_status dyr_note_get(dyr_animation* animation, size_t i, const char** out);

/* The record whose frame is on the monitor at ms milliseconds from the first
 * picture, under the options: the last record of the pass that starts at or
 * before ms (for ms past the end, the pass's last). For a player's seek:
 * dyr_seek to it. */
DYR_C_API dyr_status dyr_record_at_ms(dyr_animation* animation, uint64_t ms, int* record_index);

/* ---- frames ------------------------------------------------------------------------------- */

/* A frame: what the monitor shows after one record, and when. Made by
 * dyr_frame_new, filled by dyr_next_frame and dyr_frame_at; the fields are
 * read-only. Its pointers stay valid until the frame is filled again or
 * freed, whatever happens to the animation: a program that keeps a frame's
 * pixels (a zero-copy buffer) takes a new frame for each, one that does not
 * fills the same frame again. */
typedef struct dyr_frame {
  const dyr_record* record; /* the record shown */
  uint64_t start_ms;        /* = record->start_ms */
  uint32_t duration_ms;     /* = record->duration_ms */
  int width, height;        /* DYR_SCREEN_WIDTH, DYR_SCREEN_HEIGHT */
  /* DYR_FRAME_PIXELS: width x height colour numbers 0..15, row by row, and
   * the 16 colour registers as levels 0..15 and as shown (level x 17).
   * Otherwise NULL and zeros. */
  const uint8_t* pixels;
  uint8_t levels[16][3];
  uint8_t palette[16][3];
  /* DYR_FRAME_RGB: the monitor picture, width x height x 3 bytes (R, G, B)
   * row by row, with the text screen drawn over it (the --dump-screen
   * picture; without it under DYR_FRAME_NO_TEXT). Otherwise NULL. */
  const uint8_t* rgb;
  void* internal; /* the library's */
} dyr_frame;

/* What dyr_next_frame and dyr_frame_at fill in besides the times. */
enum {
  DYR_FRAME_PIXELS = 1, /* the indexed picture and the palette */
  DYR_FRAME_RGB = 2,    /* the monitor picture */
  DYR_FRAME_NO_TEXT = 4 /* with DYR_FRAME_RGB: without the text screen */
};

/* *out: a new empty frame, the caller's to dyr_frame_free. */
DYR_C_API dyr_status dyr_frame_new(dyr_frame** out);
/* Cannot fail. */
DYR_C_API void dyr_frame_free(dyr_frame* frame);

/* Decodes the next record and fills frame with what it shows (parts: the
 * DYR_FRAME_* bits). The walk goes through one pass (record 1, the full
 * picture, to the header's count) and then the loop-back record when the
 * pass is whole; it ends after a record the stream cuts short. DYR_END when
 * the walk has ended (frame unchanged). */
DYR_C_API dyr_status dyr_next_frame(dyr_animation* animation, dyr_frame* frame, unsigned parts);
/* Back to before record 1: the next frame is record 1's. */
DYR_C_API dyr_status dyr_rewind(dyr_animation* animation);
/* Replays from the start through record index (1-based; the loop-back
 * record is the pass's records + 1), so that the picture is exact; the next
 * frame is record index + 1's. DYR_ERROR_INVALID_ARGUMENT when the walk has
 * no such record. */
DYR_C_API dyr_status dyr_seek(dyr_animation* animation, int record_index);
/* dyr_seek, then fills frame with record index's. */
DYR_C_API dyr_status dyr_frame_at(dyr_animation* animation, int record_index, dyr_frame* frame,
                                  unsigned parts);

/* ---- pictures ------------------------------------------------------------------------------ */

/* An RGB picture: width x height x 3 bytes, row by row. */
typedef struct dyr_image {
  int width, height;
  const uint8_t* rgb;
  void* internal; /* the library's */
} dyr_image;

/* Cannot fail. */
DYR_C_API void dyr_image_free(dyr_image* image);

/* The thumbnail `dyrtool thumbnail -s size` makes: the monitor picture
 * (graphics and text) cut to the picture area and any text drawn beside it,
 * the longer side size pixels, scaled by area coverage. record 0: the first
 * picture with the text records that follow it; N: the screen after record
 * N of the first pass. *out: a new image, the caller's to dyr_image_free. */
DYR_C_API dyr_status dyr_thumbnail(const char* path, int size, int record, dyr_image** out);

/* PNG files, written whole or not at all (a temporary file beside path is
 * renamed over it when complete). RGB: width x height x 3 bytes. Indexed:
 * width x height colour numbers into a palette of colours entries (at most
 * 256) of three bytes each (R, G, B). */
DYR_C_API dyr_status dyr_write_png_rgb(const char* path, const uint8_t* rgb, int width, int height);
DYR_C_API dyr_status dyr_write_png_indexed(const char* path, const uint8_t* pixels, int width,
                                           int height, const uint8_t* palette, int colours);

/* ---- writing ----------------------------------------------------------------------------------
 */

typedef struct dyr_writer dyr_writer;

/* dyr_writer_new's flags. */
enum {
  DYR_WRITE_LOOP = 1,         /* end with a loop-back record to the first picture */
  DYR_WRITE_FIXED_TIMING = 2, /* the header's fixed-timing mark */
  DYR_WRITE_DITHER = 4        /* RGB pictures: dither where colours are lost */
};

/* A new DYR file of width x height pixels (within the screen), made
 * picture by picture: the first as the full picture, each later one as the
 * smallest delta record (with a palette block when the palette changes),
 * text and pause records where asked, and with DYR_WRITE_LOOP the loop-back
 * record. A writer takes indexed pictures or RGB ones, not both: indexed ones
 * are written as they come (the width a multiple of 8); RGB ones are kept and
 * quantised together at the finish as `dyrtool encode` does (16 colours of
 * 4-bit levels, exact when the pictures have at most 16; equal pictures
 * merged). *out: a new writer, the caller's to dyr_writer_free. */
DYR_C_API dyr_status dyr_writer_new(int width, int height, unsigned flags, dyr_writer** out);
/* Cannot fail. */
DYR_C_API void dyr_writer_free(dyr_writer* writer);

/* width x height colour numbers 0..15 with the 16 colour registers as
 * levels 0..15, 48 bytes (R, G, B of register 0, then of 1, ...), shown for
 * delay_ticks. Both copied. */
DYR_C_API dyr_status dyr_writer_add_indexed(dyr_writer* writer, const uint8_t* pixels,
                                            const uint8_t* levels, uint16_t delay_ticks);
/* width x height x 3 bytes, shown for delay_ticks. Copied. */
DYR_C_API dyr_status dyr_writer_add_rgb(dyr_writer* writer, const uint8_t* rgb,
                                        uint16_t delay_ticks);
/* A text record after the last picture: UTF-8 (converted to Shift-JIS;
 * at most DYR_TEXT_MAX_BYTES of it), at column and row of the text screen
 * (DYR_MESSAGE_POSITION for the line below the picture), shown for
 * delay_ticks. A character Shift-JIS lacks is DYR_ERROR_INVALID_ARGUMENT. */
DYR_C_API dyr_status dyr_writer_add_text(dyr_writer* writer, const char* utf8, uint16_t delay_ticks,
                                         int column, int row);
/* The same from Shift-JIS bytes. */
DYR_C_API dyr_status dyr_writer_add_text_sjis(dyr_writer* writer, const uint8_t* sjis, size_t size,
                                              uint16_t delay_ticks, int column, int row);
/* A pause record (it waits for a key) after the last picture. */
DYR_C_API dyr_status dyr_writer_add_pause(dyr_writer* writer, uint16_t delay_ticks);
/* The whole file into path, written whole or not at all. The writer may
 * take more pictures afterwards and be finished again. */
DYR_C_API dyr_status dyr_writer_finish_file(dyr_writer* writer, const char* path);
/* The whole file in memory: *data (allocated by the library, the caller's
 * to dyr_free) and *size. */
DYR_C_API dyr_status dyr_writer_finish_memory(dyr_writer* writer, uint8_t** data, size_t* size);

/* ---- mending and editing ------------------------------------------------------------------------
 */

/* What repair, edit and join made: the new file's bytes and lines saying
 * what was done. */
typedef struct dyr_result dyr_result;

/* Cannot fail. */
DYR_C_API void dyr_result_free(dyr_result* result);
/* *data, *size: the new file, valid until dyr_result_free. A repair that
 * changed nothing has no bytes (size 0). */
DYR_C_API dyr_status dyr_result_bytes(const dyr_result* result, const uint8_t** data, size_t* size);
/* The lines saying what was changed, in file order; then, for a repair, the
 * notes of what was found and left as it is. *out valid until dyr_result_free. */
DYR_C_API dyr_status dyr_result_line_count(const dyr_result* result, size_t* changes,
                                           size_t* notes);
DYR_C_API dyr_status dyr_result_change(const dyr_result* result, size_t i, const char** out);
DYR_C_API dyr_status dyr_result_note(const dyr_result* result, size_t i, const char** out);
/* The new file into path, written whole or not at all
 * (DYR_ERROR_INVALID_ARGUMENT when there are no bytes). */
DYR_C_API dyr_status dyr_result_save(const dyr_result* result, const char* path);

/* dyr_repair's flags. */
enum {
  DYR_REPAIR_LOOP = 1,    /* add a loop-back record that restores the first picture */
  DYR_REPAIR_FIX_SIZE = 2 /* set the header's size from the first picture */
};
/* `dyrtool repair`: a stream cut inside a record is cut at the last whole
 * record, the frame count set to the records present, and so on; every
 * other byte stays. *out: a new result, the caller's to dyr_result_free. */
DYR_C_API dyr_status dyr_repair(const char* path, unsigned flags, dyr_result** out);

/* One record's new delay, for dyr_edit_options. */
typedef struct dyr_record_delay {
  uint32_t record;
  uint32_t delay_ticks;
} dyr_record_delay;
/* A caption to insert, for dyr_edit_options. */
typedef struct dyr_text_insert {
  uint32_t after; /* the record it follows */
  const char* utf8;
} dyr_text_insert;

/* What dyr_edit does. Set it up with dyr_edit_options_init, which sets
 * size (so that a later library with more fields reads only these) and
 * leaves everything unchanged; then set what is wanted. */
typedef struct dyr_edit_options {
  size_t size;                    /* sizeof(dyr_edit_options), set by dyr_edit_options_init */
  int64_t delay_ticks;            /* every record's delay; -1: unchanged */
  const dyr_record_delay* delays; /* delay_count records' delays */
  size_t delay_count;
  double speed; /* every delay divided by it; 0: unchanged */
  /* Keep records cut_first to cut_last only (cut_last 0: to the end); the
   * picture at cut_first, its text screen with it, becomes the first
   * picture. cut_first 0: no cut. */
  uint32_t cut_first, cut_last;
  const dyr_text_insert* texts; /* text_count captions */
  size_t text_count;
  int drop_text;            /* remove every text record */
  const char* palette_file; /* the first picture's new palette (16 lines "R G B" of
                               levels 0..15, or a DYR file); NULL: unchanged */
  int mark;                 /* the fixed-timing mark: 1 set, 0 removed, -1 unchanged */
} dyr_edit_options;

DYR_C_API dyr_status dyr_edit_options_init(dyr_edit_options* options);
/* `dyrtool edit`: retime, trim, caption, recolour. *out: a new result, the
 * caller's to dyr_result_free. */
DYR_C_API dyr_status dyr_edit(const char* path, const dyr_edit_options* options, dyr_result** out);
/* `dyrtool join`: second's frames after first's, its first picture as a
 * delta from first's last. *out: a new result, the caller's to
 * dyr_result_free. */
DYR_C_API dyr_status dyr_join(const char* first, const char* second, dyr_result** out);

#ifdef __cplusplus
}
#endif

#endif /* DYR_DYR_H */
