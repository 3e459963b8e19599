/* The four harvest-control rules in plain doubles: the floor of the
   benchmarks. No kit, no named variables, no record of the stages: only the
   arithmetic of the procedure, step for step in its own order, so that the
   nine limits come out bit for bit as tidra's.

   A division with a computed quantity on either side is the kit's
   a * (1 / b), the reciprocal rounded first; a division among inputs and
   constants only is an ordinary one, as in tests/reference/tidra_reference.py.
   Every product and sum is left to right as the rules write it.

   The same stops as tidra, but no message: an input that is not finite, a
   year outside what the vectors can index (and 0 < current_y < 1, where
   y - 1 falls outside them), a divisor that is zero or not finite, a limit
   that is not finite.

   Plain C, so that the floors share it: the C whole run, the C++ batch, the
   row budget and the limits-only evaluation of the library. The one C++
   part is the exponential (below). */
#ifndef TIDRA_BENCH_PLAIN_RULES_H
#define TIDRA_BENCH_PLAIN_RULES_H

#include <limits.h>
#include <math.h>
#include <stddef.h>

#ifdef __cplusplus
#include "kit/exp.h"
#endif

/* The 26 constraints and the 12 survey inputs, in the order of their files. */
struct plain_constraints {
  double min_s, max_s, min_a, max_a, tier_s, tier_a, maxred_s, maxred_a, maxinc1_a, maxinc2_a, EC_s, EC_a,
      Bstar, beta, alpha, alpha_ad, delta, q, p, TAB_rh, TAB_ads, Bavg_a, NRecavg_a, avgwc_a0, avgw_a1,
      avgw_a2;
};
struct plain_survey {
  double current_y, Bobs_s, Bobs_a, NRecobs_a, NRecobs_s, C_a0, t, TAC_s_lastyear, TAC_a_lastyear, C_a1,
      r_sur, r_com;
};

/* The nine lines of "TAC.out", in their order. */
struct plain_limits {
  double TAC_s, TAC1_a, TAC2_a, TAC3_a, TAC_add_a, TAB1, TAB2, TAB3, TAB_add;
};

/* Exceptional circumstances: the sardine, and the anchovy in each rule. */
struct plain_flags {
  int sardine, anchovy_initial, anchovy_revised, anchovy_final;
};

#ifdef __cplusplus
#define PLAIN_TRUNC_INT(x) static_cast<int>(trunc(x))
#else
#define PLAIN_TRUNC_INT(x) ((int)trunc(x))
#endif

static inline int plain_bad_divisor(double d) {
  return d == 0.0 || !isfinite(d);
}

/* The exponential: in C++ the kit's, correctly rounded, as tidra's; in the C
   floor of the whole run the C library's, which costs no more and gives
   tidra's bits on its one season (the benchmark checks the output). */
#ifdef __cplusplus
#define PLAIN_EXP(x) kit::exp(x)
#else
#define PLAIN_EXP(x) exp(x)
#endif

static inline double plain_guarded_exp(double x) {
  if (x < 60.0) return PLAIN_EXP(x);
  return PLAIN_EXP(60.0) * (1.0 + 2.0 * (x - 60.0)) / (1.0 + x - 60.0);
}

/* The exceptional-circumstances scaling: quadratic in r from 0 at a quarter. */
static inline double plain_scaled(double before, double r) {
  if (r < 0.25) return 0.0;
  return before * (r - 0.25) * (1.0 / 0.75) * (r - 0.25) * (1.0 / 0.75);
}

/* I(N): relative recruitment and relative biomass of the anchovy. */
static inline double plain_index(const struct plain_constraints* k, const struct plain_survey* s, double N) {
  return k->p * N * (1.0 / k->NRecavg_a) + s->Bobs_a * (1.0 - k->p) / k->Bavg_a;
}

/* What is left of the anchovy after the catch `before` allows: the recruits'
   part (at least 0), then the whole. */
static inline void plain_project(const struct plain_constraints* k, const struct plain_survey* s,
                                 double before, double* b0, double* bp) {
  /* exp(-0.9 * 5.5 / 12), exp(-0.9 * 5 / 12), exp(-0.9 * 7 / 12), left to right */
  const double e55 = plain_guarded_exp(-0.9 * 5.5 / 12), e5 = plain_guarded_exp(-0.9 * 5 / 12),
               e7 = plain_guarded_exp(-0.9 * 7 / 12);
  double r = (s->NRecobs_a - ((before * (1.0 / k->avgwc_a0) - s->C_a1) - s->C_a0)) * e55 * k->avgw_a1;
  if (r < 0) r = 0.0;
  *b0 = r;
  *bp = r + k->avgw_a2 * (e7 * ((s->Bobs_a * e5) / k->avgw_a1 - s->C_a1));
}

