/* Lists a DYR file's records with the times the player shows them, as C.
 *
 *   list_records_c FILE.DYR [/S | /F | /Fn]...
 *
 * Build: cc list_records.c $(pkg-config --cflags --libs dyr) */
#include <dyr/dyr.h>
#include <stdio.h>
#include <string.h>

/* Exit status is 2 for bad usage and 1 when the library refuses the file. Problems found in a file
   that opens are only printed, and the status stays 0. */
int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE.DYR [/S | /F | /Fn]...\n", argv[0]);
    return 2;
  }
  /* The player's timing options, blank separated. */
  char options[256] = "";
  for (int i = 2; i < argc; ++i) {
    /* The 2 counts the blank put before the option and the terminating NUL. With options empty,
       "/S" needs 0 + 2 + 2 = 4 bytes, and a 254-character option just fits the 256. */
    if (strlen(options) + strlen(argv[i]) + 2 > sizeof options) {
      fprintf(stderr, "%s: too many options\n", argv[0]);
      return 2;
    }
    strcat(options, " ");
    strcat(options, argv[i]);
  }

  dyr_animation* animation;
  const dyr_header* header;
  const dyr_info* info;
  if (dyr_open_path(argv[1], options, DYR_MACHINE_STANDARD, &animation) != DYR_OK) {
    fprintf(stderr, "%s: %s\n", argv[0], dyr_last_error());
    return 1;
  }
  if (dyr_header_get(animation, &header) != DYR_OK || dyr_info_get(animation, &info) != DYR_OK) {
    fprintf(stderr, "%s: %s\n", argv[0], dyr_last_error());
    dyr_close(animation);
    return 1;
  }
  printf("%s: %s, %dx%d, %d frames%s\n", header->name, header->magic, header->width, header->height,
         header->frame_count, header->fixed_timing ? ", fixed timing" : "");

  for (size_t i = 0; i < info->record_count; ++i) {
    const dyr_record* r;
    /* A failed lookup ends only the record list; the problems and the summary line still follow. */
    if (dyr_record_get(animation, i, &r) != DYR_OK) break;
    /* The casts make each variadic argument match its %llu or %u, whatever integer type the field
       has. */
    printf("%4d  offset %7llu  %-12s delay %5u ticks  shown at %7llu ms for %5u ms%s%s\n", r->index,
           (unsigned long long)r->offset, r->kind_name, (unsigned)r->delay_ticks,
           (unsigned long long)r->start_ms, (unsigned)r->duration_ms,
           r->loop_back ? "  (loop-back)" : "", r->cut ? "  [cut short]" : "");
    if (r->kind == DYR_RECORD_TEXT) printf("      text: %s\n", r->text_utf8);
  }
  for (size_t i = 0; i < info->problem_count; ++i) {
    const dyr_problem* p;
    if (dyr_problem_get(animation, i, &p) == DYR_OK) printf("problem: %s\n", p->message);
  }
  printf("one pass: %llu ms%s\n", (unsigned long long)info->duration_ms,
         info->has_loop_back ? ", then it loops back" : "");
  /* Closed last, because header, info and the records are read through pointers obtained from the
     animation. */
  dyr_close(animation);
  return 0;
}
