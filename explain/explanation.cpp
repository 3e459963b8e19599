#include "explain/explanation.h"

#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

#include "tidra/format.h"

namespace explain {
namespace {

using tidra::reduction_branch;

// Numbers as "TAC.out" writes them.
std::string n(double v) {
  return tidra::format_number(v);
}

// The fewest digits that give the double back exactly.
std::string full(double v) {
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
  // to_chars writes no terminating null, hence the string is built from the two pointers.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return {buf, r.ptr};
}

// "<a> <relation> <b>", each number with its name, if any. Two different
// numbers that print alike in six digits are written in full, and said to
// differ, so that a comparison never reads as a contradiction.
std::string cmp(const std::string& a_name, double a, const std::string& relation, const std::string& b_name,
                double b) {
  std::string x = n(a);
  std::string y = n(b);
  // For example, 123456.1 and 123456.2 both print as 123456 and would read as "123456 is below
  // 123456". Equal values keep the short form, because a != b is then false.
  const bool fine = x == y && a != b;
  if (fine) {
    x = full(a);
    y = full(b);
  }
  std::string s = (a_name.empty() ? "" : a_name + " ") + x + " " + relation + " " +
                  (b_name.empty() ? "" : b_name + " ") + y;
  if (fine) s += " (they differ beyond six significant digits)";
  return s;
}

// The relation of a value to a threshold, in words.
const char* relation(double a, double b) {
  if (a < b) return "is below";
  if (a > b) return "is above";
  if (a == b) return "equals";
  // Reached when a or b is NaN, since all three comparisons are false then.
  return "cannot be compared with";
}

// A limit's story, named and labelled as "TAC.out" has it.
limit_story story(const char* name) {
  limit_story l;
  l.name = name;
  // The result is dereferenced without a test, so the name must be one that tidra::find_limit
  // knows.
  l.label = tidra::find_limit(name)->label;
  return l;
}

class builder {
 public:
  builder(const tidra::constraints& c, const tidra::survey& s, const tidra::result& r)
      : c_(c), s_(s), r_(r) {}

  // The order of the calls is the order of e.limits, which the header spells out; a limit added or
  // moved here changes what readers of that list find at each position.
  void build(explanation& e) {
    season(e);
    e.limits.push_back(sardine());
    e.limits.push_back(initial());
    e.limits.push_back(initial_tab());
    e.limits.push_back(revised());
    e.limits.push_back(revised_tab());
    e.limits.push_back(final_tac());
    e.limits.push_back(final_tab());
    e.limits.push_back(additional_tac());
    e.limits.push_back(additional_tab());
    biomass(e);
    e.summary = r_.limits;
    exceptional_above_limits(e);
  }

 private:
  // Finds the stage that settled a limit: the last one that applied, because a later stage works
  // on or replaces what earlier ones gave. With the lower bound (1) and the final floor (7)
  // applied, the answer is "the final floor", index 7. Stage 0 is taken to be the formula, so a
  // story that begins with another stage must set these fields itself.
  static void decide(limit_story& l) {
    l.decided_by = "the formula value";
    l.decided_stage = 0;
    for (std::size_t i = 1; i < l.stages.size(); ++i)
      if (l.stages[i].applies) {
        l.decided_by = "the " + l.stages[i].name;
        l.decided_stage = i;
      }
    // The last stage holds the limit's value even when it did not apply, since a stage that does
    // nothing still records the value that passes through it.
    if (!l.stages.empty()) l.value = l.stages.back().value;
  }

  void season(explanation& e) const {
    const auto& st = r_.stages;
    // The braces fill season_values by position, so this order has to match the order of its
    // fields.
    e.values = {st.y, st.gamma, st.r_y, r_.steps.Delta, r_.steps.EC_a_plus_Delta};
    e.season.push_back("current_y " + n(s_.current_y) + ": this year's index " + std::to_string(st.y) +
                       ", last year's " + std::to_string(st.y - 1));
    e.season.push_back("gamma = " + n(st.gamma) + ": the bycatch ratio of juvenile sardine, from Bobs_s " +
                       n(s_.Bobs_s) + " (0.15 at 2000, between 0.1 and 0.2)");
    e.season.push_back("r_y = (r_sur " + n(s_.r_sur) + " + r_com " + n(s_.r_com) + ") × 0.5 = " + n(st.r_y));
    e.season.push_back("Delta = " + n(r_.steps.Delta) + ": the width of the bands above EC_a " + n(c_.EC_a) +
                       " (up to EC_a + Delta " + n(r_.steps.EC_a_plus_Delta) + ")");
  }

