// The explorer's page: the 38 inputs as fields (with a slider for each
// survey input), the nine limits as "TAC.out" writes them beside the
// season's own, the stages of the limit chosen and a chart. The page holds
// its style and its script; it loads nothing from anywhere but the server
// that sent it, and it computes no rule: every number on it comes from the
// server's evaluation (its one check of its own is whether a field holds a
// number at all, so that nothing is sent for one that does not).
#include <string>
#include <vector>

#include "curve/chart.h"
#include "curve/sweep.h"
#include "curve/table.h"
#include "explain/explorer.h"
#include "explain/html_report.h"

namespace explain {
namespace {

// Names, descriptions, the directory and the program's name pass through here before they are
// joined to markup. The result lands both between tags and inside double-quoted attributes, so
// whatever stands here must escape the quote as well as "<" and "&".
std::string h(const std::string& text) {
  return curve::xml_text(text);
}

const char* const explorer_style = R"css(
body { max-width: 1560px; }
header.top { display: flex; align-items: baseline; gap: 1rem; flex-wrap: wrap; }
.explorer { display: grid; grid-template-columns: minmax(330px, 430px) 1fr; gap: 1.4rem; align-items: start; }
.panel h2 { margin-top: .6rem; }
fieldset { border: 1px solid var(--rule); border-radius: 4px; margin: 0 0 .8rem; padding: .3rem .6rem .5rem; }
legend { font-weight: 600; padding: 0 .3rem; }
.field { display: grid; grid-template-columns: 1fr 7.5rem; column-gap: .5rem; row-gap: .1rem; padding: .3rem 0;
         border-bottom: 1px dotted var(--rule); }
.field:last-child { border-bottom: 0; }
.field label { font-size: .9em; line-height: 1.25; }
.field label code { font-weight: 700; font-size: 1em; }
.field .unit { color: var(--muted); }
.field input.value { align-self: start; width: 100%; font: inherit; font-family: "DejaVu Sans Mono", "Liberation Mono", monospace;
                     text-align: right; padding: .1rem .3rem; border: 1px solid #999; border-radius: 3px; }
.field input.value.edited { background: #eef4fb; border-color: var(--note-edge); }
.field input.value.invalid { background: var(--warn-bg); border: 2px solid var(--warn); }
.field input[type=range] { grid-column: 1 / span 2; width: 100%; margin: 0; }
.field .problem { grid-column: 1 / span 2; color: var(--warn); font-size: .85em; }
.field .problem:empty { display: none; }
#status { min-height: 1.6rem; padding: .2rem .5rem; border-radius: 3px; }
#status.invalid, #status.failed { background: var(--warn-bg); color: var(--warn); border-left: 4px solid var(--warn); }
#status.busy { color: var(--muted); }
table.limits tr.chosen td { background: var(--mark); }
table.limits tbody tr { cursor: pointer; }
table.limits td.difference.up { color: #1d6b2f; }
table.limits td.difference.down { color: var(--warn); }
table.limits.stale td { color: #8c8c8c; text-decoration: line-through; }
table.limits.stale tr.chosen td { background: none; }
table.limits.stale td.difference.up, table.limits.stale td.difference.down { color: #8c8c8c; }
#stale-reason { background: var(--warn-bg); color: var(--warn); border-left: 4px solid var(--warn); padding: .2rem .5rem;
                margin: .3rem 0; }
#stale-reason:empty { display: none; }
p.stale-note { color: var(--warn); font-style: italic; }
ul#files-changed { padding-left: 1.8rem; }
.field .warning { grid-column: 1 / span 2; color: var(--warn); font-size: .85em; }
.field .edit-note { grid-column: 1 / span 2; color: var(--note-edge); font-size: .85em; }
.field .edit-note:empty { display: none; }
.controls { display: flex; gap: 1rem; flex-wrap: wrap; align-items: center; margin: .4rem 0; }
.controls select, .controls button, .actions button { font: inherit; padding: .2rem .5rem; }
#chart svg { width: 100%; height: auto; display: block; border: 1px solid var(--rule); }
.actions { display: flex; gap: .8rem; margin: .8rem 0; flex-wrap: wrap; }
@media (max-width: 900px) { .explorer { grid-template-columns: 1fr; } }
)css";

// An edit goes through soon, which waits 60 ms, to refresh, which asks for the limits and then the
// chart. Each refresh takes a number from sent and compares it after its awaits: if refresh 4 is
// waiting when 5 starts, the answer to 4 is dropped. An invalid field raises sent too, so a late
// answer cannot cover the message. Changes are found by text: with an own value of 0.14, typing
// 0.140 is marked and sent, but the server compares doubles and lists no change. The text must not
// contain a closing script tag, as it is placed inline.
const char* const script = R"js(
"use strict";
const fields = Array.from(document.querySelectorAll("input.value"));
const sliders = new Map(Array.from(document.querySelectorAll("input[type=range]")).map(s => [s.dataset.for, s]));
// A number as the fields take it: digits with an optional point and exponent.
const number = /^\s*-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/;
let chosen = "TAC3_a";
let sent = 0;
const status = document.getElementById("status");

function say(text, kind) {
  status.textContent = text;
  status.className = kind || "";
}

// Limits, stages and chart that are not of the fields as they stand: the
// limits struck through, the stages and the chart taken away, and why.
function stale(reason) {
  document.getElementById("limits").classList.add("stale");
  document.getElementById("stale-reason").textContent =
      "Struck through: not the limits of the inputs as they stand. " + reason;
  const note = text => { const p = document.createElement("p"); p.className = "stale-note"; p.textContent = text; return p; };
  document.getElementById("stages").replaceChildren(note("No stages: " + reason));
  document.getElementById("remarks").replaceChildren();
  for (const f of fields) f.closest(".field").querySelector(".edit-note").textContent = "";
}

function staleChart(reason) {
  const p = document.createElement("p");
  p.className = "stale-note";
  p.textContent = "No chart: " + reason;
  document.getElementById("chart").replaceChildren(p);
}

function changedInputs() {
  const inputs = {};
  for (const f of fields) if (f.value.trim() !== f.dataset.own) inputs[f.name] = f.value.trim();
  return inputs;
}

// The fields that hold no number, marked; true when every field holds one.
function checkFields() {
  let bad = [];
  for (const f of fields) {
    const ok = number.test(f.value);
    f.classList.toggle("invalid", !ok);
    f.setAttribute("aria-invalid", ok ? "false" : "true");
    f.classList.toggle("edited", ok && f.value.trim() !== f.dataset.own);
    f.closest(".field").querySelector(".problem").textContent = ok ? "" : "not a number";
    if (!ok) bad.push(f.name);
  }
  if (bad.length) {
    document.body.dataset.state = "invalid";
    const why = (bad.length === 1 ? bad[0] + " is" : bad.join(", ") + " are") +
        " not a number: nothing is evaluated until every field holds one.";
    stale(why);
    staleChart(why);
    say(why, "invalid");
  }
  return bad.length === 0;
}

async function post(address, body) {
  const answer = await fetch(address, {method: "POST", headers: {"Content-Type": "application/json"},
                                       body: JSON.stringify(body)});
  return answer;
}

function markRefused(message) {
  const m = /^Error: ([A-Za-z_0-9\[\]]+): /.exec(message);
  if (m) {
    const f = fields.find(x => x.name === m[1]);
    if (f) {
      f.classList.add("invalid");
      f.closest(".field").querySelector(".problem").textContent = message.replace(/^Error: /, "");
    }
  }
}

function showLimits(answer) {
  const body = document.querySelector("#limits tbody");
  body.textContent = "";
  for (const l of answer.limits) {
    const row = document.createElement("tr");
    row.dataset.name = l.name;
    if (l.name === chosen) row.classList.add("chosen");
    const cells = [["label", l.label], ["value", l.value], ["value own", l.own === undefined ? "" : l.own],
                   ["value difference", l.difference === undefined ? "" : l.difference], ["decided", l.decided_by]];
    for (const [cls, text] of cells) {
      const td = document.createElement("td");
      td.className = cls;
      td.textContent = text;
      row.appendChild(td);
    }
    if (l.changed) row.querySelector(".difference").classList.add(l.difference.startsWith("-") ? "down" : "up");
    row.addEventListener("click", () => { chosen = l.name; refresh(); });
    body.appendChild(row);
  }
  document.getElementById("limits").classList.remove("stale");
  document.getElementById("stale-reason").textContent = "";
  document.getElementById("stages").innerHTML = answer.stages;
  const remarks = document.getElementById("remarks");
  remarks.textContent = "";
  for (const r of answer.remarks) {
    const p = document.createElement("p");
    p.className = "remark";
    p.textContent = r;
    remarks.appendChild(p);
  }
}

async function refresh() {
  if (!checkFields()) return;
  const mine = ++sent;
  const inputs = changedInputs();
  document.body.dataset.state = "busy";
  say("Evaluating…", "busy");
  let answer;
  try {
    const reply = await post("/api/evaluate", {inputs: inputs, limit: chosen});
    answer = await reply.json();
    if (mine !== sent) return;  // a later edit has asked again
    if (!reply.ok) {
      markRefused(answer.error);
      stale(answer.error);
      staleChart(answer.error);
      document.body.dataset.state = "refused";
      say(answer.error, "failed");
      return;
    }
  } catch (e) {
    if (mine !== sent) return;
    const why = "The explorer did not answer (" + e + "); is tidra-explain --serve still running?";
    stale(why);
    staleChart(why);
    document.body.dataset.state = "failed";
    say(why, "failed");
    return;
  }
  const changed = document.getElementById("files-changed");
  changed.replaceChildren(...answer.files_changed.map(t => { const li = document.createElement("li"); li.textContent = t; return li; }));
  changed.hidden = answer.files_changed.length === 0;
  const changes = answer.changed.map(c => c.name + " " + c.from + " \u2192 " + c.to);
  // Each edited field says where the season's value stands, as the server
  // gave it, and the difference.
  for (const f of fields) f.closest(".field").querySelector(".edit-note").textContent = "";
  for (const c of answer.changed) {
    const f = fields.find(x => x.name === c.name);
    if (f) f.closest(".field").querySelector(".edit-note").textContent =
        "edited; " + c.file + ":" + c.line + " holds " + c.from + " (difference " + c.difference + ")";
  }
  if (!answer.ok) {
    stale("The season as edited cannot be evaluated: " + answer.error);
    say("The season as edited cannot be evaluated: " + answer.error, "failed");
  } else {
    showLimits(answer);
    say(changes.length ? "Changed from the season: " + changes.join(", ") + "." :
        "The season as its files have it.", "");
  }
  await drawChart(inputs, mine);
  if (mine !== sent) return;
  document.body.dataset.evaluated = JSON.stringify(inputs);
  document.body.dataset.state = answer.ok ? "ready" : "failed";
}

async function drawChart(inputs, mine) {
  const input = document.getElementById("chart-input").value;
  const limit = document.getElementById("chart-limit").value;
  const reply = await post("/api/chart", {inputs: inputs, input: input, limit: limit});
  const text = await reply.text();
  if (mine !== sent) return;
  const chart = document.getElementById("chart");
  if (reply.ok) chart.innerHTML = text;
  else chart.textContent = JSON.parse(text).error;
}

let pending = null;
function soon() {
  if (!checkFields()) { clearTimeout(pending); ++sent; return; }
  clearTimeout(pending);
  pending = setTimeout(refresh, 60);
}

for (const f of fields) {
  f.addEventListener("input", () => {
    const s = sliders.get(f.name);
    if (s && number.test(f.value)) s.value = f.value;
    soon();
  });
}
for (const [name, s] of sliders) {
  s.addEventListener("input", () => {
    const f = fields.find(x => x.name === name);
    f.value = s.value;
    soon();
  });
}
document.getElementById("chart-input").addEventListener("change", () => refresh());
document.getElementById("chart-limit").addEventListener("change", () => refresh());
document.getElementById("reset").addEventListener("click", () => {
  for (const f of fields) {
    f.value = f.dataset.own;
    const s = sliders.get(f.name);
    if (s) s.value = f.dataset.own;
  }
  refresh();
});

// A download of what the server made for the season as edited.
async function save(address) {
  if (!checkFields()) return;
  const reply = await post(address, {inputs: changedInputs()});
  if (!reply.ok) { say((await reply.json()).error, "failed"); return; }
  const name = /filename="([^"]+)"/.exec(reply.headers.get("Content-Disposition") || "");
  const link = document.createElement("a");
  link.href = URL.createObjectURL(await reply.blob());
  link.download = name ? name[1] : "download";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}
document.getElementById("save-report").addEventListener("click", () => save("/api/report"));
document.getElementById("save-directory").addEventListener("click", () => save("/api/working-directory"));

refresh();
)js";

const std::vector<std::string>& warnings_of(const explorer& x, const std::string& name) {
  static const std::vector<std::string> none;
  for (const auto& origin : x.season.origins)
    if (origin.name == name) return origin.warnings;
  return none;
}

void field(std::string& o, const explorer& x, const std::string& name, double value, bool slider) {
  const curve::swept_input* words = curve::described_input(name);
  const std::string text = curve::shortest(value);
  const std::string id = "in-" + name;
  o += "<div class=\"field\" data-name=\"" + h(name) + "\"><label for=\"" + h(id) + "\"><code>" + h(name) +
       "</code> " +
       (words ? h(words->description) + " <span class=\"unit\">(" + h(curve::unit_words(words->unit, "")) +
                    ")</span>"
              : std::string()) +
       "</label><input class=\"value\" type=\"text\" inputmode=\"decimal\" autocomplete=\"off\" "
       "spellcheck=\"false\" maxlength=\"" +
       std::to_string(max_field_text) + "\" id=\"" + h(id) + "\" name=\"" + h(name) + "\" value=\"" +
       h(text) + "\" data-own=\"" + h(text) + "\">";
  if (slider) {
    const slider_range r = slider_of(x, name);
    o += "<input type=\"range\" data-for=\"" + h(name) + "\" aria-label=\"" + h(name) + "\" min=\"" +
         curve::shortest(r.from) + "\" max=\"" + curve::shortest(r.to) + "\" step=\"" +
         curve::shortest(r.step) + "\" value=\"" + h(text) + "\">";
  }
  // What the reader said of the file's text, under the value it read.
  for (const auto& w : warnings_of(x, name)) o += "<div class=\"warning\">" + h(w) + "</div>";
  o += "<div class=\"edit-note\"></div><div class=\"problem\" aria-live=\"polite\"></div></div>\n";
}

}  // namespace

reply page(const explorer& x) {
  const std::string where = x.directory == "." ? "the current directory" : x.directory;
  std::string o =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<link rel=\"icon\" href=\"data:,\">\n<title>What if: the season of " +
      h(where) + "</title>\n<style>" + report_style() + explorer_style + "</style>\n</head>\n<body>\n";
  o += "<header class=\"top\"><h1>What if…</h1><p class=\"meta\">The season of <code>" + h(where) +
       "</code>, evaluated by " + h(x.program) +
       " with the rules of tidra. Change an input: the limits follow.</p></header>\n";
  std::vector<std::string> warnings;
  for (const auto& origin : x.season.origins)
    for (const auto& w : origin.warnings) warnings.push_back(w);
  if (!warnings.empty()) {
    o +=
        "<div class=\"warnings\" id=\"reader-warnings\"><strong>" +
        std::string(warnings.size() == 1 ? "The reader gave a warning" : "The reader gave warnings") +
        "</strong> on the season's files (they hold something other than plain numbers; each field holds the "
        "value read, the warning under it):\n<ul>\n";
    for (const auto& w : warnings) o += "<li>" + h(w) + "</li>\n";
    o += "</ul></div>\n";
  }
  o += "<ul class=\"warnings\" id=\"files-changed\" hidden></ul>\n";
  o += "<main class=\"explorer\">\n<section class=\"panel\" id=\"inputs\">\n<h2>The inputs</h2>\n";
  o += "<fieldset><legend>TIDRA_Survey.dat: the surveys and last year's limits</legend>\n";
  for (const auto& f : tidra::survey_inputs) field(o, x, f.name, f.of(x.season.s), true);
  o += "</fieldset>\n<fieldset><legend>TIDRA_Constraints.dat: the control parameters</legend>\n";
  for (const auto& f : tidra::constraint_inputs) field(o, x, f.name, f.of(x.season.c), false);
  o += "</fieldset>\n<p><button type=\"button\" id=\"reset\">Back to the season's "
       "values</button></p>\n</section>\n";

  o += "<section class=\"panel\" id=\"results\">\n<h2>The limits, as TAC.out gives them</h2>\n"
       "<div id=\"status\" role=\"status\" aria-live=\"polite\"></div>\n<p id=\"stale-reason\"></p>\n"
       "<table class=\"limits stale\" id=\"limits\"><thead><tr><th>limit</th><th class=\"value\">as "
       "edited</th>"
       "<th class=\"value\">the season's</th><th class=\"value\">difference</th><th>decided "
       "by</th></tr></thead>"
       "<tbody></tbody></table>\n<div id=\"remarks\"></div>\n"
       "<p class=\"meta\">Choose a limit (click its line) for its stages.</p>\n<div id=\"stages\"></div>\n";
  o += "<h2>The chart</h2>\n<div class=\"controls\"><label>Draw <select id=\"chart-limit\">"
       "<option value=\"TACs\">the four TACs</option>";
  for (const auto& l : curve::all_limits())
    o += "<option value=\"" + h(l.name) + "\">" + h(l.words) + "</option>";
  o += "</select></label><label>against <select id=\"chart-input\">";
  for (const auto& in : curve::sweepable_inputs())
    o += "<option value=\"" + h(in.name) + "\"" + (in.name == "Bobs_a" ? " selected" : "") + ">" +
         h(in.name) + ": " + h(in.description) + "</option>";
  o += "</select></label></div>\n<div id=\"chart\"></div>\n";
  o +=
      "<div class=\"actions\"><button type=\"button\" id=\"save-report\">Save as report</button>"
      "<button type=\"button\" id=\"save-directory\">Save as working directory</button></div>\n"
      "<p class=\"meta\">The report is the HTML page of <code>tidra-explain --html</code> for the season as "
      "edited; "
      "the working directory is a tar archive of the two data files as tidra reads them, each with a comment "
      "line naming the inputs changed.</p>\n</section>\n</main>\n";
  o += std::string("<script>") + script + "</script>\n</body>\n</html>\n";
  return {200, "text/html; charset=utf-8", o, ""};
}

}  // namespace explain
