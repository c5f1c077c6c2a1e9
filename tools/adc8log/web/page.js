// The recorder's page: the layout from /api/v1/latest, the charts from
// /api/v1/history, then every sweep from the event stream /events. A lost
// stream is reopened by the browser; after a reconnect the history is
// fetched again, as the recorder may have been restarted meanwhile.
// Every address is relative to the page, which also works behind a proxy
// that serves the recorder under a path of its own.
"use strict";

const unitSigns = { celsius: "\u00b0C", volts: "V", millivolts: "mV" };
const page = { channels: [], charts: new Map(), slotMs: 1, control: false, redraw: null, source: null };

function byId(id) { return document.getElementById(id); }

function levelText(high) { return high ? "HIGH" : "LOW"; }

function buildChannels(latest) {
  const holder = byId("channels");
  holder.replaceChildren();
  page.charts.clear();
  page.channels = latest.channels.map((c) => c.channel);
  const sign = unitSigns[latest.unit] || latest.unit;
  latest.channels.forEach((c, index) => {
    const box = document.createElement("article");
    box.className = "channel";
    box.id = "channel-" + c.channel;
    const title = document.createElement("h3");
    const name = document.createElement("span");
    name.textContent = "Channel " + c.channel + " (" + sign + ")";
    const value = document.createElement("span");
    value.className = "value";
    value.dataset.channel = c.channel;
    title.append(name, value);
    const chart = document.createElement("div");
    chart.className = "chart";
    chart.setAttribute("aria-label", "history of channel " + c.channel + " in " + sign);
    box.append(title, chart);
    holder.append(box);
    const graph = new Dygraph(chart, [[new Date(), null]], {
      labels: ["time", c.name],
      customBars: true,
      connectSeparatedPoints: false,
      drawPoints: false,
      legend: "never",
      axisLabelFontSize: 11,
      axes: { y: { axisLabelWidth: 42 } },
      colors: ["#1f4e9a"],
      animatedZooms: false,
    });
    page.charts.set(index, { graph, rows: [] });
  });
}

function buildDigital(latest) {
  const body = byId("digital");
  body.replaceChildren();
  const head = document.createElement("tr");
  head.innerHTML = "<th scope=\"col\">Line</th><th scope=\"col\">State</th>" +
    (latest.control ? "<th scope=\"col\">Switch</th>" : "");
  body.append(head);
  for (let n = 1; n <= 3; n++) {
    const row = document.createElement("tr");
    row.innerHTML = "<th scope=\"row\">Input " + n + "</th><td class=\"level\" id=\"din" + n + "\">-</td>" + (latest.control ? "<td></td>" : "");
    body.append(row);
  }
  for (let n = 1; n <= 2; n++) {
    const row = document.createElement("tr");
    row.innerHTML = "<th scope=\"row\">Output " + n + "</th><td class=\"level\" id=\"dout" + n + "\">-</td>" + (latest.control ? "<td></td>" : "");
    if (latest.control) {
      const button = document.createElement("button");
      button.type = "button";
      button.id = "switch" + n;
      button.textContent = "Switch";
      button.addEventListener("click", () => switchOutput(n));
      row.lastElementChild.append(button);
    }
    body.append(row);
  }
}

function showLatest(latest) {
  latest.channels.forEach((c) => {
    const field = document.querySelector(".value[data-channel=\"" + c.channel + "\"]");
    if (!field) return;
    // The program's own text, its blanks kept (the field is preformatted).
    field.textContent = c.text === "" ? "\u00a0" : c.text;
    field.classList.toggle("failed", c.value === null);
  });
  const inputs = latest.digital_inputs;
  for (let n = 1; n <= 3; n++) byId("din" + n).textContent = inputs ? levelText(inputs[n - 1]) : "-";
  latest.digital_outputs.forEach((high, i) => {
    const n = i + 1;
    byId("dout" + n).textContent = latest.outputs_driven ? levelText(high) : levelText(high) + " (not driven)";
    const button = byId("switch" + n);
    if (button) {
      button.textContent = "Switch to " + levelText(!high);
      button.dataset.to = high ? "low" : "high";
    }
  });
  byId("sweeps").textContent = String(latest.sweeps);
  byId("rate").textContent = latest.rate.toFixed(2) + " per second";
  byId("skipped").textContent = String(latest.skipped_ticks);
  byId("time").textContent = latest.time || "-";
  byId("mqtt").textContent = latest.mqtt;
  byId("card").textContent = latest.card || "-";
}