  // The bounds and the floor of an earlier TAC, in the rules' order.
  void bounds(limit_story& l, const tidra::bounds_steps& b, const char* min_name, double min,
              const char* max_name, double max, const char* floor_name, double floor) const {
    // Each stage quotes the value that entered it, not the one that left it, so the reason
    // compares what the rule compared.
    l.stages.push_back({"lower bound", b.after_min, b.raised_to_min,
                        b.raised_to_min
                            ? cmp("", b.formula, "is below", min_name, min) + ": raised to " + min_name
                            : cmp("", b.formula, "is not below", min_name, min)});
    // A null floor_name leaves this stage out, and the floor argument is then unused. The sardine
    // and initial anchovy rules have no earlier TAC to stand on and pass null.
    if (floor_name) {
      l.stages.push_back({std::string("floor of ") + floor_name, b.after_floor, b.raised_to_floor,
                          b.raised_to_floor
                              ? cmp("", b.after_min, "is below", floor_name, floor) + ": raised to it"
                              : cmp("", b.after_min, "is not below", floor_name, floor)});
    }
    // The upper bound works on whatever came out of the stage before it, which is the floor if
    // there is one. As the cap comes last, it wins: a formula value of 80 with minimum 100, floor
    // 150 and maximum 120 goes to 100, then 150, then 120.
    const double before = floor_name ? b.after_floor : b.after_min;
    l.stages.push_back({"upper bound", b.bounded, b.capped_at_max,
                        b.capped_at_max
                            ? cmp("", before, "is above", max_name, max) + ": cut to " + max_name +
                                  (floor_name && b.raised_to_floor ? ", which prevails over the floor" : "")
                            : cmp("", before, "is not above", max_name, max)});
  }

  // The maximum reduction against last year's TAC.
  static std::string floor_text(const tidra::reduction_steps& red, double last_year, const char* tier_name,
                                double tier, double maxred) {
    // The share of the TAC that must be kept. With a maxred of 0.25 and a tier of 100, a TAC of
    // 120 last year gives the floor 0.75 × 100 = 75, while 80 last year gives 0.75 × 80 = 60.
    // Above the tier the floor thus stays the same however large last year's TAC was.
    const std::string factor = n(1.0 - maxred);
    if (red.from_tier)
      return cmp("last year's TAC", last_year, "is above", tier_name, tier) + ", so the floor is " + factor +
             " × " + n(tier) + " = " + n(red.floor);
    return cmp("last year's TAC", last_year, "is at or below", tier_name, tier) + ", so the floor is " +
           factor + " × " + n(last_year) + " = " + n(red.floor);
  }

  static stage anchovy_reduction(const tidra::reduction_steps& red, double before, double last_year,
                                 const tidra::constraints& c) {
    // The floor is explained first, whether or not it was needed, and the comparison with the TAC
    // is added to the same sentence.
    std::string why = floor_text(red, last_year, "tier_a", c.tier_a, c.maxred_a);
    // Only the floored branch counts as applied here; any other is worded as a TAC that is not
    // below the floor. The sardine rule tells four branches apart and therefore words its own.
    const bool applies = red.branch == reduction_branch::floored;
    why += applies ? "; " + cmp("the TAC", before, "is below", "", red.floor) + ": raised to the floor"
                   : "; " + cmp("the TAC", before, "is not below", "", red.floor);
    return {"maximum reduction", red.after, applies, why};
  }

  // The linear move across EC_a .. EC_a + Delta, by a biomass.
  stage band(const char* name, const tidra::band_steps& b, const char* biomass_name, double biomass,
             double before, double after, const char* what) const {
    // Inside the band the result slides from before, at EC_a, to after, at EC_a + Delta. With EC_a
    // 1000, Delta 500 and a biomass of 1100, w is 0.2, so a before of 200 and an after of 300 give
    // 0.8 × 200 + 0.2 × 300 = 220.
    const double top = r_.steps.EC_a_plus_Delta;
    if (b.applied)
      return {name, b.after, true,
              std::string(biomass_name) + " " + n(biomass) + " lies between EC_a " + n(c_.EC_a) +
                  " and EC_a + Delta " + n(top) + ", so " + what + ": (1 - w) × " + n(before) + " + w × " +
                  n(after) + " = " + n(b.after) + ", with w = (" + biomass_name +
                  " - EC_a) / Delta = " + n(b.weight)};
    std::string why;
    // The band did not apply, so a biomass above EC_a must be at or beyond the top; that is why
    // the second case needs to tell only "is above" from "equals". Both edges count as outside.
    if (biomass <= c_.EC_a)
      why = cmp(biomass_name, biomass, biomass < c_.EC_a ? "is below" : "equals", "EC_a", c_.EC_a);
    else
      why = cmp(biomass_name, biomass, biomass > top ? "is above" : "equals", "EC_a + Delta", top);
    return {name, b.after, false, why + ": outside the band"};
  }

