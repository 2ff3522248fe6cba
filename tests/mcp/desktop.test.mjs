// The real helper's MCP server on the virtual desktop (scripts/test brings
// one up and sets DESKHAND_TEST_DESKTOP): a screenshot decodes at its size, a
// snapshot's ref acted on changes the GTK widget factory, typed text arrives.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { Client as Client2, StreamableHTTPClientTransport as StreamableHTTPClientTransport2 } from "@modelcontextprotocol/client";
import { StdioClientTransport as StdioClientTransport2 } from "@modelcontextprotocol/client/stdio";
import { parseSnapshot } from "./snapshot_text.mjs";

const skip = !process.env.DESKHAND_TEST_DESKTOP && "no test desktop";

async function eventually(check, ms = 10000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value || Date.now() > deadline) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The widget factory and an MCP client of the real helper, both ended after
// the body, which gets the client's call (failing on an error result), the
// raw client, the factory's window and a snapshot reader; `sdk` and
// `options` choose the client (the 1.x one on the handshake by default).
// With `http`, the helper serves over Streamable HTTP on a free loopback
// port, with a token of the test's.
async function listening(token) {
  const server = spawn(process.env.DESKHAND_HELPER, ["--mcp", "--listen", "127.0.0.1:0"],
                       { env: { ...process.env, DESKHAND_MCP_TOKEN: token }, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  server.stderr.on("data", (d) => (stderr += d));
  const ready = await new Promise((resolve, reject) => {
    let out = "";
    server.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve(JSON.parse(out.slice(0, out.indexOf("\n"))));
    });
    server.on("exit", () => reject(new Error(`the helper ended: ${stderr}`)));
  });
  return { server, url: ready.url, stderr: () => stderr };
}

async function withFactory(body, { sdk = { Client, StdioClientTransport, StreamableHTTPClientTransport }, options,
                                   http = false } = {}) {
  const factory = spawn("gtk3-widget-factory", [], { stdio: "ignore" });
  const token = "a-token-of-the-desktop-tests";
  const served = http ? await listening(token) : null;
  const transport = http
    ? new sdk.StreamableHTTPClientTransport(new URL(served.url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } })
    : new sdk.StdioClientTransport({ command: process.env.DESKHAND_HELPER, args: ["--mcp"], env: process.env, stderr: "pipe" });
  const client = new sdk.Client({ name: "deskhand-desktop-tests", version: "1.0.0" }, options);
  try {
    await client.connect(transport);
    const call = async (name, args = {}) => {
      const answer = await client.callTool({ name, arguments: args });
      assert.ok(!answer.isError, `${name} ${JSON.stringify(args)}: ${JSON.stringify(answer).slice(0, 300)}`);
      return answer;
    };
    await call("request_permissions", { grant: "accessibility" });
    // A new window is listed as soon as it exists and can be captured once it
    // is mapped: wait for the second.
    const window = await eventually(async () =>
      (await call("list_windows", { pid: factory.pid })).structuredContent.windows.find((w) => w.onScreen));
    assert.ok(window, "the widget factory's window");
    const snapshot = async () => parseSnapshot((await call("snapshot", { window: window.id })).content[0].text);
    // The factory fills its first page after it shows.
    assert.ok(await eventually(async () => (await snapshot()).some((n) => n.role === "textfield")), "the factory's fields");
    await body({ call, client, window, snapshot, factory });
  } finally {
    await client.close();
    factory.kill();
    if (served) {
      served.server.kill("SIGTERM");
      assert.equal(served.stderr(), "");
    }
  }
}

// The processes of a program on this test's display (its DISPLAY), by pid.
function onThisDisplay(program) {
  const pids = [];
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, "utf8").trim() !== program.slice(0, 15)) continue;
      const env = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      if (env.includes(`DISPLAY=${process.env.DISPLAY}`)) pids.push(Number(pid));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

const sameFrame = (a, b) => JSON.stringify(a.frame) === JSON.stringify(b.frame);

test("the widget factory through MCP", { skip }, async () => {
  await withFactory(async ({ call, window, snapshot }) => {
    const shot = await call("screenshot", { window: window.id });
    const about = JSON.parse(shot.content[1].text);
    const size = spawnSync("identify", ["-format", "%w %h", "jpeg:-"], { input: Buffer.from(shot.content[0].data, "base64") });
    assert.equal(size.status, 0, String(size.stderr));
    assert.equal(String(size.stdout), `${about.width} ${about.height}`);
    assert.deepEqual(about.frame, window.frame);

    const nodes = await snapshot();
    const box = nodes.find((n) => n.role === "checkbox" && n.name === "checkbutton" && !n.disabled);
    await call("element_action", { ref: box.ref, action: "press" });
    const flipped = await eventually(async () => {
      const now = (await snapshot()).find((n) => n.frame && sameFrame(n, box));
      return now && now.value !== box.value;
    });
    assert.ok(flipped, "the check box changed");

    let tree = await snapshot();
    const entry = tree.find((n) => n.role === "textfield" && n.value === "entry" && !n.disabled);
    await call("element_action", { ref: entry.ref, action: "setValue", value: "" });
    tree = await snapshot();
    const field = tree.find((n) => n.role === "textfield" && sameFrame(n, entry));
    await call("element_action", { ref: field.ref, action: "focus" });
    await call("type_text", { text: "typed through MCP", window: window.id, foreground: true });
    const typed = await eventually(async () => {
      return (await snapshot()).some((n) => n.role === "textfield" && n.value === "typed through MCP");
    });
    assert.ok(typed, "the typed text is the entry's value");
  });
});

