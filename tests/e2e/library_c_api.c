/* The C interface from a C program, as other languages' bindings use it:
 * the status of each kind of failure and the message naming the file; a
 * writer's file read back frame for frame; seeking against walking; handles
 * in several threads at once against one thread.
 *
 *   library_c_api DEMO.DYR SCRATCH_FOLDER */
#define _POSIX_C_SOURCE 200809L
#include <dyr/dyr.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Counted without a lock, so CHECK belongs on the main thread only; walk, which runs in several
   threads, reports through its job instead. */
static int failures = 0;
/* A failed check is counted and the test goes on, so the code after it must cope with what the
   failed call left. The condition is evaluated once and may hold the call under test; the
   message's arguments are evaluated only on failure. The do-while makes it one statement, which
   can follow an if without braces. */
#define CHECK(cond, ...)                               \
  do {                                                 \
    if (!(cond)) {                                     \
      printf("FAIL line %d: ", __LINE__);              \
      printf(__VA_ARGS__);                             \
      printf(" [last error: %s]\n", dyr_last_error()); \
      ++failures;                                      \
    }                                                  \
  } while (0)

/* Both are set in main before the first test and only read afterwards, which lets the threads
   share demo. */
static const char* demo;
static char scratch[4096];

/* The result lies in one static buffer that the next call overwrites, so a path must be used up
   before another is asked for. An empty name gives the scratch folder itself. */
static const char* in_scratch(const char* name) {
  static char path[8192];
  snprintf(path, sizeof path, "%s/%s", scratch, name);
  return path;
}

/* Aborts instead of counting a failure, since checks on a file that was never written would tell
   nothing. */
