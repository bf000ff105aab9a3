// The workshop page: everything it shows comes from the API under
// /api/v1/ of the program that serves it, and every button's state from
// the server's, so a second tab or a script sees the same.
"use strict";

const api = "/api/v1/";
const tokenKey = "dashvane-token";
const historySeconds = 600;
const reconnectMs = 1000;

// The ten values in the log's order, with their gauges' scales.
const values = [
    { name: "revs", unit: "rpm", min: 0, max: 8000, colour: "#c00000", decimals: 0 },
    { name: "water temp", unit: "C", min: -55, max: 125, colour: "#0050c8", decimals: 0 },
    { name: "air temp", unit: "C", min: -55, max: 125, colour: "#00a0c0", decimals: 0 },
    { name: "throttle", unit: "deg", min: 0, max: 90, colour: "#008000", decimals: 1 },
    { name: "injector period", unit: "mS", min: 0, max: 75, colour: "#8000a0", decimals: 3 },
    { name: "injector timing", unit: "deg", min: 0, max: 720, colour: "#a06000", decimals: 0 },
    { name: "advance", unit: "deg", min: 0, max: 75, colour: "#d000a0", decimals: 0 },
    { name: "volts", unit: "V", min: 0, max: 15, colour: "#606000", decimals: 2 },
    { name: "pressure", unit: "mb", min: 0, max: 1250, colour: "#404040", decimals: 0 },
    { name: "VAE", unit: "%", min: 0, max: 100, colour: "#ff7000", decimals: 0 },
];

const $ = (id) => document.getElementById(id);

// --- The token: taken from the address once, kept for this origin only.

function takeToken() {
    const url = new URL(window.location.href);
    const fromUrl = url.searchParams.get("token");
    if (fromUrl !== null) {
        sessionStorage.setItem(tokenKey, fromUrl);
        url.searchParams.delete("token");
        history.replaceState(null, "", url.pathname + url.search + url.hash);
    }
    return sessionStorage.getItem(tokenKey) || "";
}

const token = takeToken();

function headers(extra) {
    return Object.assign({ Authorization: "Bearer " + token }, extra || {});
}

// One line on the page for what went wrong; the next success clears it.
function say(text) {
    $("message").textContent = text || "";
}

async function errorText(response) {
    try {
        const body = await response.json();
        if (body && body.error) return body.error;
    } catch (e) {
        // not JSON: the status says enough
    }
    return response.status + " " + response.statusText;
}

async function get(path) {
    const response = await fetch(api + path, { headers: headers(), cache: "no-store" });
    if (!response.ok) throw new Error(await errorText(response));
    return response;
}

async function getJson(path) {
    return (await get(path)).json();
}

// A POST's answer, or null with its error said on the page.
async function post(path, body, contentType, extraHeaders) {
    const type = contentType || "application/json";
    let response;
    try {
        response = await fetch(api + path, {
            method: "POST",
            headers: headers(Object.assign({ "Content-Type": type }, extraHeaders || {})),
            body: type === "application/json" ? JSON.stringify(body || {}) : body,
            cache: "no-store",
        });
    } catch (e) {
        say("The program does not answer: " + e.message);
        return null;
    }
    if (!response.ok) {
        say(await errorText(response));
        return null;
    }
    say("");
    const text = await response.text();
    return text ? JSON.parse(text) : {};
}

// --- The confirmation box: the ECU's texts as the program words them.

function confirmText(text) {
    const dialog = $("confirm");
    $("confirm-text").textContent = text;
    return new Promise((resolve) => {
        dialog.addEventListener("close", () => resolve(dialog.returnValue === "ok"), { once: true });
        dialog.returnValue = "cancel";
        dialog.showModal();
    });
}

// --- What the server says now.

const state = {
    server: null,        // the last state or tick
    source: "live",
    lamps: new Map(),    // lamp text -> {on, off} times of its last spell
    lampOrder: [],
    marks: [],           // {t, on, text} for the chart
    stats: null,
    statsSince: null,
    tests: [],
    testEnds: 0,
};

// The twelve lamps in drawing order, each its words while lit.
function litLamps(tick) {
    return Array.isArray(tick.lamps) ? tick.lamps.filter((text) => typeof text === "string") : [];
}

// Seconds since the program started, or into the replayed log.
function tickTime(tick) {
    return typeof tick.time_ms === "number" ? tick.time_ms / 1000 : 0;
}

function tickValue(tick, v) {
    const x = tick.values ? tick.values[v.name] : undefined;
    return typeof x === "number" ? x : null;
}

