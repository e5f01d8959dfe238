// korvane-gateway's live page in the system's headless chromium: korvane-sim
// and the gateway are started on free loopback ports, and the page must show
// the values the simulator holds, follow a change through the event stream
// (one made in the simulator and one written through the API), and draw the
// trend (a screenshot in the output directory whose plot area is checked
// pixel by pixel).
//
// Environment: KORVANE_GATEWAY, KORVANE_SIM, KORVANE_DB (the programs and the
// sample database), KORVANE_WEB_ROOT (the page's files), KORVANE_OUT (where
// the screenshots go), KORVANE_CHROMIUM (default: chromium on PATH).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};

// The tags of the run, the simulator's point of each, and how the gateway
// scales it (shown = raw * scale + offset).
const TAGS = [
  { name: "supply", point: "SP1.0", sim: "1.0.0", type: "real", unit: "°C", scale: 1, offset: 0 },
  { name: "room_sp", point: "SP1.1", sim: "1.0.1", type: "real", unit: "°C", scale: 1, offset: 0, writable: true },
  { name: "ramp", point: "SP1.4", sim: "1.0.4", type: "real", unit: "°C", scale: 1, offset: 0, moving: true },
  { name: "overrun", point: "SP1.5", sim: "1.0.5", type: "int", unit: "s", scale: 0.1, offset: 0 },
  { name: "circuit", point: "TX1.0", sim: "3.0.0", type: "text", unit: "", scale: 1, offset: 0 },
  { name: "outdoor", point: "AB1.0", sim: "12.0.0", type: "real", unit: "°C", scale: 2, offset: -1 },
  { name: "alarm", point: "AL1.0", sim: "2.0.0", type: "bool", unit: "", scale: 1, offset: 0 },
];

const SIM_CONFIG = {
  database: "",
  tickMs: 200,
  units: [
    {
      address: "1:5",
      undefined: ["1.0.2"],
      points: {
        "1.0.0": 55.5,
        "1.0.1": 20.0,
        "1.0.4": { value: 5, dynamics: { kind: "ramp", rate: 2, min: 5, max: 40, wrap: true } },
        "1.0.5": { value: 300, encoding: "integer" },
        "2.0.0": true,
        "3.0.0": "Hall <b>N</b>",
        "12.0.0": 18.25,
      },
    },
  ],
};

function tagList() {
  const head = "name,unit,point,type,engineering unit,scale,offset,deadband,interval,writable,description";
  const rows = TAGS.map((t) =>
    [t.name, "1:5", t.point, t.type, t.unit, t.scale, t.offset, 0, 1, t.writable ? "yes" : "no",
      `"${t.name} <i>of</i> 1:5"`].join(","));
  rows.push("undefined,1:5,SP1.2,real,°C,1,0,0,1,no,A point the unit does not have");
  return ["# the live page's run", head, ...rows, ""].join("\n");
}

const children = [];

function start(program, args, marker) {
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"] });
  const entry = { program, child, seen: "", ended: new Promise((r) => child.on("exit", (code, signal) => r({ code, signal }))) };
  children.push(entry);
  let seen = "";
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${program} printed no '${marker}':\n${seen}`)), 20000);
    const take = (chunk) => {
      seen += chunk.toString();
      entry.seen = seen;
      const at = seen.indexOf(marker);
      if (at >= 0 && /^\d+/.test(seen.slice(at + marker.length))) {
        clearTimeout(timer);
        resolve(Number(seen.slice(at + marker.length).match(/^\d+/)[0]));
      }
    };
    child.stdout.on("data", take);
    child.stderr.on("data", take);
    child.on("exit", (code) => reject(new Error(`${program} ended (${code}):\n${seen}`)));
  });
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// One control command to the simulator, its one-line answer back.
function simCommand(port, line) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1", () => socket.write(line + "\n"));
    let answer = "";
    socket.on("data", (d) => {
      answer += d.toString();
      if (answer.includes("\n")) {
        socket.end();
        resolve(answer.trim());
      }
    });
    socket.on("error", reject);
  });
}

// "1:5 1.0.1 = 20.00 [00 D0 07 00 00]" -> "20.00"
async function simValue(control, point) {
  const answer = await simCommand(control, `get 1:5 ${point}`);
  const m = answer.match(/ = (.*?)(?: \[|$)/);
  assert.ok(m, `the simulator's answer to get ${point}: ${answer}`);
  return m[1];
}