  // Anchovy exceptional circumstances on the projected biomass.
  stage projected_ec(const tidra::exceptional_steps& ec, double projected, double before) const {
    // A projection of exactly EC_a is not exceptional; it is worded as "equals" so that the reader
    // sees it sits on the threshold.
    if (!ec.applied)
      return {"exceptional circumstances", ec.after, false,
              cmp("Bproj_a", projected, projected == c_.EC_a ? "equals" : "is not below", "EC_a", c_.EC_a)};
    std::string why =
        cmp("Bproj_a", projected, "is below", "EC_a", c_.EC_a) + ": NRec_star = " + n(ec.NRec_star) +
        " is the back-calculated recruitment at which the projection would reach EC_a; R = " +
        "I(NRec_bc_a) " + n(ec.index) + " / I(NRec_star) " + n(ec.index_star) + " = " + n(ec.ratio);
    // The scaling starts from before, the bounded TAC, and not from the stage just ahead of this
    // one. R = 0.625 gives (0.375 / 0.75)² = 0.25, so 200 becomes 50. The curve is 0 at R = 0.25
    // and 1 at R = 1, so it meets the cut-off to 0 without a jump.
    why += ec.ratio < 0.25 ? ", below 0.25, so the TAC is 0"
                           : ", so the TAC before the constraints " + n(before) +
                                 " is scaled by ((R - 0.25) / 0.75)² to " + n(ec.after);
    return {"exceptional circumstances", ec.after, true, why};
  }