// --- The chart: ten series, each on its gauge's scale.

const chart = {
    plot: null,
    xs: [],
    ys: values.map(() => []),
    paused: false,
    span: historySeconds,
};

function seriesScale(i) {
    return "s" + i;
}

function makeChart(target, opts) {
    const series = [{ label: "time" }];
    const scales = { x: { time: false } };
    values.forEach((v, i) => {
        scales[seriesScale(i)] = { range: [v.min, v.max] };
        series.push({
            label: v.name + " (" + v.unit + ")",
            scale: seriesScale(i),
            stroke: v.colour,
            width: 1.5,
            show: opts.show ? opts.show(i) : true,
            value: (u, x) => (x == null ? "-" : x.toFixed(v.decimals)),
        });
    });
    return new uPlot({
        width: opts.width,
        height: opts.height,
        scales: scales,
        series: series,
        axes: [
            { label: "seconds" },
            { scale: seriesScale(0), label: "revs (rpm)" },
        ],
        cursor: { drag: { x: true, y: false } },
        legend: { show: true, live: true },
        hooks: opts.hooks || {},
    }, emptyData(), target);
}

function emptyData() {
    return [[]].concat(values.map(() => []));
}

// Where a lamp came on (red) or went off (grey), with its words.
function drawMarks(u) {
    const ctx = u.ctx;
    const [x0, x1] = [u.scales.x.min, u.scales.x.max];
    ctx.save();
    ctx.font = 11 * devicePixelRatio + "px sans-serif";
    let row = 0;
    for (const m of state.marks) {
        if (m.t < x0 || m.t > x1) continue;
        const x = Math.round(u.valToPos(m.t, "x", true));
        ctx.strokeStyle = m.on ? "#d40000" : "#999";
        ctx.fillStyle = ctx.strokeStyle;
        ctx.lineWidth = devicePixelRatio;
        ctx.beginPath();
        ctx.moveTo(x, u.bbox.top);
        ctx.lineTo(x, u.bbox.top + u.bbox.height);
        ctx.stroke();
        ctx.fillText((m.on ? "on: " : "off: ") + m.text, x + 3, u.bbox.top + (12 + 12 * (row % 4)) * devicePixelRatio);
        row++;
    }
    ctx.restore();
}

function chartWidth() {
    const side = document.querySelector(".chart-side");
    return Math.max(360, (side ? side.clientWidth : 700) - 4);
}

function setUpChart() {
    chart.plot = makeChart($("chart"), {
        width: chartWidth(),
        height: 360,
        hooks: { draw: [drawMarks], setCursor: [showPointer], setSeries: [followLegend] },
    });
    const choose = $("choose");
    values.forEach((v, i) => {
        const label = document.createElement("label");
        const box = document.createElement("input");
        box.type = "checkbox";
        box.checked = true;
        box.dataset.value = v.name;
        box.addEventListener("change", () => chart.plot.setSeries(i + 1, { show: box.checked }));
        const swatch = document.createElement("span");
        swatch.className = "swatch";
        swatch.style.background = v.colour;
        label.append(box, swatch, v.name);
        choose.append(label);
    });
    window.addEventListener("resize", () => chart.plot.setSize({ width: chartWidth(), height: 360 }));
}

// A click on the chart's legend shows or hides a value as its box does.
function followLegend(u, i) {
    if (i == null || i < 1) return;
    const box = document.querySelector('#choose input[data-value="' + values[i - 1].name + '"]');
    if (box) box.checked = u.series[i].show;
}

function showPointer(u) {
    const i = u.cursor.idx;
    if (i == null || chart.xs[i] === undefined) {
        $("pointer").textContent = "";
        return;
    }
    $("pointer").textContent = "at " + chart.xs[i].toFixed(1) + " s";
}

function clearChart() {
    chart.xs = [];
    chart.ys = values.map(() => []);
    state.marks = [];
}

function addPoint(t, tick) {
    const n = chart.xs.length;
    if (n && t < chart.xs[n - 1]) {
        // Only a replay goes back (a seek): its chart starts again there.
        if (state.source !== "replay") return;
        clearChart();
        resetLamps();
    } else if (n && state.source === "replay" && t - chart.xs[n - 1] > 2) {
        // A seek ahead: a gap, not a line across it.
        chart.xs.push(t - 0.001);
        chart.ys.forEach((y) => y.push(null));
    }
    chart.xs.push(t);
    values.forEach((v, i) => chart.ys[i].push(tickValue(tick, v)));
    // The last ten minutes and no more.
    let drop = 0;
    while (drop < chart.xs.length && chart.xs[drop] < t - historySeconds) drop++;
    if (drop) {
        chart.xs.splice(0, drop);
        chart.ys.forEach((y) => y.splice(0, drop));
    }
}

