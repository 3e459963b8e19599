// The Python side of tidra: the season table, the reader, the explanation
// and the curve, between numpy's arrays and the library's values (the
// layer shared with the R package, packages/common). Doubles go from the
// arrays to the procedure and back as doubles; the rows are evaluated with
// the interpreter's lock released, and an interrupt (Ctrl-C) stops them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/season_story.h"
#include "common/season_table.h"

namespace py = pybind11;

#ifndef TIDRA_VERSION
#error "TIDRA_VERSION: the build passes the program's version"
#endif

namespace {

using named = std::vector<std::pair<std::string, double>>;

// A message as Python shows it: valid text even where a path in it is not
// (its undecodable bytes replaced).
py::str text(const std::string& s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

[[noreturn]] void raise(PyObject* type, const std::string& message) {
  PyErr_SetObject(type, text(message).ptr());
  throw py::error_already_set();
}

// The call's own errors as Python's: ValueError with the message.
template <class F>
auto checked(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const season_table::input_error& e) {
    raise(PyExc_ValueError, e.what());
  }
}

// A value that is not a finite number as Python writes it (pandas shows a
// missing number as NaN).
std::string python_shown(double v) {
  return std::isnan(v) ? "NaN" : v > 0 ? "inf" : "-inf";
}

py::tuple read_result(const season_table::read_values& r) {
  py::list warnings;
  for (const auto& w : r.warnings) warnings.append(text(w));
  return py::make_tuple(r.values, warnings);
}

template <class Read>
py::tuple read(Read read_file, const py::bytes& path) {
  const std::string p = path;
  return read_result(checked([&] { return read_file(p); }));
}

// The rows of the columns, evaluated: a dict with the limits (and the
// stages), the rows that failed, the index of each one's cause and the
// distinct causes; with `strict`, ("strict", row, cause) for the first
// failed row instead. Each column is a one-dimensional float64 array whose
// stride is a whole number of doubles (0 for a value broadcast to all).
py::object evaluate_columns(const std::vector<std::string>& names, const std::vector<py::array>& columns,
                            const named& constraints, bool stages, long long threads, bool strict,
                            std::size_t rows) {
  season_table::table_in in;
  in.rows = rows;
  in.first_row_number = 0;
  in.shown = python_shown;
  in.constraints.given = constraints;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const py::array& a = columns[k];
    if (a.ndim() != 1 || !py::isinstance<py::array_t<double>>(a) || a.strides(0) % 8 != 0 ||
        (a.shape(0) != static_cast<py::ssize_t>(rows) && !(a.strides(0) == 0 && a.shape(0) >= 1)))
      throw std::invalid_argument("column " + names[k] + " is not a column of " + std::to_string(rows) +
                                  " doubles");
    in.columns.push_back({names[k], static_cast<const double*>(a.data()), a.strides(0) / 8});
  }
  const unsigned n_threads = checked([&] { return season_table::checked_threads(threads); });

  py::dict values;
  season_table::table_out out;
  const auto n = static_cast<py::ssize_t>(rows);
  for (std::size_t k = 0; k < season_table::limit_count; ++k) {
    py::array_t<double> a(n);
    out.limits[k] = a.mutable_data();
    values[season_table::limit_names[k]] = a;
  }
  if (stages) {
    py::array_t<int> y(n);
    out.y = y.mutable_data();
    values["y"] = y;
    for (const auto& name : season_table::stage_double_names()) {
      py::array_t<double> a(n);
      out.stages.push_back(a.mutable_data());
      values[name.c_str()] = a;
    }
    for (const auto& name : season_table::flag_names()) {
      py::array_t<int> a(n);
      out.flags.push_back(a.mutable_data());
      values[name.c_str()] = a;
    }
  }