  limit_story sardine() const {
    const auto& r = r_.steps.sardine_tac;
    limit_story l = story("TAC_s");
    l.stages.push_back({"formula value", r.bounds.formula, true,
                        "Bobs_s " + n(s_.Bobs_s) + " × beta " + n(c_.beta) + " = " + n(r.bounds.formula)});
    bounds(l, r.bounds, "min_s", c_.min_s, "max_s", c_.max_s, nullptr, 0);

    const auto& red = r.reduction;
    std::string why = floor_text(red, s_.TAC_s_lastyear, "tier_s", c_.tier_s, c_.maxred_s);
    // The bounded TAC is what the reduction floor is compared with, and also what exceptional
    // circumstances scale further down.
    const double before = r.bounds.bounded;
    switch (red.branch) {
      case reduction_branch::not_needed:
        why += "; " + cmp("the TAC", before, "is not below", "", red.floor);
        break;
      case reduction_branch::floored:
        why += "; " + cmp("the TAC", before, "is below", "", red.floor);
        // The biomass is given as a reason only when the floor comes from last year's own TAC; a
        // floor taken from the tier is worded without it.
        if (!red.from_tier) why += ", and " + cmp("Bobs_s", s_.Bobs_s, "is above", "Bstar", c_.Bstar);
        why += ": raised to the floor";
        break;
      case reduction_branch::blended:
        // The weight grows from 0 at EC_s to 1 at Bstar. With EC_s 300, Bstar 600 and Bobs_s 375
        // it is 0.25, so a floor of 100 and a TAC of 60 give 0.25 × 100 + 0.75 × 60 = 70.
        why += "; " + cmp("the TAC", before, "is below", "", red.floor) + ", and Bobs_s " + n(s_.Bobs_s) +
               " lies from EC_s " + n(c_.EC_s) + " to Bstar " + n(c_.Bstar) +
               ", so the floor is blended in by biomass: it gets the weight (Bobs_s - EC_s) / (Bstar - EC_s) "
               "= " +
               n(red.weight) + " and the TAC the rest, giving " + n(red.after);
        break;
      case reduction_branch::exceptional:
        why += "; " + cmp("the TAC", before, "is below", "", red.floor) + ", but " +
               cmp("Bobs_s", s_.Bobs_s, "is below", "EC_s", c_.EC_s) +
               ": no floor, as exceptional circumstances follow";
        break;
    }
    // The exceptional branch is marked as not applied, although the TAC is below the floor,
    // because the floor is waived there and the next stage sets the value.
    l.stages.push_back({"maximum reduction", red.after,
                        red.branch == reduction_branch::floored || red.branch == reduction_branch::blended,
                        why});

    if (r.ec.applied) {
      std::string ec = cmp("Bobs_s", s_.Bobs_s, "is below", "EC_s", c_.EC_s) +
                       ": the ratio Bobs_s / EC_s = " + n(r.ec.ratio);
      // Same curve as for anchovy, here on the ratio Bobs_s / EC_s and the TAC before the
      // reduction limit.
      ec += r.ec.ratio < 0.25 ? ", below 0.25, so the scaled TAC is 0"
                              : ", so the TAC before the reduction limit " + n(before) +
                                    " is scaled by ((r - 0.25) / 0.75)² to " + n(r.ec.after);
      // The stage's value is the halved one, after_rule, while the text also names the scaled TAC.
      // A bounded TAC of 80 at the ratio 0.625 is scaled to 20 and leaves 10.
      ec += "; the sardine TAC is half of it: " + n(r.after_rule);
      l.stages.push_back({"exceptional circumstances", r.after_rule, true, ec});
    } else {
      l.stages.push_back({"exceptional circumstances", r.after_rule, false,
                          cmp("Bobs_s", s_.Bobs_s, "is not below", "EC_s", c_.EC_s)});
    }

    if (r.topped_up) {
      // lam rises in proportion to the recruitment and is held at 1.2 above Crit_Rec; at Crit_Rec
      // itself the proportional form gives 1.2 too, so the two wordings meet. With a scaled TAC of
      // 20 and lam 1.2 the top-up is 1.2 × 0.5 × 20 = 12.
      std::string lam = r.full_top_up
                            ? "lam = 1.2, as " + cmp("NRecobs_s", s_.NRecobs_s, "is above", "Crit_Rec",
                                                     tidra::critical_recruitment)
                            : "lam = 1.2 / Crit_Rec " + n(tidra::critical_recruitment) + " × NRecobs_s " +
                                  n(s_.NRecobs_s) + " = " + n(r.lam) + " (NRecobs_s is not above Crit_Rec)";
      l.stages.push_back(
          {"sardine top-up", r.final_value, true,
           "under sardine exceptional circumstances the revised anchovy rule adds lam × 0.5 × the "
           "scaled TAC " +
               n(r.ec.after) + " = " + n(r.top_up) + ", with " + lam});
    } else {
      l.stages.push_back({"sardine top-up", r.final_value, false, "no sardine exceptional circumstances"});
    }
    decide(l);
    return l;
  }

  limit_story initial() const {
    const auto& r = r_.steps.initial_anchovy;
    limit_story l = story("TAC1_a");
    // The bracket is a weighted mean of the biomass relative to its average and of 1. At Bobs_a =
    // Bavg_a it is 1 and the formula is alpha × delta × q; at half the average with p = 0.7 it is
    // 0.5 × 0.3 + 0.7 = 0.85.
    l.stages.push_back({"formula value", r.bounds.formula, true,
                        "((Bobs_a " + n(s_.Bobs_a) + " × (1 - p " + n(c_.p) + ")) / Bavg_a " + n(c_.Bavg_a) +
                            " + p " + n(c_.p) + ") × alpha " + n(c_.alpha) + " × delta " + n(c_.delta) +
                            " × q " + n(c_.q) + " = " + n(r.bounds.formula)});
    bounds(l, r.bounds, "min_a", c_.min_a, "max_a", c_.max_a, nullptr, 0);
    l.stages.push_back(anchovy_reduction(r.reduction, r.bounds.bounded, s_.TAC_a_lastyear, c_));
    // The band runs from the bounded TAC to the TAC after the reduction limit, so that limit has
    // no effect near EC_a and its full effect at the top of the band.
    l.stages.push_back(band("reduction band", r.band, "Bobs_a", s_.Bobs_a, r.bounds.bounded,
                            r.reduction.after, "the reduction limit is eased in"));
    if (r.ec.applied) {
      std::string ec = cmp("Bobs_a", s_.Bobs_a, "is below", "EC_a", c_.EC_a) +
                       ": the ratio Bobs_a / EC_a = " + n(r.ec.ratio);
      // Below EC_a the reduction limit plays no part: the scaling takes the bounded TAC, which is
      // also what the band starts from at EC_a.
      ec += r.ec.ratio < 0.25 ? ", below 0.25, so the TAC is 0"
                              : ", so the TAC before the reduction limit " + n(r.bounds.bounded) +
                                    " is scaled by ((r - 0.25) / 0.75)² to " + n(r.ec.after);
      l.stages.push_back({"exceptional circumstances", r.ec.after, true, ec});
    } else {
      l.stages.push_back({"exceptional circumstances", r.ec.after, false,
                          cmp("Bobs_a", s_.Bobs_a, "is not below", "EC_a", c_.EC_a)});
    }
    decide(l);
    return l;
  }

