// The R side of tidra: the season table, the reader, the explanation and
// the curve, between R's vectors and the library's values. Doubles go from
// R's vectors to the procedure and back as doubles.
#include <Rcpp.h>

#include <string>
#include <utility>
#include <vector>

#include "curve/sweep.h"
#include "explain/explanation.h"
#include "season_table.h"

namespace {

std::string shown_in_r(double v) {
  if (R_IsNA(v)) return "NA";
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "Inf" : "-Inf";
}

std::vector<std::pair<std::string, double>> named_values(const Rcpp::NumericVector& v) {
  std::vector<std::pair<std::string, double>> out;
  if (v.size() == 0) return out;
  const Rcpp::CharacterVector names = v.names();
  for (R_xlen_t i = 0; i < v.size(); ++i) out.emplace_back(std::string(names[i]), v[i]);
  return out;
}

Rcpp::List read_result(const season_table::read_values& r) {
  Rcpp::NumericVector values(r.values.size());
  Rcpp::CharacterVector names(r.values.size());
  for (std::size_t i = 0; i < r.values.size(); ++i) {
    values[static_cast<R_xlen_t>(i)] = r.values[i].second;
    names[static_cast<R_xlen_t>(i)] = r.values[i].first;
  }
  values.names() = names;
  return Rcpp::List::create(Rcpp::Named("values") = values, Rcpp::Named("warnings") = Rcpp::wrap(r.warnings));
}

}  // namespace

// [[Rcpp::export(.survey_names)]]
Rcpp::CharacterVector survey_names_r() {
  return Rcpp::wrap(tidra::survey_names());
}

// [[Rcpp::export(.constraint_names)]]
Rcpp::CharacterVector constraint_names_r() {
  return Rcpp::wrap(tidra::constraint_names());
}

// [[Rcpp::export(.stage_names)]]
Rcpp::List stage_names_r() {
  return Rcpp::List::create(Rcpp::Named("limits") = Rcpp::wrap(std::vector<std::string>(
                                std::begin(season_table::limit_names), std::end(season_table::limit_names))),
                            Rcpp::Named("stages") = Rcpp::wrap(season_table::stage_double_names()),
                            Rcpp::Named("flags") = Rcpp::wrap(season_table::flag_names()));
}

// [[Rcpp::export(.read_constraints)]]
Rcpp::List read_constraints_r(std::string path) {
  try {
    return read_result(season_table::read_constraints_file(path));
  } catch (const season_table::input_error& e) {
    Rcpp::stop(e.what());
  }
}

// [[Rcpp::export(.read_survey)]]
Rcpp::List read_survey_r(std::string path) {
  try {
    return read_result(season_table::read_survey_file(path));
  } catch (const season_table::input_error& e) {
    Rcpp::stop(e.what());
  }
}

// The columns are the survey inputs and constraints of the table, each a
// double vector of the same length; the result holds the limits (and the
// stages), the row numbers (1-based) that failed and their causes.
// [[Rcpp::export(.tac_columns)]]
Rcpp::List tac_columns(Rcpp::List columns, Rcpp::NumericVector constraints, bool stages, R_xlen_t rows) {
  season_table::table_in in;
  in.rows = static_cast<std::size_t>(rows);
  in.shown = shown_in_r;
  in.first_row_number = 1;
  in.constraints.given = named_values(constraints);
  const Rcpp::CharacterVector names = columns.names();
  std::vector<Rcpp::NumericVector> held;  // keeps the columns alive while they are read in place
  for (R_xlen_t k = 0; k < columns.size(); ++k) {
    held.emplace_back(columns[k]);
    in.columns.push_back({std::string(names[k]), REAL(held.back())});
  }

  season_table::table_out out;
  out.missing = NA_REAL;
  out.missing_int = NA_INTEGER;
  Rcpp::List limits(season_table::limit_count);
  Rcpp::CharacterVector limit_names(season_table::limit_count);
  for (std::size_t k = 0; k < season_table::limit_count; ++k) {
    Rcpp::NumericVector v(Rcpp::no_init(rows));
    out.limits[k] = REAL(v);
    limits[static_cast<R_xlen_t>(k)] = v;
    limit_names[static_cast<R_xlen_t>(k)] = season_table::limit_names[k];
  }
  limits.names() = limit_names;

  Rcpp::List stage_list;
  if (stages) {
    const auto stage_names = season_table::stage_double_names();
    const auto flag_names = season_table::flag_names();
    std::vector<std::string> all{"y"};
    Rcpp::IntegerVector y(Rcpp::no_init(rows));
    out.y = INTEGER(y);
    stage_list.push_back(y);
    for (const auto& n : stage_names) {
      Rcpp::NumericVector v(Rcpp::no_init(rows));
      out.stages.push_back(REAL(v));
      stage_list.push_back(v);
      all.push_back(n);
    }
    for (const auto& n : flag_names) {
      Rcpp::LogicalVector v(Rcpp::no_init(rows));
      out.flags.push_back(LOGICAL(v));  // R's logicals are ints: 0, 1, and NA as INT_MIN
      stage_list.push_back(v);
      all.push_back(n);
    }
    stage_list.names() = Rcpp::wrap(all);
  }

  std::vector<season_table::row_failure> failures;
  try {
    failures = season_table::evaluate(in, out, 1);
  } catch (const season_table::input_error& e) {
    Rcpp::stop(e.what());
  }
  Rcpp::IntegerVector failed_rows(failures.size());
  Rcpp::CharacterVector causes(failures.size());
  for (std::size_t i = 0; i < failures.size(); ++i) {
    failed_rows[static_cast<R_xlen_t>(i)] = static_cast<int>(failures[i].row + 1);
    causes[static_cast<R_xlen_t>(i)] = failures[i].cause;
  }
  return Rcpp::List::create(Rcpp::Named("limits") = limits, Rcpp::Named("stages") = stage_list,
                            Rcpp::Named("failed_rows") = failed_rows, Rcpp::Named("causes") = causes);
}