// A ref names the element the model read, never whatever sits at its place
// in a later snapshot: after the page changed, a ref of the first page's
// check box acts on that check box or is refused, and nothing on the page
// now shown changes.
test("a ref read before the factory changed page never acts on what shows there now", { skip }, async () => {
  await withFactory(async ({ call, client, snapshot }) => {
    const a = await snapshot();
    const page2 = a.find((n) => n.role === "radiobutton" && n.name === "Page 2");
    assert.ok(page2, "the factory's page switcher");
    await call("element_action", { ref: page2.ref, action: "press" });
    const b = await eventually(async () => {
      const tree = await snapshot();
      return tree.find((n) => n.name === "Page 2")?.states?.includes("checked") && tree;
    });
    assert.ok(b, "page 2 shows");
    const aBox = a.find((n) => n.role === "checkbox" && n.name === "checkbutton");
    assert.ok(!b.some((n) => n.ref === aBox.ref), "the first page's check box is not shown");
    const answer = await client.callTool({ name: "element_action", arguments: { ref: aBox.ref, action: "press", observe: false } });
    if (answer.isError) assert.match(answer.content[0].text, /^(stale_ref|failed): /);
    const c = await snapshot();
    assert.deepEqual(c, b, `pressing ${aBox.ref} changed what page 2 shows`);
  });
});

// Typing stops between chunks once the call is cancelled: what was typed
// stays, the rest never comes.
test("a cancelled type_text types fewer characters than asked", { skip }, async () => {
  await withFactory(async ({ call, client, window, snapshot }) => {
    const entry = (await snapshot()).find((n) => n.role === "textfield" && n.value === "entry" && !n.disabled);
    await call("element_action", { ref: entry.ref, action: "setValue", value: "" });
    await call("element_action", { ref: (await snapshot()).find((n) => sameFrame(n, entry)).ref, action: "focus" });
    const text = "abcdefghij".repeat(600);
    const controller = new AbortController();
    const typing = client.callTool({ name: "type_text", arguments: { text, window: window.id, foreground: true } },
                                   undefined, { signal: controller.signal });
    // Cancelled once the first characters are in.
    const started = await eventually(async () => {
      const value = (await snapshot()).find((n) => n.role === "textfield" && sameFrame(n, entry))?.value;
      return value && value.length > 0;
    }, 5000);
    controller.abort();
    await assert.rejects(typing);
    assert.ok(started, "typing began");
    // Whatever was under way settles; then the field holds a beginning of the text.
    let settled;
    await eventually(async () => {
      const value = (await snapshot()).find((n) => n.role === "textfield" && sameFrame(n, entry))?.value ?? "";
      const same = value === settled;
      settled = value;
      return same;
    });
    assert.ok(settled.length > 0 && settled.length < text.length, `typed ${settled.length} of ${text.length}`);
    assert.ok(text.startsWith(settled), "what was typed is the text's beginning");
  });
});

// Every tool, called once on the real desktop, through SDK 2.6 on protocol
// 2026-07-28 (pinned, or chosen by its probe) and the 1.x client on the
// handshake: the same tools and answers on each.
const sdk2 = { Client: Client2, StdioClientTransport: StdioClientTransport2,
               StreamableHTTPClientTransport: StreamableHTTPClientTransport2 };
const desktopClients = [];
for (const [over, http] of [["stdio", false], ["HTTP", true]])
  desktopClients.push(
    [`SDK 2.6 pinned to 2026-07-28 over ${over}`,
     { sdk: sdk2, http, options: { versionNegotiation: { mode: { pin: "2026-07-28" } } } }, "2026-07-28"],
    [`SDK 2.6 in auto mode over ${over}`, { sdk: sdk2, http, options: { versionNegotiation: { mode: "auto" } } },
     "2026-07-28"],
    [`SDK 1.32 (initialize) over ${over}`, { http }, undefined]);