  limit_story initial_tab() const {
    const auto& r = r_.steps.initial_anchovy;
    limit_story l = story("TAB1");
    // The bycatch follows the finished initial TAC, after all its stages, and not the formula
    // value. With this single stage, decide names the formula.
    l.stages.push_back({"formula value", r.TAB, true,
                        "gamma " + n(r_.stages.gamma) + " × the initial anchovy TAC " + n(r.final_value) +
                            " + TAB_rh " + n(c_.TAB_rh) + " = " + n(r.TAB)});
    decide(l);
    return l;
  }

  limit_story revised() const {
    const auto& r = r_.steps.revised_anchovy;
    const double initial = r_.steps.initial_anchovy.final_value;
    limit_story l = story("TAC2_a");
    l.notes.push_back("the back-calculated recruitment NRec_bc_a = (NRecobs_a " + n(s_.NRecobs_a) +
                      " × E + C_a0 " + n(s_.C_a0) + ") × E = " + n(r.NRec_bc) + ", with E = exp((t " +
                      n(s_.t) + " + 6) × 0.5 × " + n(tidra::natural_mortality) + " / 12)");
    l.notes.push_back("the anchovy index I(NRec_bc_a) = p × NRec_bc_a / NRecavg_a " + n(c_.NRecavg_a) +
                      " + Bobs_a × (1 - p) / Bavg_a = " + n(r.index));
    l.stages.push_back({"formula value", r.bounds.formula, true,
                        "alpha " + n(c_.alpha) + " × q " + n(c_.q) + " × I(NRec_bc_a) " + n(r.index) + " = " +
                            n(r.bounds.formula)});
    bounds(l, r.bounds, "min_a", c_.min_a, "max_a", c_.max_a, "the initial TAC", initial);
    l.stages.push_back(anchovy_reduction(r.reduction, r.bounds.bounded, s_.TAC_a_lastyear, c_));
    l.stages.push_back(
        {"maximum increase", r.after_increase, r.increase_capped,
         r.increase_capped
             ? cmp("", r.reduction.after, "is above", "the initial TAC + maxinc1_a", r.increase_cap) +
                   ": cut to it"
             : cmp("", r.reduction.after, "is not above", "the initial TAC + maxinc1_a", r.increase_cap)});
    l.stages.push_back(band("blending band", r.band, "Bproj_a", r.projection.biomass, r.bounds.bounded,
                            r.after_increase,
                            "the TAC moves from the TAC before the constraints to the one after"));
    l.stages.push_back(projected_ec(r.ec, r.projection.biomass, r.bounds.bounded));
    l.stages.push_back({"final floor", r.final_value, r.floored,
                        r.floored ? cmp("", r.ec.after, "is below", "the initial TAC", initial) +
                                        ": raised to it (the revised TAC never ends below the initial TAC)"
                                  : cmp("", r.ec.after, "is not below", "the initial TAC", initial)});
    decide(l);
    return l;
  }

  // lambda is the larger of gamma and r_y; when they are equal the text names r_y, with the same
  // value. This stage holds a ratio and not a tonnage, which is why the two TAB stories that open
  // with it do not call decide.
  stage bycatch_ratio(bool from_gamma, double lambda) const {
    return {"bycatch ratio", lambda, true,
            from_gamma
                ? cmp("gamma", r_.stages.gamma, "is above", "r_y", r_.stages.r_y) + ": lambda = gamma"
                : cmp("gamma", r_.stages.gamma, "is not above", "r_y", r_.stages.r_y) + ": lambda = r_y"};
  }

