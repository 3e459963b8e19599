// The record of the rules' path, for the tests of each rule: a season of
// one of the two examples with some inputs changed, evaluated through the
// library with the path recorded, and the record's fields by the names the
// reference gives them ("sardine_tac.bounds.raised_to_min"; true and false
// as 1 and 0, a reduction branch by its number).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/example_seasons.h"
#include "tidra/procedure.h"

namespace rule_record {

using named_value = std::pair<const char*, double>;

// The pointers own nothing, so a row has to be built from string literals or from storage that
// outlives it. Names in changes are input names, while names in expected are paths through the
// record, dotted where a field belongs to a rule. If an input is changed twice in one row, the
// later value stays.
struct record_case {
  const char* name;
  const char* base;                   // "normal-season" or "low-biomass-season"
  std::vector<named_value> changes;   // inputs by name
  std::vector<named_value> expected;  // record fields by name, from the reference
};

// GoogleTest appends this to the test's name, so the names within one instantiation must be unique
// and made of letters, digits and underscores.
inline std::string case_name(const testing::TestParamInfo<record_case>& p) {
  return p.param.name;
}

// The season of examples/<base>, with the changes.
inline std::pair<tidra::constraints, tidra::survey> season(const record_case& c) {
  tidra::constraints k = example_seasons::constraints();
  // The string_view compares the text; comparing the two char pointers would compare addresses.
  // Any base other than the low-biomass name gives the normal survey.
  tidra::survey s = std::string_view(c.base) == "low-biomass-season" ? example_seasons::low_biomass_survey()
                                                                     : example_seasons::normal_survey();
  // A name is looked up among the constraints first, and in the survey only when that lookup gives
  // null. The pointer leads into k or s, so the write changes the copies returned below. An
  // unknown name fails the test without ending the loop, so every bad name of a row is reported.
  for (const auto& [name, value] : c.changes) {
    double* f = tidra::constraint_field(k, name);
    if (!f) f = tidra::survey_field(s, name);
    if (!f) ADD_FAILURE() << "no input " << name;
    if (f) *f = value;
  }
  return {k, s};
}

using field_reader = std::function<double(const tidra::rule_steps&)>;

// Every field of the record, by name.
inline const std::map<std::string, field_reader>& fields() {
// The key and the member read come from the same argument, so they cannot drift apart, and a path
// that names no member does not compile. Through TIDRA_BOUNDS(sardine_tac) the argument arrives
// with the rule already filled in, which makes the key "sardine_tac.bounds.formula". The cast
// turns a bool into 0 or 1.
#define TIDRA_FIELD(path)                                                         \
  {                                                                               \
#path, [](const tidra::rule_steps& r) { return static_cast<double>(r.path); } \
  }
#define TIDRA_BOUNDS(rule)                                                          \
  TIDRA_FIELD(rule.bounds.formula), TIDRA_FIELD(rule.bounds.raised_to_min),         \
      TIDRA_FIELD(rule.bounds.after_min), TIDRA_FIELD(rule.bounds.raised_to_floor), \
      TIDRA_FIELD(rule.bounds.after_floor), TIDRA_FIELD(rule.bounds.capped_at_max), \
      TIDRA_FIELD(rule.bounds.bounded)
#define TIDRA_REDUCTION(rule)                                                 \
  TIDRA_FIELD(rule.reduction.from_tier), TIDRA_FIELD(rule.reduction.floor),   \
      TIDRA_FIELD(rule.reduction.branch), TIDRA_FIELD(rule.reduction.weight), \
      TIDRA_FIELD(rule.reduction.after)
#define TIDRA_BAND(rule) \
  TIDRA_FIELD(rule.band.applied), TIDRA_FIELD(rule.band.weight), TIDRA_FIELD(rule.band.after)
#define TIDRA_PROJECTION(rule)                                                           \
  TIDRA_FIELD(rule.projection.recruits_unclipped), TIDRA_FIELD(rule.projection.clipped), \
      TIDRA_FIELD(rule.projection.recruits), TIDRA_FIELD(rule.projection.biomass)
// Serves the revised and final rules; the sardine and initial rules list their ec fields one by
// one in the map.
#define TIDRA_ANCHOVY_EC(rule)                                                          \
  TIDRA_FIELD(rule.ec.applied), TIDRA_FIELD(rule.ec.ratio), TIDRA_FIELD(rule.ec.index), \
      TIDRA_FIELD(rule.ec.index_star), TIDRA_FIELD(rule.ec.NRec_star), TIDRA_FIELD(rule.ec.after)
  // Built on the first call and kept until the program ends, so iterators and references into it
  // stay valid. A field added to rule_steps has to be added here as well: check_record can neither
  // compare a field outside this map nor report it as unchecked.
  static const std::map<std::string, field_reader> all = {
      TIDRA_FIELD(y),
      TIDRA_FIELD(gamma),
      TIDRA_FIELD(r_y),
      TIDRA_FIELD(Delta),
      TIDRA_FIELD(EC_a_plus_Delta),
      TIDRA_BOUNDS(sardine_tac),
      TIDRA_REDUCTION(sardine_tac),
      TIDRA_FIELD(sardine_tac.ec.applied),
      TIDRA_FIELD(sardine_tac.ec.ratio),
      TIDRA_FIELD(sardine_tac.ec.after),
      TIDRA_FIELD(sardine_tac.after_rule),
      TIDRA_FIELD(sardine_tac.topped_up),
      TIDRA_FIELD(sardine_tac.full_top_up),
      TIDRA_FIELD(sardine_tac.lam),
      TIDRA_FIELD(sardine_tac.top_up),
      TIDRA_FIELD(sardine_tac.final_value),
      TIDRA_BOUNDS(initial_anchovy),
      TIDRA_REDUCTION(initial_anchovy),
      TIDRA_BAND(initial_anchovy),
      TIDRA_FIELD(initial_anchovy.ec.applied),
      TIDRA_FIELD(initial_anchovy.ec.ratio),
      TIDRA_FIELD(initial_anchovy.ec.after),
      TIDRA_FIELD(initial_anchovy.final_value),
      TIDRA_FIELD(initial_anchovy.TAB),
      TIDRA_FIELD(revised_anchovy.NRec_bc),
      TIDRA_FIELD(revised_anchovy.index),
      TIDRA_BOUNDS(revised_anchovy),
      TIDRA_REDUCTION(revised_anchovy),
      TIDRA_FIELD(revised_anchovy.increase_capped),
      TIDRA_FIELD(revised_anchovy.after_increase),
      TIDRA_PROJECTION(revised_anchovy),
      TIDRA_BAND(revised_anchovy),
      TIDRA_ANCHOVY_EC(revised_anchovy),
      TIDRA_FIELD(revised_anchovy.floored),
      TIDRA_FIELD(revised_anchovy.final_value),
      TIDRA_FIELD(revised_anchovy.lambda_from_gamma),
      TIDRA_FIELD(revised_anchovy.lambda),
      TIDRA_FIELD(revised_anchovy.TAB),
      TIDRA_FIELD(final_anchovy.index),
      TIDRA_BOUNDS(final_anchovy),
      TIDRA_FIELD(final_anchovy.increase_capped),
      TIDRA_FIELD(final_anchovy.after_increase),
      TIDRA_PROJECTION(final_anchovy),
      TIDRA_FIELD(final_anchovy.B1),
      TIDRA_FIELD(final_anchovy.B2),
      TIDRA_FIELD(final_anchovy.increase_band),
      TIDRA_FIELD(final_anchovy.D),
      TIDRA_FIELD(final_anchovy.after_increase_band),
      TIDRA_BAND(final_anchovy),
      TIDRA_ANCHOVY_EC(final_anchovy),
      TIDRA_FIELD(final_anchovy.floored),
      TIDRA_FIELD(final_anchovy.final_value),
      TIDRA_FIELD(final_anchovy.lambda_from_gamma),
      TIDRA_FIELD(final_anchovy.lambda),
      TIDRA_FIELD(final_anchovy.X),
      TIDRA_FIELD(final_anchovy.capped_by_TAB_ads),
      TIDRA_FIELD(final_anchovy.increment),
      TIDRA_FIELD(final_anchovy.TAB),
  };
#undef TIDRA_ANCHOVY_EC
#undef TIDRA_PROJECTION
#undef TIDRA_BAND
#undef TIDRA_REDUCTION
#undef TIDRA_BOUNDS
#undef TIDRA_FIELD
  return all;
}

// The case evaluated with its path recorded: every expected field to the
// bit, and every field of `rule` in the expectation, so that none goes
// unchecked.
inline void check_record(const record_case& c, std::string_view rule) {
  const auto [k, s] = season(c);
  const tidra::evaluation ev = tidra::evaluate(k, s, {.trace = false, .steps = true});
  // A failed evaluation ends the check before the steps are read. ASSERT_TRUE returns from the
  // function it stands in, which therefore has to return void.
  ASSERT_TRUE(ev.ok) << ev.failure.message;
  std::map<std::string, bool> listed;
  for (const auto& [name, value] : c.expected) {
    listed[name] = true;
    const auto f = fields().find(name);
    if (f == fields().end()) {
      ADD_FAILURE() << "the record has no field " << name;
      continue;
    }
    const double got = f->second(ev.value.steps);
    // On bits, 0.0 and -0.0 differ and there is no tolerance, so an expected value must be written
    // with enough digits to give back the same double.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(value))
        << name << ": " << got << " where the reference has " << value;
  }
  // The dot limits the match to one rule's own fields and leaves out top-level ones such as y and
  // gamma, which are compared only where a row lists them.
  const std::string prefix = std::string(rule) + ".";
  for (const auto& [name, read] : fields())
    if (name.starts_with(prefix)) {
      EXPECT_TRUE(listed.count(name)) << name << " is not checked";
    }
}

}  // namespace rule_record
