/*
 * Builds the floor's web page in English and French, with the content security policy that goes
 * with it, and picks a language from an Accept-Language value. The HTML holds no machine data: it
 * is a fixed frame, and the script inside it subscribes to "events" for the tiles and fetches
 * "api/history" for the day's table. Style and script are embedded in the page and the policy
 * admits them by their hashes, so Make derives both fields from the same two constants. The
 * element ids and class names tie the markup, the style and the script together: a name changed in
 * one has to change in the others.
 */
#include "floor/Page.h"

#include <QCryptographicHash>
#include <QList>

namespace {

// Each s-… class sets the colour --c, which the tile's border, its state badge and its progress
// bar all read; --t is the badge's text colour, white unless a class such as s-paused sets it. The
// suffixes are the values of `kinds` in kScript, plus "other", so a new kind needs its class here.
// .s-silent has to stay after .tile: both weigh the same in the cascade, and only the later one
// wins for the border style and the background. #problem stays hidden until the script gives it
// the class "shown".
const char* const kStyle = R"CSS(
:root { color-scheme: light; font-family: "Liberation Sans", Arial, sans-serif; }
body { margin: 0; background: #eef0f2; color: #1d232a; }
header { display: flex; align-items: baseline; gap: 1.5em; padding: 0.6em 1.2em;
  background: #24313d; color: #fff; }
header h1 { font-size: 1.3em; margin: 0; font-weight: 600; }
#live { font-size: 0.9em; color: #b9c6d2; }
#live.lost { color: #ffb3a7; }
#problem { display: none; margin: 0.8em 1.2em 0; padding: 0.6em 0.9em; border-radius: 4px;
  background: #fde2de; color: #8a1c10; }
#problem.shown { display: block; }
main { padding: 1em 1.2em 2em; }
#tiles { display: grid; grid-template-columns: repeat(auto-fill, minmax(17em, 1fr)); gap: 0.8em; }
.tile { background: #fff; border-radius: 6px; padding: 0.7em 0.9em 0.8em;
  border-left: 0.5em solid var(--c); box-shadow: 0 1px 2px rgba(0,0,0,0.12); }
.tile h2 { font-size: 1.05em; margin: 0 0 0.35em; overflow-wrap: anywhere; }
.state { display: inline-block; padding: 0.1em 0.55em; border-radius: 1em; font-weight: 600;
  font-size: 0.95em; background: var(--c); color: var(--t, #fff); }
.since { color: #5b6672; font-size: 0.85em; margin-left: 0.4em; }
.program { margin: 0.45em 0 0.2em; font-size: 0.95em; overflow-wrap: anywhere; }
.bar { height: 0.7em; background: #dde2e7; border-radius: 0.35em; overflow: hidden; margin: 0.3em 0; }
.bar div { height: 100%; background: var(--c); }
.figures { display: flex; justify-content: space-between; gap: 0.6em; font-size: 0.85em;
  color: #37414b; font-variant-numeric: tabular-nums; }
.last { margin-top: 0.45em; padding-top: 0.4em; border-top: 1px solid #e3e7eb; font-size: 0.85em;
  color: #37414b; overflow-wrap: anywhere; }
.review { margin-top: 0.45em; padding: 0.3em 0.5em; border-radius: 4px; background: #fff1cc;
  color: #5c4300; font-size: 0.85em; overflow-wrap: anywhere; }
.ok { color: #1b7a3a; font-weight: 600; }
.failed { color: #b3261e; font-weight: 600; }
h3 { margin: 1.6em 0 0.5em; font-size: 1.1em; }
table { border-collapse: collapse; width: 100%; background: #fff; font-size: 0.9em; }
th, td { text-align: left; padding: 0.35em 0.6em; border-bottom: 1px solid #e3e7eb;
  white-space: nowrap; }
td.text { white-space: normal; overflow-wrap: anywhere; }
th { background: #dfe4e9; }
tr.failed td { background: #fdecea; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
.none { color: #5b6672; font-style: italic; }
.s-idle { --c: #8a959f; } .s-armed { --c: #2f6fb3; } .s-receiving { --c: #1b7a3a; }
.s-sending { --c: #0f7c86; } .s-paused { --c: #d99a06; --t: #1d232a; }
.s-lost { --c: #c62828; } .s-reopening { --c: #e06d10; } .s-other { --c: #5b6672; }
.s-silent { --c: #4a2d5c; border-left-style: dashed; background: repeating-linear-gradient(
  135deg, #fff, #fff 0.6em, #f1ecf4 0.6em, #f1ecf4 1.2em); }
.was { margin-top: 0.3em; font-size: 0.85em; color: #4a2d5c; }
)CSS";

// A "machines" event carries the full array, so every tile is redrawn from it; "unavailable" only
// shows the reason and leaves the tiles as they were. The history is fetched again only when some
// machine's `last` differs or midnight has passed, which the one-minute timer notices without any
// event. The English word tables are empty because word() falls back to the key itself. number()
// turns null into -1, so the `>= 0` tests drop missing figures; 999 bytes of 1000 show 99 %, as
// the percentage is rounded down. Journal texts go in through textContent or text nodes, so markup
// in them is shown and not interpreted.
const char* const kScript = R"JS(
"use strict";
const fr = document.documentElement.lang === "fr";
const W = fr ? {
  states: { "idle": "Repos", "armed": "Armé", "receiving": "Réception", "sending": "Envoi",
    "paused by XOFF": "Pause (XOFF)", "waiting for DC1": "Attente du DC1", "CTS off": "CTS bas",
    "line lost": "Ligne perdue", "reopening": "Réouverture", "stopped": "Arrêté",
    "not responding": "Ne répond plus" },
  directions: { "send": "envoi", "receive": "réception", "request": "demande", "answer": "réponse" },
  results: { "done": "terminé", "cancelled": "annulé", "line lost": "ligne perdue",
    "file failed": "échec du fichier", "buffer full": "tampon plein",
    "refused": "refusée", "not found": "introuvable" },
  since: "depuis", noState: "pas d'état", last: "Dernier :", noTransfer: "Aucun transfert",
  left: "reste", live: "À jour", lost: "Connexion perdue, nouvel essai…",
  noMachine: "Aucune machine dans le journal.", noToday: "Aucun transfert aujourd'hui.",
  journal: "Journal illisible : ", received: "reçus", review: "À revoir :",
  compared: { "new": "nouveau" }, modified: "modifié", was: "Dernier état connu :"
} : {
  states: {}, directions: {}, results: {},
  since: "since", noState: "no state", last: "Last:", noTransfer: "No transfer",
  left: "left", live: "Up to date", lost: "Connection lost, trying again…",
  noMachine: "No machine in the journal.", noToday: "No transfer today.",
  journal: "The journal cannot be read: ", received: "received", review: "To review:",
  compared: {}, modified: "modified", was: "Last state known:"
};
const kinds = { "idle": "idle", "armed": "armed", "receiving": "receiving", "sending": "sending",
  "paused by XOFF": "paused", "waiting for DC1": "paused", "CTS off": "paused",
  "line lost": "lost", "reopening": "reopening", "not responding": "silent" };

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}
function word(table, key) { return (key in table) ? table[key] : key; }
// The time of day, and the date too when it is not today's.
function time(iso) {
  if (!iso) return "";
  const d = new Date(iso);
  if (isNaN(d)) return "";
  const locale = fr ? "fr-FR" : "en-GB";
  const hour = d.toLocaleTimeString(locale);
  return d.toDateString() === new Date().toDateString() ? hour
    : d.toLocaleDateString(locale) + " " + hour;
}
function bytes(n) {
  if (n >= 1048576) return (n / 1048576).toFixed(1) + (fr ? " Mo" : " MB");
  if (n >= 10240) return (n / 1024).toFixed(0) + (fr ? " ko" : " kB");
  return n + (fr ? " o" : " B");
}
function duration(s) {
  s = Math.round(s);
  const m = Math.floor(s / 60);
  return m > 0 ? m + " min " + String(s % 60).padStart(2, "0") + " s" : s + " s";
}
function baseName(path) { return String(path || "").split("/").pop(); }
function failed(record) { return record.result !== "done"; }
function number(v) { return typeof v === "number" && isFinite(v) ? v : -1; }

function tile(m) {
  const t = el("section", "tile s-" + (m.state === null ? "other" : (kinds[m.state] || "other")));
  t.append(el("h2", "name", m.machine));
  const state = el("div");
  state.append(el("span", "state", m.state === null ? W.noState : word(W.states, m.state)));
  if (m.since) state.append(el("span", "since", W.since + " " + time(m.since)));
  t.append(state);
  // A service not heard from: what it said last, which may no longer hold.
  if (m.last_state) t.append(el("div", "was", W.was + " " + word(W.states, m.last_state)));
  if (m.program || m.file) {
    const p = el("div", "program");
    if (m.program) p.append(el("b", null, m.program));
    if (m.file) p.append(document.createTextNode((m.program ? " " : "") + baseName(m.file)));
    t.append(p);
  }
  const done = number(m.done), announced = number(m.announced);
  const rate = number(m.rate), left = number(m.seconds_left);
  if (announced > 0 && done >= 0) {
    const percent = Math.min(100, Math.floor(100 * done / announced));
    const bar = el("div", "bar");
    const fill = el("div");
    fill.style.width = percent + "%";
    bar.append(fill);
    t.append(bar);
    const f = el("div", "figures");
    f.append(el("span", "percent", percent + " %"));
    f.append(el("span", "rate", rate >= 0 ? bytes(rate) + "/s" : ""));
    f.append(el("span", "left", left >= 0 ? W.left + " " + duration(left) : ""));
    t.append(f);
  } else if (done > 0) {
    const f = el("div", "figures");
    f.append(el("span", "received", bytes(done) + " " + W.received));
    f.append(el("span", "rate", rate >= 0 ? bytes(rate) + "/s" : ""));
    t.append(f);
  }
  const last = el("div", "last");
  if (m.last) {
    last.append(document.createTextNode(W.last + " " + word(W.directions, m.last.direction) + " " +
      baseName(m.last.file) + " · " + time(m.last.end) + " · "));
    last.append(el("span", failed(m.last) ? "failed" : "ok", word(W.results, m.last.result)));
  } else {
    last.textContent = W.noTransfer;
  }
  t.append(last);
  // What the machine punched back and nobody accepted or rejected yet.
  if (m.waiting && m.waiting.length) {
    const r = el("div", "review", W.review + " " + m.waiting.map(w =>
      (w.program || baseName(w.file)) + " (#" + w.id + ", " +
      word(W.compared, w.compared).replace(/^modified/, W.modified) + ")").join(", "));
    t.append(r);
  }
  return t;
}

let machines = [];
let lastSeen = null;
let day = null;

function renderTiles() {
  const tiles = document.getElementById("tiles");
  tiles.replaceChildren(...machines.map(tile));
  document.getElementById("nomachine").hidden = machines.length > 0;
}

function renderHistory(records) {
  records.sort((a, b) => (failed(b) - failed(a)) || (a.end < b.end ? 1 : a.end > b.end ? -1 : 0));
  const body = document.getElementById("today");
  body.replaceChildren(...records.map(r => {
    const row = el("tr", failed(r) ? "failed" : null);
    row.append(el("td", null, time(r.end)), el("td", "text", r.machine),
      el("td", null, word(W.directions, r.direction)), el("td", "text", r.program),
      el("td", "text", r.file),
      el("td", "num", r.announced === null ? String(r.done) : r.done + "/" + r.announced),
      el("td", failed(r) ? "failed" : "ok", word(W.results, r.result)),
      el("td", "text", r.reason));
    return row;
  }));
  document.getElementById("notoday").hidden = records.length > 0;
}

async function loadHistory() {
  const midnight = new Date();
  midnight.setHours(0, 0, 0, 0);
  day = midnight.getTime();
  try {
    const answer = await fetch("api/history?limit=1000&since=" +
      encodeURIComponent(midnight.toISOString()), { cache: "no-store" });
    if (answer.ok) renderHistory(await answer.json());
  } catch (e) { }
}

// The table is read again when a machine's last transfer changed, or the day.
function maybeHistory() {
  const seen = JSON.stringify(machines.map(m => m.last));
  const midnight = new Date();
  midnight.setHours(0, 0, 0, 0);
  if (seen !== lastSeen || midnight.getTime() !== day) {
    lastSeen = seen;
    loadHistory();
  }
}

function problem(text) {
  const p = document.getElementById("problem");
  p.textContent = text ? W.journal + text : "";
  p.className = text ? "shown" : "";
}

function live(ok) {
  const l = document.getElementById("live");
  l.textContent = ok ? W.live + " " + time(new Date().toISOString()) : W.lost;
  l.className = ok ? "" : "lost";
}

const events = new EventSource("events");
events.addEventListener("machines", e => {
  machines = JSON.parse(e.data);
  problem("");
  live(true);
  renderTiles();
  maybeHistory();
});
events.addEventListener("unavailable", e => { problem(e.data); live(true); });
events.addEventListener("error", () => live(false));
setInterval(maybeHistory, 60000);
)JS";

// Gives the source expression by which a policy admits one inline block. The browser hashes the
// exact text between the tags, so the constant must be put in the page with nothing added around
// it, not even a line break: one byte of difference and the block is ignored.
QByteArray Hash(const char* text) {
    // The single quotes belong to the policy's syntax; without them the expression would not be
    // read as a hash.
    return "'sha256-" +
           QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha256).toBase64() + "'";
}

// Assembles one language's page and its policy. The texts are joined in as they are, without
// escaping, so each has to be valid HTML already. Nothing here depends on the journal, which is
// why the result can be kept for the whole run.
TFloorPage Make(bool french) {
    const char* title = french ? "Tarvelon — atelier" : "Tarvelon — floor";
    TFloorPage page;
    // The leading QByteArray makes each + an append, since two plain literals cannot be added; the
    // conditionals need their parentheses because ?: binds looser than +. The lang attribute is
    // what the script reads to choose its words. The eight column heads follow the order of the
    // cells renderHistory builds. The script comes last in the body so that the elements it looks
    // up exist when it runs.
    page.html = QByteArray("<!DOCTYPE html>\n<html lang=\"") + (french ? "fr" : "en") +
                "\">\n<head>\n<meta charset=\"utf-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                "<title>" +
                title + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<header><h1>" +
                title + "</h1><span id=\"live\"></span></header>\n<div id=\"problem\"></div>\n" +
                "<main>\n<div id=\"tiles\"></div>\n<p id=\"nomachine\" class=\"none\">" +
                (french ? "Aucune machine dans le journal." : "No machine in the journal.") +
                "</p>\n<h3>" + (french ? "Transferts du jour" : "Today's transfers") +
                "</h3>\n<table>\n<thead><tr>" +
                (french ? "<th>Fin</th><th>Machine</th><th>Sens</th><th>Programme</th>"
                          "<th>Fichier</th><th>Octets</th><th>Résultat</th><th>Cause</th>"
                        : "<th>End</th><th>Machine</th><th>Direction</th><th>Program</th>"
                          "<th>File</th><th>Bytes</th><th>Result</th><th>Reason</th>") +
                "</tr></thead>\n<tbody id=\"today\"></tbody>\n</table>\n<p id=\"notoday\" "
                "class=\"none\">" +
                (french ? "Aucun transfert aujourd'hui." : "No transfer today.") +
                "</p>\n</main>\n<script>" + kScript + "</script>\n</body>\n</html>\n";
    // 'none' as the default refuses whatever the later directives do not open again: the two
    // hashed blocks, and connections to the page's own origin, which both the event stream and the
    // history fetch need. base-uri, form-action and frame-ancestors do not fall back on
    // default-src, so each is closed by name. Browsers honour frame-ancestors only in a response
    // header, not in a meta element, so the policy is kept apart from the HTML.
    page.policy = "default-src 'none'; style-src " + Hash(kStyle) + "; script-src " +
                  Hash(kScript) +
                  "; connect-src 'self'; base-uri 'none'; form-action 'none'; "
                  "frame-ancestors 'none'";
    return page;
}

} // namespace

// The first call builds both languages, whichever is asked for; later calls only choose between
// them. The reference stays valid until the program's statics are destroyed, and the language
// rules guarantee one initialisation even if several threads make the first call together.
const TFloorPage& FloorPage(bool french) {
    static const TFloorPage english = Make(false);
    static const TFloorPage frenchPage = Make(true);
    return french ? frenchPage : english;
}

// With "en;q=0.8, fr-CH, de;q=0.9", en is held first at 0.8, fr-ch replaces it at the default
// weight of 1, and de at 0.9 does not: the answer is true. An empty header leaves `best` empty and
// gives false, hence English from a caller that passes the result to FloorPage.
bool PrefersFrench(const QByteArray& acceptLanguage) {
    // The language of the highest weight; the first of those given at the same.
    QByteArray best;
    // Starting at 0 with a strict comparison below keeps out a language given with q=0, which
    // means it is not wanted, and lets the earlier of two equal weights stand.
    double bestWeight = 0;
    for (const QByteArray& item : acceptLanguage.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        // split() returns at least one element, so first() is valid even for an empty item.
        // Language tags are compared without regard to case: "FR-ca" becomes "fr-ca".
        const QByteArray tag = parts.first().trimmed().toLower();
        // A language without a q parameter has the full weight.
        double weight = 1;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts[i].trimmed();
            if (parameter.startsWith("q=")) {
                bool ok = false;
                // QByteArray reads numbers in the C locale, so "0.8" is understood whatever the
                // system's decimal separator.
                weight = parameter.mid(2).toDouble(&ok);
                if (!ok)
                    weight = 0;
            }
        }
        // The tag is empty for an empty header or a stray comma, as in "fr,".
        if (!tag.isEmpty() && weight > bestWeight) {
            best = tag;
            bestWeight = weight;
        }
    }
    // The hyphen is part of the prefix so that regional forms such as "fr-be" match while other
    // languages whose code begins with the same letters, such as "frr", do not.
    return best == "fr" || best.startsWith("fr-");
}
