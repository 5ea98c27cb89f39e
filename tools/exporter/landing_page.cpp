/*
 * Builds a self-contained HTML page and the JSON that the page's script fetches from /status.json
 * every five seconds. LandingPage copies the constant page text and puts the metrics path in.
 * StatusJson turns one scrape into an object whose keys (version, up, readInProgress, failure,
 * metrics) are the ones the script reads by name, so a key renamed on one side has to be renamed
 * on the other. The exposition travels inside that object as one string, which the script splits
 * into samples again. Between calls nothing is kept but constant text.
 */
#include "tools/exporter/landing_page.h"

#include <cstdio>

#include "tools/exporter/text_format.h"

namespace exporter {
namespace {

// ERROR_TIMEOUT as an HRESULT, as pylix_last_failure_info gives it.
constexpr DWORD kTimeoutHresult = 0x800705B4;

// A JSON string: quotes, backslashes and control characters escaped.
std::string JsonString(const std::string& text) {
  // The result carries its own quotes, so callers put it straight after a colon. The 3 characters
  // a"b come out as 6: the opening quote, a, a backslash, the inner quote, b and the closing
  // quote.
  std::string out = "\"";
  for (const char c : text) {
    // Plain char may be signed, and then a UTF-8 byte such as 0xC3 would be negative, pass the
    // test for less than 0x20 below and be written as an escape. As unsigned it is 195 and is
    // copied unchanged, which keeps multi-byte characters whole.
    const unsigned char byte = static_cast<unsigned char>(c);
    // A bare quote would end the JSON string early, and a bare backslash would change how the next
    // character is read.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      // Text is expected to be UTF-8 already. StatusJson therefore converts the failure's message
      // from its code page before it calls here.
      out += c;
    }
  }
  return out + "\"";
}

// The page: markup, style and script in one, with nothing fetched from
// elsewhere. The script keeps the last ten minutes of samples and redraws
// the state, the table and the two charts on every answer.
constexpr const char kPage[] = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>pylix exporter</title>
<style>
body { font-family: sans-serif; margin: 1.5em; color: #222; background: #fafafa; }
h1 { font-size: 1.4em; margin: 0 0 .3em 0; }
#state { padding: .6em .8em; border-radius: 4px; margin: .8em 0; }
#state.up { background: #e3f4e3; border: 1px solid #8c8; }
#state.down { background: #fbe4e4; border: 1px solid #d88; }
#state.unknown { background: #eee; border: 1px solid #bbb; }
table { border-collapse: collapse; margin: .5em 0 1em 0; }
th, td { padding: .2em .7em; border-bottom: 1px solid #ddd; text-align: left; }
td.value { text-align: right; font-variant-numeric: tabular-nums; }
.charts { display: flex; flex-wrap: wrap; gap: 1em; }
figure { margin: 0; background: #fff; border: 1px solid #ddd; padding: .4em; }
figcaption { font-weight: bold; margin-bottom: .2em; }
.legend span { display: inline-block; margin-right: .8em; font-size: .85em; }
.legend i { display: inline-block; width: .8em; height: .8em; margin-right: .3em; vertical-align: middle; }
small { color: #666; }
</style>
</head>
<body>
<h1>pylix exporter <small id="version"></small></h1>
<p>The board's readings through pylix.dll, for Prometheus at <a href="@TELEMETRY_PATH@">@TELEMETRY_PATH@</a>.
  Refreshed every 5 s (<span id="refreshes">0</span> so far; <span id="changes">0</span> with new values).</p>
<div id="state" class="unknown">Waiting for the first read&hellip;</div>
<div class="charts">
  <figure><figcaption>Temperatures (&deg;C), last 10 minutes</figcaption>
    <svg id="temperatures" width="520" height="220" role="img" aria-label="temperatures"></svg>
    <div class="legend" id="temperatures-legend"></div></figure>
  <figure><figcaption>Fan speeds (rpm), last 10 minutes</figcaption>
    <svg id="fans" width="520" height="220" role="img" aria-label="fan speeds"></svg>
    <div class="legend" id="fans-legend"></div></figure>
</div>
<h2>Current readings</h2>
<table>
  <thead><tr><th>Reading</th><th>What</th><th>Value</th><th>Unit</th></tr></thead>
  <tbody id="readings"></tbody>
</table>
<script>
"use strict";
const kinds = [
  ["pylix_sensor_temperature_celsius", "sensor", "temperature", "\u00b0C", 1, 1],
  ["pylix_sensor_voltage_volts", "sensor", "voltage", "V", 1, 3],
  ["pylix_sensor_fan_speed_rpm", "sensor", "fan speed", "rpm", 1, 0],
  ["pylix_sensor_in_alarm", "sensor", "in alarm", "", 1, 0],
  ["pylix_fan_speed_rpm", "fan", "fan speed", "rpm", 1, 0],
  ["pylix_fan_duty_ratio", "fan", "fan duty", "%", 100, 0],
  ["pylix_cpu_core_frequency_hertz", "core", "core clock", "MHz", 1e-6, 0],
  ["pylix_cpu_core_load_ratio", "core", "core load", "%", 100, 0],
  ["pylix_cpu_core_temperature_celsius", "core", "core temperature", "\u00b0C", 1, 1],
  ["pylix_cpu_core_voltage_volts", "core", "core voltage", "V", 1, 3],
  ["pylix_cpu_core_power_watts", "core", "core power", "W", 1, 1],
  ["pylix_item_value", "name", "item (service's own unit)", "", 1, 0]
];
const keepMs = 10 * 60 * 1000;
const palette = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"];
const history = { temperatures: new Map(), fans: new Map() };
let refreshes = 0, changes = 0, lastValues = "";

function parseExposition(text) {
  const samples = [];
  for (const line of text.split("\n")) {
    if (line === "" || line[0] === "#") continue;
    const m = /^([A-Za-z_:][A-Za-z0-9_:]*)(\{(.*)\})? (\S+)$/.exec(line);
    if (!m) continue;
    const labels = {};
    const re = /([A-Za-z_][A-Za-z0-9_]*)="((?:[^"\\]|\\.)*)"/g;
    let l;
    while ((l = re.exec(m[3] || "")) !== null) {
      labels[l[1]] = l[2].replace(/\\n/g, "\n").replace(/\\"/g, "\"").replace(/\\\\/g, "\\");
    }
    samples.push({ name: m[1], labels: labels, value: Number(m[4]) });
  }
  return samples;
}

function cell(row, text, cls) {
  const td = document.createElement("td");
  td.textContent = text;
  if (cls) td.className = cls;
  row.appendChild(td);
}

function showState(status) {
  const state = document.getElementById("state");
  state.textContent = "";
  if (status.up) {
    state.className = "up";
    state.textContent = "Up: the last read succeeded" + (status.readInProgress ? " (a read is running)." : ".");
    return;
  }
  state.className = "down";
  const f = status.failure || {};
  const strong = document.createElement("strong");
  strong.textContent = "Down: " + f.kind + " (" + f.hresult + ")";
  state.appendChild(strong);
  const message = document.createElement("div");
  message.id = "failure-message";
  message.textContent = f.message || "";
  state.appendChild(message);
}

function showReadings(samples) {
  const body = document.getElementById("readings");
  body.textContent = "";
  for (const [metric, label, what, unit, scale, digits] of kinds) {
    for (const s of samples.filter(x => x.name === metric)) {
      const row = document.createElement("tr");
      const name = s.labels[label] || s.labels.sensor || s.labels.fan || s.labels.name || "";
      cell(row, label === "core" ? "core " + name : name);
      cell(row, what);
      cell(row, (s.value * scale).toFixed(digits), "value");
      cell(row, unit);
      body.appendChild(row);
    }
  }
}

function remember(map, key, when, value) {
  if (!map.has(key)) map.set(key, []);
  const points = map.get(key);
  points.push([when, value]);
  while (points.length && points[0][0] < when - keepMs) points.shift();
}

function draw(id, map) {
  const svg = document.getElementById(id);
  const legend = document.getElementById(id + "-legend");
  const width = svg.width.baseVal.value, height = svg.height.baseVal.value;
  const left = 48, right = 8, top = 8, bottom = 22;
  const ns = "http://www.w3.org/2000/svg";
  svg.textContent = "";
  legend.textContent = "";
  let lo = Infinity, hi = -Infinity, first = Infinity, last = -Infinity;
  for (const points of map.values()) {
    for (const [t, v] of points) {
      lo = Math.min(lo, v); hi = Math.max(hi, v); first = Math.min(first, t); last = Math.max(last, t);
    }
  }
  if (lo === Infinity) return;
  if (hi - lo < 1e-9) { hi += 1; lo -= 1; }
  const pad = (hi - lo) * 0.1;
  lo -= pad; hi += pad;
  const span = Math.max(last - first, 1);
  const x = t => left + (t - first) / span * (width - left - right);
  const y = v => top + (hi - v) / (hi - lo) * (height - top - bottom);
  const add = (name, attributes, text) => {
    const e = document.createElementNS(ns, name);
    for (const k in attributes) e.setAttribute(k, attributes[k]);
    if (text !== undefined) e.textContent = text;
    svg.appendChild(e);
    return e;
  };
  add("rect", { x: left, y: top, width: width - left - right, height: height - top - bottom, fill: "none", stroke: "#ccc" });
  for (const v of [lo + pad, (lo + hi) / 2, hi - pad]) {
    add("line", { x1: left, x2: width - right, y1: y(v), y2: y(v), stroke: "#eee" });
    add("text", { x: left - 4, y: y(v) + 4, "text-anchor": "end", "font-size": 11, fill: "#555" }, v.toFixed(0));
  }
  add("text", { x: left, y: height - 6, "font-size": 11, fill: "#555" }, new Date(first).toLocaleTimeString());
  add("text", { x: width - right, y: height - 6, "text-anchor": "end", "font-size": 11, fill: "#555" },
      new Date(last).toLocaleTimeString());
  let i = 0;
  for (const [key, points] of map) {
    const color = palette[i++ % palette.length];
    add("polyline", { fill: "none", stroke: color, "stroke-width": 1.5,
                      points: points.map(([t, v]) => x(t).toFixed(1) + "," + y(v).toFixed(1)).join(" ") });
    const entry = document.createElement("span");
    const swatch = document.createElement("i");
    swatch.style.background = color;
    entry.appendChild(swatch);
    entry.appendChild(document.createTextNode(key));
    legend.appendChild(entry);
  }
}

function show(status) {
  document.getElementById("version").textContent = "version " + status.version;
  showState(status);
  const samples = parseExposition(status.metrics || "");
  showReadings(samples);
  const when = Date.now();
  for (const s of samples) {
    if (s.name === "pylix_sensor_temperature_celsius") remember(history.temperatures, s.labels.sensor, when, s.value);
    if (s.name === "pylix_fan_speed_rpm") remember(history.fans, s.labels.fan, when, s.value);
  }
  draw("temperatures", history.temperatures);
  draw("fans", history.fans);
  const values = samples.filter(s => kinds.some(k => k[0] === s.name)).map(s => s.value).join(",");
  if (values !== "" && lastValues !== "" && values !== lastValues) changes++;
  if (values !== "") lastValues = values;
  document.getElementById("changes").textContent = changes;
}

function trouble(text) {
  const state = document.getElementById("state");
  state.className = "unknown";
  state.textContent = text;
}

// Only the exporter's answer is caught here: a fault of the page's own shows
// on the console.
async function refresh() {
  let status = null;
  try {
    const answer = await fetch("/status.json", { cache: "no-store" });
    if (answer.ok) {
      status = await answer.json();
    } else {
      trouble("The exporter answered " + answer.status + ": " + (await answer.text()));
    }
  } catch (error) {
    trouble("The exporter cannot be reached (" + error.message + ").");
  } finally {
    setTimeout(refresh, 5000);
  }
  document.getElementById("refreshes").textContent = ++refreshes;
  if (status) show(status);
}
refresh();
</script>
</body>
</html>
)PAGE";

}  // namespace