// Points come as [time_ms, value per channel]; the newest point of a slot
// may come again with more sweeps in it, and replaces the one before.
function addPoints(points) {
  for (const point of points) {
    const time = point[0];
    page.charts.forEach((chart, index) => {
      const rows = chart.rows;
      const row = [new Date(time), point[index + 1]];
      if (rows.length > 0 && rows[rows.length - 1][0].getTime() === time) rows[rows.length - 1] = row;
      else if (rows.length === 0 || rows[rows.length - 1][0].getTime() < time) rows.push(row);
    });
  }
  const oldest = Date.now() - page.historyMs - 60000;
  page.charts.forEach((chart) => {
    let drop = 0;
    while (drop < chart.rows.length - 1 && chart.rows[drop][0].getTime() < oldest) drop++;
    if (drop > 0) chart.rows.splice(0, drop);
  });
  scheduleRedraw();
}

// At most one redraw of the charts per animation frame.
function scheduleRedraw() {
  if (page.redraw !== null) return;
  page.redraw = requestAnimationFrame(() => {
    page.redraw = null;
    page.charts.forEach((chart) => {
      if (chart.rows.length > 0) chart.graph.updateOptions({ file: chart.rows });
    });
  });
}

function setConnection(text, lost) {
  const line = byId("connection");
  line.textContent = text;
  line.classList.toggle("lost", lost);
}

async function fetchJson(path) {
  const answer = await fetch(path, { cache: "no-store", credentials: "same-origin" });
  if (!answer.ok) throw new Error(path + ": " + answer.status);
  return answer.json();
}

// The whole page anew: layout, values and charts.
async function load() {
  const latest = await fetchJson("api/v1/latest");
  byId("program").textContent = latest.program;
  byId("unit").textContent = "in " + (unitSigns[latest.unit] || latest.unit);
  document.title = "adc8log " + latest.program;
  page.historyMs = latest.history_seconds * 1000;
  const layout = JSON.stringify([latest.program, latest.channels.map((c) => c.channel), latest.control]);
  if (layout !== page.layout) {
    page.layout = layout;
    buildChannels(latest);
    buildDigital(latest);
  }
  const history = await fetchJson("api/v1/history");
  page.charts.forEach((chart) => { chart.rows = []; });
  addPoints(history.points);
  showLatest(latest);
}

function follow() {
  const source = new EventSource("events");
  page.source = source;
  let opened = false;
  source.addEventListener("open", () => {
    // After a reconnect the recorder may be a new one: its history anew.
    if (opened || page.lost) load().catch(() => {});
    opened = true;
    page.lost = false;
    setConnection("live", false);
  });
  source.addEventListener("message", (event) => {
    const data = JSON.parse(event.data);
    showLatest(data);
    addPoints(data.points);
  });
  source.addEventListener("error", () => {
    page.lost = true;
    setConnection("connection lost, reconnecting", true);
    // A stream the browser gave up (a refusal) is opened anew by the page.
    if (source.readyState === EventSource.CLOSED) {
      setTimeout(() => { if (page.source === source) follow(); }, 1000);
    }
  });
}

async function switchOutput(n) {
  const button = byId("switch" + n);
  const to = button.dataset.to || "high";
  button.disabled = true;
  try {
    const answer = await fetch("api/v1/outputs/" + n, {
      method: "POST", credentials: "same-origin", headers: { "Content-Type": "text/plain" }, body: to });
    if (answer.ok) {
      const state = await answer.json();
      state.digital_outputs.forEach((high, i) => {
        byId("dout" + (i + 1)).textContent = levelText(high);
        const other = byId("switch" + (i + 1));
        if (other) { other.textContent = "Switch to " + levelText(!high); other.dataset.to = high ? "low" : "high"; }
      });
    } else {
      setConnection("output " + n + " not switched: " + (await answer.text()).trim(), true);
    }
  } finally {
    button.disabled = false;
  }
}

function start() {
  load().then(follow, () => {
    setConnection("recorder not reachable, retrying", true);
    setTimeout(start, 1000);
  });
}

start();