  limit_story revised_tab() const {
    const auto& r = r_.steps.revised_anchovy;
    const double initial = r_.steps.initial_anchovy.final_value;
    limit_story l = story("TAB2");
    l.stages.push_back(bycatch_ratio(r.lambda_from_gamma, r.lambda));
    // lambda applies to the initial part of the TAC and r_y only to the increase. With lambda 0.2,
    // r_y 0.1, an initial TAC of 100, a revised TAC of 150 and TAB_rh 3, the TAB is 20 + 5 + 3 =
    // 28.
    l.stages.push_back({"formula value", r.TAB, true,
                        "lambda " + n(r.lambda) + " × the initial TAC " + n(initial) + " + r_y " +
                            n(r_.stages.r_y) + " × (the revised TAC " + n(r.final_value) +
                            " - the initial TAC " + n(initial) + ") + TAB_rh " + n(c_.TAB_rh) + " = " +
                            n(r.TAB)});
    // Set by hand, to say which ratio became lambda; the index 1 points at the formula stage,
    // behind the ratio.
    l.decided_by =
        "the revised TAB formula, with lambda = " + std::string(r.lambda_from_gamma ? "gamma" : "r_y");
    l.decided_stage = 1;
    l.value = r.TAB;
    return l;
  }

  limit_story final_tac() const {
    const auto& r = r_.steps.final_anchovy;
    const double revised = r_.steps.revised_anchovy.final_value;
    const auto& st = r_.stages;
    limit_story l = story("TAC3_a");
    l.notes.push_back("the anchovy index I(NRec_bc_a) = " + n(r.index) + ", as in the revised rule");
    l.stages.push_back({"formula value", r.bounds.formula, true,
                        "alpha_ad " + n(c_.alpha_ad) + " × q " + n(c_.q) + " × I(NRec_bc_a) " + n(r.index) +
                            " = " + n(r.bounds.formula)});
    bounds(l, r.bounds, "min_a", c_.min_a, "max_a", c_.max_a, "the revised TAC", revised);
    l.stages.push_back(
        {"maximum increase", r.after_increase, r.increase_capped,
         r.increase_capped
             ? cmp("", r.bounds.bounded, "is above", "the revised TAC + maxinc2_a", r.increase_cap) +
                   ": cut to it"
             : cmp("", r.bounds.bounded, "is not above", "the revised TAC + maxinc2_a", r.increase_cap)});
    const double B = r.projection.biomass;
    std::string why;
    switch (r.increase_band) {
      case 1:
        why = "Bproj_a " + n(B) + " lies between B1 " + n(st.B1) + " and B2 " + n(st.B2) +
              ", so the allowed increase grows from D = " + n(r.D) + " towards maxinc2_a " + n(c_.maxinc2_a) +
              ": the revised TAC + ((maxinc2_a - D) / (B2 - B1)) × (Bproj_a - B1) + D = " +
              n(r.after_increase_band);
        break;
      case 2:
        why = cmp("Bproj_a", B, B == st.B2 ? "equals" : "is above", "B2", st.B2) +
              ", so the TAC is the revised TAC + maxinc2_a = " + n(r.after_increase_band) +
              ", whatever the formula gave";
        break;
      default:
        why = cmp("Bproj_a", B, B == st.B1 ? "equals" : "is below", "B1", st.B1) +
              ": no widening of the increase";
        break;
    }
    l.stages.push_back({"increase band", r.after_increase_band, r.increase_band != 0, why});
    l.stages.push_back(band("blending band", r.band, "Bproj_a", B, r.bounds.bounded, r.after_increase_band,
                            "the TAC moves from the TAC before the constraints to the one after"));
    l.stages.push_back(projected_ec(r.ec, B, r.bounds.bounded));
    l.stages.push_back({"final floor", r.final_value, r.floored,
                        r.floored ? cmp("", r.ec.after, "is below", "the revised TAC", revised) +
                                        ": raised to it (the final TAC never ends below the revised TAC)"
                                  : cmp("", r.ec.after, "is not below", "the revised TAC", revised)});
    decide(l);
    return l;
  }

