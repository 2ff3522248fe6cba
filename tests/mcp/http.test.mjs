// MCP over Streamable HTTP (deskhand-sim --mcp --listen): the official SDK's
// client with the token; sessions, event streams, cancellation and
// concurrency; and hostile clients, each refused or bounded with the server
// alive and nothing on its standard error.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { connect as netConnect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const sim = process.env.DESKHAND_SIM;
const example = process.env.DESKHAND_EXAMPLE;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts the server; resolves once it says where it listens.
async function serve(extra = [], env = {}) {
  const dir = mkdtempSync(join(tmpdir(), "deskhand-http-"));
  const log = join(dir, "effects.jsonl");
  writeFileSync(log, "");
  const child = spawn(sim, ["--mcp", "--listen", "127.0.0.1:0", ...extra, example, "--log", log], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, XDG_RUNTIME_DIR: dir, ...env },
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((r) => child.on("exit", (code) => r(code)));
  const ready = await new Promise((resolve) =>
    createInterface({ input: child.stdout }).once("line", (line) => resolve(JSON.parse(line))));
  const url = new URL(ready.url ?? "http://127.0.0.1:1/mcp");
  const token = ready.tokenFile ? readFileSync(ready.tokenFile, "utf8").trim() : null;
  const auth = token ? { Authorization: `Bearer ${token}` } : {};
  const effects = () => readFileSync(log, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
  return {
    child, ready, url, token, auth, effects, exited,
    stderr: () => stderr,
    alive: () => child.exitCode === null && child.signalCode === null,
    stop: () => { child.kill("SIGTERM"); return exited; },
  };
}

async function post(server, body, headers = {}) {
  const res = await fetch(server.url, {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "application/json, text/event-stream", ...server.auth, ...headers },
    body: typeof body === "string" ? body : JSON.stringify(body),
  });
  return { status: res.status, headers: res.headers, text: await res.text() };
}

async function session(server) {
  const res = await post(server, { jsonrpc: "2.0", id: 0, method: "initialize",
    params: { protocolVersion: "2025-11-25", capabilities: {}, clientInfo: { name: "t", version: "1" } } });
  assert.equal(res.status, 200);
  const id = res.headers.get("mcp-session-id");
  assert.match(id, /^[\x21-\x7e]{32,}$/);
  return { "Mcp-Session-Id": id, "MCP-Protocol-Version": "2025-11-25" };
}

// One raw request on a socket of its own: the bytes that come back until the server closes or `ms` pass.
function rawExchange(port, bytes, ms = 3000) {
  return new Promise((resolve) => {
    const socket = netConnect(port, "127.0.0.1");
    let got = "";
    const done = () => { clearTimeout(timer); socket.destroy(); resolve(got); };
    const timer = setTimeout(done, ms);
    socket.on("data", (d) => (got += d.toString("latin1")));
    socket.on("close", done);
    socket.on("error", done);
    socket.write(bytes);
  });
}

// The state of this machine's TCP socket with that local port, as the
// system lists it ("01": established), or none.
function tcpState(port) {
  for (const file of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    for (const line of readFileSync(file, "utf8").split("\n").slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length > 3 && parseInt(fields[1].split(":")[1], 16) === port) return fields[3];
    }
  }
  return null;
}

