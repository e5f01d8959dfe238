// korvane-gateway's live page: the tag table from /api/tags, kept current
// by the event stream /events, and a trend of the ticked tags over the last
// hour from /api/history, drawn with dygraphs. Names, descriptions and texts
// come from the tag list and the controllers: they only ever go into the
// page as text (textContent), never as markup.
"use strict";

(function () {
  const HOUR_MS = 3600 * 1000;
  const MAX_DEFAULT_PLOTS = 4;
  const REFRESH_MS = 5000;

  const rows = new Map(); // tag name -> {tr, cells, tag, receivedAt}
  const series = new Map(); // ticked tag name -> [[ms, value], ...]
  let graph = null;
  let redrawPending = false;

  function formatValue(value) {
    if (value === null || value === undefined) return "\u2014";
    if (typeof value === "boolean") return value ? "on" : "off";
    if (typeof value === "number") {
      return Number.isInteger(value) ? String(value) : String(Number(value.toPrecision(6)));
    }
    return String(value);
  }

  function formatAge(seconds) {
    if (seconds === null || seconds === undefined) return "\u2014";
    if (seconds < 10) return seconds.toFixed(1) + " s";
    if (seconds < 60) return Math.floor(seconds) + " s";
    const minutes = Math.floor(seconds / 60);
    if (minutes < 60) return minutes + " min " + Math.floor(seconds % 60) + " s";
    return Math.floor(minutes / 60) + " h " + (minutes % 60) + " min";
  }

  function clockTime(ms) {
    const d = new Date(ms);
    const two = (n) => String(n).padStart(2, "0");
    return two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
  }

  function resultText(tag) {
    if (!tag.result) return "";
    return tag.meaning ? tag.result + " " + tag.meaning : String(tag.result);
  }

  function cell(tr, className) {
    const td = document.createElement("td");
    if (className) td.className = className;
    tr.appendChild(td);
    return td;
  }

  function makeRow(tag) {
    const tr = document.createElement("tr");
    tr.dataset.tag = tag.name;
    const box = document.createElement("input");
    box.type = "checkbox";
    box.title = "plot " + tag.name;
    box.addEventListener("change", () => setPlotted(tag.name, box.checked));
    cell(tr, "plot").appendChild(box);
    const cells = {
      box: box,
      name: cell(tr, "name"),
      value: cell(tr, "value num"),
      unit: cell(tr, "unit"),
      quality: cell(tr, "quality"),
      age: cell(tr, "age num"),
      result: cell(tr, "result"),
      point: cell(tr, "point"),
      description: cell(tr, "description"),
    };
    cells.name.textContent = tag.name;
    cells.unit.textContent = tag.engineering_unit || "";
    cells.point.textContent = tag.unit + " " + tag.point;
    cells.description.textContent = tag.description || "";
    return { tr: tr, cells: cells, tag: tag, receivedAt: performance.now() };
  }

  function fillRow(row, tag) {
    const changed = row.tag.value !== tag.value;
    row.tag = tag;
    row.receivedAt = performance.now();
    row.tr.className = "q-" + tag.quality;
    if (changed) flash(row);
    row.cells.value.textContent = formatValue(tag.value);
    row.cells.quality.textContent = tag.quality;
    row.cells.result.textContent = resultText(tag);
    row.cells.box.disabled = typeof tag.value !== "number" && !series.has(tag.name);
    tickAge(row);
  }

  // A changed value is marked for a moment.
  function flash(row) {
    row.tr.classList.add("changed");
    clearTimeout(row.flashTimer);
    row.flashTimer = setTimeout(() => row.tr.classList.remove("changed"), 1500);
  }

  function tickAge(row) {
    const age = row.tag.age;
    const now = performance.now();
    row.cells.age.textContent =
      age === null || age === undefined ? formatAge(null) : formatAge(age + (now - row.receivedAt) / 1000);
  }

  function showCounts() {
    const counts = { good: 0, stale: 0, bad: 0 };
    for (const row of rows.values()) counts[row.tag.quality] = (counts[row.tag.quality] || 0) + 1;
    document.getElementById("counts").textContent =
      rows.size + " tags: " + counts.good + " good, " + counts.stale + " stale, " + counts.bad + " bad";
  }

  function onTag(tag) {
    if (!tag || typeof tag.name !== "string") return;
    let row = rows.get(tag.name);
    if (!row) {
      row = makeRow(tag);
      rows.set(tag.name, row);
      document.querySelector("#tags tbody").appendChild(row.tr);
    }
    fillRow(row, tag);
    addTrendPoint(tag);
    showCounts();
  }

  // The trend.

  function addTrendPoint(tag) {
    const points = series.get(tag.name);
    if (!points || typeof tag.value !== "number" || !tag.time) return;
    const ms = Date.parse(tag.time);
    if (Number.isNaN(ms)) return;
    if (points.length && points[points.length - 1][0] >= ms) return;
    points.push([ms, tag.value]);
    while (points.length && points[0][0] < ms - HOUR_MS) points.shift();
    scheduleRedraw();
  }

  // One row per moment that any ticked tag has a value, null for the others:
  // the layout dygraphs takes for several series on one time axis. Values
  // come only when they change, so each series holds its last value up to
  // the newest moment of all.
  function trendRows(names) {
    const byTime = new Map();
    const put = (ms, i, value) => {
      if (!byTime.has(ms)) byTime.set(ms, new Array(names.length).fill(null));
      byTime.get(ms)[i] = value;
    };
    let newest = -Infinity;
    for (const name of names) {
      const points = series.get(name);
      if (points.length) newest = Math.max(newest, points[points.length - 1][0]);
    }
    names.forEach((name, i) => {
      const points = series.get(name);
      for (const [ms, value] of points) put(ms, i, value);
      if (points.length) put(newest, i, points[points.length - 1][1]);
    });
    return Array.from(byTime.keys())
      .sort((a, b) => a - b)
      .map((ms) => [new Date(ms)].concat(byTime.get(ms)));
  }

  function scheduleRedraw() {
    if (redrawPending) return;
    redrawPending = true;
    setTimeout(() => {
      redrawPending = false;
      redraw();
    }, 250);
  }

  function showLegend(names) {
    const legend = document.getElementById("trend-legend");
    legend.replaceChildren();
    const colours = graph ? graph.getColors() : [];
    names.forEach((name, i) => {
      const item = document.createElement("span");
      const swatch = document.createElement("span");
      swatch.className = "swatch";
      swatch.style.background = colours[i] || "#888";
      item.appendChild(swatch);
      item.appendChild(document.createTextNode(name));
      const unit = rows.get(name) ? rows.get(name).tag.engineering_unit : "";
      if (unit) item.appendChild(document.createTextNode(" (" + unit + ")"));
      legend.appendChild(item);
    });
  }

  function redraw() {
    const names = Array.from(series.keys());
    const data = names.length ? trendRows(names) : [];
    const note = document.getElementById("trend-note");
    const box = document.getElementById("trend");
    if (!data.length) {
      if (graph) graph.destroy();
      graph = null;
      box.replaceChildren();
      note.textContent = names.length ? "No values in the last hour yet." : "Tick the tags to plot in the table below.";
      showLegend([]);
      return;
    }
    note.textContent = "";
    const options = {
      labels: ["time"].concat(names),
      legend: "never",
      connectSeparatedPoints: true,
      stepPlot: true,
      drawPoints: data.length < 120,
      strokeWidth: 2,
      axes: { x: { axisLabelFormatter: clockTime, valueFormatter: clockTime, axisLabelWidth: 70 } },
      drawCallback: (g, first) => {
        if (first) box.dataset.drawn = "yes";
      },
    };
    if (graph && graph.numColumns() === names.length + 1) {
      graph.updateOptions({ file: data, labels: options.labels, drawPoints: options.drawPoints });
    } else {
      if (graph) graph.destroy();
      graph = new Dygraph(box, data, options);
    }
    box.dataset.points = String(data.length);
    showLegend(names);
  }

  function loadHistory(names) {
    if (!names.length) return Promise.resolve();
    const query = names.map(encodeURIComponent).join(",");
    return fetch("/api/history?tags=" + query)
      .then((r) => (r.ok ? r.json() : {}))
      .then((history) => {
        for (const name of names) {
          if (!series.has(name)) continue;
          const old = Array.isArray(history[name]) ? history[name] : [];
          const live = series.get(name);
          const first = live.length ? live[0][0] : Infinity;
          series.set(name, old.filter((p) => p[0] < first).concat(live));
        }
        redraw();
      });
  }

  function setPlotted(name, on) {
    if (on && !series.has(name)) {
      series.set(name, []);
      loadHistory([name]);
    } else if (!on && series.delete(name)) {
      redraw();
    }
  }

  // Start: the tags, the first ticked tags' history, then the live stream.

  function listen() {
    const link = document.getElementById("link");
    const events = new EventSource("/events");
    events.addEventListener("open", () => {
      link.textContent = "live";
      link.className = "link-up";
      document.body.dataset.live = "yes";
    });
    events.addEventListener("error", () => {
      link.textContent = "reconnecting";
      link.className = "link-down";
      document.body.dataset.live = "no";
    });
    events.addEventListener("tag", (e) => {
      try {
        onTag(JSON.parse(e.data));
      } catch (err) {
        // A line that is not a tag object is left out.
      }
    });
  }

  function loadTags() {
    return fetch("/api/tags")
      .then((r) => r.json())
      .then((tags) => {
        if (Array.isArray(tags)) tags.forEach(onTag);
        return Array.isArray(tags) ? tags : [];
      });
  }

  // The event stream tells changes only: a value that stays put is read
  // again all the same, and its age and quality come from a fresh look at
  // every tag now and then.
  function start() {
    loadTags()
      .then((tags) => {
        const numeric = tags.filter((t) => typeof t.value === "number").slice(0, MAX_DEFAULT_PLOTS);
        for (const t of numeric) {
          series.set(t.name, []);
          rows.get(t.name).cells.box.checked = true;
        }
        document.body.dataset.loaded = "yes";
        return loadHistory(numeric.map((t) => t.name));
      })
      .finally(listen);
    setInterval(() => rows.forEach(tickAge), 1000);
    setInterval(() => loadTags().catch(() => {}), REFRESH_MS);
  }

  start();
})();