static void write_file(const char* path, const void* data, size_t size) {
  FILE* f = fopen(path, "wb");
  if (!f || fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

/* Each kind of file that cannot be opened: its status, and a message that
 * names it. */
static void opening_failures(void) {
  /* Five bytes are written, without the closing zero: enough to be recognised as DYR, so the file
     counts as cut short, while the empty file is no DYR file at all. */
  static const uint8_t magic_only[] = "DYR06";
  static const uint8_t not_dyr[] = "GIF89a and then some bytes of a picture";
  write_file(in_scratch("short.DYR"), magic_only, 5);
  write_file(in_scratch("other.DYR"), not_dyr, sizeof not_dyr);
  write_file(in_scratch("empty.DYR"), "", 0);
  /* A NULL name stands for the demo, which does exist, so that only the options or the machine can
     be the reason for the refusal. */
  struct {
    const char* name;
    const char* options;
    dyr_machine machine;
    dyr_status want;
  } cases[] = {
      {"missing.DYR", "", DYR_MACHINE_STANDARD, DYR_ERROR_NOT_FOUND},
      {"no/such/folder/x.DYR", "", DYR_MACHINE_STANDARD, DYR_ERROR_NOT_FOUND},
      {"short.DYR", "", DYR_MACHINE_STANDARD, DYR_ERROR_CUT_SHORT},
      {"other.DYR", "", DYR_MACHINE_STANDARD, DYR_ERROR_NOT_DYR},
      {"empty.DYR", "", DYR_MACHINE_STANDARD, DYR_ERROR_NOT_DYR},
      {"", "", DYR_MACHINE_STANDARD, DYR_ERROR_NOT_DYR}, /* the folder itself */
      {NULL, "/Q", DYR_MACHINE_STANDARD, DYR_ERROR_INVALID_ARGUMENT},
      {NULL, "", DYR_MACHINE_OTHER, DYR_ERROR_INVALID_ARGUMENT},
      {NULL, "", (dyr_machine)77, DYR_ERROR_INVALID_ARGUMENT},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const char* path = cases[i].name ? in_scratch(cases[i].name) : demo;
    /* The address only serves as a mark that no handle can equal; it is compared and never used as
       an animation. */
    dyr_animation* a = (dyr_animation*)&cases; /* left as it was on failure */
    const dyr_status s = dyr_open_path(path, cases[i].options, cases[i].machine, &a);
    CHECK(s == cases[i].want, "open %s %s: %s, expected %s", path, cases[i].options,
          dyr_status_name(s), dyr_status_name(cases[i].want));
    CHECK(a == (dyr_animation*)&cases, "open %s changed its output on failure", path);
    const dyr_error_info* e = dyr_last_error_info();
    CHECK(e->status == s, "the last error's status");
    if (cases[i].name)
      CHECK(strstr(e->message, path) && strcmp(e->file, path) == 0 && *e->reason,
            "the message names the file: \"%s\"", e->message);
    /* Only a successful open has replaced the mark with a handle that may be closed. */
    if (s == DYR_OK) dyr_close(a);
  }
  CHECK(dyr_open_path(NULL, "", DYR_MACHINE_STANDARD, NULL) == DYR_ERROR_INVALID_ARGUMENT,
        "NULL path");
  dyr_animation* a;
  /* Bytes have no path, so the name passed with them is what the message must give. */
  CHECK(dyr_open_memory(not_dyr, sizeof not_dyr, "upload.bin", NULL, DYR_MACHINE_STANDARD, &a) ==
            DYR_ERROR_NOT_DYR,
        "bytes that are no DYR file");
  CHECK(strstr(dyr_last_error(), "upload.bin") != NULL, "the message names the bytes: %s",
        dyr_last_error());
  dyr_machine m;
  CHECK(dyr_machine_from_name("hires", &m) == DYR_OK && m == DYR_MACHINE_HIRES, "hires");
  CHECK(dyr_machine_from_name("pc88", &m) == DYR_ERROR_INVALID_ARGUMENT, "pc88");
}

/* Frames of a walk, each with its record and pictures. */
static int same_frame(const dyr_frame* a, const dyr_frame* b) {
  /* Both frames must have been fetched with pixels and RGB, as a part not asked for is NULL. The
     48 bytes of levels are 16 colours of three components. */
  const size_t n = (size_t)DYR_SCREEN_WIDTH * DYR_SCREEN_HEIGHT;
  return a->record->index == b->record->index && a->start_ms == b->start_ms &&
         a->duration_ms == b->duration_ms && memcmp(a->pixels, b->pixels, n) == 0 &&
         memcmp(a->rgb, b->rgb, 3 * n) == 0 && memcmp(a->levels, b->levels, 48) == 0;
}

/* A file made by the writer, read back: the same pictures, palettes,
 * delays and text, from a path, from memory and from a descriptor. */
static void writer_round_trip(void) {
  enum { W = 64, H = 40, FRAMES = 5 };
  static uint8_t pictures[FRAMES][W * H];
  uint8_t levels[FRAMES][48];
  for (int f = 0; f < FRAMES; ++f) {
    /* Blocks of 8 by 5 pixels whose colour moves on by one with each picture, so that no picture
       equals the one before. Pixel 20,12 of picture 1 has colour 20/8 + 12/5 + 1 = 5. */
    for (int i = 0; i < W * H; ++i) pictures[f][i] = (uint8_t)((i % W / 8 + i / W / 5 + f) % 16);
    /* Only picture 3 has other levels, so the palette changes there and changes back at picture 4. */
    for (int c = 0; c < 48; ++c) levels[f][c] = (uint8_t)((c + (f == 3 ? 5 : 0)) % 16);
  }
  dyr_writer* w;
  CHECK(dyr_writer_new(W, H, DYR_WRITE_LOOP, &w) == DYR_OK, "writer");
  CHECK(dyr_writer_add_text(w, "caption", 1, 0, 0) == DYR_ERROR_INVALID_ARGUMENT,
        "a text before any picture");
  /* The delays run from 2 to 6 ticks, a different one for each picture, so a delay that lands on
     the wrong record shows up. */
  for (int f = 0; f < FRAMES; ++f) {
    CHECK(dyr_writer_add_indexed(w, pictures[f], levels[f], (uint16_t)(f + 2)) == DYR_OK,
          "picture %d", f);
    if (f == 1) CHECK(dyr_writer_add_text(w, "夕焼け", 7, 2, 3) == DYR_OK, "text");
  }
  /* The writer must stay usable after a refused call: both finishes below have to succeed with
     none of the refused parts in the file. */
  CHECK(dyr_writer_add_rgb(w, pictures[0], 1) == DYR_ERROR_INVALID_ARGUMENT, "RGB after indexed");
  CHECK(dyr_writer_add_text(w, "😀", 1, 0, 0) == DYR_ERROR_INVALID_ARGUMENT, "no Shift-JIS for it");
  uint8_t* bytes = NULL;
  size_t size = 0;
  /* The first record starts at byte 102, so a larger size means that something follows the header.
     Finishing does not use up the writer: the same one then writes the file. */
  CHECK(dyr_writer_finish_memory(w, &bytes, &size) == DYR_OK && size > 102, "finish in memory");
  const char* path = in_scratch("WRITTEN.DYR");
  CHECK(dyr_writer_finish_file(w, path) == DYR_OK, "finish into a file");
  dyr_writer_free(w);

  const int fd = open(path, O_RDONLY);
  dyr_animation* from[3] = {NULL, NULL, NULL};
  CHECK(dyr_open_path(path, NULL, DYR_MACHINE_STANDARD, &from[0]) == DYR_OK, "open the path");
  CHECK(dyr_open_memory(bytes, size, NULL, NULL, DYR_MACHINE_HIRES, &from[1]) == DYR_OK,
        "open the bytes");
  CHECK(fd >= 0 && dyr_open_fd(fd, NULL, "/F", DYR_MACHINE_STANDARD, &from[2]) == DYR_OK,
        "open the descriptor");
  close(fd); /* duplicated: the handle reads on */
  /* Freed before the second handle is walked, so that handle must not depend on the caller's
     buffer. */
  dyr_free(bytes);
  for (int k = 0; k < 3; ++k) {
    if (!from[k]) continue;
    const dyr_header* h;
    /* The header counts the five pictures and the text, 6 in all, but not the loop-back frame. */
    CHECK(dyr_header_get(from[k], &h) == DYR_OK && h->width == W && h->height == H &&
              h->frame_count == FRAMES + 1,
          "header %d: %dx%d, %d frames", k, h->width, h->height, h->frame_count);
    const dyr_info* info;
    CHECK(dyr_info_get(from[k], &info) == DYR_OK && info->has_loop_back && info->complete &&
              info->problem_count == 0,
          "info %d", k);
    const dyr_record* text;
    /* Records are numbered from 0 here: pictures 0 and 1 come first, so the text is 2, and
       record_count is the first number refused. dyr_frame_at and dyr_seek count from 1. */
    CHECK(dyr_record_get(from[k], 2, &text) == DYR_OK && text->kind == DYR_RECORD_TEXT &&
              strcmp(text->text_utf8, "夕焼け") == 0 && text->text_sjis_size == 6 &&
              text->text_column == 2 && text->text_row == 3 && text->delay_ticks == 7,
          "the text record of %d", k);
    CHECK(dyr_record_get(from[k], info->record_count, &text) == DYR_ERROR_INVALID_ARGUMENT,
          "a record past the end");
    dyr_frame* f;
    dyr_frame_new(&f);
    int picture = 0, frames = 0;
    dyr_status s;
    while ((s = dyr_next_frame(from[k], f, DYR_FRAME_PIXELS)) == DYR_OK) {
      ++frames;
      /* Neither a text nor the loop-back frame is one of the input pictures, so they count as
         frames but must not move picture on. */
      if (f->record->kind == DYR_RECORD_TEXT || f->record->loop_back) continue;
      int same = 1;
      /* The picture lies at the top left of a full screen, whose rows are DYR_SCREEN_WIDTH apart,
         so it is compared row by row. */
      for (int y = 0; y < H; ++y)
        same &= memcmp(f->pixels + y * DYR_SCREEN_WIDTH, pictures[picture] + y * W, W) == 0;
      for (int c = 0; c < 48; ++c) same &= f->levels[c / 3][c % 3] == levels[picture][c];
      CHECK(same, "source %d: picture %d read back differs", k, picture);
      CHECK(f->record->delay_ticks == (uint32_t)picture + 2, "picture %d's delay", picture);
      CHECK(f->rgb == NULL, "RGB was not asked for");
      /* /F takes away the waiting time only; delay_ticks, checked above, still holds what the file
         says. */
      if (k == 2) CHECK(f->duration_ms == 0, "/F: no wait, %u ms", (unsigned)f->duration_ms);
      ++picture;
    }
    CHECK(s == DYR_END && picture == FRAMES && frames == FRAMES + 2,
          "source %d: %s after %d pictures, %d frames", k, dyr_status_name(s), picture, frames);
    dyr_frame_free(f);
    dyr_close(from[k]);
  }
}

/* dyr_frame_at and dyr_seek give the walk's frame, and the walk goes on from there. */
static void seeking(void) {
  dyr_animation* a;
  if (dyr_open_path(demo, "/S", DYR_MACHINE_STANDARD, &a) != DYR_OK) {
    CHECK(0, "open the demo");
    return;
  }
  const unsigned parts = DYR_FRAME_PIXELS | DYR_FRAME_RGB;
  dyr_frame *walked[70], *f;
  int n = 0;
  dyr_frame_new(&f);
  /* Each step fills a new frame, so that the whole walk stays in memory to compare the seeks with. */
  while (n < 70 && dyr_frame_new(&walked[n]) == DYR_OK &&
         dyr_next_frame(a, walked[n], parts) == DYR_OK)
    ++n;
  dyr_frame_free(walked[n]);
  CHECK(n > 40, "the demo's walk: %d frames", n);
  /* Jumps to the end, back to the start, then forward and back again. Records count from 1, so
     record 30 is walked[29] and the step after it must give walked[30]; the check on n above makes
     sure that record 30 exists. */
  const int at[] = {n, 1, 30, 2, n / 2};
  for (size_t i = 0; i < sizeof at / sizeof at[0]; ++i) {
    CHECK(dyr_frame_at(a, at[i], f, parts) == DYR_OK && same_frame(f, walked[at[i] - 1]),
          "the frame at record %d", at[i]);
    if (at[i] < n)
      CHECK(dyr_next_frame(a, f, parts) == DYR_OK && same_frame(f, walked[at[i]]),
            "the frame after record %d", at[i]);
  }
  CHECK(dyr_seek(a, n + 1) == DYR_ERROR_INVALID_ARGUMENT, "a seek past the walk");
  CHECK(dyr_seek(a, 0) == DYR_ERROR_INVALID_ARGUMENT, "a seek to record 0");
  /* The record on the monitor at a time: the frame a player's seek shows. */
  int record = 0;
  /* Asks for the last millisecond of the middle record, or its start if it has no length. With a
     start of 500 and a duration of 100 the time is 599, and the record found must start no later
     than 600. */
  const dyr_record* r = walked[n / 2]->record;
  CHECK(dyr_record_at_ms(a, r->start_ms + (r->duration_ms ? r->duration_ms - 1 : 0), &record) ==
                DYR_OK &&
            walked[record - 1]->start_ms <= r->start_ms + r->duration_ms,
        "record at %llu ms: %d", (unsigned long long)r->start_ms, record);
  CHECK(dyr_record_at_ms(a, 0, &record) == DYR_OK && record >= 1, "record at 0 ms");
  /* The text screen: drawn over the picture, or not. */
  CHECK(dyr_frame_at(a, n - 1, f, DYR_FRAME_RGB | DYR_FRAME_NO_TEXT) == DYR_OK &&
            f->pixels == NULL &&
            memcmp(f->rgb, walked[n - 2]->rgb, 3 * DYR_SCREEN_WIDTH * DYR_SCREEN_HEIGHT) != 0,
        "without the text screen the demo's last frame looks different");
  for (int i = 0; i < n; ++i) dyr_frame_free(walked[i]);
  dyr_frame_free(f);
  dyr_close(a);
}

/* Handles in eight threads at once, each on its own options and machine:
 * the frames one thread gives for each. */
struct job {
  const char* options;
  dyr_machine machine;
  /* From here on the fields are results. Each thread writes only to its own job, and they are read
     after the join, so no lock is needed. */
  uint32_t checksum;
  uint64_t end_ms;
  int frames;
};

static void* walk(void* arg) {
  struct job* j = arg;
  dyr_animation* a;
  dyr_frame* f;
  /* Stays at -1 if the file does not open, which fails the test for more than 0 frames in threads. */
  j->frames = -1;
  if (dyr_open_path(demo, j->options, j->machine, &a) != DYR_OK) return NULL;
  dyr_frame_new(&f);
  j->frames = 0;
  j->checksum = 2166136261u;
  while (dyr_next_frame(a, f, DYR_FRAME_PIXELS | DYR_FRAME_RGB) == DYR_OK) {
    /* Takes every 61st byte; 61 is no multiple of 3, so the samples fall on the three components
       in turn: byte 0 is the first of pixel 0, byte 61 the second of pixel 20. Multiplying after
       each step makes the order of the samples count. */
    for (size_t i = 0; i < 3u * DYR_SCREEN_WIDTH * DYR_SCREEN_HEIGHT; i += 61)
      j->checksum = (j->checksum ^ f->rgb[i] ^ f->pixels[i / 3]) * 16777619u;
    /* Overwritten by each frame, so the end of the last one remains. */
    j->end_ms = f->start_ms + f->duration_ms;
    ++j->frames;
  }
  dyr_frame_free(f);
  dyr_close(a);
  return NULL;
}

static void threads(void) {
  enum { N = 8 };
  static const char* options[] = {"", "/S", "/F", "/F3"};
  struct job alone[N], together[N];
  pthread_t t[N];
  for (int i = 0; i < N; ++i) {
    /* Four options on two machines make the eight jobs: job 5 is /S on hires. The copy for
       together is taken before walk fills in alone, so both start blank. */
    struct job j = {options[i % 4], i < 4 ? DYR_MACHINE_STANDARD : DYR_MACHINE_HIRES, 0, 0, 0};
    alone[i] = together[i] = j;
    walk(&alone[i]);
  }
  for (int i = 0; i < N; ++i) pthread_create(&t[i], NULL, walk, &together[i]);
  for (int i = 0; i < N; ++i) pthread_join(t[i], NULL);
  for (int i = 0; i < N; ++i)
    CHECK(alone[i].frames > 0 && alone[i].frames == together[i].frames &&
              alone[i].checksum == together[i].checksum && alone[i].end_ms == together[i].end_ms,
          "thread %d (%s): %d frames, %llu ms alone; %d, %llu ms together", i, options[i % 4],
          alone[i].frames, (unsigned long long)alone[i].end_ms, together[i].frames,
          (unsigned long long)together[i].end_ms);
  /* Jobs 0 and 1 differ only in /S, and jobs 0 and 4 only in the machine; for the latter just the
     pictures are compared, not the times. */
  CHECK(alone[1].end_ms == 3 * alone[0].end_ms, "/S is three times as slow: %llu, %llu ms",
        (unsigned long long)alone[1].end_ms, (unsigned long long)alone[0].end_ms);
  CHECK(alone[0].checksum == alone[4].checksum,
        "the same frames on the standard and hires machines");
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DEMO.DYR SCRATCH_FOLDER\n", argv[0]);
    return 2;
  }
  demo = argv[1];
  snprintf(scratch, sizeof scratch, "%s", argv[2]);
  int major = -1;
  /* Starts from -1 so that a version never filled in is noticed; the parts not wanted are passed
     as NULL. */
  CHECK(dyr_version(&major, NULL, NULL) == DYR_OK && major == DYR_VERSION_MAJOR, "version");
  /* Has to come before opening_failures, whose refused calls set the last error. */
  CHECK(strcmp(dyr_last_error(), "") == 0, "no error before any failure");
  opening_failures();
  writer_round_trip();
  seeking();
  threads();
  printf("%s\n", failures ? "FAILED" : "all passed");
  /* 1 means failed checks; 2 is kept for wrong arguments. */
  return failures ? 1 : 0;
}
