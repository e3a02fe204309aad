// The dashboard's page in a real browser (Debian's chromium driven by
// playwright-core), on a demo plant whose Aplipack line runs: the line
// simulator plays the controller, a headless station registers the boxes,
// and the dashboard serves the plant. Checks that the page shows every
// active line, that a box the station registers reaches its line's tile
// within 2 s, and that a lost server shows "not live" and recovers,
// catching up on what it missed. Saves a screenshot of the page.
//
// Run by CTest (tests/CMakeLists.txt) with KALDO_BIN, KALDO_LINESIM_BIN,
// KALDO_BROWSER_MODULES (scripts/browser-peer.sh) and KALDO_SCREENSHOT.
"use strict";

const { spawn, execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { chromium } = require(path.join(process.env.KALDO_BROWSER_MODULES, "playwright-core"));

const kaldo = process.env.KALDO_BIN;
const linesim = process.env.KALDO_LINESIM_BIN;
const work = fs.mkdtempSync(path.join(process.env.KALDO_TEST_RUN_DIR || os.tmpdir(), "kaldo-dashboard-browser-"));
const db = "sqlite:" + path.join(work, "plant.db");
const children = [];
let failures = 0;

function check(ok, what) {
  console.log((ok ? "ok    " : "FAIL  ") + what);
  if (!ok) failures++;
  return ok;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(cond, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await cond();
    if (v) return v;
    if (Date.now() > end) return null;
    await sleep(50);
  }
}

// A program of ours, its output collected; stopped by its pid at the end.
function start(program, args, env = {}) {
  const child = spawn(program, args, { env: { ...process.env, QT_QPA_PLATFORM: "offscreen", ...env }, stdio: ["ignore", "pipe", "pipe"] });
  child.out = "";
  child.err = "";
  child.stdout.on("data", (d) => (child.out += d));
  child.stderr.on("data", (d) => (child.err += d));
  child.ended = new Promise((r) => child.on("exit", r));
  children.push(child);
  return child;
}

async function stop(child) {
  if (child.exitCode === null && child.signalCode === null) {
    child.kill("SIGTERM");
    const t = setTimeout(() => child.kill("SIGKILL"), 5000);
    await child.ended;
    clearTimeout(t);
  }
}

function sql(statement) {
  execFileSync(kaldo, ["sql", "--db", db, statement], { stdio: ["ignore", "ignore", "inherit"] });
}

async function startDashboard(port) {
  const d = start(kaldo, ["dashboard", "--db", db, "--listen", `127.0.0.1:${port}`]);
  const url = await until(() => (d.out.match(/http:\/\/127\.0\.0\.1:\d+\//) || [])[0], 15000);
  if (!url) throw new Error("the dashboard did not start: " + d.err);
  return { process: d, url };
}

async function api(url, p) {
  const r = await fetch(url + p.replace(/^\//, ""));
  if (!r.ok) throw new Error(`${p}: ${r.status}`);
  return r.json();
}

async function lastKeyOf(url) {
  let after = 0;
  for (;;) {
    const r = await api(url, `/api/boxes?after=${after}&limit=1000`);
    after = r.last_key;
    if (!r.more) return after;
  }
}

// The tile's values as the page shows them.
async function tile(page, line) {
  return page.evaluate((id) => {
    const t = document.querySelector(`[data-line-id="${id}"]`);
    if (!t) return null;
    const f = (n) => t.querySelector(`[data-field="${n}"]`).textContent;
    return { registered: Number(f("registered")), rejected: Number(f("rejected")), state: f("state"),
             lastKey: Number(t.querySelector(".last").dataset.key || 0) };
  }, line);
}

async function main() {
  execFileSync(kaldo, ["db", "init", "--db", db, "--demo"], { stdio: ["ignore", "ignore", "inherit"] });
  // Line 2's controller on a port of its own; labels into a file.
  const sim = start(linesim, ["--aplipack-port", "0", "--demo-plant", "--boxes", "0", "--interval", "700",
                              "--fault-rate", "0.2", "--stop-with-parent"]);
  const ready = await until(() => (sim.out.match(/READY aplipack=127\.0\.0\.1:(\d+)/) || [])[1], 15000);
  if (!ready) throw new Error("the line simulator is not ready: " + sim.err);
  sql(`UPDATE KALDO_PCP.LINHA_PRODUCAO SET HOST_AUTOMATIZACAO = '127.0.0.1', PORT_AUTOMATIZACAO = ${ready} WHERE ID_LINHA_PRODUCAO = 2`);
  sql(`UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = '${path.join(work, "labels.txt")}'`);
  const station = start(kaldo, ["--headless", "--db", db, "--line", "2", "--station", "ESTACAO-DEMO"], { ClientName: "ESTACAO-DEMO" });

  let dash = await startDashboard(0);
  const port = new URL(dash.url).port;
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
  try {
    const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
    await page.goto(dash.url);
    const live = () => page.textContent('[data-field="live"]');
    check(await until(async () => (await live()) === "live", 5000), "the page says live once connected");

    // Every active line has its tile.
    const lines = (await api(dash.url, "/api/lines")).lines;
    const shown = await until(async () => {
      const ids = await page.$$eval("[data-line-id]", (ts) => ts.map((t) => Number(t.dataset.lineId)));
      return ids.length === lines.length && lines.every((l) => ids.includes(l.id)) ? ids : null;
    }, 2000);
    check(lines.length >= 4 && shown, `a tile for each of the ${lines.length} active lines`);

    // A box the station registers: on its tile within 2 s of being in the database.
    let after = await lastKeyOf(dash.url);
    const box = await until(async () => {
      const r = await api(dash.url, `/api/boxes?after=${after}&limit=1000`);
      if (r.boxes.length) after = r.last_key;
      return r.boxes.find((b) => b.registered && b.line === 2);
    }, 30000);
    if (check(!!box, "the station registers a box of the simulator's line 2")) {
      const expected = (await api(dash.url, "/api/lines")).lines.find((l) => l.id === 2).registered;
      const onTile = await until(async () => {
        const t = await tile(page, 2);
        return t && t.lastKey >= box.key && t.registered >= expected ? t : null;
      }, 2000);
      check(onTile, `box ${box.key} and line 2's ${expected} registered boxes on its tile within 2 s`);
      check(onTile && onTile.state === "running", "line 2 shows running");
    }

    // The server goes away: "not live"; it comes back: live again, and
    // caught up with the boxes it missed, none twice.
    await stop(dash.process);
    check(await until(async () => (await live()) === "not live", 3000), "the page says not live when the server is gone");
    await sleep(2500);   // boxes go on arriving meanwhile
    dash = await startDashboard(port);
    check(await until(async () => (await live()) === "live", 6000), "the page is live again once the server is back");
    const caughtUp = await until(async () => {
      const apiLines = (await api(dash.url, "/api/lines")).lines;
      const l2 = apiLines.find((l) => l.id === 2);
      const t = await tile(page, 2);
      const keys = await page.$$eval("#boxes tr", (rows) => rows.map((r) => Number(r.dataset.key)));
      const latest = (await api(dash.url, `/api/boxes?after=${Math.max(0, l2.last_box.key - 1)}&limit=1`)).boxes[0];
      return t && t.registered === l2.registered && t.rejected === l2.rejected && keys.includes(latest.key)
             && new Set(keys).size === keys.length ? { keys, l2 } : null;
    }, 4000);
    check(caughtUp, "after the reconnection the tile's counts match the server's and the latest boxes hold the new ones, none twice");
    if (caughtUp) {
      const k = caughtUp.keys;
      check(k.every((v, i) => i === 0 || k[i - 1] > v), "the latest boxes are in order, newest first");
    }

    // The rows keep the station grid's colours. Boxes go on arriving while
    // the page is read: a row caught as it is being laid out is read again
    // (within 2 s); a wrong colour stays wrong.
    const wanted = { ok: "rgb(255, 255, 255)", used: "rgb(255, 255, 128)", error: "rgb(255, 117, 117)" };
    let colours = [];
    const coloured = await until(async () => {
      colours = await page.$$eval("#boxes tr", (rows) => rows.map((r) => [r.dataset.colour, getComputedStyle(r.cells[0]).backgroundColor]));
      return colours.length > 0 && colours.every(([c, bg]) => wanted[c] === bg);
    }, 2000);
    check(coloured, "box rows coloured as the station's grid");
    if (!coloured)
      console.log("rows not coloured as wanted:", JSON.stringify(colours.filter(([c, bg]) => wanted[c] !== bg)));

    if (process.env.KALDO_SCREENSHOT) {
      await sleep(500);
      fs.mkdirSync(path.dirname(process.env.KALDO_SCREENSHOT), { recursive: true });
      await page.screenshot({ path: process.env.KALDO_SCREENSHOT, fullPage: true });
      console.log("screenshot: " + process.env.KALDO_SCREENSHOT);
    }
  } finally {
    await browser.close();
    if (failures) {
      console.log("--- station\n" + station.err.slice(-3000));
      console.log("--- dashboard\n" + dash.process.err.slice(-3000));
    }
  }
}

main()
  .catch((e) => {
    console.log("FAIL  " + (e.stack || e));
    failures++;
  })
  .finally(async () => {
    for (const c of children.reverse()) await stop(c);
    fs.rmSync(work, { recursive: true, force: true });
    process.exit(failures ? 1 : 0);
  });