  season_table::evaluate_options options;
  options.threads = n_threads;
  options.strict = strict;
  // Every few milliseconds the calling thread takes the interpreter's lock
  // for a moment and lets Python run its signal handlers: Ctrl-C's
  // KeyboardInterrupt, or any other handler's exception, stops the rows.
  options.poll = [] {
    py::gil_scoped_acquire locked;
    return PyErr_CheckSignals() != 0;
  };
  season_table::failures failures;
  try {
    py::gil_scoped_release unlocked;
    failures = season_table::evaluate(in, out, options);
  } catch (const season_table::interrupted&) {
    // The handler's exception is set: raised as it is, with a note that it
    // stopped the rows (so it is not taken for one raised after the call).
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value && PyObject_HasAttrString(value, "add_note")) {
      PyObject* noted = PyObject_CallMethod(
          value, "add_note", "s", "tidra stopped evaluating the rows there; the call returns nothing");
      if (noted) Py_DECREF(noted);
      PyErr_Clear();
    }
    PyErr_Restore(type, value, traceback);
    throw py::error_already_set();
  } catch (const season_table::row_error& e) {
    return py::make_tuple("strict", e.row(), text(e.cause()));
  } catch (const season_table::input_error& e) {
    raise(PyExc_ValueError, e.what());
  }
  py::array_t<py::ssize_t> failed(static_cast<py::ssize_t>(failures.size()));
  py::array_t<std::uint32_t> cause_of(static_cast<py::ssize_t>(failures.size()));
  for (std::size_t i = 0; i < failures.size(); ++i) {
    failed.mutable_data()[i] = static_cast<py::ssize_t>(failures.rows[i]);
    cause_of.mutable_data()[i] = failures.cause_of[i];
  }
  py::list causes;
  for (const auto& c : failures.causes) causes.append(text(c));
  return py::dict(py::arg("values") = values, py::arg("failed") = failed, py::arg("cause_of") = cause_of,
                  py::arg("causes") = causes);
}

// ----- one season from a dict of floats: the path of a call per season ----------

// A value of a dict as a double, if it is a float (numpy's float64 is one)
// or an int; otherwise the general path decides.
bool plain_number(PyObject* v, double& out) {
  if (PyFloat_Check(v)) {
    out = PyFloat_AS_DOUBLE(v);
    return true;
  }
  if (PyLong_CheckExact(v)) {
    out = PyLong_AsDouble(v);
    if (out == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    return true;
  }
  return false;
}

bool utf8(PyObject* key, std::string_view& out) {
  if (!PyUnicode_Check(key)) return false;
  Py_ssize_t size = 0;
  const char* s = PyUnicode_AsUTF8AndSize(key, &size);
  if (!s) {
    PyErr_Clear();
    return false;
  }
  out = {s, static_cast<std::size_t>(size)};
  return true;
}

// Whether a key of one season would be overwritten by a column the result
// adds (the limits and "error": this path gives no stages).
bool output_name(std::string_view name) {
  static const std::vector<std::string> outputs = season_table::output_names(false);
  for (const auto& o : outputs)
    if (name == o) return true;
  return false;
}

// The limits of one season given as a dict name -> float (and the
// constraints as a dict, or None): the caller's dict with the limits and
// "error" after its own entries. None when anything is not plain (a value
// not a float, a name not an input or a clear key, an input named twice
// ("beta" and "beta "), a key named like a column of the result, a
// constraint missing): the general path then takes the call and says what
// is wrong.
py::object evaluate_season(py::handle survey, py::handle constraints) {
  tidra::constraints c;
  tidra::survey s;
  std::array<bool, std::size(tidra::survey_inputs)> have_survey{};
  std::array<bool, std::size(tidra::constraint_inputs)> have_constraint{};
  std::string refusal;
  const auto take = [&](PyObject* dict, bool constraints_only) {
    // The constraints this dict names: one named twice, however spelt, is
    // the general path's to refuse.
    std::array<bool, std::size(tidra::constraint_inputs)> named{};
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(dict, &pos, &key, &value)) {
      std::string_view name;
      if (!utf8(key, name)) return false;
      const tidra::column_class k = tidra::classify_column(name, refusal);
      if (!refusal.empty()) return false;
      if (k.role == tidra::column_role::key) {
        if (constraints_only || output_name(name)) return false;
        continue;  // a key, carried through
      }
      double v = 0;
      if (!plain_number(value, v)) return false;
      if (k.role == tidra::column_role::survey_input) {
        if (constraints_only || have_survey[k.index]) return false;
        tidra::survey_inputs[k.index].of(s) = v;
        have_survey[k.index] = true;
      } else {
        // A constraint of the constraints' dict must be finite; one in the
        // survey overrides it and may be missing (a failed row).
        if ((constraints_only && !std::isfinite(v)) || named[k.index]) return false;
        named[k.index] = true;
        tidra::constraint_inputs[k.index].of(c) = v;
        have_constraint[k.index] = true;
      }
    }
    return true;
  };
  if (!constraints.is_none() && !take(constraints.ptr(), true)) return py::none();
  if (!take(survey.ptr(), false)) return py::none();
  for (const bool h : have_survey)
    if (!h) return py::none();
  for (const bool h : have_constraint)
    if (!h) return py::none();

  // The interpreter's lock serialises the calls: one evaluator serves them all.
  static tidra::evaluator evaluator;
  const tidra::limits_evaluation ev = evaluator.limits(c, s);
  PyObject* result = PyDict_Copy(survey.ptr());
  if (!result) throw py::error_already_set();
  py::dict r = py::reinterpret_steal<py::dict>(result);
  for (std::size_t k = 0; k < season_table::limit_count; ++k)
    r[season_table::limit_names[k]] = py::float_(ev.ok ? ev.limits.*tidra::limit_fields[k].value
                                                       : std::numeric_limits<double>::quiet_NaN());
  r["error"] = ev.ok ? py::object(py::none())
                     : py::object(text(season_table::failure_cause(ev.failure, c, s, python_shown)));
  return std::move(r);
}