function procStatus(pid) {
  const text = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+)`, "m"))[1]);
  return { threads: field("Threads"), rssKb: field("VmRSS") };
}

test("the official SDK client works over HTTP with the token; a session ended by DELETE is gone", async () => {
  const server = await serve();
  try {
    assert.equal(statSync(server.ready.tokenFile).mode & 0o777, 0o600);
    assert.match(server.token, /^[A-Za-z0-9_-]{43}$/);
    const transport = new StreamableHTTPClientTransport(server.url, { requestInit: { headers: server.auth } });
    const client = new Client({ name: "deskhand-tests", version: "1.0.0" });
    await client.connect(transport);
    const { tools } = await client.listTools();
    assert.ok(tools.some((t) => t.name === "screenshot"));
    const windows = await client.callTool({ name: "list_windows", arguments: {} });
    assert.ok(windows.structuredContent.windows.length > 0);
    const shot = await client.callTool({ name: "screenshot", arguments: {} });
    assert.ok(shot.content.some((c) => c.type === "image" && c.mimeType === "image/jpeg" && c.data.length > 1000));
    const id = transport.sessionId;
    await transport.terminateSession();
    const after = await post(server, { jsonrpc: "2.0", id: 9, method: "ping" }, { "Mcp-Session-Id": id });
    assert.equal(after.status, 404);
    await client.close();
    assert.equal(server.stderr(), "");
  } finally {
    await server.stop();
  }
});

test("requests without the token, with a wrong one, from a foreign origin or host are refused and do nothing", async () => {
  const server = await serve();
  try {
    const headers = await session(server);
    const click = { jsonrpc: "2.0", id: 1, method: "tools/call", params: { name: "click", arguments: { x: 10, y: 10 } } };
    const cases = [
      ["no token", { Authorization: "" }, 401],
      ["a wrong token", { Authorization: `Bearer ${server.token.slice(0, -1)}x` }, 401],
      ["another scheme", { Authorization: `Basic ${server.token}` }, 401],
      ["a foreign origin", { Origin: "http://evil.example.com" }, 403],
      ["a local page of another port", { Origin: "http://localhost:3000" }, 403],
      ["a sandboxed page", { Origin: "null" }, 403],
    ];
    for (const [what, extra, status] of cases) {
      const res = await post(server, click, { ...headers, ...extra });
      assert.equal(res.status, status, what);
      assert.equal(JSON.parse(res.text).id, null, what);
    }
    // A rebound name: the Host header names another server (fetch cannot set it).
    const body = JSON.stringify(click);
    const rebound = await rawExchange(server.url.port, `POST /mcp HTTP/1.1\r\nHost: evil.example.com:${server.url.port}\r\n` +
      `Authorization: Bearer ${server.token}\r\nMcp-Session-Id: ${headers["Mcp-Session-Id"]}\r\n` +
      `Content-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n${body}`);
    assert.match(rebound, /^HTTP\/1\.1 403 /);
    assert.deepEqual(server.effects().filter((e) => e.effect === "post"), [], "nothing was clicked");
    // The same call with the token and the server's own origin is done.
    const ok = await post(server, click, { ...headers, Origin: `http://localhost:${server.url.port}` });
    assert.equal(ok.status, 200);
    assert.ok(server.effects().some((e) => e.effect === "post"), JSON.stringify(server.effects()));
    assert.equal(server.stderr(), "");
  } finally {
    await server.stop();
  }
});

test("the transport's own refusals: what it is not sent as it should be", async () => {
  const server = await serve();
  try {
    const headers = await session(server);
    const ping = { jsonrpc: "2.0", id: 1, method: "ping" };
    const cases = [
      ["no session named", ping, { "Mcp-Session-Id": "" }, 400],
      ["a session that never was", ping, { "Mcp-Session-Id": "f".repeat(64) }, 404],
      ["a version not spoken", ping, { "MCP-Protocol-Version": "1999-01-01" }, 400],
      ["a body that is not JSON", "{nope", {}, 400],
      ["not JSON by its type", ping, { "Content-Type": "text/plain" }, 415],
      ["answers it cannot take", ping, { Accept: "text/html" }, 406],
      ["a notification", { jsonrpc: "2.0", method: "notifications/initialized" }, {}, 202],
      ["a ping in the session", ping, {}, 200],
    ];
    for (const [what, body, extra, status] of cases) {
      const res = await post(server, body, { ...headers, ...extra });
      assert.equal(res.status, status, `${what}: ${res.text}`);
    }
    const get = await fetch(server.url, { headers: { ...server.auth, ...headers, Accept: "text/event-stream" } });
    assert.equal(get.status, 405);
    const elsewhere = await fetch(new URL("/other", server.url), { method: "POST", headers: server.auth, body: "{}" });
    assert.equal(elsewhere.status, 404);
    assert.equal(server.stderr(), "");
  } finally {
    await server.stop();
  }
});