/* Within EC_a .. EC_a + Delta: linear between the TAC before and after. */
static inline double plain_blend(const struct plain_constraints* k, double bp, double tac, double before,
                                 double after) {
  const double Delta = 100.0;
  if (bp < k->EC_a + Delta && bp > k->EC_a) {
    const double w = (bp - k->EC_a) * (1.0 / Delta);
    return (1 - w) * before + w * after;
  }
  return tac;
}

/* Below EC_a: scaled by the index against the one that would leave EC_a.
   0 when the run stops (that index is 0 or not finite). */
static inline int plain_exceptional(const struct plain_constraints* k, const struct plain_survey* s, double E,
                                    double nrec_bc, double b0, double bp, double before, double* tac) {
  if (!(bp < k->EC_a)) return 1;
  double n = (k->EC_a - (bp - b0)) * plain_guarded_exp(0.9 * 5.5 / 12) * (1.0 / k->avgw_a1);
  n = ((before * (1.0 / k->avgwc_a0) - s->C_a1) - s->C_a0) + n;
  n = (n * E + s->C_a0) * E;
  const double i_star = plain_index(k, s, n);
  if (plain_bad_divisor(i_star)) return 0;
  *tac = plain_scaled(before, plain_index(k, s, nrec_bc) * (1.0 / i_star));
  return 1;
}

/* The nine limits of one season, and its flags unless `flags` is NULL. 0
   where tidra stops instead. */
