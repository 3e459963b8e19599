// The R side of tidra: R's vectors, lists and data frames to the season
// table, the reader, the explanation and the curve, and back. Doubles go
// from R's vectors to the procedure and back as doubles.
//
// The calls a study makes every simulated year (.tac) check their whole
// input here, in one pass, and build the result here too: the R function
// around them only raises what they report. A bad call comes back as one
// character string (the message), never as a C++ exception unwinding
// through R, so that the R function can raise it as an error of the user's
// own call.
#include <Rcpp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/season_story.h"
#include "common/season_table.h"
#include "tidra/columns.h"

// Set by R's handler of SIGINT (Ctrl-C) and cleared when R acts on it; R's
// own graphics devices read it in their event loops as the evaluation here
// does (R_ext/GraphicsDevice.h declares it with much else).
extern "C" int R_interrupts_pending;

namespace {

// A bad call: its message, in the user's terms, raised by the R function.
struct refusal {
  std::string message;
};

std::string shown_in_r(double v) {
  if (R_IsNA(v)) return "NA";
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "Inf" : "-Inf";
}

SEXP utf8(const std::string& s) {
  return Rf_mkCharCE(s.c_str(), CE_UTF8);
}

std::string name_at(SEXP names, R_xlen_t i) {
  if (names == R_NilValue) return "";
  SEXP n = STRING_ELT(names, i);
  return n == NA_STRING ? "" : Rf_translateCharUTF8(n);
}

// The value of an attribute as it is stored (Rf_getAttrib would expand a
// data frame's compact row names into a vector of every row number).
SEXP raw_attribute(SEXP x, SEXP symbol) {
  for (SEXP a = ATTRIB(x); a != R_NilValue; a = CDR(a))
    if (TAG(a) == symbol) return CAR(a);
  return R_NilValue;
}

// The number of rows of a data frame, from its row names.
R_xlen_t frame_rows(SEXP frame) {
  SEXP rn = raw_attribute(frame, R_RowNamesSymbol);
  if (TYPEOF(rn) == INTSXP && XLENGTH(rn) == 2 && INTEGER(rn)[0] == NA_INTEGER)
    return std::abs(static_cast<R_xlen_t>(INTEGER(rn)[1]));
  return rn == R_NilValue ? 0 : XLENGTH(rn);
}

// A data frame's row names when they are its own (not the row numbers).
SEXP own_row_names(SEXP frame) {
  SEXP rn = raw_attribute(frame, R_RowNamesSymbol);
  return TYPEOF(rn) == STRSXP ? rn : R_NilValue;
}

// What a value holds, in R's words: "a Date", "a factor", "a character
// vector", "a matrix of 2 columns", ...
std::string r_kind(SEXP v) {
  if (Rf_inherits(v, "factor")) return "a factor";
  if (Rf_inherits(v, "Date")) return "a Date";
  if (Rf_inherits(v, "POSIXt")) return "a date-time (POSIXct)";
  if (Rf_inherits(v, "difftime")) return "a time difference (difftime)";
  if (Rf_inherits(v, "integer64")) return "an integer64 vector (bit64)";
  if (Rf_inherits(v, "data.frame")) return "a data frame";
  SEXP dim = raw_attribute(v, R_DimSymbol);
  if (dim != R_NilValue) {
    if (XLENGTH(dim) == 2) {
      const int cols = TYPEOF(dim) == INTSXP ? INTEGER(dim)[1] : static_cast<int>(REAL(dim)[1]);
      return "a matrix of " + std::to_string(cols) + (cols == 1 ? " column" : " columns");
    }
    return "an array";
  }
  switch (TYPEOF(v)) {
    case NILSXP:
      return "NULL";
    case LGLSXP:
      return "a logical vector";
    case INTSXP:
    case REALSXP:
      break;
    case CPLXSXP:
      return "a complex vector";
    case STRSXP:
      return "a character vector";
    case VECSXP:
      return "a list";
    case RAWSXP:
      return "a raw vector";
    case CLOSXP:
    case BUILTINSXP:
    case SPECIALSXP:
      return "a function";
    default:
      return std::string("of type ") + Rf_type2char(TYPEOF(v));
  }
  SEXP cls = raw_attribute(v, R_ClassSymbol);
  if (cls != R_NilValue && XLENGTH(cls) > 0)
    return std::string("of class ") + Rf_translateCharUTF8(STRING_ELT(cls, 0));
  return "a number";
}

// Numbers the procedure can take as they are: R's doubles and integers, not
// a matrix, of no class (but AsIs, I()): a class says the doubles mean
// something else (a Date's days, integer64's bits).
bool plain_numbers(SEXP v) {
  if (TYPEOF(v) != REALSXP && TYPEOF(v) != INTSXP) return false;
  if (raw_attribute(v, R_DimSymbol) != R_NilValue) return false;
  if (!OBJECT(v)) return true;
  SEXP cls = raw_attribute(v, R_ClassSymbol);
  for (R_xlen_t i = 0; i < XLENGTH(cls); ++i)
    if (std::strcmp(CHAR(STRING_ELT(cls, i)), "AsIs") != 0) return false;
  return true;
}

// A column of NA alone, as `d$x <- NA` makes it: R's NA is a logical, but
// here it stands for numbers that are missing (every row a failed row).
bool all_missing(SEXP v) {
  if (TYPEOF(v) != LGLSXP || OBJECT(v) || raw_attribute(v, R_DimSymbol) != R_NilValue) return false;
  const int* p = LOGICAL(v);
  for (R_xlen_t i = 0; i < XLENGTH(v); ++i)
    if (p[i] != NA_LOGICAL) return false;
  return true;
}

// The whole-number arguments: threads, steps.
bool whole_number(SEXP v, double lo, double hi, double& out) {
  if (!plain_numbers(v) || XLENGTH(v) != 1) return false;
  const double d = TYPEOF(v) == INTSXP
                       ? (INTEGER(v)[0] == NA_INTEGER ? NA_REAL : static_cast<double>(INTEGER(v)[0]))
                       : REAL(v)[0];
  if (!(d >= lo && d <= hi) || d != std::floor(d)) return false;
  out = d;
  return true;
}

bool one_flag(SEXP v, bool& out) {
  if (TYPEOF(v) != LGLSXP || XLENGTH(v) != 1 || LOGICAL(v)[0] == NA_LOGICAL) return false;
  out = LOGICAL(v)[0] != 0;
  return true;
}

// on_failure: "warn" (the default, c("warn", "error") as the R function
// declares it) or "error".
bool strict_mode(SEXP v) {
  if (TYPEOF(v) == STRSXP && XLENGTH(v) == 2 && std::strcmp(CHAR(STRING_ELT(v, 0)), "warn") == 0 &&
      std::strcmp(CHAR(STRING_ELT(v, 1)), "error") == 0)
    return false;
  if (TYPEOF(v) == STRSXP && XLENGTH(v) == 1 && STRING_ELT(v, 0) != NA_STRING) {
    const char* s = CHAR(STRING_ELT(v, 0));
    if (std::strcmp(s, "warn") == 0) return false;
    if (std::strcmp(s, "error") == 0) return true;
  }
  throw refusal{"on_failure must be \"warn\" or \"error\""};
}

// The constraints argument: NULL, a named numeric vector (as
// read_constraints gives) or a named list of single numbers.
season_table::constraint_values constraint_pairs(SEXP k) {
  season_table::constraint_values out;
  if (k == R_NilValue) return out;
  const char* wanted =
      "constraints must be a named numeric vector (as read_constraints gives) or a named list of single "
      "numbers";
  if (Rf_inherits(k, "data.frame"))
    throw refusal{
        std::string(wanted) +
        ", not a data frame; a constraint that changes from season to season is a column of the survey"};
  const bool list = TYPEOF(k) == VECSXP && !OBJECT(k);
  if (!list && !plain_numbers(k)) throw refusal{std::string(wanted) + ", not " + r_kind(k)};
  SEXP names = Rf_getAttrib(k, R_NamesSymbol);
  const R_xlen_t n = XLENGTH(k);
  if (n > 0 && names == R_NilValue) throw refusal{std::string(wanted) + "; these have no names"};
  out.given.reserve(static_cast<std::size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const std::string name = name_at(names, i);
    if (name.empty()) throw refusal{"constraints: element " + std::to_string(i + 1) + " has no name"};
    double value;
    if (list) {
      SEXP e = VECTOR_ELT(k, i);
      if (!plain_numbers(e)) throw refusal{"constraints: " + name + " is " + r_kind(e) + ", not a number"};
      if (XLENGTH(e) != 1)
        throw refusal{
            "constraints: " + name + " has " + std::to_string(XLENGTH(e)) +
            " values, not one; a constraint that changes from season to season is a column of the survey"};
      value = TYPEOF(e) == INTSXP ? (INTEGER(e)[0] == NA_INTEGER ? NA_REAL : INTEGER(e)[0]) : REAL(e)[0];
    } else {
      value = TYPEOF(k) == INTSXP ? (INTEGER(k)[i] == NA_INTEGER ? NA_REAL : INTEGER(k)[i]) : REAL(k)[i];
    }
    for (const auto& [seen, v] : out.given)
      if (seen == name) throw refusal{"constraints: " + name + " is given twice"};
    out.given.emplace_back(name, value);
  }
  return out;
}

// The survey's columns as the season table reads them: the inputs as
// doubles (an integer column converted), every column's name and place.
struct survey_columns {
  SEXP frame = R_NilValue;  // the data frame, when the survey is one
  R_xlen_t rows = 0;
  std::vector<SEXP> values;  // every column, as given (a one-season vector: its elements, one by one)
  std::vector<std::string> names;
  std::deque<std::vector<double>>
      converted;  // integer input columns as doubles (a deque: they stay in place)
  std::vector<season_table::input_column> inputs;
};

// The survey, one of: a data frame (a tibble, a data.table), one row per
// season; a named numeric vector or a named list of single values, one
// season. Every column is checked here: the names as tidra-batch checks its
// header, the length of each, and the kind of each input.
survey_columns read_survey_columns(SEXP survey, bool one_season_only, bool stages) {
  survey_columns sc;
  const bool frame = Rf_inherits(survey, "data.frame");
  const bool list = TYPEOF(survey) == VECSXP && !OBJECT(survey);
  const bool vector = plain_numbers(survey);
  if (!frame && !list && !vector)
    throw refusal{std::string(one_season_only ? "survey must be a named numeric vector (as read_survey "
                                                "gives), a named list or a data frame of one row"
                                              : "survey must be a data frame (one row per season), or a "
                                                "named numeric vector or list (one season)") +
                  ", not " + r_kind(survey)};
  SEXP names = Rf_getAttrib(survey, R_NamesSymbol);
  const R_xlen_t n = XLENGTH(survey);
  if (n > 0 && names == R_NilValue)
    throw refusal{frame ? "the survey's columns have no names"
                        : "survey: the values have no names; give each input by its name"};
  sc.rows = frame ? frame_rows(survey) : 1;
  if (frame) sc.frame = survey;
  if (one_season_only && sc.rows != 1)
    throw refusal{"give one season: a data frame of one row (this one has " + std::to_string(sc.rows) +
                  "), or a named vector"};
  sc.values.reserve(static_cast<std::size_t>(n));
  sc.names.reserve(static_cast<std::size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    std::string name = name_at(names, i);
    if (name.empty())
      throw refusal{(frame ? "column " : "survey: element ") + std::to_string(i + 1) + " has no name"};
    sc.names.push_back(std::move(name));
  }
  // The names as a whole: each once, none near an input, no key named as
  // a column of the result, every survey input there (one season: the
  // calls that take one name its values).
  const std::vector<season_table::role> roles =
      one_season_only ? std::vector<season_table::role>() : season_table::check_columns(sc.names, stages, 1);
  for (R_xlen_t i = 0; i < n; ++i) {
    const std::string& name = sc.names[static_cast<std::size_t>(i)];
    SEXP v = R_NilValue;  // of a one-season vector: its element, taken below
    if (!vector) {
      v = VECTOR_ELT(survey, i);
      const R_xlen_t length = Rf_inherits(v, "data.frame") ? frame_rows(v)
                              : Rf_isMatrix(v)             ? Rf_nrows(v)
                                                           : Rf_xlength(v);
      if (length != sc.rows)
        throw refusal{
            frame
                ? "column " + name + " has " + std::to_string(length) + (length == 1 ? " value" : " values") +
                      " for " + std::to_string(sc.rows) + (sc.rows == 1 ? " row" : " rows")
                : "survey: " + name + " has " + std::to_string(length) +
                      " values; a list gives one season, one value each (give many seasons as a data frame)"};
    }
    const season_table::role role =
        roles.empty() ? season_table::role_of(name) : roles[static_cast<std::size_t>(i)];
    if (role != season_table::role::key && !vector && !plain_numbers(v) && !all_missing(v))
      throw refusal{"column " + name + " is " + r_kind(v) + ", not numeric"};
    sc.values.push_back(v);
    if (role == season_table::role::key) continue;
    // The input's doubles, read in place (an integer column converted).
    SEXP from = vector ? survey : v;
    const R_xlen_t at = vector ? i : 0;
    const R_xlen_t count = vector ? 1 : sc.rows;
    const double* values;
    if (TYPEOF(from) == REALSXP) {
      values = REAL(from) + at;
    } else if (TYPEOF(from) == LGLSXP) {  // all NA: missing numbers
      sc.converted.emplace_back(static_cast<std::size_t>(count), NA_REAL);
      values = sc.converted.back().data();
    } else {
      std::vector<double> d(static_cast<std::size_t>(count));
      for (R_xlen_t r = 0; r < count; ++r) {
        const int x = INTEGER(from)[at + r];
        d[static_cast<std::size_t>(r)] = x == NA_INTEGER ? NA_REAL : x;
      }
      sc.converted.push_back(std::move(d));
      values = sc.converted.back().data();
    }
    sc.inputs.push_back({name, values});
  }
  return sc;
}

std::string row_label(const survey_columns& sc, std::size_t row) {
  std::string label = "row " + std::to_string(row + 1);
  if (sc.frame != R_NilValue) {
    SEXP rn = own_row_names(sc.frame);
    if (rn != R_NilValue && STRING_ELT(rn, static_cast<R_xlen_t>(row)) != NA_STRING)
      label += " (\"" + std::string(Rf_translateCharUTF8(STRING_ELT(rn, static_cast<R_xlen_t>(row)))) + "\")";
  }
  return label;
}

// The limits of every season, as the result the R function returns: a list
// of (the result, a warning or NULL), or the message of a bad call.
SEXP tac_table(SEXP survey, SEXP constraints, SEXP stages_arg, SEXP threads_arg, SEXP on_failure) {
  bool stages;
  if (!one_flag(stages_arg, stages)) throw refusal{"stages must be TRUE or FALSE"};
  double threads;
  if (!whole_number(threads_arg, 1, 4096, threads))
    throw refusal{"threads must be a whole number from 1 to 4096"};
  const bool strict = strict_mode(on_failure);
  const season_table::constraint_values k = constraint_pairs(constraints);
  survey_columns sc = read_survey_columns(survey, false, stages);
  const std::vector<std::string> own = season_table::output_names(stages);

  const R_xlen_t rows = sc.rows;
  const R_xlen_t given = static_cast<R_xlen_t>(sc.names.size());
  SEXP out = PROTECT(Rf_allocVector(VECSXP, given + static_cast<R_xlen_t>(own.size())));
  SEXP out_names = PROTECT(Rf_allocVector(STRSXP, XLENGTH(out)));
  for (R_xlen_t i = 0; i < given; ++i) {
    SEXP v = sc.values[static_cast<std::size_t>(i)];
    if (v == R_NilValue) {  // an element of a one-season vector, a column of one value
      v = Rf_allocVector(TYPEOF(survey), 1);
      SET_VECTOR_ELT(out, i, v);
      if (TYPEOF(survey) == INTSXP)
        INTEGER(v)[0] = INTEGER(survey)[i];
      else
        REAL(v)[0] = REAL(survey)[i];
    } else {
      SET_VECTOR_ELT(out, i, v);
    }
    SET_STRING_ELT(out_names, i, utf8(sc.names[static_cast<std::size_t>(i)]));
  }
  for (std::size_t k2 = 0; k2 < own.size(); ++k2)
    SET_STRING_ELT(out_names, given + static_cast<R_xlen_t>(k2), utf8(own[k2]));

  season_table::table_in in;
  in.rows = static_cast<std::size_t>(rows);
  in.shown = shown_in_r;
  in.first_row_number = 1;
  in.constraints = k;
  in.columns = sc.inputs;
  season_table::table_out to;
  to.missing = NA_REAL;
  to.missing_int = NA_INTEGER;
  R_xlen_t col = given;
  for (std::size_t k2 = 0; k2 < season_table::limit_count; ++k2, ++col) {
    SEXP v = Rf_allocVector(REALSXP, rows);
    SET_VECTOR_ELT(out, col, v);
    to.limits[k2] = REAL(v);
  }
  if (stages) {
    SEXP y = Rf_allocVector(INTSXP, rows);
    SET_VECTOR_ELT(out, col++, y);
    to.y = INTEGER(y);
    for (std::size_t k2 = 0; k2 < season_table::stage_double_names().size(); ++k2, ++col) {
      SEXP v = Rf_allocVector(REALSXP, rows);
      SET_VECTOR_ELT(out, col, v);
      to.stages.push_back(REAL(v));
    }
    for (std::size_t k2 = 0; k2 < season_table::flag_names().size(); ++k2, ++col) {
      SEXP v = Rf_allocVector(LGLSXP, rows);  // R's logicals are ints: 0, 1, and NA as INT_MIN
      SET_VECTOR_ELT(out, col, v);
      to.flags.push_back(LOGICAL(v));
    }
  }
  SEXP error = Rf_allocVector(STRSXP, rows);  // NA_STRING throughout
  SET_VECTOR_ELT(out, col, error);
  for (R_xlen_t i = 0; i < rows; ++i) SET_STRING_ELT(error, i, NA_STRING);

  season_table::evaluate_options options;
  options.threads = static_cast<unsigned>(threads);
  options.strict = strict;
  // Ctrl-C stops the evaluation soon; R then acts on it as on any other.
  options.poll = [] { return R_interrupts_pending != 0; };
  season_table::failures failures;
  try {
    failures = season_table::evaluate(in, to, options);
  } catch (const season_table::input_error& e) {
    UNPROTECT(2);
    throw refusal{e.what()};
  } catch (const season_table::row_error& e) {
    UNPROTECT(2);
    throw refusal{row_label(sc, e.row()) + ": " + e.cause()};
  } catch (const season_table::interrupted&) {
    UNPROTECT(2);
    return R_NilValue;  // the R function lets R act on the interrupt
  }
  if (failures.size() > 0) {
    // Each distinct cause made an R string once, shared by its rows.
    SEXP causes = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(failures.causes.size())));
    for (std::size_t i = 0; i < failures.causes.size(); ++i)
      SET_STRING_ELT(causes, static_cast<R_xlen_t>(i), utf8(failures.causes[i]));
    for (std::size_t i = 0; i < failures.rows.size(); ++i)
      SET_STRING_ELT(error, static_cast<R_xlen_t>(failures.rows[i]),
                     STRING_ELT(causes, failures.cause_of[i]));
    UNPROTECT(1);
  }

  // The caller's kind of table back: its class, row names and every other
  // attribute; a one-season vector or list gives a data frame of one row.
  if (sc.frame != R_NilValue) {
    for (SEXP a = ATTRIB(survey); a != R_NilValue; a = CDR(a))
      if (TAG(a) != R_NamesSymbol) Rf_setAttrib(out, TAG(a), CAR(a));
  } else {
    Rf_setAttrib(out, R_ClassSymbol, Rf_mkString("data.frame"));
    SEXP rn = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(rn)[0] = NA_INTEGER;
    INTEGER(rn)[1] = -1;
    Rf_setAttrib(out, R_RowNamesSymbol, rn);
    UNPROTECT(1);
  }
  Rf_setAttrib(out, R_NamesSymbol, out_names);

  SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(result, 0, out);
  if (failures.size() > 0) {
    // One season (a named vector or list) warns as one season, in Python's
    // words; a table counts its rows.
    const std::string& first = failures.causes[failures.cause_of.front()];
    const std::string w = sc.frame == R_NilValue
                              ? "the season could not be evaluated (its limits are NA): " + first
                              : std::to_string(failures.size()) + " of " + std::to_string(rows) +
                                    " rows could not be evaluated (their limits are NA); the first, " +
                                    row_label(sc, failures.rows.front()) + ": " + first;
    SET_VECTOR_ELT(result, 1, Rf_ScalarString(utf8(w)));
  }
  UNPROTECT(3);
  return result;
}