function shown(tag, simText) {
  if (tag.type === "text") return simText.replace(/^"|"$/g, "");
  if (tag.type === "bool") return /^(on|true|1)$/i.test(simText) ? 1 : 0;
  return Number(simText) * tag.scale + tag.offset;
}

async function until(what, check, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await check();
    if (got) return got;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function launchArgs(profile) {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-dev-shm-usage", "--window-size=1200,1000", `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return args;
}

function findChromium() {
  if (process.env.KORVANE_CHROMIUM) return process.env.KORVANE_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  throw new Error("no chromium on PATH (or set KORVANE_CHROMIUM)");
}

// The row of a tag as the page shows it.
function rowOf(page, name) {
  return page.evaluate((n) => {
    const tr = Array.from(document.querySelectorAll("#tags tbody tr")).find((r) => r.dataset.tag === n);
    if (!tr) return null;
    const text = (c) => tr.querySelector("td." + c).textContent;
    return { className: tr.className, value: text("value"), unit: text("unit"), quality: text("quality"),
      age: text("age"), result: text("result"), description: text("description"),
      markup: tr.querySelectorAll("b, i").length };
  }, name);
}

const checks = [];
function check(name, fn) { checks.push({ name, fn }); }

check("the table shows the simulator's values", async (t) => {
  for (const tag of TAGS.filter((x) => !x.moving)) {
    const row = await rowOf(t.page, tag.name);
    assert.ok(row, `a row for ${tag.name}`);
    const want = shown(tag, await simValue(t.control, tag.sim));
    if (typeof want === "number") assert.ok(Math.abs(Number(row.value) - want) < 1e-6, `${tag.name}: ${row.value} != ${want}`);
    else assert.equal(row.value, want, tag.name);
    assert.equal(row.unit, tag.unit, `${tag.name}'s engineering unit`);
    assert.equal(row.quality, "good", `${tag.name}'s quality`);
    assert.match(row.className, /\bq-good\b/);
    assert.equal(row.description, `${tag.name} <i>of</i> 1:5`, "descriptions are text");
    assert.equal(row.markup, 0, "no markup from the tag list or the controller");
  }
});

check("a read that fails shows its quality and the result's meaning", async (t) => {
  const api = await (await fetch(`${t.base}/api/tags/undefined`)).json();
  assert.equal(api.quality, "bad");
  assert.notEqual(api.result, 0);
  const row = await rowOf(t.page, "undefined");
  assert.notEqual(row.quality, "good");
  assert.match(row.className, new RegExp(`\\bq-${api.quality}\\b`));
  assert.equal(row.result, `${api.result} ${api.meaning}`);
  assert.equal(row.value, "\u2014");
});

check("a value changed in the simulator reaches its row through the event stream", async (t) => {
  t.blockTags = true;
  const before = await rowOf(t.page, "supply");
  await simCommand(t.control, "set 1:5 1.0.0 61.25");
  assert.equal(Number(await simValue(t.control, "1.0.0")), 61.25);
  await t.page.waitForFunction(() => {
    const tr = Array.from(document.querySelectorAll("#tags tbody tr")).find((r) => r.dataset.tag === "supply");
    return tr && tr.querySelector("td.value").textContent === "61.25";
  }, { timeout: 15000 });
  assert.equal(before.value, "55.5");
});

check("a value written through the API changes the simulator and the row", async (t) => {
  t.blockTags = true;
  const res = await fetch(`${t.base}/api/tags/room_sp`, {
    method: "PUT", body: "23.75",
    headers: { Authorization: `Bearer ${t.token}`, "Content-Type": "application/json" },
  });
  assert.equal(res.status, 200, await res.text());
  // The controller keeps 1/32 degree steps.
  const held = Number(await simValue(t.control, "1.0.1"));
  assert.ok(Math.abs(held - 23.75) <= 1 / 32, `the simulator holds ${held}`);
  await t.page.waitForFunction((want) => {
    const tr = Array.from(document.querySelectorAll("#tags tbody tr")).find((r) => r.dataset.tag === "room_sp");
    return tr && Math.abs(Number(tr.querySelector("td.value").textContent) - want) < 0.006;
  }, { timeout: 15000 }, held);
});

// The alarm's value stays put: its age counts up on the page between two
// looks at the gateway (one second a second), and comes down again when the
// page takes the gateway's newer reading.
check("ages tick on the page and follow the gateway's readings", async (t) => {
  const seconds = async () => {
    const r = await rowOf(t.page, "alarm");
    assert.equal(r.value, "1");
    return Number(r.age.replace(/ s$/, ""));
  };
  await until("the alarm's age to count up by a second", async () => {
    const a = await seconds();
    await new Promise((r) => setTimeout(r, 1100));
    const b = await seconds();
    return b - a >= 0.9 && b - a <= 1.5;
  });
  await until("the alarm's age to come down", async () => {
    const a = await seconds();
    await new Promise((r) => setTimeout(r, 300));
    return (await seconds()) < a;
  });
});

check("the trend of the ticked tags draws", async (t) => {
  await t.page.waitForFunction(() => Number(document.getElementById("trend").dataset.points || 0) >= 4,
    { timeout: 20000 }).catch(async (e) => {
    const state = await t.page.$eval("#trend-section", (s) => s.textContent + " points " + s.querySelector("#trend").dataset.points + " drawn " + s.querySelector("#trend").dataset.drawn);
    throw new Error(`${e.message}: the trend shows ${state}`);
  });
  await new Promise((r) => setTimeout(r, 400));
  const legend = await t.page.$eval("#trend-legend", (e) => e.textContent);
  assert.match(legend, /ramp/);
  await t.page.screenshot({ path: path.join(t.out, "live-page.png"), fullPage: true });
  const area = await t.page.$("#trend");
  const shot = await area.screenshot({ path: path.join(t.out, "live-page-trend.png") });
  // The browser decodes the screenshot; the plot's lines are the coloured
  // pixels (axes, labels and grid are grey), spread across the plot.
  const found = await t.page.evaluate(async (b64) => {
    const img = new Image();
    img.src = "data:image/png;base64," + b64;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    let coloured = 0, minX = c.width, maxX = 0;
    for (let i = 0; i < px.length; i += 4) {
      const spread = Math.max(px[i], px[i + 1], px[i + 2]) - Math.min(px[i], px[i + 1], px[i + 2]);
      if (spread > 60) {
        coloured++;
        const x = (i / 4) % c.width;
        minX = Math.min(minX, x);
        maxX = Math.max(maxX, x);
      }
    }
    return { coloured, span: (maxX - minX) / c.width, width: c.width };
  }, Buffer.from(shot).toString("base64"));
  assert.ok(found.coloured > 300, `coloured pixels in the plot: ${found.coloured}`);
  assert.ok(found.span > 0.5, `the lines span ${found.span} of the plot's width`);
});

async function setUp() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-live-page-"));
  const db = env("KORVANE_DB");
  fs.writeFileSync(path.join(dir, "sim.json"), JSON.stringify({ ...SIM_CONFIG, database: db }));
  fs.writeFileSync(path.join(dir, "tags.csv"), tagList());
  const token = "live-page-token";
  fs.writeFileSync(path.join(dir, "token"), token + "\n");
  const control = await freePort();
  const simPort = await start(env("KORVANE_SIM"), ["--config", path.join(dir, "sim.json"), "--db", db,
    "--listen", "127.0.0.1:0", "--control", `127.0.0.1:${control}`, "--no-stdin"], "listening on 127.0.0.1:");
  const http = await start(env("KORVANE_GATEWAY"), ["--tags", path.join(dir, "tags.csv"),
    "--port", `tcp:127.0.0.1:${simPort}`, "--db", db, "--timeout", "2", "--http", "127.0.0.1:0",
    "--http-token-file", path.join(dir, "token"), "--web-root", env("KORVANE_WEB_ROOT")],
  "HTTP on http://127.0.0.1:");
  const base = `http://127.0.0.1:${http}`;
  let last = null;
  await until("the gateway's first values", async () => {
    last = await (await fetch(`${base}/api/tags`)).json();
    return last.filter((x) => x.quality === "good").length === TAGS.length &&
      last.some((x) => x.name === "undefined" && x.quality === "bad");
  }).catch((e) => {
    throw new Error(`${e.message}: ${JSON.stringify(last)}`);
  });
  const browser = await puppeteer.launch({
    executablePath: findChromium(), ignoreDefaultArgs: true, args: launchArgs(path.join(dir, "chromium")),
  });
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("requestfailed", (r) => {
    if (!r.failure()?.errorText?.startsWith("net::ERR_BLOCKED_BY_CLIENT")) problems.push(`${r.url()} ${r.failure()?.errorText}`);
  });
  await page.setViewport({ width: 1200, height: 1000 });
  // While t.blockTags is set, the page's looks at /api/tags fail, so that a
  // change can reach a row only through the event stream.
  const t = { blockTags: false };
  await page.setRequestInterception(true);
  page.on("request", (r) => {
    if (t.blockTags && new URL(r.url()).pathname === "/api/tags") r.abort("blockedbyclient");
    else r.continue();
  });
  await page.goto(base + "/", { waitUntil: "load" });
  await page.waitForFunction(() => document.body.dataset.loaded === "yes" && document.body.dataset.live === "yes",
    { timeout: 15000 });
  const out = process.env.KORVANE_OUT || process.cwd();
  fs.mkdirSync(out, { recursive: true });
  return Object.assign(t, { dir, control, base, token, browser, page, problems, out });
}