static inline int plain_rules(const struct plain_constraints* k, const struct plain_survey* s,
                              struct plain_limits* out, struct plain_flags* flags) {
  const double Delta = 100.0, Crit_Rec = 17.38;
  const double* const kv = &k->min_s;
  const double* const sv = &s->current_y;
  for (int i = 0; i < 26; ++i)
    if (!isfinite(kv[i])) return 0;
  for (int i = 0; i < 12; ++i)
    if (!isfinite(sv[i])) return 0;
  /* Indices y - 1 and y, y = trunc(current_y) and y - 1 = trunc(current_y - 1). */
  const double cy = s->current_y;
  if (!(cy > INT_MIN + 2.0 && cy < INT_MAX - 1.0 && cy - 1.0 > INT_MIN + 2.0)) return 0;
  if (PLAIN_TRUNC_INT(cy) - 1 != PLAIN_TRUNC_INT(cy - 1.0)) return 0;
  if (k->Bavg_a == 0 || k->NRecavg_a == 0 || k->avgwc_a0 == 0 || k->avgw_a1 == 0) return 0;

  const double gamma = 0.1 / (plain_guarded_exp((s->Bobs_s - 2000) * (-0.0025)) + 1) + 0.1;

  /* Sardine TAC */
  const double Bs = s->Bobs_s, last_s = s->TAC_s_lastyear;
  double tac = Bs * k->beta;
  if (tac < k->min_s) tac = k->min_s;
  if (tac > k->max_s) tac = k->max_s;
  const double before_s = tac;
  if (last_s <= k->tier_s && tac < (1 - k->maxred_s) * last_s) {
    if (Bs > k->Bstar) {
      tac = (1 - k->maxred_s) * last_s;
    } else if (Bs >= k->EC_s) {
      const double span = k->Bstar - k->EC_s;
      if (plain_bad_divisor(span)) return 0;
      tac = (Bs - k->EC_s) / span * (1 - k->maxred_s) * last_s + (k->Bstar - Bs) / span * tac;
    }
  }
  if (last_s > k->tier_s && tac < (1 - k->maxred_s) * k->tier_s) tac = (1 - k->maxred_s) * k->tier_s;
  const int declare_ec_s = Bs < k->EC_s;
  double tac_ec_s = 0;
  if (declare_ec_s) {
    if (k->EC_s == 0) return 0;
    tac_ec_s = plain_scaled(before_s, Bs / k->EC_s);
    tac = 0.5 * tac_ec_s;
  }
  double TAC_s = tac;

  /* Initial anchovy TAC and TAB */
  const double Ba = s->Bobs_a, last_a = s->TAC_a_lastyear;
  tac = ((Ba * (1 - k->p)) / k->Bavg_a + k->p) * ((k->alpha * k->delta) * k->q);
  if (tac < k->min_a) tac = k->min_a;
  if (tac > k->max_a) tac = k->max_a;
  double before = tac;
  if (last_a <= k->tier_a) {
    if (tac < (1 - k->maxred_a) * last_a) tac = (1 - k->maxred_a) * last_a;
  } else if (tac < (1 - k->maxred_a) * k->tier_a) {
    tac = (1 - k->maxred_a) * k->tier_a;
  }
  tac = plain_blend(k, Ba, tac, before, tac);
  if (Ba < k->EC_a) {
    if (k->EC_a == 0) return 0;
    tac = plain_scaled(before, Ba / k->EC_a);
  }
  const double TAC1 = tac, TAB1 = gamma * TAC1 + k->TAB_rh;
  const double r_y = (s->r_sur + s->r_com) * 0.5;
  const double lambda = gamma > r_y ? gamma : r_y;

  /* Revised anchovy TAC and TAB, with the sardine top-up */
  if (declare_ec_s) {
    const double lam = s->NRecobs_s > Crit_Rec ? 1.2 : 1.2 * (1.0 / Crit_Rec) * s->NRecobs_s;
    TAC_s = TAC_s + (lam * 0.5) * tac_ec_s;
  }
  const double E = plain_guarded_exp((s->t + 6) * 0.5 * 0.9 / 12);
  const double nrec_bc = (s->NRecobs_a * E + s->C_a0) * E;
  const double index_bc = plain_index(k, s, nrec_bc);
  tac = (k->alpha * k->q) * index_bc;
  if (tac < k->min_a) tac = k->min_a;
  if (tac < TAC1) tac = TAC1;
  if (tac > k->max_a) tac = k->max_a;
  before = tac;
  if (last_a <= k->tier_a && tac < (1 - k->maxred_a) * last_a) tac = (1 - k->maxred_a) * last_a;
  if (last_a > k->tier_a && tac < (1 - k->maxred_a) * k->tier_a) tac = (1 - k->maxred_a) * k->tier_a;
  if (tac > TAC1 + k->maxinc1_a) tac = TAC1 + k->maxinc1_a;
  double b0, bp;
  plain_project(k, s, before, &b0, &bp);
  const int ec_revised = bp < k->EC_a;
  tac = plain_blend(k, bp, tac, before, tac);
  if (!plain_exceptional(k, s, E, nrec_bc, b0, bp, before, &tac)) return 0;
  if (tac < TAC1) tac = TAC1;
  const double TAC2 = tac, TAB2 = (lambda * TAC1 + r_y * (TAC2 - TAC1)) + k->TAB_rh;

  /* Final anchovy TAC and TAB */
  tac = (k->alpha_ad * k->q) * index_bc;
  if (tac < k->min_a) tac = k->min_a;
  if (tac < TAC2) tac = TAC2;
  if (tac > k->max_a) tac = k->max_a;
  before = tac;
  if (tac > TAC2 + k->maxinc2_a) tac = TAC2 + k->maxinc2_a;
  plain_project(k, s, before, &b0, &bp);
  const double B2 = (k->EC_a + Delta) + 1000, B1 = (k->EC_a + Delta) + 500;
  if (bp > B1 && bp < B2) {
    const double D = tac - TAC2;
    tac = (TAC2 + (k->maxinc2_a - D) * (1.0 / (B2 - B1)) * (bp - B1)) + D;
  }
  if (bp >= B2) tac = TAC2 + k->maxinc2_a;
  const int ec_final = bp < k->EC_a;
  tac = plain_blend(k, bp, tac, before, tac);
  if (!plain_exceptional(k, s, E, nrec_bc, b0, bp, before, &tac)) return 0;
  if (tac < TAC2) tac = TAC2;
  const double TAC3 = tac;
  const double temp = k->TAB_ads < lambda * (TAC3 - TAC2) ? k->TAB_ads : lambda * (TAC3 - TAC2);
  const double TAB3 = TAB2 + temp;

  out->TAC_s = TAC_s, out->TAC1_a = TAC1, out->TAC2_a = TAC2, out->TAC3_a = TAC3,
  out->TAC_add_a = TAC3 - TAC2;
  out->TAB1 = TAB1, out->TAB2 = TAB2, out->TAB3 = TAB3, out->TAB_add = TAB3 - TAB2;
  const double* v = &out->TAC_s;
  for (int i = 0; i < 9; ++i)
    if (!isfinite(v[i])) return 0;
  if (flags != NULL) {
    flags->sardine = declare_ec_s, flags->anchovy_initial = Ba < k->EC_a;
    flags->anchovy_revised = ec_revised, flags->anchovy_final = ec_final;
  }
  return 1;
}

#endif