// ----- the explanation and the curve ----------------------------------------------------

py::dict explanation_fields(const season_table::explained& e) {
  py::dict d;
  d["ok"] = e.ok;
  d["error"] = e.ok ? py::object(py::none()) : py::object(text(e.error));
  py::list limits;
  for (std::size_t k = 0; k < season_table::limit_count; ++k) limits.append(e.limits[k]);
  d["limits"] = limits;
  py::list flags;
  for (const int f : e.flags) flags.append(f < 0 ? py::object(py::none()) : py::object(py::bool_(f == 1)));
  d["flags"] = flags;
  py::list stages;
  for (const auto& st : e.stages)
    stages.append(
        py::make_tuple(st.limit, st.label, st.stage, st.value, st.applies, text(st.why), st.decides));
  d["stages"] = stages;
  d["season"] = e.ok ? py::object(py::make_tuple(e.season.y, e.season.gamma, e.season.r_y, e.season.Delta,
                                                 e.season.EC_a_plus_Delta))
                     : py::object(py::none());
  py::list biomass;
  for (const auto& b : e.biomass)
    biomass.append(py::make_tuple(b.biomass, b.value, b.threshold, b.threshold_value, b.side));
  d["biomass"] = biomass;
  py::list warnings;
  for (const auto& w : e.warnings) warnings.append(text(w));
  d["warnings"] = warnings;
  d["json"] = text(e.json);
  return d;
}

// The nine limits and the error of each step of a curve or cell of a grid,
// as columns: NaN and the cause where a step could not be evaluated.
struct step_columns {
  std::vector<py::array_t<double>> limits;
  py::list error;
  explicit step_columns(py::ssize_t n) {
    for (std::size_t k = 0; k < season_table::limit_count; ++k) limits.emplace_back(n);
  }
  void set(py::ssize_t i, const curve::step& p) {
    for (std::size_t k = 0; k < season_table::limit_count; ++k)
      limits[k].mutable_data()[i] =
          p.ok ? p.limits.*tidra::limit_fields[k].value : std::numeric_limits<double>::quiet_NaN();
    error.append(p.ok ? py::object(py::none()) : py::object(text(p.cause)));
  }
  void add_limits_to(py::dict& columns) const {
    for (std::size_t k = 0; k < season_table::limit_count; ++k)
      columns[season_table::limit_names[k]] = limits[k];
  }
};

py::dict curve_points(const named& season, const named& constraints, const std::string& input, double from,
                      double to, long long steps) {
  const season_table::curve_points cp = checked(
      [&] { return season_table::sweep_curve(season, {constraints}, input, from, to, steps, python_shown); });
  const auto n = static_cast<py::ssize_t>(cp.points.size());
  py::array_t<double> x(n);
  py::array_t<bool> refined(n);
  step_columns out(n);
  for (py::ssize_t i = 0; i < n; ++i) {
    const curve::step& p = cp.points[static_cast<std::size_t>(i)];
    x.mutable_data()[i] = p.x;
    refined.mutable_data()[i] = p.refined;
    out.set(i, p);
  }
  py::dict columns;
  columns[input.c_str()] = x;
  out.add_limits_to(columns);
  columns["refined"] = refined;
  columns["error"] = out.error;
  py::list thresholds;
  for (const auto& t : cp.thresholds) thresholds.append(py::make_tuple(t.label, t.x));
  const curve::swept_input& swept = *curve::find_sweepable(input);
  return py::dict(py::arg("columns") = columns, py::arg("thresholds") = thresholds, py::arg("own") = cp.own,
                  py::arg("title_words") = curve::title_words(swept),
                  py::arg("description") = swept.description);
}

