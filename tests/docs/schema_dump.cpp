// The schema's tables as lines of tab-separated fields, for the test that
// holds the documents to them (documents_test.py): one line a row, its kind
// first (input, limit, stage, flag, threshold).
#include <cstdio>

#include "tidra/schema.h"

namespace {

// Two-way choice: every kind other than control_parameter comes out as "survey", so a further
// enumerator would silently take that name.
const char* kind(tidra::input_kind k) {
  return k == tidra::input_kind::control_parameter ? "control" : "survey";
}

// An input without a year gives "", not a null pointer, so its row keeps the same number of
// fields.
const char* year(tidra::input_year y) {
  switch (y) {
    case tidra::input_year::none:
      return "";
    case tidra::input_year::last_year:
      return "last year";
    case tidra::input_year::this_year:
      return "this year";
  }
  // Reached only by a value that no case names; with no default label, compilers can warn when an
  // enumerator is added but not handled.
  return "";
}

const char* unit(tidra::unit_kind u) {
  switch (u) {
    case tidra::unit_kind::mass:
      return "mass";
    case tidra::unit_kind::numbers:
      return "numbers";
    case tidra::unit_kind::months:
      return "months";
    case tidra::unit_kind::ratio:
      return "ratio";
    case tidra::unit_kind::fraction:
      return "fraction";
    case tidra::unit_kind::factor:
      return "factor";
    case tidra::unit_kind::weight:
      return "weight";
    case tidra::unit_kind::year:
      return "year";
  }
  return "";
}

const char* route(tidra::input_route r) {
  switch (r) {
    case tidra::input_route::thresholds:
      return "thresholds";
    case tidra::input_route::projection:
      return "projection";
    case tidra::input_route::bycatch:
      return "bycatch";
    case tidra::input_route::formula:
      return "formula";
    case tidra::input_route::year_index:
      return "year index";
  }
  return "";
}

}  // namespace

int main() {
  // Texts go out unescaped, so the tables' strings must hold no tab or line feed. With year none,
  // two tabs stand together between kind and unit.
  for (const auto& f : tidra::inputs)
    std::printf("input\t%s\t%s\t%s\t%s\t%s\t%s\n", f.name, kind(f.kind), year(f.year), unit(f.unit),
                f.description, route(f.route));
  for (const auto& f : tidra::limit_fields)
    std::printf("limit\t%s\t%s\t%s\t%s\n", f.name, f.label, f.description, f.bycatch ? "bycatch" : "catch");
  // This name is not taken from stage_fields, so it gets its own row, ahead of the others.
  std::printf("stage\t%s\n", tidra::stage_y_name);
  for (const auto& f : tidra::stage_fields) std::printf("stage\t%s\n", f.name);
  for (const auto& f : tidra::flag_fields) std::printf("flag\t%s\n", f.name);
  // set_by may be null, which %s must not be given; the row then ends in a tab and an empty last
  // field.
  for (const auto& t : tidra::thresholds)
    std::printf("threshold\t%s\t%s\t%s\n", t.quantity, t.threshold, t.set_by ? t.set_by : "");
  return 0;
}