// A refusal as the R function expects it: one string.
template <class F>
SEXP refusing(F f) {
  try {
    return f();
  } catch (const refusal& r) {
    return Rf_ScalarString(utf8(r.message));
  } catch (const season_table::input_error& e) {
    return Rf_ScalarString(utf8(e.what()));
  }
}

// One season as named values, from a named vector, list or one-row data frame:
// its inputs, constraints among them. Its keys are left aside, as Python
// leaves them: a row of tac()'s result (a study's sim and year, the limits,
// the stage values, the flags and error) is the season it evaluated, its
// own constraints with it. A name surely meant as an input's is passed on
// in its place, for the season's check to refuse in the words Python's
// user reads.
std::vector<std::pair<std::string, double>> season_values(SEXP survey) {
  const survey_columns sc = read_survey_columns(survey, true, false);
  std::vector<std::pair<std::string, double>> out;
  std::size_t input = 0;  // into sc.inputs, which keep the order of the names
  for (const auto& name : sc.names) {
    if (input < sc.inputs.size() && sc.inputs[input].name == name) {
      out.emplace_back(name, sc.inputs[input++].values[0]);
      continue;
    }
    std::string near;
    tidra::classify_column(name, near);
    if (!near.empty()) out.emplace_back(name, NA_REAL);
  }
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
  std::vector<std::string> warnings;
  for (std::string w : r.warnings) {
    // The reader's "Warning: " is the program's; R says "Warning" itself.
    if (w.rfind("Warning: ", 0) == 0) w.erase(0, 9);
    warnings.push_back(std::move(w));
  }
  return Rcpp::List::create(Rcpp::Named("values") = values, Rcpp::Named("warnings") = Rcpp::wrap(warnings));
}

}  // namespace