function redrawChart() {
    const data = [chart.xs].concat(chart.ys);
    const n = chart.xs.length;
    if (!n) {
        chart.plot.setData(emptyData());
        return;
    }
    const first = chart.xs[0];
    const last = chart.xs[n - 1];
    const scroll = $("scroll");
    const held = chart.paused ? Math.min(chart.pausedAt, last) : last;
    scroll.max = String(Math.ceil(Math.max(0, held - first - chart.span)));
    if (chart.paused) {
        // Held where it was paused; the slider goes back from there.
        chart.plot.setData(data, false);
        const held = Math.max(first, Math.min(chart.pausedAt, last));
        const right = held - Math.min(Number(scroll.value), Math.max(0, held - first - chart.span));
        chart.plot.setScale("x", { min: right - chart.span, max: right });
    } else {
        chart.plot.setData(data, false);
        chart.plot.setScale("x", { min: Math.max(first, last - chart.span), max: Math.max(last, first + 1) });
    }
}

function setUpChartTools() {
    $("pause").addEventListener("click", () => {
        chart.paused = !chart.paused;
        chart.pausedAt = chart.xs.length ? chart.xs[chart.xs.length - 1] : 0;
        $("pause").textContent = chart.paused ? "Follow" : "Pause";
        $("scroll").disabled = !chart.paused;
        $("scroll").value = "0";
        redrawChart();
    });
    $("span").addEventListener("change", () => {
        chart.span = Number($("span").value);
        redrawChart();
    });
    $("scroll").addEventListener("input", redrawChart);
}

// --- Min, max and now since the start or a reset.

function resetStats(t) {
    state.stats = values.map(() => ({ min: null, max: null, now: null }));
    state.statsSince = t;
}

function addStats(tick) {
    values.forEach((v, i) => {
        const x = tickValue(tick, v);
        if (x === null) return;
        const s = state.stats[i];
        s.now = x;
        s.min = s.min === null ? x : Math.min(s.min, x);
        s.max = s.max === null ? x : Math.max(s.max, x);
    });
}

function showStats() {
    const body = $("stats").tBodies[0];
    const fmt = (v, x) => (x === null ? "-" : x.toFixed(v.decimals) + " " + v.unit);
    if (body.rows.length !== values.length) {
        body.textContent = "";
        values.forEach((v) => {
            const tr = body.insertRow();
            tr.dataset.value = v.name;
            tr.insertCell().textContent = v.name;
            for (let k = 0; k < 3; k++) tr.insertCell().className = "num";
        });
    }
    values.forEach((v, i) => {
        const s = state.stats[i];
        const cells = body.rows[i].cells;
        cells[1].textContent = fmt(v, s.min);
        cells[2].textContent = fmt(v, s.max);
        cells[3].textContent = fmt(v, s.now);
    });
    $("since").textContent = state.statsSince === null ? "the start" : state.statsSince.toFixed(1) + " s";
}

// --- Fault lamps in words, with when each came on and went off.

function followLamps(t, tick) {
    const lit = new Set(litLamps(tick));
    for (const name of lit) {
        const spell = state.lamps.get(name);
        if (!spell || spell.off !== null) {
            state.lamps.set(name, { on: t, off: null });
            if (!state.lampOrder.includes(name)) state.lampOrder.push(name);
            state.marks.push({ t: t, on: true, text: name });
        }
    }
    for (const [name, spell] of state.lamps) {
        if (spell.off === null && !lit.has(name)) {
            spell.off = t;
            state.marks.push({ t: t, on: false, text: name });
        }
    }
}

function showLamps() {
    const body = $("lamps").tBodies[0];
    body.textContent = "";
    for (const name of state.lampOrder) {
        const spell = state.lamps.get(name);
        const tr = body.insertRow();
        tr.className = spell.off === null ? "on" : "off";
        tr.insertCell().textContent = name;
        tr.insertCell().textContent = spell.on.toFixed(1) + " s";
        tr.insertCell().textContent = spell.off === null ? "still on" : spell.off.toFixed(1) + " s";
    }
    $("no-lamps").hidden = state.lampOrder.length > 0;
}

function resetLamps() {
    state.lamps = new Map();
    state.lampOrder = [];
}

// --- The dashboard picture, as the core paints it.

let pictureBusy = false;
let pictureWanted = false;

