// The record of the rules' path, for the tests of each rule: a season of
// one of the two examples with some inputs changed, evaluated through the
// library with the path recorded, and the record's fields by the names the
// reference gives them ("sardine_tac.bounds.raised_to_min"; true and false
// as 1 and 0, a reduction branch by its number).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/example_seasons.h"
#include "support/record_fields.h"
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

// Every field of the record by name (tests/support/record_fields.h): true
// and false as 1 and 0, a reduction branch by its number.
inline std::map<std::string, double> named_fields(const tidra::rule_steps& r) {
  std::map<std::string, double> named;
  record_fields::each(
      [&named](const char* name, const auto& v) { named.emplace(name, static_cast<double>(v)); }, r);
  return named;
}

// The fields of the exceptional circumstances that only the anchovy rules
// on the projected biomass compute: the reference gives none of them for
// the sardine and the initial anchovy rules, which leave them 0.
inline bool left_to_the_projected_rules(const std::string& name) {
  for (const char* rule : {"sardine_tac.ec.", "initial_anchovy.ec."})
    for (const char* field : {"index", "index_star", "NRec_star"})
      if (name == std::string(rule) + field) return true;
  return false;
}

// The case evaluated with its path recorded: every expected field to the
// bit, and every field of `rule` in the expectation, so that none goes
// unchecked.
inline void check_record(const record_case& c, std::string_view rule) {
  const auto [k, s] = season(c);
  const tidra::evaluation ev = tidra::evaluate(k, s, {.trace = false, .steps = true});
  ASSERT_TRUE(ev.ok) << ev.failure.message;
  const std::map<std::string, double> fields = named_fields(ev.value.steps);
  std::map<std::string, bool> listed;
  for (const auto& [name, value] : c.expected) {
    listed[name] = true;
    const auto f = fields.find(name);
    if (f == fields.end()) {
      ADD_FAILURE() << "the record has no field " << name;
      continue;
    }
    const double got = f->second;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(value))
        << name << ": " << got << " where the reference has " << value;
  }
  const std::string prefix = std::string(rule) + ".";
  for (const auto& [name, got] : fields) {
    if (!name.starts_with(prefix) || listed.count(name)) continue;
    if (left_to_the_projected_rules(name))
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), 0u) << name << " is not left 0";
    else
      ADD_FAILURE() << name << " is not checked";
  }
}

}  // namespace rule_record
