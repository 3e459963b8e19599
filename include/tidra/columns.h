// The columns of a table of seasons: what each named column is (a survey
// input, a constraint that overrides the constraints for its row, or a key
// carried through), and the names refused because they would pass unseen
// as keys: a name that differs from an input only in case ("Beta"),
// "avgw_a" without the index of its element, a name one character away from
// exactly one input ("Bobs_aa"), a name given twice, a key named like an
// output column, and a table without every survey input. A column the
// procedure's results add (a limit, a stage value, a flag, "error") is a
// known name, never refused as resembling an input: TAB_add is the limit,
// not a near miss of the constraint TAB_ads. Blanks (spaces
// and tabs) around a name do not count, and R's spelling of an input's
// name, as make.names() repairs it in read.csv() and data.frame()
// ("avgw_a.1." for "avgw_a[1]"), is that input. tidra-batch's header and
// the R and Python packages' tables are checked by this one description,
// so they take and refuse the same names with the same words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tidra {

enum class column_role { survey_input, constraint, key };

struct column_class {
  column_role role = column_role::key;
  // For a survey input or a constraint, its place in survey_inputs or
  // constraint_inputs (tidra/values.h).
  std::size_t index = 0;
};

// What one column of that name is. A name an input resembles so closely
// that it was surely meant as that input sets `refusal` to the reason, a
// phrase that follows the table's name: "has a column Beta, which differs
// from the input beta only in case; name it beta, or give the key another
// name" (empty when the name is fine).
column_class classify_column(std::string_view name, std::string& refusal);

struct column_layout {
  std::vector<column_class> columns;  // in the order of the names
  bool overrides = false;             // some column is a constraint
  // Why the table is refused, as a phrase that follows the table's name
  // ("has no column Bobs_a; it must name all 12 survey inputs"), or empty.
  std::string refusal;
};

// The columns of a table named `names`, checked as a whole: each input once
// (however spelt: "avgw_a[1]" and "avgw_a.1." are the input named twice)
// and each key once,
// no key named as one of `outputs` (the columns a result adds), no name
// refused by classify_column, and every survey input present (unless
// `need_survey` is false). The first fault found, in the order of the
// names, is the refusal. Column numbers in messages start at
// `first_column`. Linear in the number of names.
column_layout classify_columns(const std::vector<std::string>& names, const std::vector<std::string>& outputs,
                               std::size_t first_column = 1, bool need_survey = true);

}  // namespace tidra