async function fetchPicture() {
    if (pictureBusy) {
        pictureWanted = true;
        return;
    }
    pictureBusy = true;
    try {
        const blob = await (await get("dashboard.png")).blob();
        // A bitmap, not an object URL: the page's policy admits no blob: image.
        const bitmap = await createImageBitmap(blob);
        const canvas = $("dashboard");
        if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
            canvas.width = bitmap.width;
            canvas.height = bitmap.height;
        }
        canvas.getContext("2d").drawImage(bitmap, 0, 0);
        bitmap.close();
    } catch (e) {
        // the next change asks again
    } finally {
        pictureBusy = false;
        if (pictureWanted) {
            pictureWanted = false;
            fetchPicture();
        }
    }
}

// --- One tick, live or replayed.

let lastPicture = null;
let tickCount = 0;

// The chart shows one drive at a time: the replay's, or the car's, which
// is kept meanwhile and comes back with the live ticks.
function switchDrive(source) {
    const drive = { xs: chart.xs, ys: chart.ys, marks: state.marks, lamps: state.lamps,
                    lampOrder: state.lampOrder, stats: state.stats, statsSince: state.statsSince };
    const back = source === "live" ? state.liveKept : null;
    state.liveKept = source === "replay" ? drive : null;
    state.source = source;
    clearChart();
    resetLamps();
    resetStats(null);
    if (back) {
        chart.xs = back.xs;
        chart.ys = back.ys;
        Object.assign(state, { marks: back.marks, lamps: back.lamps, lampOrder: back.lampOrder,
                               stats: back.stats, statsSince: back.statsSince });
    }
}

function takeTick(tick, fromHistory) {
    const source = tick.source === "replay" ? "replay" : "live";
    if (source !== state.source) switchDrive(source);
    const t = tickTime(tick);
    if (state.stats === null) resetStats(null);
    // What the program published before its first poll: no reading yet.
    if (source === "live" && tick.tick === 0) return;
    addPoint(t, tick);
    addStats(tick);
    followLamps(t, tick);
    tickCount++;
    if (fromHistory) return;
    state.server = Object.assign({}, state.server || {}, tick);
    if (tick.dashboard === undefined || tick.dashboard !== lastPicture) {
        lastPicture = tick.dashboard;
        fetchPicture();
    }
    showAll();
}

function showAll() {
    redrawChart();
    showStats();
    showLamps();
    showServer();
}

// --- Buttons and texts that follow the server's state.

function statusLine(s) {
    const parts = [];
    if (s.status) parts.push(s.status);
    if (s.logging) parts.push(s.logging.rows + " rows logged to " + s.logging.name);
    if (s.running) parts.push("running: " + s.running);
    return parts.join("  |  ") || "connected";
}

function is16v(s) {
    return s && (s.engine === "16v-na" || s.engine === "16v-turbo");
}

function showServer() {
    const s = state.server;
    if (!s) return;
    $("status").textContent = statusLine(s);
    showPorts(s);
    const engine = $("engine");
    if (document.activeElement !== engine && s.engine) engine.value = s.engine;
    const replaying = state.source === "replay" && Boolean(s.replay);
    $("showing").textContent = replaying ? "replay: " + s.replay.name : "live";
    $("showing").classList.toggle("replay", replaying);
    $("dashboard-caption").textContent = replaying ? "dashboard: the replay" : "dashboard: live";
    const busy = Boolean(s.running);
    const sixteen = is16v(s);
    for (const b of document.querySelectorAll("#test-buttons button, .needs-16v")) b.disabled = busy || !sixteen;
    $("tests-16v").hidden = sixteen;
    $("faults-16v").hidden = sixteen;
    $("check").disabled = busy;
    showCheck(s);
    showLogging(s);
    showTest(s);
    showReplay(s);
    if (s.identification) $("identification").textContent = identificationText(s.identification);
    else if (s.engine === "20v-turbo") $("identification").textContent = "No identification was read.";
}

// The ID response and each block: its title, its bytes and their text.
function identificationText(id) {
    const bytes = (list) => list.map(hex).join(" ");
    const lines = ["ID response: " + bytes(id.id_response || [])];
    for (const b of id.blocks || []) {
        lines.push("block " + hex(b.title) + " (" + b.length + " bytes): " + bytes(b.data) + "  " + b.text);
    }
    return lines.join("\n");
}

// --- Connect: ports, engine, state and the event stream.

