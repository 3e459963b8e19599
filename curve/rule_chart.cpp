/*
 * Gathers all that a line chart draws into one chart_request, which chart_svg turns into the
 * picture. Arguments are checked before anything is evaluated. The thresholds come before the
 * sweep because the refinement takes their places as input, and the season's own limits are
 * evaluated separately from the unchanged inputs.
 */
#include "curve/rule_chart.h"

#include <cmath>

namespace curve {

chart_request rule_chart_request(const tidra::constraints& c, const tidra::survey& s,
                                 const std::string& input, const sweep_range& range,
                                 const chart_style& style) {
  const swept_input* const in = find_sweepable(input);
  if (in == nullptr) throw std::invalid_argument(refusal(input));
  // Negating "from < to" refuses equal ends too; the difference is tested because two finite ends
  // can overflow it.
  if (!std::isfinite(range.from) || !std::isfinite(range.to) || !(range.from < range.to) ||
      !std::isfinite(range.to - range.from) || range.steps < 1)
    throw std::invalid_argument("Error: the range of " + input +
                                " must run from a finite value up to a larger one in at least one step");
  for (const std::string& name : style.limits)
    if (find_limit(name) == nullptr) throw std::invalid_argument("Error: \"" + name + "\" is not a limit");
  if (!(style.width >= min_width && style.width <= max_size && style.height >= min_height &&
        style.height <= max_size))
    throw std::invalid_argument("Error: a chart is 640 to 20000 pixels wide and 400 to 20000 high");
  chart_request rq;
  rq.input = *in;
  rq.range = range;
  rq.thresholds = thresholds(input, c, s);
  std::vector<double> exact;
  for (const threshold& t : rq.thresholds) exact.push_back(t.x);
  // The sweep gives the even grid; refine() receives it together with the thresholds' places.
  rq.steps = refine(c, s, input, range, sweep(c, s, input, range), exact);
  rq.own_value = own_value(c, s, input);
  const tidra::limits_evaluation own = tidra::evaluate_limits(c, s);
  rq.own_ok = own.ok;
  // Without a successful evaluation the limits keep their initial state, and chart_svg reads them
  // only when own_ok is set.
  if (own.ok) rq.own_limits = own.limits;
  rq.style = style;
  // Ids must be unique within an HTML page, so an inline chart does not go without a prefix.
  if (!rq.style.standalone && rq.style.id_prefix.empty()) {
    // Ids of letters, digits and hyphens: "avgw_a[1]" gives "curve-avgw-a-1--".
    std::string prefix = "curve-" + input + "-";
    for (char& ch : prefix)
      if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) ch = '-';
    rq.style.id_prefix = prefix;
  }
  return rq;
}

std::string rule_chart_svg(const tidra::constraints& c, const tidra::survey& s, const std::string& input,
                           const sweep_range& range, const chart_style& style) {
  return chart_svg(rule_chart_request(c, s, input, range, style));
}

}  // namespace curve
