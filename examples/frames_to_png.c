/* Writes every frame of a DYR file's pass as a PNG file, as `dyrtool export
 * FILE -o PATTERN` does: the picture area, or the whole screen when a text
 * record comes after the first picture; the text screen drawn over it.
 *
 *   frames_to_png_c FILE.DYR frames/%04d.png [/S | /F | /Fn]...
 *
 * Build: cc frames_to_png.c $(pkg-config --cflags --libs dyr) */
#include <dyr/dyr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failed(const char* program) {
  fprintf(stderr, "%s: %s\n", program, dyr_last_error());
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3 || !strstr(argv[2], "%")) {
    fprintf(stderr, "usage: %s FILE.DYR PATTERN (frames/%%04d.png) [/S | /F | /Fn]...\n", argv[0]);
    return 2;
  }
  char options[256] = "";
  for (int i = 3; i < argc; ++i) {
    if (strlen(options) + strlen(argv[i]) + 2 > sizeof options) return 2;
    strcat(options, " ");
    strcat(options, argv[i]);
  }

  dyr_animation* animation;
  if (dyr_open_path(argv[1], options, DYR_MACHINE_STANDARD, &animation) != DYR_OK)
    return failed(argv[0]);
  const dyr_header* header;
  const dyr_info* info;
  if (dyr_header_get(animation, &header) != DYR_OK || dyr_info_get(animation, &info) != DYR_OK) {
    dyr_close(animation);
    return failed(argv[0]);
  }

  /* The part of the screen to write: the picture at the top left, or the
   * whole screen when text may be drawn around it. */
  int width = DYR_SCREEN_WIDTH, height = DYR_SCREEN_HEIGHT;
  int text = 0;
  for (size_t i = 0; i < info->record_count; ++i) {
    const dyr_record* r;
    if (dyr_record_get(animation, i, &r) == DYR_OK && r->role == DYR_ROLE_FRAME &&
        r->kind == DYR_RECORD_TEXT && !r->cut)
      text = 1;
  }
  if (header->width > 0 && header->height > 0 && !text) {
    width = header->width < DYR_SCREEN_WIDTH ? header->width : DYR_SCREEN_WIDTH;
    height = header->height < DYR_SCREEN_HEIGHT ? header->height : DYR_SCREEN_HEIGHT;
  }

  dyr_frame* frame;
  if (dyr_frame_new(&frame) != DYR_OK) {
    dyr_close(animation);
    return failed(argv[0]);
  }
  uint8_t* area = malloc((size_t)width * height * 3);
  int count = 0, status = 0;
  dyr_status s;
  /* The same frame is filled again for each record: its pixels are needed
   * only until the PNG file is written. */
  while (area && (s = dyr_next_frame(animation, frame, DYR_FRAME_RGB)) == DYR_OK) {
    if (frame->record->loop_back || frame->record->cut) break;
    for (int y = 0; y < height; ++y)
      memcpy(area + (size_t)y * width * 3, frame->rgb + (size_t)y * frame->width * 3,
             (size_t)width * 3);
    char name[4096];
    snprintf(name, sizeof name, argv[2], ++count);
    if (dyr_write_png_rgb(name, area, width, height) != DYR_OK) {
      status = failed(argv[0]);
      break;
    }
    printf("%s  record %d, shown at %llu ms for %u ms\n", name, frame->record->index,
           (unsigned long long)frame->start_ms, (unsigned)frame->duration_ms);
  }
  if (!area) {
    fprintf(stderr, "%s: out of memory\n", argv[0]);
    status = 1;
  } else if (s < 0) {
    status = failed(argv[0]);
  }
  free(area);
  dyr_frame_free(frame);
  dyr_close(animation);
  return status;
}
