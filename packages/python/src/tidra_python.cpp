// The Python side of tidra: the season table, the reader and the
// explanation, between numpy's arrays and the library's values. Doubles go
// from the arrays to the procedure and back as doubles; the rows are
// evaluated with the interpreter's lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "explain/explanation.h"
#include "season_table.h"

namespace py = pybind11;

namespace {

using named = std::vector<std::pair<std::string, double>>;
using column = py::array_t<double, py::array::c_style>;

py::tuple read_result(const season_table::read_values& r) {
  return py::make_tuple(r.values, r.warnings);
}

template <class Read>
py::tuple read(Read read_file, const std::string& path) {
  try {
    return read_result(read_file(path));
  } catch (const season_table::input_error& e) {
    throw py::value_error(e.what());
  }
}

// Evaluates the columns (survey inputs and constraints, each `rows` doubles)
// and returns the limits, the stages if asked, and the rows that failed.
py::dict evaluate_columns(const std::vector<std::string>& names, const std::vector<column>& columns,
                          const named& constraints, bool stages, unsigned threads, std::size_t rows) {
  season_table::table_in in;
  in.rows = rows;
  in.first_row_number = 0;
  in.constraints.given = constraints;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (static_cast<std::size_t>(columns[k].size()) != rows)
      throw py::value_error("column " + names[k] + " has " + std::to_string(columns[k].size()) +
                            " values, not " + std::to_string(rows));
    in.columns.push_back({names[k], columns[k].data()});
  }
  py::dict result;
  season_table::table_out out;
  const auto n = static_cast<py::ssize_t>(rows);
  for (std::size_t k = 0; k < season_table::limit_count; ++k) {
    py::array_t<double> a(n);
    out.limits[k] = a.mutable_data();
    result[season_table::limit_names[k]] = a;
  }
  py::array_t<int> y;
  std::vector<py::array_t<int>> flags;
  if (stages) {
    y = py::array_t<int>(n);
    out.y = y.mutable_data();
    result["y"] = y;
    for (const auto& name : season_table::stage_double_names()) {
      py::array_t<double> a(n);
      out.stages.push_back(a.mutable_data());
      result[name.c_str()] = a;
    }
    for (const auto& name : season_table::flag_names()) {
      py::array_t<int> a(n);
      out.flags.push_back(a.mutable_data());
      result[name.c_str()] = a;
    }
  }
  std::vector<season_table::row_failure> failures;
  try {
    py::gil_scoped_release unlocked;
    failures = season_table::evaluate(in, out, threads);
  } catch (const season_table::input_error& e) {
    throw py::value_error(e.what());
  }
  std::vector<std::size_t> failed_rows;
  std::vector<std::string> causes;
  for (auto& f : failures) {
    failed_rows.push_back(f.row);
    causes.push_back(std::move(f.cause));
  }
  return py::dict(py::arg("values") = result, py::arg("failed_rows") = failed_rows,
                  py::arg("causes") = causes);
}

std::string explain_season_json(const named& season, const named& constraints) {
  tidra::season_inputs in;
  try {
    std::tie(in.c, in.s) = season_table::one_season(season, {constraints});
  } catch (const season_table::input_error& e) {
    throw py::value_error(e.what());
  }
  // The inputs as given (from no file), in the order of the two files.
  tidra::constraints c = in.c;
  tidra::survey s = in.s;
  for (const auto& name : tidra::constraint_names())
    in.origins.push_back({name, *tidra::constraint_field(c, name), "", 0, {}});
  for (const auto& name : tidra::survey_names())
    in.origins.push_back({name, *tidra::survey_field(s, name), "", 0, {}});
  return explain::json_report(explain::explain_season(in, ""));
}

}  // namespace

PYBIND11_MODULE(_tidra, m) {
  m.doc() = "tidra's management procedure in C++: the bindings under the tidra package";
  m.def("survey_names", [] { return tidra::survey_names(); });
  m.def("constraint_names", [] { return tidra::constraint_names(); });
  m.def("limit_names", [] {
    return std::vector<std::string>(std::begin(season_table::limit_names),
                                    std::end(season_table::limit_names));
  });
  m.def("stage_names", [] { return season_table::stage_double_names(); });
  m.def("flag_names", [] { return season_table::flag_names(); });
  m.def("read_constraints",
        [](const std::string& path) { return read(season_table::read_constraints_file, path); });
  m.def("read_survey", [](const std::string& path) { return read(season_table::read_survey_file, path); });
  m.def("evaluate_columns", &evaluate_columns);
  m.def("explain_season_json", &explain_season_json);
  m.def("explain_directory_json", [](const std::string& directory) {
    return explain::json_report(explain::explain_directory(directory));
  });
}