async function main() {
  let passed = 0, failed = 0, t = null;
  try {
    t = await setUp();
    for (const c of checks) {
      t.blockTags = false;
      try {
        await c.fn(t);
        passed++;
        console.log(`ok - ${c.name}`);
      } catch (e) {
        failed++;
        console.log(`not ok - ${c.name}\n  ${e.stack || e}`);
      }
    }
    if (t.problems.length) {
      failed++;
      console.log(`not ok - the page ran without errors\n  ${t.problems.join("\n  ")}`);
    } else {
      passed++;
      console.log("ok - the page ran without errors");
    }
  } catch (e) {
    failed++;
    console.log(`not ok - set-up\n  ${e.stack || e}`);
  } finally {
    if (t) await t.browser.close().catch(() => {});
    // The gateway must end cleanly on SIGTERM (under the sanitizers: with
    // nothing to report); the simulator after it.
    for (const entry of children.reverse()) {
      entry.child.kill("SIGTERM");
      const timer = setTimeout(() => entry.child.kill("SIGKILL"), 10000);
      const { code } = await entry.ended;
      clearTimeout(timer);
      if (code === 0) {
        passed++;
        console.log(`ok - ${path.basename(entry.program)} ends with 0 on SIGTERM`);
      } else {
        failed++;
        console.log(`not ok - ${path.basename(entry.program)} ends with 0 on SIGTERM: ${code}\n${entry.seen}`);
      }
    }
    if (t) fs.rmSync(t.dir, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

main();