// The port list as the program lists it (GET ports), the open one chosen;
// with none open, an entry that says so.
function showPorts(s) {
    const list = (state.ports || []).slice();
    if (s.port && !list.includes(s.port)) list.unshift(s.port);
    if (!s.port) list.unshift("");
    const select = $("port");
    const now = Array.from(select.options).map((o) => o.value);
    if (now.join("\n") !== list.join("\n")) {
        select.textContent = "";
        for (const p of list) {
            const o = document.createElement("option");
            o.value = p;
            o.textContent = p || "no port open";
            select.append(o);
        }
    }
    // The server's port, but not over a choice still on its way.
    if (!select.disabled) select.value = s.port || "";
}

async function loadPorts() {
    try {
        const answer = await getJson("ports");
        state.ports = (answer.ports || []).map((p) => p.name);
    } catch (e) {
        say("The ports cannot be listed: " + e.message);
        return;
    }
    if (state.server) showPorts(state.server);
}

// The program closes the line and opens the chosen port; one it cannot
// open is said in the message line, and the state then says none is open.
async function choosePort() {
    const select = $("port");
    if (!select.value) return;
    select.disabled = true;
    const answer = await post("port", { port: select.value });
    select.disabled = false;
    try {
        state.server = Object.assign({}, state.server || {}, await getJson("state"));
    } catch (e) {
        // the event stream tells the state soon enough
    }
    if (answer && state.server) state.server.identification = answer.identification;
    showServer();
}

function setUpConnect() {
    $("engine").addEventListener("change", async () => {
        const answer = await post("engine", { engine: $("engine").value });
        if (answer && state.server) {
            state.server.identification = answer.identification;
            showServer();
        }
    });
    $("port").addEventListener("change", choosePort);
    $("ports-refresh").addEventListener("click", loadPorts);
    for (const b of document.querySelectorAll("#tabs button")) {
        b.addEventListener("click", () => showTab(b.dataset.tab));
    }
}

function showTab(name) {
    for (const b of document.querySelectorAll("#tabs button")) b.classList.toggle("current", b.dataset.tab === name);
    for (const s of document.querySelectorAll(".tab")) s.classList.toggle("current", s.id === name);
    if (name === "log") loadLogs();
    if (name === "live") chart.plot.setSize({ width: chartWidth(), height: 360 });
}

// Server-sent events read through fetch, so the token goes in a header.
async function readEvents() {
    for (;;) {
        try {
            const response = await get("events");
            const reader = response.body.getReader();
            const decoder = new TextDecoder();
            let buffer = "";
            let data = [];
            for (;;) {
                const { value, done } = await reader.read();
                if (done) break;
                buffer += decoder.decode(value, { stream: true });
                let end;
                while ((end = buffer.indexOf("\n")) >= 0) {
                    const line = buffer.slice(0, end).replace(/\r$/, "");
                    buffer = buffer.slice(end + 1);
                    if (line === "") {
                        if (data.length) takeEvent(data.join("\n"));
                        data = [];
                    } else if (line.startsWith("data:")) {
                        data.push(line.slice(5).replace(/^ /, ""));
                    }
                }
            }
        } catch (e) {
            $("status").textContent = "the program does not answer: " + e.message;
        }
        await new Promise((r) => setTimeout(r, reconnectMs));
    }
}

function takeEvent(text) {
    let tick;
    try {
        tick = JSON.parse(text);
    } catch (e) {
        return;
    }
    takeTick(tick, false);
}

async function start() {
    setUpConnect();
    setUpChart();
    setUpChartTools();
    setUpLog();
    setUpFaults();
    setUpEcu();
    setUpPlayback();
    $("reset").addEventListener("click", () => {
        resetStats(chart.xs.length ? chart.xs[chart.xs.length - 1] : null);
        showStats();
    });
    try {
        state.server = await getJson("state");
        resetStats(null);
        const history = await getJson("history");
        const ticks = history.ticks || [];
        for (const t of ticks) takeTick(t, true);
        if (state.server.source === "replay") state.source = "replay";
        showAll();
        fetchPicture();
    } catch (e) {
        $("status").textContent = "the program refused the page: " + e.message;
        if (!token) say("Open the page from the link the program printed (it holds the token).");
        return;
    }
    loadPorts();
    loadTests();
    loadLogs();
    readEvents();
}

// --- Log: on and off, kept logs, a download and a plot.

function showLogging(s) {
    const on = Boolean(s.logging);
    $("log-toggle").textContent = on ? "Logging off" : "Logging on";
    $("log-toggle").dataset.on = on ? "1" : "";
    $("log-toggle").disabled = state.source === "replay" && !on;
    $("log-now").textContent = on
        ? "Logging into " + s.logging.name + ": " + s.logging.rows + " rows"
        : "Logging is off.";
    if (state.loggingWas && !on) loadLogs();
    state.loggingWas = on;
}

