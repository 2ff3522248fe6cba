// The official MCP conformance suite against deskhand-sim --mcp --listen (on
// a free loopback port, the token switched off: the suite sends none), for
// one revision: every scenario its requirements name, the ones that do not
// apply to deskhand excused by the baseline file beside this one, and the
// scenarios named below passed check by check (some of them the suite runs
// for a revision without scoring them: server-session-lifecycle,
// http-header-validation). The server must live through it all and write
// nothing on its standard error.
//
//   node run.mjs REVISION   (with DESKHAND_SIM and DESKHAND_EXAMPLE set)
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const revision = process.argv[2];
// What must pass whole in each revision: what a server with deskhand's own
// tools has to do.
const mustPass = {
  "2025-11-25": ["server-initialize", "server-session-lifecycle", "ping", "tools-list", "server-sse-multiple-streams",
                 "dns-rebinding-protection"],
  "2026-07-28": ["server-stateless", "tools-list", "server-sse-multiple-streams", "dns-rebinding-protection",
                 "http-header-validation"],
}[revision];
assert.ok(mustPass, `no such revision: ${revision}`);

const server = spawn(process.env.DESKHAND_SIM, ["--mcp", "--listen", "127.0.0.1:0", "--no-token", process.env.DESKHAND_EXAMPLE],
                     { stdio: ["ignore", "pipe", "pipe"] });
let stderr = "";
server.stderr.on("data", (d) => (stderr += d));
const ready = await new Promise((resolve) =>
  createInterface({ input: server.stdout }).once("line", (line) => resolve(JSON.parse(line))));
assert.ok(ready.url, JSON.stringify(ready));

const out = mkdtempSync(join(tmpdir(), "deskhand-conformance-"));
const cli = join(here, "node_modules", "@modelcontextprotocol", "conformance", "dist", "index.js");
const run = (args) => spawnSync(process.execPath, [cli, "server", "--url", ready.url, "-o", out, ...args],
                                { encoding: "utf8", timeout: 300000 });
const strip = (text) => text.replace(/\x1b\[[0-9;]*m/g, "");
let failed = false;

const all = run(["--requirements", revision, "--expected-failures", join(here, `baseline-${revision}.yml`)]);
console.log(strip(all.stdout.slice(all.stdout.indexOf("=== SUMMARY"))));
if (all.status !== 0) {
  console.log(strip(all.stderr));
  failed = true;
}
for (const scenario of mustPass) {
  const dirs = readdirSync(out).filter((d) => d.startsWith(`server-${scenario}-`));
  if (dirs.length === 0) {
    console.log(`✗ ${scenario}: not run`);
    failed = true;
    continue;
  }
  for (const dir of dirs) {
    const checks = JSON.parse(readFileSync(join(out, dir, "checks.json"), "utf8"));
    // A check the suite can make only through its own diagnostic tools
    // (which deskhand does not list) does not apply: it says so itself.
    const untestable = (c) => c.details?.untestable === true ||
      /^Not testable: server does not list the diagnostic tool /.test(c.errorMessage ?? "");
    const excused = checks.filter((c) => c.status === "FAILURE" && untestable(c));
    const bad = checks.filter((c) => (c.status === "FAILURE" || c.status === "WARNING") && !excused.includes(c));
    const counted = checks.length - excused.length;
    console.log(`${bad.length ? "✗" : "✓"} ${scenario}: ${counted - bad.length}/${counted} checks` +
                (excused.length ? ` (${excused.length} need the suite's own diagnostic tools)` : ""));
    for (const c of bad) console.log(`    ${c.status} ${c.id}: ${(c.errorMessage ?? "").slice(0, 300)}`);
    for (const c of excused) console.log(`    not applicable ${c.id}`);
    failed ||= bad.length > 0;
  }
}
const alive = server.exitCode === null && server.signalCode === null;
server.kill("SIGTERM");
if (!alive) console.log("✗ the server ended during the run");
if (stderr !== "") console.log(`✗ the server wrote on its standard error:\n${stderr}`);
process.exit(failed || !alive || stderr !== "" ? 1 : 0);
