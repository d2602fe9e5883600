// The report's styles: one column that narrows with the window, charts that
// scale to it, tables that scroll sideways when they are wide, tier colours
// told apart by readers with any colour vision, and pages that print.
#pragma once

#include <string_view>

namespace rehabcmg::summary {

// Each partN class sets both fill, for SVG shapes, and background, for legend swatches, so a
// chart's bars and their legend key share one colour. The heat1 to heat5 classes shade table cells
// from light to dark, and heat5 switches to white text to stay readable on the darkest shade.
// Narrow screens get smaller padding. Print hides the navigation, lets wide tables overflow
// instead of scrolling, and forces the browser to print background colours.
inline constexpr std::string_view kReportStyle = R"css(
:root { --ink: #1b1b1b; --muted: #5a5a5a; --rule: #d0d0d0; --paper: #ffffff; --band: #f4f6f8;
        --part0: #0072b2; --part1: #e69f00; --part2: #009e73; --part3: #cc79a7; }
* { box-sizing: border-box; }
body { margin: 0; color: var(--ink); background: var(--paper);
       font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; }
header, main, footer { max-width: 980px; margin: 0 auto; padding: 0 16px; }
header { padding-top: 20px; border-bottom: 1px solid var(--rule); }
h1 { font-size: 1.6em; margin: 0 0 4px; }
h2 { font-size: 1.25em; margin: 28px 0 8px; border-bottom: 1px solid var(--rule); padding-bottom: 4px; }
h3 { font-size: 1.05em; margin: 18px 0 6px; }
p.note, footer { color: var(--muted); font-size: 0.9em; }
nav ul { display: flex; flex-wrap: wrap; gap: 4px 14px; list-style: none; padding: 0; margin: 10px 0 14px; }
.cards { display: grid; grid-template-columns: repeat(auto-fit, minmax(150px, 1fr)); gap: 10px; margin: 12px 0; }
.card { background: var(--band); border-radius: 6px; padding: 10px 12px; }
.card .figure { font-size: 1.55em; font-weight: 600; display: block; }
.card .what { color: var(--muted); font-size: 0.88em; }
figure.chart { margin: 8px 0 4px; }
svg.chart { width: 100%; height: auto; display: block; font-size: 12px; }
svg.chart text { fill: var(--ink); }
svg.chart text.label, svg.chart text.axis { text-anchor: end; }
svg.chart text.tick { text-anchor: middle; font-size: 11px; fill: var(--muted); }
svg.chart text.value { font-size: 11px; fill: var(--muted); }
svg.chart line.axis { stroke: var(--rule); }
.part0 { fill: var(--part0); background: var(--part0); } .part1 { fill: var(--part1); background: var(--part1); }
.part2 { fill: var(--part2); background: var(--part2); } .part3 { fill: var(--part3); background: var(--part3); }
p.legend { margin: 4px 0; font-size: 0.9em; }
p.legend span { margin-right: 14px; white-space: nowrap; }
p.legend i { display: inline-block; width: 11px; height: 11px; margin-right: 5px; vertical-align: -1px; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(280px, 1fr)); gap: 4px 16px; }
.grid h3 { margin: 10px 0 0; font-size: 0.95em; }
.scroll { overflow-x: auto; margin: 6px 0 14px; }
table { border-collapse: collapse; font-size: 0.9em; font-variant-numeric: tabular-nums; }
caption { text-align: left; font-weight: 600; padding: 4px 0; }
th, td { padding: 3px 9px; border-bottom: 1px solid var(--rule); text-align: right; }
th { white-space: nowrap; }
th[scope=row], thead th:first-child { text-align: left; font-weight: normal; }
thead th { font-weight: 600; border-bottom: 2px solid var(--rule); }
td.hidden { color: var(--muted); }
td.heat1 { background: #eaf2fa; } td.heat2 { background: #cfe1f2; } td.heat3 { background: #a8c9e8; }
td.heat4 { background: #7aaedb; } td.heat5 { background: #4a8fcb; color: #fff; }
@media (max-width: 560px) { body { font-size: 14px; } th, td { padding: 3px 5px; } }
@media print {
  body { font-size: 11pt; } nav { display: none; }
  header, main, footer { max-width: none; }
  section, figure, table { break-inside: avoid; }
  .scroll { overflow: visible; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)css";

}  // namespace rehabcmg::summary