function setUpLog() {
    $("log-toggle").addEventListener("click", async () => {
        const on = !$("log-toggle").dataset.on;
        const answer = await post("log", { on: on });
        if (answer) loadLogs();
    });
}

async function loadLogs() {
    let list;
    try {
        list = (await getJson("logs")).logs || [];
    } catch (e) {
        return;
    }
    const body = $("logs").tBodies[0];
    body.textContent = "";
    const select = $("replay-log");
    const chosen = select.value;
    select.textContent = "";
    for (const log of list) {
        const name = log.name;
        const tr = body.insertRow();
        tr.insertCell().textContent = name;
        tr.insertCell().textContent = log.bytes + " bytes";
        const cell = tr.insertCell();
        const download = document.createElement("button");
        download.type = "button";
        download.textContent = "Download";
        download.addEventListener("click", () => downloadLog(name));
        const plot = document.createElement("button");
        plot.type = "button";
        plot.textContent = "Plot";
        plot.addEventListener("click", () => plotLog(name));
        cell.append(download, " ", plot);
        const o = document.createElement("option");
        o.value = name;
        o.textContent = name;
        select.append(o);
    }
    if (chosen) select.value = chosen;
}

async function fetchLog(name) {
    return get("logs/" + encodeURIComponent(name));
}

