// The plant dashboard's page: one WebSocket to the server that sent it.
// The server pushes each new box ("boxes"), today's figures of every line
// ("summary", at most twice a second and at least every 15 s) and boxes per
// minute ("chart"). The page counts nothing itself: every figure is the
// server's, so a page that reconnects never counts a box twice; it only
// keeps the latest boxes by key, and asks for the ones after the last key
// it saw when it connects again.
"use strict";

const LATEST = 50;
const SILENCE_MS = 20000;        // no message for this long: the link is dead
const RETRY_MS = [500, 1000, 2000, 4000];
const LINE_COLOURS = ["#38bdf8", "#f472b6", "#a3e635", "#fbbf24", "#c084fc", "#34d399", "#fb7185", "#60a5fa", "#facc15", "#2dd4bf"];

let ws = null;
let lastKey = 0;                 // the highest key of a box this page has
let boxes = [];                  // latest boxes, highest key first
let lines = new Map();           // line id -> tile data of the last summary
let lastMessageAt = 0;
let retries = 0;
let chart = null;
let chartData = null;

const $ = (sel, root = document) => root.querySelector(sel);

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === "class") e.className = v; else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

function colourOf(box) {
  if (!box) return "none";
  if (box.registered || !box.code) return "ok";
  return box.code === "ERROR_0005" ? "used" : "error";
}

function timeOf(iso) { return iso ? iso.slice(11, 19) : ""; }
function kg(v) { return v === null || v === undefined ? "" : Number(v).toFixed(3); }
function setText(root, field, text) {
  const e = root.querySelector(`[data-field="${field}"]`);
  if (e && e.textContent !== String(text)) e.textContent = String(text);
}

function setLive(live) {
  const e = $('[data-field="live"]');
  e.dataset.live = live ? "yes" : "no";
  e.textContent = live ? "live" : "not live";
}

function banner(text) {
  const b = $("#banner");
  b.hidden = !text;
  b.textContent = text || "";
}

// --- tiles -------------------------------------------------------------

function tileFor(id) {
  let t = document.querySelector(`.tile[data-line-id="${id}"]`);
  if (t) return t;
  const fig = (field, label, cls = "") =>
    el("div", { class: "figure " + cls }, el("div", { class: "label" }, label), el("div", { class: "value", "data-field": field }, "0"));
  t = el("article", { class: "tile", "data-line-id": String(id), "data-state": "stopped" },
    el("div", { class: "tile-head" },
      el("div", { class: "tile-name" }, el("span", { "data-field": "name" }), el("small", { "data-field": "supplier" })),
      el("div", { class: "head-state" }, el("span", { class: "faults", "data-field": "device_faults" }),
        el("span", { class: "state", "data-field": "state" }, "stopped"))),
    el("div", { class: "figures" },
      fig("registered", "registered"), fig("rejected", "rejected", "rejected"), fig("per_minute", "boxes / min (10 min)"),
      fig("net_kg", "net kg", "small"), fig("giveaway", "giveaway", "small"),
      el("div", { class: "figure small" }, el("div", { class: "label" }, "compliance"),
        el("div", { class: "value" }, el("span", { class: "light", "data-field-light": "compliance" }), el("span", { "data-field": "compliance" }, "-")))),
    el("div", { class: "last", "data-colour": "none" },
      el("span", { "data-field": "last_time" }), el("span", { "data-field": "last_product" }), el("span", { class: "kg", "data-field": "last_kg" }),
      el("span", { class: "msg", "data-field": "last_message" }, "no box today")));
  $("#tiles").append(t);
  return t;
}

function showLastBox(t, box) {
  const last = $(".last", t);
  last.dataset.colour = colourOf(box);
  last.dataset.key = box ? String(box.key) : "0";
  setText(t, "last_time", box ? timeOf(box.time) : "");
  setText(t, "last_product", box ? [box.product, box.description].filter(Boolean).join(" · ") : "");
  setText(t, "last_kg", box && box.net_kg !== null ? kg(box.net_kg) + " kg" : "");
  setText(t, "last_message", box ? box.message : "no box today");
}

function renderSummary(s) {
  setText(document, "day", s.day);
  const seen = new Set();
  for (const l of s.lines) {
    seen.add(String(l.id));
    lines.set(String(l.id), l);
    const t = tileFor(l.id);
    t.dataset.state = l.state;
    setText(t, "name", l.description || `Line ${l.id}`);
    setText(t, "supplier", `#${l.id}${l.supplier ? " · " + l.supplier : ""}`);
    setText(t, "state", l.state);
    setText(t, "registered", l.registered);
    setText(t, "rejected", l.rejected);
    setText(t, "device_faults", l.device_faults ? `${l.device_faults} device fault${l.device_faults === 1 ? "" : "s"}` : "");
    setText(t, "per_minute", Number(l.per_minute).toFixed(1));
    setText(t, "net_kg", Number(l.net_kg).toFixed(1));
    setText(t, "giveaway", l.giveaway_pct === null ? "-" : Number(l.giveaway_pct).toFixed(2) + " %");
    $('[data-field-light="compliance"]', t).dataset.compliance = l.compliance;
    setText(t, "compliance", { ok: "complies", fail: "fails", none: "no batch" }[l.compliance] || l.compliance);
    const shown = Number($(".last", t).dataset.key || 0);
    if (!l.last_box || l.last_box.key >= shown) showLastBox(t, l.last_box);
  }
  for (const t of document.querySelectorAll(".tile")) if (!seen.has(t.dataset.lineId)) t.remove();
  renderPareto();
}