// The page holds the placeholder twice, as the link's target and as its text. The path goes into
// the markup without escaping, so it has to keep to the characters that ParseTelemetryPath lets
// through; a quote or an angle bracket in it would break the link.
std::string LandingPage(const std::string& telemetryPath) {
  // Both constants are built on the first call and only read afterwards. C++ lets one thread build
  // them while others that arrive meanwhile wait.
  static const std::string page(kPage);
  static const std::string placeholder = "@TELEMETRY_PATH@";
  std::string filled = page;
  // The search goes on behind the path just put in, so a path that held the placeholder could not
  // keep the loop going. With /metrics, 8 characters, in place of the placeholder's 16, a hit at
  // position p is followed by a search from p + 8, which meets the second one at p + 10, after the
  // quote and the bracket between them.
  for (size_t at = filled.find(placeholder); at != std::string::npos;
       at = filled.find(placeholder, at + telemetryPath.size())) {
    // The text shrinks or grows here, which is why the loop's next start is counted with the
    // path's length and not with the placeholder's.
    filled.replace(at, placeholder.size(), telemetryPath);
  }
  return filled;
}

// The object is put together by hand: each branch below adds exactly one value after the failure
// key, so commas and braces match whichever way is taken. Variable text goes through JsonString;
// the literals written straight in hold nothing that needs escaping.
std::string StatusJson(const Scraped& scraped) {
  // A borrowed pointer: scraped keeps the snapshot alive for the whole call. When it is null, the
  // last branch below reports a timeout.
  const Snapshot* snapshot = scraped.outcome.snapshot.get();
  // Two tests give three states: no snapshot, a snapshot with a failure, and a snapshot without
  // one, which alone counts as up. The null test has to come first, as failure lies inside the
  // snapshot.
  const bool up = snapshot && !snapshot->failure;
  // readInProgress is written whatever up says; when both are true, the page adds that a read is
  // running to its Up line.
  std::string json = "{\"version\":" + JsonString(PYLIX_EXPORTER_VERSION) +
                     ",\"up\":" + (up ? "true" : "false") +
                     ",\"readInProgress\":" + (scraped.outcome.readInProgress ? "true" : "false") +
                     ",\"failure\":";
  if (up) {
    // The key is there in the good case too; the script looks at failure only when up is false.
    json += "null";
  } else if (snapshot) {
    // up is false although there is a snapshot, so failure is set and may be dereferenced.
    const PylixFailure& failure = *snapshot->failure;
    // Conversion comes before escaping because in some double-byte code pages the second byte of a
    // character can equal a backslash, and escaping first would split that character.
    json += "{\"kind\":" + JsonString(FailureKindName(failure.kind)) +
            ",\"hresult\":" + JsonString(HresultText(failure.hr)) +
            ",\"message\":" + JsonString(Utf8FromCodePage(failure.message)) + "}";
  } else {
    // There is no failure record to quote, so kind, code and message are supplied here in the same
    // shape as above. The script reads the same three keys and needs no case of its own for
    // timeouts.
    json += "{\"kind\":\"timeout\",\"hresult\":" + JsonString(HresultText(kTimeoutHresult)) +
            ",\"message\":\"the read did not end within the scrape's wait (--read-wait-ms)\"}";
  }
  return json + ",\"metrics\":" + JsonString(MetricsText(scraped)) + "}";
}

}  // namespace exporter