test("a session beyond the 32 there may be takes the place of the one used longest ago", async () => {
  const server = await serve();
  try {
    const sessions = [];
    for (let i = 0; i < 33; i++) sessions.push(await session(server));
    const ping = { jsonrpc: "2.0", id: 1, method: "ping" };
    assert.equal((await post(server, ping, sessions[0])).status, 404, "the oldest made way");
    for (const headers of sessions.slice(1)) assert.equal((await post(server, ping, headers)).status, 200);
    assert.equal(server.stderr(), "");
  } finally {
    await server.stop();
  }
});

test("no token is served on a loopback address alone, and a short one is refused", async () => {
  for (const [args, env] of [[["--no-token", "--listen", "0.0.0.0:0"], {}], [[], { DESKHAND_MCP_TOKEN: "short" }]]) {
    const child = spawn(sim, ["--mcp", "--listen", "127.0.0.1:0", ...args, example], {
      stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, ...env } });
    let out = "", err = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    const code = await new Promise((r) => child.on("exit", r));
    assert.equal(code, 2, out);
    assert.ok(JSON.parse(out).error, out);
    assert.equal(err, "");
  }
});

test("a call that asks for progress is answered by an event stream; pings pass a slow call; a cancelled call gets no answer", async () => {
  const server = await serve();
  try {
    const headers = await session(server);
    const streamed = await post(server, { jsonrpc: "2.0", id: "s", method: "tools/call",
      params: { name: "list_windows", arguments: {}, _meta: { progressToken: 1 } } }, headers);
    assert.equal(streamed.headers.get("content-type"), "text/event-stream");
    const events = streamed.text.split("\n\n").filter((e) => e.startsWith("event: message"));
    assert.equal(events.length, 1, streamed.text);
    assert.equal(JSON.parse(events[0].split("data: ")[1]).id, "s");

    // A wait that never matches, for 2 s; cancelled at once: its POST ends without an answer.
    const wait = post(server, { jsonrpc: "2.0", id: 7, method: "tools/call",
      params: { name: "wait_for", arguments: { until: "window", title: "never there", timeout: 2 } } }, headers);
    await sleep(100);
    const started = Date.now();
    const ping = await post(server, { jsonrpc: "2.0", id: 8, method: "ping" }, headers);
    assert.equal(ping.status, 200);
    assert.ok(Date.now() - started < 500, "a ping is not held up by the wait");
    const cancel = await post(server, { jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: 7 } }, headers);
    assert.equal(cancel.status, 202);
    const waited = await wait;
    assert.equal(waited.status, 202);
    assert.equal(waited.text, "");

    // Many calls at once on many connections: each answered once, by its own id.
    const ids = Array.from({ length: 24 }, (_, i) => i + 100);
    const answers = await Promise.all(ids.map((id) => post(server, { jsonrpc: "2.0", id, method: "tools/call",
      params: { name: "list_windows", arguments: {} } }, headers)));
    assert.deepEqual(answers.map((a) => JSON.parse(a.text).id), ids);
    assert.equal(server.stderr(), "");
  } finally {
    await server.stop();
  }
});

test("a 1 GiB body is refused unread, and the server lives", async () => {
  const server = await serve();
  try {
    const headers = await session(server);
    const result = await new Promise((resolve) => {
      const socket = netConnect(server.url.port, "127.0.0.1");
      let got = "", sent = 0;
      const chunk = Buffer.alloc(1 << 20, 0x20);
      const pump = () => { while (sent < 1 << 30 && socket.write(chunk)) sent += chunk.length; };
      socket.on("data", (d) => (got += d));
      socket.on("drain", pump);
      socket.on("error", () => {});
      socket.on("close", () => resolve({ got, sent }));
      socket.write(`POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${server.url.port}\r\nAuthorization: Bearer ${server.token}\r\n` +
        `Mcp-Session-Id: ${headers["Mcp-Session-Id"]}\r\nContent-Type: application/json\r\nContent-Length: ${1 << 30}\r\n\r\n`);
      pump();
    });
    assert.match(result.got, /^HTTP\/1\.1 413 /);
    assert.ok(result.sent < 64 << 20, `the server took ${result.sent} bytes`);
    // A body sent in chunks, without a length, is cut at the bound too.
    const chunked = await rawExchange(server.url.port, `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${server.url.port}\r\n` +
      `Authorization: Bearer ${server.token}\r\nMcp-Session-Id: ${headers["Mcp-Session-Id"]}\r\n` +
      `Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n` + `100000\r\n${" ".repeat(1 << 20)}\r\n`.repeat(6));
    assert.doesNotMatch(chunked, /^HTTP\/1\.1 2/);
    const ping = await post(server, { jsonrpc: "2.0", id: 1, method: "ping" }, headers);
    assert.equal(ping.status, 200);
    assert.ok(server.alive());
    assert.equal(server.stderr(), "");
  } finally {
    await server.stop();
  }
});

