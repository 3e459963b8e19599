/* The floor of the whole run: the least a program doing tidra's job could
   cost. It reads the 26 constraints and the 12 survey inputs with fscanf
   (comment lines skipped), evaluates the four rules in plain doubles and
   writes the nine lines of "TAC.out" with fprintf, as a default C++ stream
   writes a double (six significant digits, "%g").

   usage: tidra_floor_whole_run [--flush-each-line]
   With --flush-each-line every line is flushed as it is written, as tidra's
   "TAC.out" is: the benchmark measures what that costs. */
#include <stdio.h>
#include <string.h>

#include "plain_inputs.h"
#include "plain_rules.h"

int main(int argc, char** argv) {
  const int flush_each = argc > 1 && strcmp(argv[1], "--flush-each-line") == 0;
  struct plain_constraints k;
  struct plain_survey s;
  double kv[26], sv[12];
  if (!plain_read_numbers("TIDRA_Constraints.dat", kv, 26) || !plain_read_numbers("TIDRA_Survey.dat", sv, 12))
    return 1;
  memcpy(&k, kv, sizeof k);
  memcpy(&s, sv, sizeof s);
  struct plain_limits out;
  if (!plain_rules(&k, &s, &out, NULL)) return 1;
  static const char* const labels[9] = {"Sardine TAC: ",
                                        "Initial anchovy TAC: ",
                                        "Revised anchovy TAC: ",
                                        "Final anchovy TAC: ",
                                        "Additional season anchovy TAC: ",
                                        "Initial sardine TAB: ",
                                        "Revised sardine TAB: ",
                                        "Final sardine TAB: ",
                                        "Additional season sardine TAB: "};
  const double* v = &out.TAC_s;
  FILE* tac = fopen("TAC.out", "w");
  if (tac == NULL) return 1;
  for (int i = 0; i < 9; ++i) {
    fprintf(tac, "%s%g\n", labels[i], v[i]);
    if (flush_each) fflush(tac);
  }
  return fclose(tac) == 0 ? 0 : 1;
}
