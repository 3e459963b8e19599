/* The floors' reader of a data file: the numbers in order with fscanf, a
   line that begins with '#' where a number could begin skipped as a
   comment. Plain C, shared by the C and the C++ floor. */
#ifndef TIDRA_BENCH_PLAIN_INPUTS_H
#define TIDRA_BENCH_PLAIN_INPUTS_H

#include <stdio.h>

/* Reads `n` numbers of the file `name` into `v`; 0 when it cannot be opened
   or holds fewer. */
static inline int plain_read_numbers(const char* name, double* v, int n) {
  FILE* f = fopen(name, "r");
  if (f == NULL) return 0;
  int got = 0;
  while (got < n) {
    const int r = fscanf(f, "%lf", &v[got]);
    if (r == 1) {
      ++got;
      continue;
    }
    if (r == EOF || fgetc(f) != '#') break;
    if (fscanf(f, "%*[^\n]") == EOF) break;
  }
  fclose(f);
  return got == n;
}

#endif