// [[Rcpp::export(.survey_names, rng = false)]]
Rcpp::CharacterVector survey_names_r() {
  return Rcpp::wrap(tidra::survey_names());
}

// [[Rcpp::export(.constraint_names, rng = false)]]
Rcpp::CharacterVector constraint_names_r() {
  return Rcpp::wrap(tidra::constraint_names());
}

// [[Rcpp::export(.limit_names, rng = false)]]
Rcpp::CharacterVector limit_names_r() {
  return Rcpp::wrap(
      std::vector<std::string>(std::begin(season_table::limit_names), std::end(season_table::limit_names)));
}

// [[Rcpp::export(.limit_labels, rng = false)]]
Rcpp::CharacterVector limit_labels_r() {
  std::vector<std::string> labels;
  for (const auto& f : tidra::limit_fields) labels.emplace_back(f.label);
  return Rcpp::wrap(labels);
}

// [[Rcpp::export(.read_constraints, rng = false)]]
SEXP read_constraints_r(SEXP path) {
  return refusing([&]() -> SEXP {
    return read_result(season_table::read_constraints_file(Rcpp::as<std::string>(path)));
  });
}

// [[Rcpp::export(.read_survey, rng = false)]]
SEXP read_survey_r(SEXP path) {
  return refusing(
      [&]() -> SEXP { return read_result(season_table::read_survey_file(Rcpp::as<std::string>(path))); });
}