  limit_story final_tab() const {
    const auto& r = r_.steps.final_anchovy;
    const double revised_tab = r_.steps.revised_anchovy.TAB;
    limit_story l = story("TAB3");
    l.stages.push_back(bycatch_ratio(r.lambda_from_gamma, r.lambda));
    // X is the bycatch on the part of the TAC added since the revised rule. With lambda 0.2, a
    // final TAC of 300 and a revised one of 200 it is 20; a TAB_ads of 12 would cut the increment
    // to 12.
    l.notes.push_back("the increment X = lambda " + n(r.lambda) + " × (the final TAC " + n(r.final_value) +
                      " - the revised TAC " + n(r_.steps.revised_anchovy.final_value) + ") = " + n(r.X));
    l.stages.push_back(
        {"increment", r.increment, r.capped_by_TAB_ads,
         r.capped_by_TAB_ads
             ? cmp("TAB_ads", c_.TAB_ads, "is below", "X", r.X) + ": the increment is capped at TAB_ads"
             : cmp("TAB_ads", c_.TAB_ads, "is not below", "X", r.X) + ": the increment is X"});
    l.stages.push_back(
        {"formula value", r.TAB, true,
         "the revised TAB " + n(revised_tab) + " + the increment " + n(r.increment) + " = " + n(r.TAB)});
    l.decided_by =
        r.capped_by_TAB_ads ? "the cap TAB_ads on the increment" : "the increment lambda × (TAC3_a - TAC2_a)";
    // The increment decides in both cases, even when its stage is marked as not applied because X
    // was below the cap. decide would pick the closing sum instead, as that stage is marked as
    // applied.
    l.decided_stage = 1;
    l.value = r.TAB;
    return l;
  }

  limit_story additional_tac() const {
    limit_story l = story("TAC_add_a");
    l.stages.push_back({"formula value", r_.limits.TAC_add_a, true,
                        "the final TAC " + n(r_.limits.TAC3_a) + " - the revised TAC " + n(r_.limits.TAC2_a) +
                            " = " + n(r_.limits.TAC_add_a)});
    decide(l);
    // Must follow decide, which fills in the value and the stage index but would overwrite this
    // wording.
    l.decided_by = "the final and the revised TAC";
    return l;
  }

  limit_story additional_tab() const {
    limit_story l = story("TAB_add");
    l.stages.push_back({"formula value", r_.limits.TAB_add, true,
                        "the final TAB " + n(r_.limits.TAB3) + " - the revised TAB " + n(r_.limits.TAB2) +
                            " = " + n(r_.limits.TAB_add)});
    decide(l);
    l.decided_by = "the final and the revised TAB";
    return l;
  }

  // The revised and final rules scale the TAC before their constraints
  // under anchovy exceptional circumstances, and that value replaces the
  // constrained one: it can stand above what the bounds and the increase
  // limits allow.
  void exceptional_above_limits(explanation& e) const {
    const auto& rev = r_.steps.revised_anchovy;
    const double initial = r_.steps.initial_anchovy.final_value;
    // Take an initial TAC of 100, a maxinc1_a of 50 and a bounded TAC of 400: the increase limit
    // leaves 150, but R = 0.85 scales 400 by (0.6 / 0.75)² = 0.64 to 256. Only such a case is
    // reported; otherwise the list stays empty.
    if (rev.ec.applied && rev.ec.after > rev.after_increase)
      e.exceptional_above_limits.push_back(
          "Anchovy exceptional circumstances give the revised anchovy TAC " + n(rev.ec.after) +
          ", above the " + n(rev.after_increase) +
          " that the bounds, the maximum reduction and the maximum increase alone would give (at most "
          "maxinc1_a " +
          n(c_.maxinc1_a) + " above the initial TAC " + n(initial) +
          "): their scaling starts from the TAC before those constraints, " + n(rev.bounds.bounded) +
          ", and its result replaces the constrained TAC.");
    const auto& fin = r_.steps.final_anchovy;
    const double revised = rev.final_value;
    // Compared with the value after the increase band, not after the plain cap, because that band
    // may already have raised the TAC.
    if (fin.ec.applied && fin.ec.after > fin.after_increase_band)
      e.exceptional_above_limits.push_back(
          "Anchovy exceptional circumstances give the final anchovy TAC " + n(fin.ec.after) + ", above the " +
          n(fin.after_increase_band) +
          " that the bounds and the increase limits alone would give (at most maxinc2_a " + n(c_.maxinc2_a) +
          " above the revised TAC " + n(revised) +
          "): their scaling starts from the TAC before the maximum increase, " + n(fin.bounds.bounded) +
          ", and its result replaces the constrained TAC, so the final TAC is " +
          n(fin.final_value - revised) + " above the revised TAC.");
  }

  // One comparison for each threshold, joined by semicolons; an empty list gives an empty string.
  static std::string against(const std::string& name, double value, const std::vector<threshold>& ts) {
    std::string s;
    for (const auto& t : ts) {
      if (!s.empty()) s += "; ";
      s += cmp(name, value, relation(value, t.value), t.name, t.value);
    }
    return s;
  }