for (const [who, how, version] of desktopClients) {
  test(`${who}: every tool once on the widget factory`, { skip }, async () => {
    await withFactory(async ({ call, client, window, snapshot, factory }) => {
      if (version) assert.equal(client.getNegotiatedProtocolVersion(), version);
      assert.equal(client.getServerVersion()?.name, "deskhand");
      const { tools } = await client.listTools();
      const nodes = await snapshot();
      const box = nodes.find((n) => n.role === "checkbox" && n.name === "checkbutton" && !n.disabled);
      const entry = nodes.find((n) => n.role === "textfield" && n.value === "entry" && !n.disabled);
      const middle = (n) => ({ x: Math.round(n.frame.x + n.frame.w / 2), y: Math.round(n.frame.y + n.frame.h / 2) });
      const inside = { x: window.frame.x + 20, y: window.frame.y + window.frame.h - 20 };
      const text = (a) => a.content[0].text;
      const calls = [
        ["list_windows", { pid: factory.pid }, (a) => a.structuredContent.windows.some((w) => w.id === window.id)],
        ["list_apps", {}, (a) => a.structuredContent.apps.some((p) => p.pid === factory.pid)],
        ["list_displays", {}, (a) => a.structuredContent.displays.length >= 1],
        ["screenshot", { window: window.id, maxWidth: 400 }, (a) => a.content[0].mimeType === "image/jpeg"],
        ["snapshot", { window: window.id }, (a) => /checkbox "checkbutton"/.test(text(a))],
        ["find", { window: window.id, role: "checkbox", name: "checkbutton" }, (a) => /checkbox "checkbutton"/.test(text(a))],
        ["wait_for", { until: "element", window: window.id, role: "textfield", timeout: 5 }, (a) => /^found:/.test(text(a))],
        ["element_action", { ref: entry.ref, action: "focus" }, (a) => /^done/.test(text(a))],
        ["type_text", { text: "x", window: window.id, foreground: true }, (a) => /^done/.test(text(a))],
        ["press_key", { key: "BackSpace", window: window.id, foreground: true }, (a) => /^done/.test(text(a))],
        ["click", { ...middle(box), window: window.id, foreground: true }, (a) => /^done/.test(text(a))],
        ["move_pointer", { ...inside, foreground: true }],
        ["scroll", { ...inside, dy: 1, window: window.id, foreground: true }],
        ["drag", { from: inside, to: { x: inside.x + 4, y: inside.y }, window: window.id, foreground: true }],
        ["window_action", { window: window.id, action: "raise" }],
        ["activate_app", { pid: factory.pid }],
        ["frontmost", {}, (a) => a.structuredContent.pid === factory.pid],
        ["clipboard_write", { text: "through MCP" }],
        ["clipboard_read", {}, (a) => a.structuredContent.text === "through MCP"],
        ["idle_time", {}, (a) => Number.isInteger(a.structuredContent.ms)],
        ["cursor_position", {}, (a) => a.structuredContent.x === inside.x + 4],
        ["permissions", {}, (a) => a.structuredContent.accessibility === true],
        ["request_permissions", {}],
        // Last: it raises the running program, never starts a second one.
        ["open_app", { app: "gtk3-widget-factory", wait: 5 }, (a) => /^opened: .* \(it was running: brought to the front\)$/.test(text(a))],
      ];
      assert.deepEqual(calls.map(([name]) => name).sort(), tools.map((t) => t.name).sort());
      const before = new Set(onThisDisplay("gtk3-widget-factory"));
      try {
        for (const [name, args, check] of calls) {
          const answer = await call(name, args);
          if (check) assert.ok(check(answer), `${name}: ${JSON.stringify(answer).slice(0, 300)}`);
        }
        assert.deepEqual(onThisDisplay("gtk3-widget-factory").filter((pid) => !before.has(pid)), [], "no second instance");
      } finally {
        await new Promise((resolve) => setTimeout(resolve, 500));
        for (const pid of onThisDisplay("gtk3-widget-factory")) if (!before.has(pid)) process.kill(pid);
      }
    }, how);
  });
}

// Over HTTP, the token given in the environment reaches nothing the helper
// starts: an application it opens for a host does not inherit the secret.
test("an application opened over HTTP does not inherit the token", { skip }, async () => {
  const token = "a-sandbox-token-for-this-test-only";
  const started = new Set(onThisDisplay("xev"));
  const { server, url, stderr } = await listening(token);
  try {
    const post = async (body, session) => {
      const r = await fetch(url, {
        method: "POST",
        headers: { "Content-Type": "application/json", Accept: "application/json, text/event-stream",
                   Authorization: `Bearer ${token}`, ...(session ? { "Mcp-Session-Id": session } : {}) },
        body: JSON.stringify(body),
      });
      return { session: r.headers.get("mcp-session-id"), body: await r.text() };
    };
    const init = await post({ jsonrpc: "2.0", id: 1, method: "initialize",
                              params: { protocolVersion: "2025-11-25", capabilities: {}, clientInfo: { name: "t", version: "1" } } });
    assert.ok(init.session, init.body);
    const opened = await post({ jsonrpc: "2.0", id: 2, method: "tools/call",
                                params: { name: "open_app", arguments: { app: "/usr/bin/xev", wait: 10 } } }, init.session);
    assert.match(opened.body, /opened: window/);
    const xev = onThisDisplay("xev").filter((pid) => !started.has(pid));
    assert.equal(xev.length, 1, opened.body);
    const environment = readFileSync(`/proc/${xev[0]}/environ`, "utf8");
    assert.ok(!environment.includes(token), "the application's environment holds the token");
    assert.ok(!environment.includes("DESKHAND_MCP_TOKEN"), "the application's environment names the token");
  } finally {
    for (const pid of onThisDisplay("xev")) if (!started.has(pid)) process.kill(pid);
    server.kill("SIGTERM");
  }
  assert.equal(stderr(), "");
});