// R acts on a pending interrupt (one the evaluation stopped for) here, as
// the R function's own: nothing of the evaluation is left to unwind.
// [[Rcpp::export(.act_on_interrupt, rng = false)]]
void act_on_interrupt() {
  R_CheckUserInterrupt();
}

// [[Rcpp::export(.tac, rng = false)]]
SEXP tac_r(SEXP survey, SEXP constraints, SEXP stages, SEXP threads, SEXP on_failure) {
  return refusing([&] { return tac_table(survey, constraints, stages, threads, on_failure); });
}

// The explanation of one season: the stages of each limit, the season's
// own values, the biomasses against their thresholds. `directory` (when not
// NULL) is read instead of survey and constraints.
// [[Rcpp::export(.explain, rng = false)]]
SEXP explain_r(SEXP survey, SEXP constraints, SEXP directory) {
  return refusing([&]() -> SEXP {
    const season_table::explained e =
        directory != R_NilValue
            ? season_table::explain_directory(Rcpp::as<std::string>(directory), shown_in_r)
            : season_table::explain_season(season_values(survey), constraint_pairs(constraints), shown_in_r);
    Rcpp::NumericVector limits(season_table::limit_count);
    Rcpp::CharacterVector limit_names(season_table::limit_count);
    for (std::size_t k = 0; k < season_table::limit_count; ++k) {
      limits[static_cast<R_xlen_t>(k)] = e.ok ? e.limits[k] : NA_REAL;
      limit_names[static_cast<R_xlen_t>(k)] = season_table::limit_names[k];
    }
    limits.names() = limit_names;
    const auto flag_names = season_table::flag_names();
    Rcpp::LogicalVector flags(static_cast<R_xlen_t>(flag_names.size()));
    for (std::size_t k = 0; k < flag_names.size(); ++k)
      flags[static_cast<R_xlen_t>(k)] = e.ok ? e.flags[k] : NA_LOGICAL;
    flags.names() = Rcpp::wrap(flag_names);

    const std::size_t n = e.stages.size();
    Rcpp::CharacterVector limit(n), label(n), stage(n), why(n);
    Rcpp::NumericVector value(n);
    Rcpp::LogicalVector applies(n), decides(n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& r = e.stages[i];
      const R_xlen_t j = static_cast<R_xlen_t>(i);
      limit[j] = r.limit;
      label[j] = r.label;
      stage[j] = r.stage;
      value[j] = r.value;
      applies[j] = r.applies;
      why[j] = r.why;
      decides[j] = r.decides;
    }
    Rcpp::List stages = Rcpp::List::create(Rcpp::Named("limit") = limit, Rcpp::Named("label") = label,
                                           Rcpp::Named("stage") = stage, Rcpp::Named("value") = value,
                                           Rcpp::Named("applies") = applies, Rcpp::Named("why") = why,
                                           Rcpp::Named("decides") = decides);
    const std::size_t m = e.biomass.size();
    Rcpp::CharacterVector biomass(m), threshold(m), side(m);
    Rcpp::NumericVector bvalue(m), tvalue(m);
    for (std::size_t i = 0; i < m; ++i) {
      const auto& b = e.biomass[i];
      const R_xlen_t j = static_cast<R_xlen_t>(i);
      biomass[j] = b.biomass;
      bvalue[j] = b.value;
      threshold[j] = b.threshold;
      tvalue[j] = b.threshold_value;
      side[j] = b.side;
    }
    Rcpp::List bio = Rcpp::List::create(Rcpp::Named("biomass") = biomass, Rcpp::Named("value") = bvalue,
                                        Rcpp::Named("threshold") = threshold,
                                        Rcpp::Named("threshold_value") = tvalue, Rcpp::Named("side") = side);
    Rcpp::NumericVector season =
        Rcpp::NumericVector::create(Rcpp::Named("y") = e.ok ? static_cast<double>(e.season.y) : NA_REAL,
                                    Rcpp::Named("gamma") = e.ok ? e.season.gamma : NA_REAL,
                                    Rcpp::Named("r_y") = e.ok ? e.season.r_y : NA_REAL,
                                    Rcpp::Named("Delta") = e.ok ? e.season.Delta : NA_REAL,
                                    Rcpp::Named("EC_a + Delta") = e.ok ? e.season.EC_a_plus_Delta : NA_REAL);
    std::vector<std::string> warnings;
    for (std::string w : e.warnings) {
      // The reader's "Warning: " is the program's; R says "Warning" itself.
      if (w.rfind("Warning: ", 0) == 0) w.erase(0, 9);
      warnings.push_back(std::move(w));
    }
    return Rcpp::List::create(Rcpp::Named("ok") = e.ok,
                              Rcpp::Named("error") = e.ok ? Rcpp::CharacterVector::create(NA_STRING)
                                                          : Rcpp::CharacterVector::create(e.error),
                              Rcpp::Named("limits") = limits, Rcpp::Named("flags") = flags,
                              Rcpp::Named("stages") = stages, Rcpp::Named("season") = season,
                              Rcpp::Named("biomass") = bio, Rcpp::Named("warnings") = Rcpp::wrap(warnings));
  });
}