test("10,000 idle connections are refused beyond the bound, in bounded threads and memory", async () => {
  const server = await serve();
  try {
    const headers = await session(server);
    const before = procStatus(server.child.pid);
    const sockets = [];
    let refused = 0;
    for (let batch = 0; batch < 20; batch++) {
      await Promise.all(Array.from({ length: 500 }, () => new Promise((resolve) => {
        const s = netConnect(server.url.port, "127.0.0.1");
        s.on("data", (d) => { if (d.toString().startsWith("HTTP/1.1 503")) refused++; });
        s.on("error", () => {});
        s.once("connect", resolve);
        s.once("close", resolve);
        sockets.push(s);
      })));
    }
    await sleep(500);
    const during = procStatus(server.child.pid);
    assert.ok(refused >= 9000, `${refused} refused`);
    assert.ok(during.threads <= before.threads + 40, `${before.threads} threads, then ${during.threads}`);
    assert.ok(during.rssKb < before.rssKb + 64 * 1024, `${before.rssKb} kB, then ${during.rssKb} kB`);
    // While every place is taken, a new connection is told so at once.
    const busy = await rawExchange(server.url.port, `GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`, 2000);
    assert.match(busy, /^HTTP\/1\.1 503 /);
    for (const s of sockets) s.destroy();
    await sleep(1000);
    const ping = await post(server, { jsonrpc: "2.0", id: 1, method: "ping" }, headers);
    assert.equal(ping.status, 200);
    assert.equal(server.stderr(), "");
  } finally {
    await server.stop();
  }
});

test("a reader that never reads loses its connection; one that leaves mid-answer harms nothing", async () => {
  const server = await serve();
  try {
    const headers = await session(server);
    const shot = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "tools/call", params: { name: "screenshot", arguments: {} } });
    const request = `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${server.url.port}\r\nAuthorization: Bearer ${server.token}\r\n` +
      `Mcp-Session-Id: ${headers["Mcp-Session-Id"]}\r\nContent-Type: application/json\r\nContent-Length: ${shot.length}\r\n\r\n${shot}`;
    // 400 screenshots asked at once (tens of megabytes of answers), none read.
    const slow = netConnect(server.url.port, "127.0.0.1");
    slow.on("error", () => {});
    slow.pause();
    slow.write(request.repeat(400));
    // Others are served meanwhile.
    await sleep(1000);
    const started = Date.now();
    const ping = await post(server, { jsonrpc: "2.0", id: 2, method: "ping" }, headers);
    assert.equal(ping.status, 200);
    assert.ok(Date.now() - started < 1000);
    // Clients that leave as their answer is written.
    for (let i = 0; i < 20; i++) {
      await new Promise((resolve) => {
        const s = netConnect(server.url.port, "127.0.0.1");
        s.on("error", () => {});
        s.once("data", () => { s.destroy(); resolve(); });
        s.on("close", resolve);
        s.write(request);
      });
    }
    // The server gives up on it 10 s after it last took a write: its socket
    // is then no longer an established connection (the server's end shut).
    let gone = false;
    for (let i = 0; i < 120 && !gone; i++) {
      await sleep(500);
      gone = tcpState(slow.localPort) !== "01";
    }
    assert.ok(gone, "the server let the slow reader go");
    slow.destroy();
    const after = await post(server, { jsonrpc: "2.0", id: 3, method: "ping" }, headers);
    assert.equal(after.status, 200);
    assert.ok(server.alive());
    assert.equal(server.stderr(), "");
  } finally {
    await server.stop();
  }
});