  // Each biomass the rules compare with thresholds, in the order of
  // tidra::thresholds, with all of its own.
  void biomass(explanation& e) const {
    // The pointers refer to the table's own rows, as the loop takes each by reference. Filtering
    // first makes rows of one biomass neighbours even if other quantities stand between them in
    // the table.
    std::vector<const tidra::threshold_field*> rows;
    for (const auto& row : tidra::thresholds)
      if (row.what == tidra::compared_quantity::survey_biomass ||
          row.what == tidra::compared_quantity::projected_biomass)
        rows.push_back(&row);
    for (std::size_t i = 0; i < rows.size();) {
      const tidra::threshold_field& first = *rows[i];
      std::vector<threshold> ts;
      // Gathers the run of rows with the same quantity, comparing the text. The first pass always
      // matches row i itself, so the outer loop moves on. Rows of one biomass must be consecutive
      // after the filter, or it would get two entries.
      for (; i < rows.size() && std::string_view(rows[i]->quantity) == first.quantity; ++i)
        ts.push_back({rows[i]->threshold, rows[i]->threshold_value(c_, s_, r_.stages)});
      const double value = first.quantity_value(c_, s_, r_.stages);
      if (first.what == tidra::compared_quantity::survey_biomass) {
        e.biomass.push_back(
            {first.quantity_label, value, ts,
             against(first.quantity, value, ts) + " (" + rule_words(first.rule) + "'s thresholds)"});
        continue;
      }
      // A projected biomass exists once for each rule; any rule but the revised one is worded from
      // the final rule's projection.
      const bool revised = first.rule == tidra::comparing_rule::revised_anchovy;
      const tidra::projection_steps& p =
          revised ? r_.steps.revised_anchovy.projection : r_.steps.final_anchovy.projection;
      const char* rule = revised ? "revised rule" : "final rule";
      // Built before the entry is added, because ts is moved into that entry and would no longer
      // hold the thresholds.
      const std::string text =
          "the recruits Bproj0_a " + n(p.recruits) +
          (p.clipped ? " (the projection gave " + n(p.recruits_unclipped) + ", kept from going below 0)"
                     : "") +
          " plus the older fish, after the catch that the " + rule +
          "'s TAC before its constraints allows; " + against("Bproj_a", value, ts);
      e.biomass.push_back({first.quantity_label, value, std::move(ts), text});
    }
  }

  static std::string rule_words(tidra::comparing_rule rule) {
    switch (rule) {
      case tidra::comparing_rule::sardine_tac:
        return "the sardine TAC";
      case tidra::comparing_rule::initial_anchovy:
        return "the initial anchovy TAC";
      case tidra::comparing_rule::revised_anchovy:
        return "the revised anchovy TAC";
      case tidra::comparing_rule::final_anchovy:
        return "the final anchovy TAC";
    }
    // Reached only by a value outside the listed enumerators. Without a default case, a compiler
    // that checks enum switches can point out a rule added later.
    return "";
  }

  const tidra::constraints& c_;
  const tidra::survey& s_;
  const tidra::result& r_;
};

}  // namespace

// The directory and the origins of the inputs are stored before the evaluation, so a failed season
// still shows what was read. Its constraints and survey then keep their zero defaults, and callers
// should ask ok() before using them.
explanation explain_season(const tidra::season_inputs& in, const std::string& directory) {
  explanation e;
  e.directory = directory;
  e.inputs = in.origins;
  const tidra::evaluation ev = tidra::evaluate(in.c, in.s, {.trace = false});
  if (!ev.ok) {
    e.failure = ev.failure;
    return e;
  }
  // The builder lives only for this statement, while in and ev outlast it; what it leaves in e is
  // copied, so the explanation can be returned after ev is gone.
  builder(in.c, in.s, ev.value).build(e);
  e.constraints = in.c;
  e.survey = in.s;
  return e;
}

explanation explain_directory(const std::string& directory) {
  const tidra::season_reading read = tidra::read_season_files(directory);
  if (read.ok) return explain_season(read.inputs, directory);
  explanation e;
  e.directory = directory;
  // Keeps the origins gathered up to the failure, next to the reader's message; nothing is
  // evaluated on this path.
  e.inputs = read.inputs.origins;
  e.read_error = read.message;
  return e;
}

}  // namespace explain