namespace {

// The arguments of tac_curve() and tac_grid(): the name of one input, and
// one number (NA as NA_REAL, which the sweep refuses in its own words).
std::string input_name(SEXP v, const char* what) {
  if (TYPEOF(v) != STRSXP || XLENGTH(v) != 1 || STRING_ELT(v, 0) == NA_STRING)
    throw refusal{std::string(what) + " must be the name of one input, as a string"};
  return std::string(Rf_translateCharUTF8(STRING_ELT(v, 0)));
}
double one_number(SEXP v, const char* what) {
  if (!plain_numbers(v) || XLENGTH(v) != 1) throw refusal{std::string(what) + " must be one number"};
  return TYPEOF(v) == INTSXP ? (INTEGER(v)[0] == NA_INTEGER ? NA_REAL : INTEGER(v)[0]) : REAL(v)[0];
}

// The nine limits and the error of each step of a curve or cell of a grid,
// as columns: NA and the cause where a step could not be evaluated.
struct step_columns {
  std::vector<Rcpp::NumericVector> limits;
  Rcpp::CharacterVector error;
  explicit step_columns(R_xlen_t n) : error(n, NA_STRING) {
    for (std::size_t k = 0; k < season_table::limit_count; ++k) limits.emplace_back(n);
  }
  void set(R_xlen_t i, const curve::step& p) {
    for (std::size_t k = 0; k < season_table::limit_count; ++k)
      limits[k][i] = p.ok ? p.limits.*tidra::limit_fields[k].value : NA_REAL;
    if (!p.ok) error[i] = p.cause;
  }
  void add_limits_to(Rcpp::List& table, std::vector<std::string>& names) const {
    for (std::size_t k = 0; k < season_table::limit_count; ++k) {
      table.push_back(limits[k]);
      names.emplace_back(season_table::limit_names[k]);
    }
  }
};

}  // namespace