// [[Rcpp::export(.explain_season)]]
Rcpp::List explain_season_r(Rcpp::NumericVector season, Rcpp::NumericVector constraints) {
  tidra::season_inputs in;
  try {
    std::tie(in.c, in.s) = season_table::one_season(named_values(season), {named_values(constraints)});
  } catch (const season_table::input_error& e) {
    Rcpp::stop(e.what());
  }
  const explain::explanation e = explain::explain_season(in, "");
  if (e.failure) Rcpp::stop("the season cannot be evaluated: " + e.failure->message);
  std::vector<std::string> limit, label, stage, why, decided_by;
  std::vector<double> value;
  std::vector<int> applies, decides;
  for (const auto& l : e.limits) {
    // The deciding stage is the last that applied, or the formula value
    // when none did; the limits made of others say so in decided_by only.
    int decider = -1;
    for (std::size_t i = 0; i < l.stages.size(); ++i)
      if ("the " + l.stages[i].name == l.decided_by) decider = static_cast<int>(i);
    for (std::size_t i = 0; i < l.stages.size(); ++i) {
      limit.push_back(l.name);
      label.push_back(l.label);
      stage.push_back(l.stages[i].name);
      value.push_back(l.stages[i].value);
      applies.push_back(l.stages[i].applies);
      why.push_back(l.stages[i].why);
      decides.push_back(static_cast<int>(i) == decider);
      decided_by.push_back(l.decided_by);
    }
  }
  return Rcpp::List::create(
      Rcpp::Named("limit") = Rcpp::wrap(limit), Rcpp::Named("label") = Rcpp::wrap(label),
      Rcpp::Named("stage") = Rcpp::wrap(stage), Rcpp::Named("value") = Rcpp::wrap(value),
      Rcpp::Named("applies") = Rcpp::LogicalVector(applies.begin(), applies.end()),
      Rcpp::Named("why") = Rcpp::wrap(why),
      Rcpp::Named("decides") = Rcpp::LogicalVector(decides.begin(), decides.end()),
      Rcpp::Named("decided_by") = Rcpp::wrap(decided_by));
}

// [[Rcpp::export(.curve)]]
Rcpp::List curve_r(std::string input, double from, double to, int steps, Rcpp::NumericVector season,
                   Rcpp::NumericVector constraints) {
  if (!curve::find_sweepable(input)) Rcpp::stop(curve::refusal(input));
  tidra::constraints c;
  tidra::survey s;
  try {
    std::tie(c, s) = season_table::one_season(named_values(season), {named_values(constraints)});
  } catch (const season_table::input_error& e) {
    Rcpp::stop(e.what());
  }
  const auto points = curve::sweep(c, s, input, {from, to, steps});
  const R_xlen_t n = static_cast<R_xlen_t>(points.size());
  Rcpp::NumericVector x(n);
  std::vector<Rcpp::NumericVector> limits;
  for (std::size_t k = 0; k < season_table::limit_count; ++k) limits.emplace_back(n);
  Rcpp::CharacterVector error(n, NA_STRING);
  for (R_xlen_t i = 0; i < n; ++i) {
    const auto& p = points[static_cast<std::size_t>(i)];
    x[i] = p.x;
    const double values[] = {p.limits.TAC_s,  p.limits.TAC1_a,    p.limits.TAC2_a,
                             p.limits.TAC3_a, p.limits.TAC_add_a, p.limits.TAB1,
                             p.limits.TAB2,   p.limits.TAB3,      p.limits.TAB_add};
    for (std::size_t k = 0; k < season_table::limit_count; ++k) limits[k][i] = p.ok ? values[k] : NA_REAL;
    if (!p.ok) error[i] = p.cause;
  }
  Rcpp::List table;
  std::vector<std::string> names{input};
  table.push_back(x);
  for (std::size_t k = 0; k < season_table::limit_count; ++k) {
    table.push_back(limits[k]);
    names.emplace_back(season_table::limit_names[k]);
  }
  table.push_back(error);
  names.emplace_back("error");
  table.names() = Rcpp::wrap(names);
  std::vector<std::string> labels;
  std::vector<double> at;
  for (const auto& t : curve::thresholds(input, c, s)) {
    labels.push_back(t.label);
    at.push_back(t.x);
  }
  return Rcpp::List::create(Rcpp::Named("table") = table,
                            Rcpp::Named("thresholds") = Rcpp::List::create(
                                Rcpp::Named("label") = Rcpp::wrap(labels), Rcpp::Named("x") = Rcpp::wrap(at)),
                            Rcpp::Named("own") = curve::own_value(c, s, input));
}