function renderPareto() {
  const root = $("#pareto");
  root.replaceChildren();
  let any = false;
  for (const l of lines.values()) {
    const causes = l.rejections.map(c => ({ ...c, kind: c.code === "ERROR_0005" ? "used" : "" }))
      .concat(l.device_fault_codes.map(c => ({ ...c, kind: "device" })))
      .sort((a, b) => b.count - a.count).slice(0, 6);
    if (!causes.length) continue;
    any = true;
    const max = causes[0].count;
    const box = el("div", { class: "pareto-line", "data-pareto-line": String(l.id) }, el("h3", {}, l.description || `Line ${l.id}`));
    for (const c of causes) {
      const fill = el("div", { class: "fill " + c.kind });
      fill.style.width = (100 * c.count / max).toFixed(1) + "%";
      const bar = el("div", { class: "bar", title: c.text }, el("span", { class: "cause" }, (c.code ? c.code.replace("ERROR_", "") + " " : "") + c.text), el("div", { class: "track" }, fill), el("span", { class: "n" }, String(c.count)));
      box.append(bar);
    }
    root.append(box);
  }
  if (!any) root.append(el("div", { class: "none" }, "No rejection today."));
}

// --- latest boxes --------------------------------------------------------

function addBoxes(list, reset) {
  if (reset) boxes = [];
  const known = new Set(boxes.map(b => b.key));
  const fresh = [];
  for (const b of list) {
    if (!known.has(b.key)) { boxes.push(b); known.add(b.key); fresh.push(b.key); }
    if (b.key > lastKey) lastKey = b.key;
    const t = document.querySelector(`.tile[data-line-id="${b.line}"]`);
    if (t && b.key >= Number($(".last", t).dataset.key || 0)) showLastBox(t, b);
  }
  boxes.sort((a, b) => b.key - a.key);
  boxes.length = Math.min(boxes.length, LATEST);
  renderBoxes(new Set(reset ? [] : fresh));
}

function renderBoxes(fresh) {
  const body = $("#boxes");
  const rows = boxes.map(b => {
    const tr = el("tr", { "data-key": String(b.key), "data-colour": colourOf(b) },
      el("td", {}, timeOf(b.time)), el("td", {}, String(b.line)), el("td", {}, b.product || ""),
      el("td", {}, b.description || ""), el("td", { class: "num" }, kg(b.net_kg)), el("td", { class: "msg" }, b.message || ""));
    if (fresh.has(b.key)) tr.classList.add("new");
    return tr;
  });
  body.replaceChildren(...rows);
}

// --- chart ---------------------------------------------------------------

function renderChart(c) {
  const start = Date.parse(c.from) / 1000;
  const xs = Array.from({ length: c.minutes }, (_, i) => start + 60 * i);
  const ids = [...lines.keys()].map(Number).sort((a, b) => a - b);
  for (const l of c.lines) if (!ids.includes(l.line)) ids.push(l.line);
  const series = ids.map(id => {
    const l = c.lines.find(x => x.line === id);
    return l ? l.boxes : new Array(c.minutes).fill(0);
  });
  chartData = [xs, ...series];
  const host = $("#chart");
  const width = Math.max(300, host.clientWidth);
  const names = ids.map(id => (lines.get(String(id)) || {}).description || `Line ${id}`);
  if (chart && chart.series.length === ids.length + 1) {
    chart.setData(chartData);
    return;
  }
  if (chart) chart.destroy();
  chart = new uPlot({
    width, height: 260,
    scales: { x: { time: true } },
    axes: [{ stroke: "#9aa4b2", grid: { stroke: "#2a3240" } }, { stroke: "#9aa4b2", grid: { stroke: "#2a3240" }, label: "boxes / min" }],
    series: [{}, ...ids.map((id, i) => ({ label: names[i], stroke: LINE_COLOURS[i % LINE_COLOURS.length], width: 2, paths: uPlot.paths.stepped({ align: 1 }) }))],
  }, chartData, host);
}

window.addEventListener("resize", () => { if (chart) chart.setSize({ width: Math.max(300, $("#chart").clientWidth), height: 260 }); });

// --- the link ------------------------------------------------------------

function handle(m) {
  switch (m.type) {
    case "hello": break;
    case "boxes": addBoxes(m.boxes, !!m.reset); break;
    case "summary": banner(""); renderSummary(m); break;
    case "chart": renderChart(m); break;
    case "status": if (m.database_error) banner("The plant database does not answer: " + m.database_error); break;
  }
}

function connect() {
  const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/live";
  ws = new WebSocket(url);
  ws.onopen = () => { ws.send(JSON.stringify({ after: lastKey })); };
  ws.onmessage = (e) => {
    lastMessageAt = Date.now();
    retries = 0;
    setLive(true);
    handle(JSON.parse(e.data));
  };
  ws.onclose = () => {
    setLive(false);
    ws = null;
    setTimeout(connect, RETRY_MS[Math.min(retries++, RETRY_MS.length - 1)]);
  };
  ws.onerror = () => { /* onclose follows */ };
}

setInterval(() => {
  const now = new Date();
  setText(document, "clock", now.toLocaleTimeString("en-GB"));
  if (ws && ws.readyState === WebSocket.OPEN && Date.now() - lastMessageAt > SILENCE_MS) {
    setLive(false);
    ws.close();
  }
}, 1000);

connect();