// The limits as one input is swept from `from` to `to`, refined at the
// rules' breakpoints as tidra-curve refines them.
// [[Rcpp::export(.curve, rng = false)]]
SEXP curve_r(SEXP survey, SEXP input_arg, SEXP from_arg, SEXP to_arg, SEXP steps_arg, SEXP constraints) {
  return refusing([&]() -> SEXP {
    const std::string input = input_name(input_arg, "input");
    const double from = one_number(from_arg, "from");
    const double to = one_number(to_arg, "to");
    double steps;
    if (!whole_number(steps_arg, 1, 1e6, steps))
      throw refusal{"steps must be a whole number from 1 to 1000000"};
    const season_table::curve_points cp =
        season_table::sweep_curve(season_values(survey), constraint_pairs(constraints), input, from, to,
                                  static_cast<long long>(steps), shown_in_r);
    const R_xlen_t n = static_cast<R_xlen_t>(cp.points.size());
    Rcpp::NumericVector x(n);
    Rcpp::LogicalVector refined(n);
    step_columns out(n);
    for (R_xlen_t i = 0; i < n; ++i) {
      const auto& p = cp.points[static_cast<std::size_t>(i)];
      x[i] = p.x;
      refined[i] = p.refined;
      out.set(i, p);
    }
    Rcpp::List table;
    std::vector<std::string> names{input};
    table.push_back(x);
    out.add_limits_to(table, names);
    table.push_back(refined);
    names.emplace_back("refined");
    table.push_back(out.error);
    names.emplace_back("error");
    table.names() = Rcpp::wrap(names);
    std::vector<std::string> labels;
    std::vector<double> at;
    for (const auto& t : cp.thresholds) {
      labels.push_back(t.label);
      at.push_back(t.x);
    }
    const curve::swept_input& swept = *curve::find_sweepable(input);
    return Rcpp::List::create(
        Rcpp::Named("table") = table, Rcpp::Named("title_words") = curve::title_words(swept),
        Rcpp::Named("description") = swept.description,
        Rcpp::Named("thresholds") = Rcpp::List::create(Rcpp::Named("name") = Rcpp::wrap(labels),
                                                       Rcpp::Named("value") = Rcpp::wrap(at)),
        Rcpp::Named("own") = cp.own);
  });
}