// The limits at every cell of a grid of two inputs, the cells of
// tidra-curve --by in the order of its CSV.
py::dict grid_cells(const named& season, const named& constraints, const std::string& input, double from,
                    double to, long long steps, const std::string& by, double by_from, double by_to,
                    long long by_steps) {
  const season_table::grid_cells g = checked([&] {
    return season_table::sweep_grid_cells(season, {constraints}, input, from, to, steps, by, by_from, by_to,
                                          by_steps, {"input", "from", "to", "steps"},
                                          {"by", "by_from", "by_to", "by_steps"}, python_shown);
  });
  const auto n = static_cast<py::ssize_t>(g.cells.size());
  const std::size_t nx = g.x_values.size();
  py::array_t<double> x(n), y(n);
  step_columns out(n);
  for (py::ssize_t i = 0; i < n; ++i) {
    const curve::step& p = g.cells[static_cast<std::size_t>(i)];
    x.mutable_data()[i] = p.x;
    y.mutable_data()[i] = g.y_values[static_cast<std::size_t>(i) / nx];
    out.set(i, p);
  }
  py::dict columns;
  columns[input.c_str()] = x;
  columns[by.c_str()] = y;
  out.add_limits_to(columns);
  columns["error"] = out.error;
  return columns;
}

}  // namespace

PYBIND11_MODULE(_tidra, m) {
  m.doc() = "tidra's management procedure in C++: the bindings under the tidra package";
  m.attr("__version__") = TIDRA_VERSION;
  m.attr("max_threads") = season_table::max_threads;
  m.def("survey_names", [] { return tidra::survey_names(); });
  m.def("constraint_names", [] { return tidra::constraint_names(); });
  m.def("limit_names", [] {
    return std::vector<std::string>(std::begin(season_table::limit_names),
                                    std::end(season_table::limit_names));
  });
  m.def("limit_labels", [] {
    std::vector<std::string> labels;
    for (const auto& f : tidra::limit_fields) labels.emplace_back(f.label);
    return labels;
  });
  m.def("stage_names", [] { return season_table::stage_double_names(); });
  m.def("flag_names", [] { return season_table::flag_names(); });
  m.def("read_constraints",
        [](const py::bytes& path) { return read(season_table::read_constraints_file, path); });
  m.def("read_survey", [](const py::bytes& path) { return read(season_table::read_survey_file, path); });
  m.def("check_columns", [](const std::vector<std::string>& names, bool stages) {
    const auto roles = checked([&] { return season_table::check_columns(names, stages, 0); });
    std::vector<int> out;
    for (const auto r : roles) out.push_back(static_cast<int>(r));
    return out;
  });
  // What one name is: 0 a survey input, 1 a constraint, 2 a key, 3 a name
  // refused as surely meant for an input (the calls that take one season
  // pass it on, for the season's check to say why).
  m.def("column_role", [](const std::string& name) {
    std::string refusal;
    const tidra::column_class c = tidra::classify_column(name, refusal);
    if (!refusal.empty()) return 3;
    return c.role == tidra::column_role::survey_input ? 0 : c.role == tidra::column_role::constraint ? 1 : 2;
  });
  m.def("evaluate_columns", &evaluate_columns);
  m.def("evaluate_season", &evaluate_season);
  m.def("explain_season", [](const named& season, const named& constraints) {
    return explanation_fields(
        checked([&] { return season_table::explain_season(season, {constraints}, python_shown); }));
  });
  m.def("explain_directory", [](const py::bytes& directory) {
    return explanation_fields(season_table::explain_directory(std::string(directory), python_shown));
  });
  m.def("curve", &curve_points);
  m.def("grid", &grid_cells);
}