async function downloadLog(name) {
    try {
        const blob = await (await fetchLog(name)).blob();
        const a = document.createElement("a");
        a.href = URL.createObjectURL(blob);
        a.download = name;
        document.body.append(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    } catch (e) {
        say(name + ": " + e.message);
    }
}

// The kept log's rows, as the plot takes them: with or without time.
function parseLog(text) {
    const lines = text.split(/\r?\n/);
    const header = (lines.shift() || "").split(",").map((s) => s.trim());
    const hasTime = header[0] === "time_s";
    const off = hasTime ? 1 : 0;
    const xs = [];
    const ys = values.map(() => []);
    lines.forEach((line, i) => {
        if (!line) return;
        const f = line.split(",").map((s) => Number(s.trim()));
        xs.push(hasTime ? f[0] : i * 0.5);
        values.forEach((v, k) => ys[k].push(f[off + k]));
    });
    return { xs: xs, ys: ys, hasTime: hasTime };
}

let logPlot = null;

async function plotLog(name) {
    let text;
    try {
        text = await (await fetchLog(name)).text();
    } catch (e) {
        say(name + ": " + e.message);
        return;
    }
    const log = parseLog(text);
    if (logPlot) logPlot.destroy();
    const target = $("log-plot");
    logPlot = makeChart(target, { width: Math.max(400, target.clientWidth || 900), height: 320 });
    logPlot.setData([log.xs].concat(log.ys));
    $("log-plot-caption").textContent =
        name + ": " + log.xs.length + " rows" + (log.hasTime ? "" : " (no time column: 0.5 s a row)");
}

// --- Faults (16V): the words, stored faults and life counts, clear.

function setUpFaults() {
    $("faults-read").addEventListener("click", readFaults);
    $("faults-clear").addEventListener("click", async () => {
        const text = (state.clearText || "") || "Clear the fault memory?";
        if (!(await confirmText(text))) return;
        const answer = await post("clear", { confirm: true });
        if (answer) {
            // What the ECU holds after the clear, read back.
            const after = await post("faults", {});
            if (after) showFaults(after, "After the clear");
        }
    });
}

async function readFaults() {
    const answer = await post("faults", {});
    if (answer) showFaults(answer, "");
}

function hex(b) {
    return b === null || b === undefined ? "--" : b.toString(16).padStart(2, "0");
}

function showFaults(answer, heading) {
    const out = $("faults-out");
    out.textContent = "";
    const h = document.createElement("h2");
    h.textContent = heading || "Faults now";
    out.append(h);
    if (answer.answered === false) {
        const p = document.createElement("p");
        p.textContent = "The ECU did not answer.";
        out.append(p);
    }
    const ul = document.createElement("ul");
    ul.className = "faults-list";
    const words = answer.faults || [];
    if (!words.length && answer.answered !== false) {
        const li = document.createElement("li");
        li.textContent = "No fault lamp is lit.";
        ul.append(li);
    }
    for (const w of words) {
        const li = document.createElement("li");
        li.className = "on";
        li.textContent = w;
        ul.append(li);
    }
    out.append(ul);
    if (answer.errors) {
        const p = document.createElement("p");
        p.className = "quiet";
        p.textContent = "RAM error bytes: " + answer.errors.map(hex).join(" ");
        out.append(p);
    }
    if (answer.stored) out.append(storedFaults(answer.stored));
    if (answer.life_counts) out.append(...lifeCounts(answer.life_counts));
}

// The stored faults in the words of dashvane-cli faults.
function storedFaults(stored) {
    const p = document.createElement("p");
    p.id = "faults-stored";
    const bytes = stored.bytes || [];
    if (!bytes.some((b) => b.replied)) {
        p.textContent = "Stored faults: no reply from the ECU";
        return p;
    }
    const shown = (f) => bytes.map((b) => (b.replied ? f(b.byte) : "--")).join(" ");
    let text = "Stored faults (EEPROM bytes " + shown(hex) + " (decimal " + shown(String) + ")): ";
    const missing = bytes.filter((b) => !b.replied).map((b) => b.code);
    if (missing.length) text += "no reply from the ECU to request " + missing.join(", ") + "; ";
    text += stored.set ? "set; the program knows no names for their bits" : "no fault set";
    p.textContent = text;
    p.className = stored.set ? "on" : "";
    return p;
}

// The life counts, a row each: its label and count, or that none came.
function lifeCounts(life) {
    const h = document.createElement("h2");
    h.textContent = "Life counts";
    const counts = life.counts || [];
    if (!counts.some((c) => c.replied)) {
        const p = document.createElement("p");
        p.textContent = "Life counts: no reply from the ECU";
        return [h, p];
    }
    const table = document.createElement("table");
    table.id = "faults-life";
    table.className = "rows";
    for (const c of counts) {
        const tr = table.insertRow();
        tr.insertCell().textContent = c.label;
        const n = tr.insertCell();
        n.className = "num";
        n.textContent = c.replied ? String(c.count) : "no reply";
    }
    return [h, table];
}

// --- Tests (16V): a button each, a countdown, the live values beside.

async function loadTests() {
    try {
        const answer = await getJson("tests");
        state.tests = answer.tests || [];
        if (answer.clear) state.clearText = answer.clear.confirmation;
    } catch (e) {
        return;
    }
    const box = $("test-buttons");
    box.textContent = "";
    for (const t of state.tests) {
        const b = document.createElement("button");
        b.type = "button";
        b.dataset.test = t.name;
        t.label = t.label || t.name.replace(/-/g, " ");
        b.textContent = t.label;
        b.title = t.confirmation;
        b.addEventListener("click", () => runTest(t));
        box.append(b);
    }
    showServer();
}

async function runTest(t) {
    if (!(await confirmText(t.confirmation))) return;
    $("test-result").textContent = "";
    const answer = await post("tests/" + encodeURIComponent(t.name), { confirm: true });
    if (answer) $("test-result").textContent = testResultText(t, answer);
}

function testResultText(t, answer) {
    // The box the core shows after a test (the rev counter's result).
    const told = (answer.boxes || []).filter((b) => b.text !== t.confirmation).map((b) => b.text);
    if (told.length) return t.label + ": " + told.join(" ");
    if (answer.answered === false) return t.label + ": the ECU did not answer";
    if (answer.answered === true) return t.label + ": the ECU answered";
    return t.label + ": started";
}

let countdownTimer = null;

// The countdown runs on the ticks' clock from the tick the test was first
// seen running, and between ticks on the page's own.
function showTest(s) {
    const line = $("test-running");
    const name = typeof s.running === "string" && s.running.startsWith("tests/") ? s.running.slice(6) : null;
    const t = name && state.tests.find((x) => x.name === name);
    if (!t) {
        if (state.testRunning) $("test-result").textContent = state.testRunning + ": ended";
        state.testRunning = null;
        line.textContent = "";
        clearInterval(countdownTimer);
        countdownTimer = null;
        return;
    }
    const now = tickTime(s);
    if (state.testRunning !== name) {
        state.testRunning = name;
        const since = typeof s.running_ms === "number" ? s.running_ms / 1000 : 0;
        state.testStart = now - since;
        $("test-result").textContent = "";
    }
    state.testEnds = Date.now() + (t.seconds - (now - state.testStart)) * 1000;
    const paint = () => {
        const secs = Math.max(0, (state.testEnds - Date.now()) / 1000);
        line.textContent = "Running " + t.label + ": " + secs.toFixed(1) + " s left";
    };
    paint();
    if (!countdownTimer) countdownTimer = setInterval(paint, 100);
    const body = $("test-values").tBodies[0];
    body.textContent = "";
    values.forEach((v) => {
        const x = tickValue(s, v);
        const tr = body.insertRow();
        tr.insertCell().textContent = v.name;
        const c = tr.insertCell();
        c.className = "num";
        c.textContent = x === null ? "-" : x.toFixed(v.decimals) + " " + v.unit;
    });
}

// --- ECU: the identification and the cable check.

function setUpEcu() {
    $("check").addEventListener("click", async () => {
        $("check").disabled = true;
        $("check-line").textContent = "Checking the cable...";
        const answer = await post("check", {});
        $("check").disabled = false;
        $("check-line").textContent = "";
        if (!answer) return;
        if (state.server) state.server.check = answer;
        showCheckTable(answer);
    });
}

// The check's run and its last table follow the server: a check asked in
// another tab shows here once it is done (the state keeps its table).
function showCheck(s) {
    if (s.running === "check") {
        state.checkSeen = true;
        $("check-line").textContent = "Checking the cable...";
    } else if (state.checkSeen) {
        state.checkSeen = false;
        $("check-line").textContent = "";
        getJson("state")
            .then((now) => {
                if (state.server) state.server.check = now.check;
                showCheckTable(now.check);
            })
            .catch(() => {});
    }
    if (s.check !== undefined) showCheckTable(s.check);
}

function showCheckTable(table) {
    const key = JSON.stringify(table || null);
    if (key === state.checkShown) return;
    state.checkShown = key;
    const body = $("check-rows").tBodies[0];
    body.textContent = "";
    $("check-rows").hidden = !table;
    $("check-outcome").textContent = "";
    if (!table) return;
    for (const r of table.rows || []) {
        const tr = body.insertRow();
        tr.dataset.check = r.check;
        tr.insertCell().textContent = r.check;
        const verdict = tr.insertCell();
        verdict.textContent = r.verdict;
        verdict.className = "verdict-" + r.verdict;
        tr.insertCell().textContent = r.reason;
    }
    const counts = table.failed || table.warned
        ? table.failed + " failed, " + table.warned + " with a warning"
        : "all checks passed";
    const outcome = table.outcome || table.port + ": nothing was asked of the ECU: choose the engine first";
    $("check-outcome").textContent = outcome + " (" + counts + ")";
}

// --- Playback: a kept log or a CSV from this computer.

function showReplay(s) {
    const r = s.replay || null;
    for (const id of ["replay-play", "replay-speed", "replay-seek", "replay-stop"]) $(id).disabled = !r;
    $("replay-start").disabled = Boolean(s.logging);
    if (!r) {
        $("replay-play").textContent = "Play";
        $("replay-seek").value = "0";
        $("replay-time").textContent = "";
        $("replay-line").textContent = s.logging ? "A replay waits until logging is off." : "";
        return;
    }
    $("replay-play").textContent = r.playing ? "Pause" : "Play";
    $("replay-play").dataset.playing = r.playing ? "1" : "";
    const seek = $("replay-seek");
    seek.max = String(r.duration_s);
    if (document.activeElement !== seek) seek.value = String(r.position_s);
    if (document.activeElement !== $("replay-speed")) $("replay-speed").value = String(r.speed);
    $("replay-time").textContent = r.position_s.toFixed(1) + " of " + r.duration_s.toFixed(1) + " s";
    $("replay-line").textContent =
        r.name + ": " + r.rows + " rows" + (r.has_time ? "" : ", no time column: 0.5 s a row") +
        (r.warnings.length ? ". " + r.warnings.join(" ") : "");
}

function setUpPlayback() {
    $("replay-start").addEventListener("click", async () => {
        const file = $("replay-file").files[0];
        let answer;
        // The file's name only to be shown: encoded, as a header takes any name.
        if (file) answer = await post("replay", await file.text(), "text/csv",
                                      { "X-Dashvane-Name": encodeURIComponent(file.name) });
        else if ($("replay-log").value) answer = await post("replay", { log: $("replay-log").value });
        else {
            say("Pick a CSV log or a kept log to play back.");
            return;
        }
        if (answer) await post("replay/control", { play: true });
    });
    $("replay-play").addEventListener("click", () => post("replay/control", { play: !$("replay-play").dataset.playing }));
    $("replay-speed").addEventListener("change", () => post("replay/control", { speed: Number($("replay-speed").value) }));
    $("replay-seek").addEventListener("change", () => post("replay/control", { seek: Number($("replay-seek").value) }));
    $("replay-stop").addEventListener("click", () => post("replay/control", { stop: true }));
}

document.addEventListener("DOMContentLoaded", start);