// The limits at every cell of a grid of two inputs, the cells of
// tidra-curve --by in the order of its CSV.
// [[Rcpp::export(.grid, rng = false)]]
SEXP grid_r(SEXP survey, SEXP input_arg, SEXP from_arg, SEXP to_arg, SEXP steps_arg, SEXP by_arg,
            SEXP by_from_arg, SEXP by_to_arg, SEXP by_steps_arg, SEXP constraints) {
  return refusing([&]() -> SEXP {
    const std::string input = input_name(input_arg, "input");
    const double from = one_number(from_arg, "from");
    const double to = one_number(to_arg, "to");
    double steps;
    if (!whole_number(steps_arg, 1, 1e6, steps))
      throw refusal{"steps must be a whole number from 1 to 1000000"};
    const std::string by = input_name(by_arg, "by");
    const double by_from = one_number(by_from_arg, "by_from");
    const double by_to = one_number(by_to_arg, "by_to");
    double by_steps;
    if (!whole_number(by_steps_arg, 1, 1e5, by_steps))
      throw refusal{"by_steps must be a whole number from 1 to 100000"};
    const season_table::grid_cells g = season_table::sweep_grid_cells(
        season_values(survey), constraint_pairs(constraints), input, from, to, static_cast<long long>(steps),
        by, by_from, by_to, static_cast<long long>(by_steps), {"input", "from", "to", "steps"},
        {"by", "by_from", "by_to", "by_steps"}, shown_in_r);
    const R_xlen_t n = static_cast<R_xlen_t>(g.cells.size());
    const std::size_t nx = g.x_values.size();
    Rcpp::NumericVector x(n), y(n);
    step_columns out(n);
    for (R_xlen_t i = 0; i < n; ++i) {
      const auto& p = g.cells[static_cast<std::size_t>(i)];
      x[i] = p.x;
      y[i] = g.y_values[static_cast<std::size_t>(i) / nx];
      out.set(i, p);
    }
    Rcpp::List table;
    std::vector<std::string> names{input, by};
    table.push_back(x);
    table.push_back(y);
    out.add_limits_to(table, names);
    table.push_back(out.error);
    names.emplace_back("error");
    table.names() = Rcpp::wrap(names);
    return static_cast<SEXP>(table);
  });
}
