// The MCP server of deskhand-sim, through the official SDK's client: the
// lifecycle, every tool against the documented example desktop, errors,
// cancellation and concurrency; and raw JSON-RPC where the client would not
// send such a message.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import Ajv from "ajv";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { Client as Client111 } from "mcp-sdk-1.11/client/index.js";
import { StdioClientTransport as StdioClientTransport111 } from "mcp-sdk-1.11/client/stdio.js";
import { Client as Client2, StreamableHTTPClientTransport as StreamableHTTPClientTransport2 } from "@modelcontextprotocol/client";
import { StdioClientTransport as StdioClientTransport2 } from "@modelcontextprotocol/client/stdio";
import { parseSnapshot } from "./snapshot_text.mjs";

const sim = process.env.DESKHAND_SIM;
const example = process.env.DESKHAND_EXAMPLE;

// A fixture: the example desktop with changes.
function fixture(changes = {}) {
  const desk = { ...JSON.parse(readFileSync(example, "utf8")), ...changes };
  const path = join(mkdtempSync(join(tmpdir(), "deskhand-mcp-")), "desk.json");
  writeFileSync(path, JSON.stringify(desk));
  return path;
}

async function connect(fixturePath = example, { sdk = { Client, StdioClientTransport }, options, http = false } = {}) {
  // Every effect the simulated desktop saw, for what a call did or did not do.
  const log = join(mkdtempSync(join(tmpdir(), "deskhand-mcp-")), "effects.jsonl");
  writeFileSync(log, "");
  let stderr = "";
  const client = new sdk.Client({ name: "deskhand-tests", version: "1.0.0" }, options);
  const effects = () => readFileSync(log, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
  if (http) {
    // Over Streamable HTTP, on a free loopback port, without a token.
    const server = spawn(sim, ["--mcp", "--listen", "127.0.0.1:0", "--no-token", fixturePath, "--log", log],
                         { stdio: ["ignore", "pipe", "pipe"] });
    server.stderr.on("data", (d) => (stderr += d));
    const ready = await new Promise((resolve) =>
      createInterface({ input: server.stdout }).once("line", (line) => resolve(JSON.parse(line))));
    await client.connect(new sdk.StreamableHTTPClientTransport(new URL(ready.url)));
    const close = client.close.bind(client);
    client.close = async () => {
      await close();
      server.kill("SIGTERM");
    };
    return { client, stderr: () => stderr, effects };
  }
  const transport = new sdk.StdioClientTransport({ command: sim, args: ["--mcp", fixturePath, "--log", log], stderr: "pipe" });
  await client.connect(transport);
  transport.stderr?.on("data", (d) => (stderr += d));
  return { client, stderr: () => stderr, effects };
}

// Effects that change something on the desktop (reading it leaves none of these).
const acting = new Set(["post", "performAction", "setAttribute", "launch", "activate", "openURL", "capture",
                        "clipboardClear", "clipboardSet", "promptTrust", "requestScreenCapture"]);

// Raw lines to and from the server, for what the client never sends.
function raw(fixturePath = example) {
  const child = spawn(sim, ["--mcp", fixturePath], { stdio: ["pipe", "pipe", "pipe"] });
  const lines = [];
  let waiting = null;
  createInterface({ input: child.stdout }).on("line", (line) => {
    lines.push(JSON.parse(line));
    if (waiting) waiting();
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  return {
    send: (message) => child.stdin.write((typeof message === "string" ? message : JSON.stringify(message)) + "\n"),
    // The next answer, or null when none comes within `ms`.
    async next(ms = 3000) {
      const deadline = Date.now() + ms;
      while (lines.length === 0) {
        const left = deadline - Date.now();
        if (left <= 0) return null;
        await new Promise((resolve) => {
          waiting = resolve;
          setTimeout(resolve, left);
        });
        waiting = null;
      }
      return lines.shift();
    },
    stderr: () => stderr,
    close: () => child.kill(),
  };
}

const initialize = (version = "2025-11-25") => ({
  jsonrpc: "2.0",
  id: 0,
  method: "initialize",
  params: { protocolVersion: version, capabilities: {}, clientInfo: { name: "raw", version: "1" } },
});

test("initialize negotiates a version and names the server", async () => {
  const { client } = await connect();
  assert.equal(client.getServerVersion().name, "deskhand");
  assert.ok(client.getServerCapabilities().tools);
  assert.match(client.getInstructions(), /snapshot/);
  await client.ping();
  await client.close();

  const r = raw();
  for (const [asked, given] of [["2025-06-18", "2025-06-18"], ["2025-11-25", "2025-11-25"], ["1999-01-01", "2025-11-25"]]) {
    r.send(initialize(asked));
    const answer = await r.next();
    assert.equal(answer.result.protocolVersion, given, asked);
  }
  r.close();
});

test("every tool has a valid input schema, a description and its hints, and the list stays short", async () => {
  const { client } = await connect();
  const { tools } = await client.listTools();
  const ajv = new Ajv({ strict: true, allowUnionTypes: true });
  const names = tools.map((t) => t.name);
  for (const wanted of ["list_windows", "list_apps", "list_displays", "screenshot", "snapshot", "element_action",
                        "click", "move_pointer", "scroll", "drag", "press_key", "type_text", "open_app",
                        "activate_app", "frontmost", "clipboard_read", "clipboard_write", "idle_time",
                        "permissions", "request_permissions", "cursor_position", "find", "wait_for", "window_action"])
    assert.ok(names.includes(wanted), wanted);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, "object", tool.name);
    assert.doesNotThrow(() => ajv.compile(tool.inputSchema), tool.name);
    assert.ok(tool.description.length > 20, tool.name);
    // Only the hints that are not the protocol's defaults are given.
    const hints = { readOnlyHint: false, destructiveHint: true, idempotentHint: false, openWorldHint: true,
                    ...(tool.annotations ?? {}) };
    for (const [hint, value] of Object.entries(tool.annotations ?? {}))
      assert.notEqual(value, { readOnlyHint: false, destructiveHint: true, idempotentHint: false,
                               openWorldHint: true }[hint], `${tool.name} ${hint} is a default`);
    if (hints.readOnlyHint) assert.equal(hints.openWorldHint, false, tool.name);
  }
  const byName = Object.fromEntries(tools.map((t) => [t.name, { readOnlyHint: false, destructiveHint: true,
                                                                idempotentHint: false, openWorldHint: true,
                                                                ...(t.annotations ?? {}) }]));
  assert.equal(byName.snapshot.readOnlyHint, true);
  assert.equal(byName.click.destructiveHint, true);
  assert.equal(byName.move_pointer.destructiveHint, false);
  assert.equal(byName.clipboard_write.idempotentHint, true);
  assert.ok(JSON.stringify({ tools }).length <= 12500, `tools/list is ${JSON.stringify({ tools }).length} characters`);
  const modelFacing = tools.map(({ name, description, inputSchema }) => ({ name, description, inputSchema }));
  assert.ok(JSON.stringify(modelFacing).length <= 10000, `${JSON.stringify(modelFacing).length} characters for models`);
  await client.close();
});

test("tools answer with the example desktop's content", async () => {
  const { client, stderr } = await connect();
  const call = (name, args = {}) => client.callTool({ name, arguments: args });

  const windows = await call("list_windows");
  assert.ok(!windows.isError);
  const notes = windows.structuredContent.windows.find((w) => w.title === "Notes.txt");
  assert.deepEqual(notes.frame, { x: 100, y: 80, w: 800, h: 600 });
  assert.deepEqual(JSON.parse(windows.content[0].text), windows.structuredContent);
  assert.ok((await call("list_apps")).structuredContent.apps.some((a) => a.name === "TextEdit"));
  assert.equal((await call("list_displays")).structuredContent.displays.length, 2);

  const shot = await call("screenshot", { window: "4127", maxWidth: 400 });
  assert.equal(shot.content[0].type, "image");
  assert.equal(shot.content[0].mimeType, "image/jpeg");
  const jpeg = Buffer.from(shot.content[0].data, "base64");
  assert.equal(jpeg.readUInt16BE(0), 0xffd8);
  const about = JSON.parse(shot.content[1].text);
  assert.deepEqual(about.frame, { x: 100, y: 80, w: 800, h: 600 });
  assert.equal(about.width, 400);
  assert.equal(about.scale, 0.5);

  // Marks: the same picture's frame, its elements listed under the refs a
  // snapshot gives them; a window's marks only.
  const marked = await call("screenshot", { window: "4127", maxWidth: 400, marks: true });
  assert.equal(marked.content[0].type, "image");
  const [markedAbout, ...markLines] = marked.content[1].text.trimEnd().split("\n");
  assert.deepEqual(JSON.parse(markedAbout).frame, about.frame);
  assert.equal(markLines[0], "marks:");
  const markedSave = markLines.find((l) => l.includes(`button "Save"`));
  assert.match(markedSave, /^ +e\d+ button "Save" @110,90 60x24$/);
  for (const args of [{ marks: true }, { window: "4127", marks: true, region: { x: 0, y: 0, w: 9, h: 9 } }]) {
    const refused = await call("screenshot", args);
    assert.equal(refused.isError, true);
    assert.match(refused.content[0].text, /^failed: marks are drawn on a window's screenshot/);
  }

  const tree = await call("snapshot", { window: "4127" });
  assert.ok(!tree.isError);
  const lines = tree.content[0].text.trimEnd().split("\n");
  const saveLine = lines.find((l) => l.includes(`button "Save"`));
  assert.match(saveLine, /^ *e\d+ button "Save" @110,90 60x24 \[press\]$/);
  assert.match(lines.find((l) => l.includes("textarea")), /^ *e\d+ textarea = "Buy milk"/);
  assert.match(lines.find((l) => l.includes("Share")), / disabled /);

  const saveRef = saveLine.trim().split(" ")[0];
  assert.equal(markedSave.trim().split(" ")[0], saveRef);
  assert.match((await call("element_action", { ref: saveRef, action: "press" })).content[0].text, /^done\nno element of window 4127 changed in the \d+ ms after the action$/);
  for (const [name, args] of [["click", { x: 150, y: 100, window: "4127" }], ["move_pointer", { x: 1, y: 2, foreground: true }],
                              ["scroll", { x: 150, y: 300, dy: 3, window: "4127" }],
                              ["drag", { from: { x: 1, y: 1 }, to: { x: 50, y: 50 }, foreground: true }],
                              ["press_key", { key: "a", modifiers: ["cmd"], foreground: true }],
                              ["type_text", { text: "héllo 😀", window: 4127 }], ["open_app", { app: "Calculator", wait: 0.2 }],
                              ["activate_app", { pid: 501 }], ["clipboard_write", { text: "x" }],
                              ["request_permissions", {}]]) {
    const answer = await call(name, args);
    assert.ok(!answer.isError, `${name}: ${JSON.stringify(answer)}`);
  }
  assert.equal((await call("clipboard_read")).structuredContent.text, "x");
  assert.equal((await call("frontmost")).structuredContent.pid, 501);
  assert.equal((await call("idle_time")).structuredContent.ms, 4200);
  // The foreground drag above left the pointer where it ended.
  assert.deepEqual((await call("cursor_position")).structuredContent, { x: 50, y: 50 });
  assert.deepEqual((await call("permissions")).structuredContent, { screen: true, accessibility: true });
  await client.close();
  assert.equal(stderr(), "");
});

test("a method's failure is a tool result the model can read; a protocol fault is a JSON-RPC error", async () => {
  const { client } = await connect(fixture({ trusted: false }));
  const denied = await client.callTool({ name: "snapshot", arguments: { window: "4127" } });
  assert.equal(denied.isError, true);
  assert.match(denied.content[0].text, /^permission: .*accessibility grant: call request_permissions/);
  for (const args of [{ window: 7 }, { window: ["4127"] }, {}, { window: "nope" }]) {
    const bad = await client.callTool({ name: "snapshot", arguments: args });
    assert.equal(bad.isError, true, JSON.stringify(args));
  }
  const wrongType = await client.callTool({ name: "click", arguments: { x: "left", y: {} } });
  assert.equal(wrongType.isError, true);
  await assert.rejects(client.callTool({ name: "no_such_tool", arguments: {} }), (e) => e.code === -32602);
  await client.close();
});

// The line protocol's message stays as callers parse it; the text says beside
// it what went wrong and what works instead.
test("a refused or failed action names the step that works after the line protocol's message", async () => {
  const desk = JSON.parse(readFileSync(example, "utf8"));
  const window = desk.apps[0].windows[0];
  window.children.push({ id: "broken", AXRole: "AXButton", AXTitle: "Broken", frame: [10, 10, 20, 20],
                         actions: ["AXPress"], results: { AXPress: -25200 } });
  const { client } = await connect(fixture({ apps: desk.apps }));
  const text = async (name, args) => {
    const answer = await client.callTool({ name, arguments: args });
    assert.equal(answer.isError, true, JSON.stringify(answer));
    return answer.content[0].text;
  };
  const tree = await client.callTool({ name: "snapshot", arguments: { window: "4127" } });
  const nodes = parseSnapshot(tree.content[0].text);
  const body = nodes.find((n) => n.role === "textarea").ref;
  const broken = nodes.find((n) => n.name === "Broken").ref;
  assert.equal(await text("element_action", { ref: body, action: "press", observe: false }),
               `unsupported: ${body} cannot be pressed; to enter text, focus it and type the text; ` +
               "a click at 500,400 (its middle) does what a person's does");
  assert.equal(await text("element_action", { ref: broken, action: "press", observe: false }),
               `failed: press on ${broken} failed (-25200); the application reported an error`);
  await client.close();
});

// A sheet's empty cells and a list's plain items are told a row to a line
// (rows of cells named by their addresses in one), and read back as the
// same cells, refs and frames; anything with more to say stays on its own.
test("rows of plain cells are told in a line each and read back whole", async () => {
  const desk = JSON.parse(readFileSync(example, "utf8"));
  const sheet = [];
  for (let row = 1; row <= 3; ++row)
    for (let c = 0; c < 6; ++c) {
      const cell = { AXRole: "AXCell", AXTitle: "ABCDEF"[c] + row, frame: [40 + 80 * c, 200 + 20 * (row - 1), 80, 20] };
      if (row === 1 && c === 0) cell.AXValue = "hello";
      sheet.push(cell);
    }
  const items = ["Apples", "Pears", "Plums", "Figs", "Limes"].map((name, k) =>
    ({ AXRole: "AXCell", AXTitle: name, frame: [40 + 100 * k, 400, 100, 20] }));
  desk.apps[0].windows[0].children.push({ AXRole: "AXStaticText", frame: [600, 600, 60, 20] },
                                        { AXRole: "AXTable", AXTitle: "Sheet", frame: [40, 200, 480, 60], children: sheet },
                                        { AXRole: "AXTable", AXTitle: "Fruit", frame: [40, 400, 500, 20], children: items });
  const { client } = await connect(fixture({ apps: desk.apps }));
  try {
  const text = (await client.callTool({ name: "snapshot", arguments: { window: "4127", maxNodes: 1000 } })).content[0].text;
  const lines = text.split("\n").filter((l) => / cells /.test(l));
  assert.equal(lines.length, 3, text);
  assert.match(lines[0], /^ *e\d+\.\.e\d+ 5 cells "B1"\.\."F1" @120,200 80x20 each, 80 apart$/);
  assert.match(lines[1], /^ *e\d+\.\.e\d+ 2x6 cells "A2"\.\."F3" @40,220 80x20 each, 80 apart, rows 20 apart$/);
  assert.match(lines[2], /^ *e\d+\.\.e\d+ 5 cells "Apples" "Pears" "Plums" "Figs" "Limes" @40,400 100x20 each, 100 apart$/);
  const nodes = parseSnapshot(text);
  const cell = (name) => nodes.find((n) => n.role === "cell" && n.name === name);
  assert.equal(cell("A1").value, "hello");
  assert.deepEqual(cell("E3").frame, { x: 360, y: 240, w: 80, h: 20 });
  assert.deepEqual(cell("Figs").frame, { x: 340, y: 400, w: 100, h: 20 });
  assert.equal(nodes.filter((n) => n.role === "cell").length, 23);
  // A static text with no text is not told.
  assert.ok(!text.includes("statictext @600,600"), text);
  // Each cell's ref acts on that cell.
  const found = await client.callTool({ name: "find", arguments: { window: "4127", name: "D2", exact: true } });
  assert.match(found.content[0].text, new RegExp(`${cell("D2").ref} cell "D2"`));
  } finally {
    await client.close();
  }
});

test("hostile messages get the JSON-RPC answers and the server goes on", async () => {
  const r = raw();
  r.send(initialize());
  await r.next();
  const deep = "[".repeat(200000) + "]".repeat(200000);
  const cases = [
    ["{not json", -32700, null],
    ["[" + JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" }) + "]", -32600, null],
    ["42", -32600, null],
    [{ jsonrpc: "1.0", id: 2, method: "ping" }, -32600, 2],
    [{ jsonrpc: "2.0", id: 3 }, -32600, 3],
    [{ jsonrpc: "2.0", id: null, method: "ping" }, -32600, null],
    [{ jsonrpc: "2.0", id: { a: 1 }, method: "ping" }, -32600, null],
    [{ jsonrpc: "2.0", id: 4, method: "resources/list" }, -32601, 4],
    [{ jsonrpc: "2.0", id: 5, method: "tools/call", params: [1] }, -32602, 5],
    [{ jsonrpc: "2.0", id: 6, method: "tools/call", params: { arguments: {} } }, -32602, 6],
    [{ jsonrpc: "2.0", id: 7, method: "tools/call", params: { name: "snapshot", arguments: "4127" } }, -32602, 7],
    [{ jsonrpc: "2.0", id: 8, method: "initialize", params: {} }, -32602, 8],
    [`{"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"snapshot","arguments":{"window":${deep}}}}`, null, 9],
    [`{"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"type_text","arguments":{"text":"${"x".repeat(300000)}","window":"4127"}}}`, null, 10],
  ];
  for (const [message, code, id] of cases) {
    r.send(message);
    const answer = await r.next();
    assert.ok(answer, `no answer to ${String(message).slice(0, 80)}`);
    assert.equal(answer.jsonrpc, "2.0");
    assert.equal(answer.id, id);
    if (code === null) {
      assert.equal(answer.result.isError, true, JSON.stringify(answer).slice(0, 200));
    } else {
      assert.equal(answer.error.code, code, String(message).slice(0, 80));
    }
  }
  // Notifications, known or not, and responses are never answered.
  r.send({ jsonrpc: "2.0", method: "notifications/initialized" });
  r.send({ jsonrpc: "2.0", method: "notifications/whatever", params: { x: 1 } });
  r.send({ jsonrpc: "2.0", id: 99, result: {} });
  r.send({ jsonrpc: "2.0", id: 11, method: "ping" });
  assert.deepEqual(await r.next(), { jsonrpc: "2.0", id: 11, result: {} });
  r.close();
  assert.equal(r.stderr(), "");
});

test("a slow call holds up neither ping nor other tools, and a cancelled one is never answered", async () => {
  const slow = fixture({ latencyMs: { capture: 1500 } });
  const { client } = await connect(slow);
  const started = Date.now();
  const shot = client.callTool({ name: "screenshot", arguments: {} });
  await client.ping();
  const windows = await client.callTool({ name: "list_windows", arguments: {} });
  assert.ok(!windows.isError);
  assert.ok(Date.now() - started < 1000, "the fast calls waited for the slow one");
  assert.equal((await shot).content[0].type, "image");

  const controller = new AbortController();
  const cancelled = client.callTool({ name: "screenshot", arguments: {} }, undefined, { signal: controller.signal });
  setTimeout(() => controller.abort("changed my mind"), 100);
  await assert.rejects(cancelled);
  await client.close();

  // On the wire: after notifications/cancelled the call's result never comes.
  const r = raw(slow);
  r.send(initialize());
  await r.next();
  r.send({ jsonrpc: "2.0", id: "shot", method: "tools/call", params: { name: "screenshot", arguments: {} } });
  r.send({ jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: "shot", reason: "test" } });
  r.send({ jsonrpc: "2.0", id: 1, method: "ping" });
  assert.deepEqual(await r.next(), { jsonrpc: "2.0", id: 1, result: {} });
  assert.equal(await r.next(2500), null);
  r.close();
});

test("pending wait_for calls hold up no ping, and those beyond the bound are refused at once", async () => {
  const r = raw();
  r.send(initialize());
  await r.next();
  const waits = 1030;
  let lines = "";
  for (let i = 0; i < waits; i++)
    lines += JSON.stringify({ jsonrpc: "2.0", id: i, method: "tools/call",
                              params: { name: "wait_for", arguments: { until: "window", title: "never", timeout: 20 } } }) + "\n";
  r.send(lines.slice(0, -1));
  r.send({ jsonrpc: "2.0", id: "ping", method: "ping" });
  const refused = [];
  for (;;) {
    const answer = await r.next(5000);
    assert.ok(answer, "no answer to the ping while the waits are pending");
    if (answer.id === "ping") break;
    assert.equal(answer.result.isError, true, JSON.stringify(answer));
    assert.equal(answer.result.content[0].text,
                 "failed: 1024 waits are under way, the most there can be: ask again once one has ended");
    refused.push(answer.id);
  }
  // The ping came at once, before any wait ended; the refusals came first or come now.
  while (refused.length < waits - 1024) {
    const answer = await r.next(5000);
    assert.ok(answer && answer.result.isError, JSON.stringify(answer));
    refused.push(answer.id);
  }
  assert.equal(refused.length, waits - 1024);
  r.close();
});

test("arguments outside a tool's input schema are refused by name, and nothing is done", async () => {
  const { client, effects } = await connect();
  // [tool, arguments, the argument the error must name]
  const cases = [
    ["press_key", { key: "c", modifiers: ["hyper"], foreground: true }, "modifiers[0]"],
    ["press_key", { key: "c", modifiers: "ctrl", foreground: true }, "modifiers"],
    ["press_key", { key: "c", shift: true, foreground: true }, "shift"],
    ["list_windows", { pid: "501" }, "pid"],
    ["list_apps", { all: true }, "all"],
    ["click", { x: 150, y: 100, button: "centre", window: "4127" }, "button"],
    ["click", { x: "150", y: 100, window: "4127" }, "x"],
    ["click", { x: 150, y: 100, count: 0, window: "4127" }, "count"],
    ["click", { x: 150, y: 100, window: "4127", foreground: "yes" }, "foreground"],
    ["click", { y: 100, window: "4127" }, "x"],
    ["move_pointer", { x: 1, y: 2, window: "w4127" }, "window"],
    ["scroll", { x: 150, y: 300, dy: "3", window: "4127" }, "dy"],
    ["drag", { from: { x: 1, y: 1, z: 0 }, to: { x: 50, y: 50 }, foreground: true }, "from.z"],
    ["drag", { from: { x: 1, y: 1 }, to: { x: 50 }, foreground: true }, "to.y"],
    ["type_text", { text: 5, window: "4127" }, "text"],
    ["type_text", { text: "hi", window: -4127 }, "window"],
    ["type_text", { text: "hi", window: 4127.5 }, "window"],
    ["type_text", { text: "hi", window: ["4127"] }, "window"],
    ["type_text", { text: "hi", window: "4127", delay: 10 }, "delay"],
    ["snapshot", { window: "abc" }, "window"],
    ["snapshot", { window: "4127", depth: -1 }, "depth"],
    ["screenshot", { window: "4127 " }, "window"],
    ["screenshot", { window: "99999999999" }, "window"],
    ["screenshot", { display: true }, "display"],
    ["screenshot", { region: { x: 0, y: 0, w: 10 } }, "region.h"],
    ["screenshot", { maxWidth: 0 }, "maxWidth"],
    ["screenshot", { window: "4127", marks: "yes" }, "marks"],
    ["element_action", { ref: "w4127.1.1", action: "click" }, "action"],
    ["element_action", { ref: "w4127.1.1", action: "setValue", value: 3 }, "value"],
    ["window_action", { window: "4127", action: "resize", w: 30000, h: 40000 }, "h"],
    ["window_action", { window: "4127", action: "move", x: -40000, y: 0 }, "x"],
    ["open_app", { app: ["TextEdit"] }, "app"],
    ["activate_app", { pid: 501.5 }, "pid"],
    ["clipboard_write", { text: null }, "text"],
    ["request_permissions", { grant: "camera" }, "grant"],
  ];
  for (const [name, args, argument] of cases) {
    const answer = await client.callTool({ name, arguments: args });
    const what = `${name} ${JSON.stringify(args)}`;
    assert.equal(answer.isError, true, what);
    assert.ok(answer.content[0].text.includes(argument), `${what}: ${answer.content[0].text}`);
  }
  assert.deepEqual(effects().filter((e) => acting.has(e.effect)), []);
  await client.close();
});

// The example desktop's displays: 0,0 1440x900 and 1440,0 1920x1080.
test("a point on no display is refused, and nothing is done", async () => {
  const { client, effects } = await connect();
  const cases = [
    ["click", { x: 1e308, y: 1e308, window: "4127" }, "1e+308,1e+308"],
    ["click", { x: 99999, y: 99999, foreground: true }, "99999,99999"],
    ["move_pointer", { x: -1, y: 5, foreground: true }, "-1,5"],
    ["scroll", { x: 100, y: 950, dy: 3, window: "4127" }, "100,950"],
    ["drag", { from: { x: 10, y: 10 }, to: { x: 3360, y: 10 }, foreground: true }, "3360,10"],
  ];
  for (const [name, args, where] of cases) {
    const answer = await client.callTool({ name, arguments: args });
    const what = `${name} ${JSON.stringify(args)}`;
    assert.equal(answer.isError, true, what);
    assert.match(answer.content[0].text, new RegExp(`^not_found: no display at ${where.replace(/[+]/g, "\\+")}`), what);
  }
  assert.deepEqual(effects().filter((e) => acting.has(e.effect)), []);
  await client.close();
});

test("the spellings a model uses for modifiers hold the keys they name", async () => {
  const { client, effects } = await connect();
  const { tools } = await client.listTools();
  const pressKey = tools.find((t) => t.name === "press_key");
  for (const name of ["control", "command", "super"])
    assert.ok(pressKey.inputSchema.properties.modifiers.items.enum.includes(name), name);
  for (const [modifier, flag] of [["control", 0x40000], ["ctrl", 0x40000], ["command", 0x100000], ["super", 0x100000],
                                  ["option", 0x80000], ["shift", 0x20000]]) {
    const before = effects().length;
    const answer = await client.callTool({ name: "press_key", arguments: { key: "c", modifiers: [modifier], foreground: true } });
    assert.ok(!answer.isError, `${modifier}: ${JSON.stringify(answer)}`);
    const keys = effects().slice(before).filter((e) => e.effect === "post" && e.event.kind === "keyboard");
    const letter = keys.find((e) => e.event.keyDown && (e.event.flags & flag) === flag);
    assert.ok(letter, `${modifier}: ${JSON.stringify(keys)}`);
  }
  await client.close();
});

test("a window named by number is that window, for every tool that takes one", async () => {
  const { client, effects } = await connect();
  const shot = await client.callTool({ name: "screenshot", arguments: { window: 4127, maxWidth: 400 } });
  assert.ok(!shot.isError, JSON.stringify(shot));
  assert.deepEqual(JSON.parse(shot.content[1].text).frame, { x: 100, y: 80, w: 800, h: 600 });
  assert.deepEqual(effects().filter((e) => e.effect === "capture").map((e) => e.window), [4127]);
  const tree = await client.callTool({ name: "snapshot", arguments: { window: 4127 } });
  assert.ok(!tree.isError, JSON.stringify(tree));
  assert.match(tree.content[0].text, /button "Save"/);
  for (const args of [{ window: "04127" }, { window: 4127.0 }]) {
    const again = await client.callTool({ name: "snapshot", arguments: args });
    assert.ok(!again.isError, `${JSON.stringify(args)}: ${JSON.stringify(again)}`);
  }
  const typed = await client.callTool({ name: "type_text", arguments: { text: "x", window: 4127 } });
  assert.ok(!typed.isError, JSON.stringify(typed));
  assert.ok(effects().some((e) => e.effect === "post" && e.pid === 501));
  // A window that does not exist is never served from another target.
  const before = effects().length;
  for (const window of [9, "4294967295"]) {
    const missing = await client.callTool({ name: "screenshot", arguments: { window } });
    assert.equal(missing.isError, true);
    assert.match(missing.content[0].text, /^not_found: /);
  }
  assert.deepEqual(effects().slice(before).filter((e) => e.effect === "capture"), []);
  await client.close();
});

test("a ref names the element the model read, in every later snapshot, search and observation", async () => {
  const { client, effects } = await connect();
  const snapshot = async (args) => {
    const answer = await client.callTool({ name: "snapshot", arguments: { window: "4127", ...args } });
    assert.ok(!answer.isError, JSON.stringify(answer));
    return parseSnapshot(answer.content[0].text);
  };
  // Read shallow, the window's third element is the Share button; read whole,
  // the toolbar's buttons come first and the third is the Bold check box:
  // each keeps its own ref whatever its place.
  const a = await snapshot({ depth: 1 });
  const share = a.find((n) => n.name === "Share");
  const b = await snapshot({});
  const bold = b.find((n) => n.name === "Bold");
  assert.notEqual(share.ref, bold.ref);
  assert.equal(b.find((n) => n.name === "Share").ref, share.ref);
  const found = await client.callTool({ name: "find", arguments: { window: "4127", name: "bold" } });
  assert.match(found.content[0].text, new RegExp(`^ +${bold.ref} checkbox "Bold" = "0" unchecked`, "m"));

  const pressed = await client.callTool({ name: "element_action", arguments: { ref: bold.ref, action: "press" } });
  assert.ok(!pressed.isError, JSON.stringify(pressed));
  assert.match(pressed.content[0].text, /^done\n/);
  const presses = effects().filter((e) => e.effect === "performAction");
  assert.equal(presses.length, 1);
  // Refs as the line protocol writes them, and made-up ones, name nothing here.
  for (const ref of ["w4127.3", "w4127.99.1", "e999999", "x"]) {
    const answer = await client.callTool({ name: "element_action", arguments: { ref, action: "press", observe: false } });
    assert.match(answer.content[0].text, /^stale_ref: /, ref);
  }
  assert.equal(effects().filter((e) => e.effect === "performAction").length, 1);
  await client.close();
});

test("structured content only where a tool declares its schema, with the same data as text", async () => {
  const { client } = await connect();
  const { tools } = await client.listTools();
  const declared = tools.filter((t) => t.outputSchema).map((t) => t.name).sort();
  assert.deepEqual(declared, ["clipboard_read", "cursor_position", "frontmost", "idle_time", "list_apps", "list_displays",
                              "list_windows", "permissions"]);
  for (const name of declared) {
    const answer = await client.callTool({ name, arguments: {} });
    assert.ok(answer.structuredContent, name);
    assert.deepEqual(JSON.parse(answer.content[0].text), answer.structuredContent, name);
  }
  for (const [name, args] of [["screenshot", { window: "4127" }], ["snapshot", { window: "4127" }],
                              ["element_action", { ref: "e1", action: "press" }],
                              ["snapshot", { window: "9" }], ["click", { x: 1, y: 1, window: "4127" }]]) {
    const answer = await client.callTool({ name, arguments: args });
    assert.equal(answer.structuredContent, undefined, name);
  }
  await client.close();
});

test("acting tools say they reach beyond the desktop; input without a window goes to the focused one", async () => {
  const { client, effects } = await connect();
  const { tools } = await client.listTools();
  for (const name of ["click", "type_text", "press_key", "drag", "element_action", "open_app"])
    assert.equal(tools.find((t) => t.name === name).annotations?.openWorldHint ?? true, true, name);
  for (const [name, args] of [["press_key", { key: "a" }], ["type_text", { text: "hi" }], ["click", { x: 150, y: 100 }]]) {
    const before = effects().length;
    const answer = await client.callTool({ name, arguments: args });
    assert.ok(!answer.isError, `${name}: ${JSON.stringify(answer)}`);
    const posted = effects().slice(before).filter((e) => e.effect === "post");
    assert.ok(posted.length > 0 && posted.every((e) => e.tap === 0), `${name}: ${JSON.stringify(posted)}`);
  }
  // foreground: false without a window still needs one.
  const background = await client.callTool({ name: "press_key", arguments: { key: "a", foreground: false } });
  assert.match(background.content[0].text, /^needs_foreground: /);
  await client.close();
});

test("each protocol version spoken is answered as asked, and batches only on 2025-03-26", async () => {
  for (const [asked, given] of [["2024-11-05", "2024-11-05"], ["2025-03-26", "2025-03-26"],
                                ["2025-06-18", "2025-06-18"], ["2025-11-25", "2025-11-25"], ["2099-01-01", "2025-11-25"]]) {
    const r = raw();
    r.send(initialize(asked));
    assert.equal((await r.next()).result.protocolVersion, given, asked);
    r.send({ jsonrpc: "2.0", id: 1, method: "tools/list" });
    const list = (await r.next()).result.tools;
    r.send({ jsonrpc: "2.0", id: 2, method: "tools/call", params: { name: "list_windows", arguments: {} } });
    const windows = (await r.next()).result;
    // Titles, output schemas and structured content came with 2025-06-18.
    const structured = given >= "2025-06-18";
    assert.equal(list.some((t) => t.outputSchema), structured, asked);
    assert.equal(list.some((t) => t.title), structured, asked);
    assert.equal(windows.structuredContent !== undefined, structured, asked);
    assert.ok(JSON.parse(windows.content[0].text).windows.length > 0);

    const batch = [{ jsonrpc: "2.0", id: "a", method: "ping" }, { jsonrpc: "2.0", method: "notifications/initialized" },
                   { jsonrpc: "2.0", id: "b", method: "tools/call", params: { name: "idle_time", arguments: {} } }];
    r.send(batch);
    const answer = await r.next();
    if (given === "2025-03-26") {
      assert.ok(Array.isArray(answer), JSON.stringify(answer));
      assert.deepEqual(answer.map((m) => m.id).sort(), ["a", "b"]);
      assert.deepEqual(answer.find((m) => m.id === "a").result, {});
      assert.match(answer.find((m) => m.id === "b").result.content[0].text, /"ms":4200/);
      // Notifications alone are not answered; an empty batch or a bad member is.
      r.send([{ jsonrpc: "2.0", method: "notifications/initialized" }]);
      r.send([]);
      assert.equal((await r.next()).error.code, -32600);
      r.send([42, { jsonrpc: "2.0", id: 3, method: "ping" }]);
      const mixed = await r.next();
      assert.deepEqual(mixed.map((m) => m.error?.code ?? m.id), [-32600, 3]);
    } else {
      assert.equal(answer.error.code, -32600, asked);
      assert.equal(answer.id, null);
    }
    r.close();
  }
});

// "VLC" as a person types it starts the entry "VLC media player": its window
// is listed under that name, and only the launched process ties it to the
// text typed.
test("open_app finds the window of what it launched, not of the text typed", async () => {
  const window = { id: 5000, pid: 777, frame: [10, 10, 300, 200], owner: "VLC media player", title: "VLC media player" };
  const desk = JSON.parse(readFileSync(example, "utf8"));
  const { client, effects } = await connect(fixture({
    apps: [...desk.apps, { pid: 777, name: "VLC media player", bundleId: "org.videolan.VLC" }],
    installed: [{ name: "VLC", pid: 777, onLaunch: [{ after: 300, window }] }],
  }));
  const opened = await client.callTool({ name: "open_app", arguments: { app: "VLC", wait: 5 } });
  assert.ok(!opened.isError, JSON.stringify(opened));
  assert.equal(opened.content[0].text, 'opened: window 5000 "VLC media player" of VLC media player (pid 777)');
  assert.equal(effects().filter((e) => e.effect === "launch").length, 1);
  await client.close();
});

test("a client of SDK 1.11 on protocol 2025-03-26 connects and uses the tools", async () => {
  const { client } = await connect(example, { sdk: { Client: Client111, StdioClientTransport: StdioClientTransport111 } });
  const { tools } = await client.listTools();
  assert.ok(tools.some((t) => t.name === "snapshot"));
  const windows = await client.callTool({ name: "list_windows", arguments: {} });
  assert.ok(JSON.parse(windows.content[0].text).windows.some((w) => w.title === "Notes.txt"));
  const shot = await client.callTool({ name: "screenshot", arguments: { window: "4127" } });
  assert.equal(shot.content[0].type, "image");
  await client.close();
});

test("open_app answers the application's window, or that it showed none yet", async () => {
  const { client, effects } = await connect();
  const running = await client.callTool({ name: "open_app", arguments: { app: "TextEdit" } });
  assert.ok(!running.isError, JSON.stringify(running));
  assert.equal(running.content[0].text,
               'opened: window 4127 "Notes.txt" of TextEdit (pid 501) (it was running: brought to the front)');
  // Raised, not started a second time.
  assert.deepEqual(effects().filter((e) => e.effect === "launch" || e.effect === "activate").map((e) => e.effect),
                   ["activate"]);
  const started = Date.now();
  const none = await client.callTool({ name: "open_app", arguments: { app: "Calculator", wait: 0.5 } });
  assert.ok(!none.isError, JSON.stringify(none));
  assert.equal(none.content[0].text, "started Calculator, but it showed no window within 0.5 s; look again with list_windows");
  assert.ok(Date.now() - started >= 500, "it waited");
  assert.equal(effects().filter((e) => e.effect === "launch").length, 1);
  await client.close();
});

// Every tool, called once, through each client a host may run: SDK 2.6 on
// protocol 2026-07-28 (pinned, or chosen by its server/discover probe, which
// runs on a process of its own), and the 1.x client on the initialize
// handshake. The same tools, schemas and answers on each.
const sdk2 = { Client: Client2, StdioClientTransport: StdioClientTransport2,
               StreamableHTTPClientTransport: StreamableHTTPClientTransport2 };
const sdk1 = { Client, StdioClientTransport, StreamableHTTPClientTransport };
const clients = [];
for (const [over, http] of [["stdio", false], ["HTTP", true]]) {
  clients.push(
    [`SDK 2.6 pinned to 2026-07-28 over ${over}`,
     { sdk: sdk2, http, options: { versionNegotiation: { mode: { pin: "2026-07-28" } } } }, "2026-07-28"],
    [`SDK 2.6 in auto mode over ${over}`, { sdk: sdk2, http, options: { versionNegotiation: { mode: "auto" } } },
     "2026-07-28"],
    [`SDK 2.6 in legacy mode over ${over}`, { sdk: sdk2, http }, "2025-11-25"],
    [`SDK 1.32 (initialize) over ${over}`, { sdk: sdk1, http }, "2025-11-25"]);
}
for (const [who, how, version] of clients) {
  test(`${who}: every tool once on the example desktop`, async () => {
    const { client, effects, stderr } = await connect(example, how);
    try {
      if (client.getNegotiatedProtocolVersion) assert.equal(client.getNegotiatedProtocolVersion(), version);
      assert.equal(client.getServerVersion()?.name, "deskhand");
      assert.match(client.getInstructions(), /snapshot/);
      const { tools } = await client.listTools();
      const ok = async (name, args = {}) => {
        const answer = await client.callTool({ name, arguments: args });
        assert.ok(!answer.isError, `${name} ${JSON.stringify(args)}: ${JSON.stringify(answer).slice(0, 300)}`);
        return answer;
      };
      const snapshot = parseSnapshot((await ok("snapshot", { window: "4127" })).content[0].text);
      const save = snapshot.find((n) => n.name === "Save").ref;
      const calls = [
        ["list_windows", {}, (a) => a.structuredContent.windows.some((w) => w.title === "Notes.txt")],
        ["list_apps", {}, (a) => a.structuredContent.apps.some((p) => p.name === "TextEdit")],
        ["list_displays", {}, (a) => a.structuredContent.displays.length === 2],
        ["screenshot", { window: "4127", maxWidth: 400 }, (a) => a.content[0].mimeType === "image/jpeg"],
        ["find", { window: "4127", name: "bold" }, (a) => /checkbox "Bold"/.test(a.content[0].text)],
        ["wait_for", { until: "window", title: "Notes.txt", timeout: 2 }, (a) => /Notes\.txt/.test(a.content[0].text)],
        ["element_action", { ref: save, action: "press" }, (a) => /^done\n/.test(a.content[0].text)],
        ["click", { x: 150, y: 100, window: "4127" }, (a) => /^done/.test(a.content[0].text)],
        ["move_pointer", { x: 1, y: 2, foreground: true }],
        ["scroll", { x: 150, y: 300, dy: 3, window: "4127" }],
        ["drag", { from: { x: 1, y: 1 }, to: { x: 50, y: 50 }, foreground: true }],
        ["press_key", { key: "a", modifiers: ["cmd"], foreground: true }],
        ["type_text", { text: "héllo", window: "4127" }],
        ["window_action", { window: "4127", action: "move", x: 120, y: 90 }],
        ["open_app", { app: "TextEdit" }, (a) => /it was running/.test(a.content[0].text)],
        ["activate_app", { pid: 501 }],
        ["frontmost", {}, (a) => a.structuredContent.pid === 501],
        ["clipboard_write", { text: "x" }],
        ["clipboard_read", {}, (a) => a.structuredContent.text === "x"],
        ["idle_time", {}, (a) => a.structuredContent.ms === 4200],
        ["cursor_position", {}, (a) => a.structuredContent.x === 50],
        ["permissions", {}, (a) => a.structuredContent.screen === true],
        ["request_permissions", {}],
      ];
      assert.deepEqual([...calls.map(([name]) => name), "snapshot"].sort(), tools.map((t) => t.name).sort());
      for (const [name, args, check] of calls) {
        const answer = await ok(name, args);
        if (check) assert.ok(check(answer), `${name}: ${JSON.stringify(answer).slice(0, 300)}`);
      }
      assert.equal(effects().filter((e) => e.effect === "performAction").length, 1);
    } finally {
      await client.close();
    }
    assert.equal(stderr(), "");
  });
}

// 2026-07-28 on the wire: no handshake, each request names its revision,
// capabilities and client in _meta; results say their type.
const meta = (version = "2026-07-28", extra = {}) => ({
  "io.modelcontextprotocol/protocolVersion": version,
  "io.modelcontextprotocol/clientCapabilities": {},
  "io.modelcontextprotocol/clientInfo": { name: "raw", version: "1" },
  ...extra,
});
const modern = (id, method, params = {}, m = meta()) => ({ jsonrpc: "2.0", id, method, params: { ...params, _meta: m } });
const versions = ["2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"];

test("2026-07-28: server/discover, then requests that each carry their revision", async () => {
  const r = raw();
  try {
    r.send(modern("d", "server/discover"));
    const discover = await r.next();
    assert.equal(discover.id, "d");
    const { result } = discover;
    assert.equal(result.resultType, "complete");
    assert.deepEqual(result.supportedVersions, versions);
    assert.deepEqual(result.capabilities, { tools: { listChanged: false } });
    assert.match(result.instructions, /snapshot/);
    assert.equal(result._meta["io.modelcontextprotocol/serverInfo"].name, "deskhand");
    assert.ok(Number.isInteger(result.ttlMs) && result.ttlMs >= 0);
    assert.equal(result.cacheScope, "public");
    assert.equal(result.protocolVersion, undefined);

    // No initialize before: the tools are listed and called at once, with
    // 2025-11-25's titles, output schemas and structured content.
    r.send(modern(1, "tools/list"));
    const list = (await r.next()).result;
    assert.equal(list.resultType, "complete");
    assert.equal(list.cacheScope, "public");
    assert.ok(Number.isInteger(list.ttlMs));
    assert.ok(list.tools.some((t) => t.outputSchema) && list.tools.some((t) => t.title));
    r.send(modern(2, "tools/call", { name: "idle_time", arguments: {} }));
    const idle = (await r.next()).result;
    assert.equal(idle.resultType, "complete");
    assert.deepEqual(idle.structuredContent, { ms: 4200 });
    assert.equal(idle._meta["io.modelcontextprotocol/serverInfo"].name, "deskhand");
    assert.equal(idle.ttlMs, undefined);
    r.send(modern(3, "tools/call", { name: "snapshot", arguments: { window: "9" } }));
    const failed = (await r.next()).result;
    assert.equal(failed.resultType, "complete");
    assert.equal(failed.isError, true);

    // Refused: a revision not spoken (a handshake's revision is not named per
    // request either), what the revision requires left out, what it removed.
    const cases = [
      [modern(4, "tools/list", {}, meta("2099-01-01")), -32022, "2099-01-01"],
      [modern(5, "server/discover", {}, meta("2025-11-25")), -32022, "2025-11-25"],
      [modern(6, "tools/list", {}, meta(42)), -32602],
      [modern(7, "tools/list", {}, { "io.modelcontextprotocol/protocolVersion": "2026-07-28" }), -32602],
      [modern(8, "tools/list", {}, meta("2026-07-28", { "io.modelcontextprotocol/clientCapabilities": [] })), -32602],
      [modern(9, "tools/list", {}, meta("2026-07-28", { "io.modelcontextprotocol/clientInfo": { name: "x" } })), -32602],
      [modern(10, "ping"), -32601],
      [modern(11, "logging/setLevel", { level: "info" }), -32601],
    ];
    for (const [message, code, requested] of cases) {
      r.send(message);
      const answer = await r.next();
      assert.equal(answer.id, message.id);
      assert.equal(answer.error?.code, code, JSON.stringify(message));
      assert.equal(answer.result, undefined);
      if (code === -32022) assert.deepEqual(answer.error.data, { supported: versions, requested });
    }
  } finally {
    r.close();
  }
  assert.equal(r.stderr(), "");
});

test("2026-07-28 beside a handshake: each request is served by its own revision", async () => {
  const r = raw();
  try {
    // initialize knows only the handshake's revisions: 2026-07-28 asked there
    // agrees the newest of them.
    r.send(initialize("2026-07-28"));
    assert.equal((await r.next()).result.protocolVersion, "2025-11-25");
    r.send(initialize("2024-11-05"));
    assert.equal((await r.next()).result.protocolVersion, "2024-11-05");
    const legacyCall = { jsonrpc: "2.0", id: "old", method: "tools/call", params: { name: "idle_time", arguments: {} } };
    r.send(legacyCall);
    const old = (await r.next()).result;
    assert.equal(old.structuredContent, undefined);
    assert.equal(old.resultType, undefined);
    r.send(modern("new", "tools/call", { name: "idle_time", arguments: {} }));
    const now = (await r.next()).result;
    assert.deepEqual(now.structuredContent, { ms: 4200 });
    assert.equal(now.resultType, "complete");
    // The handshake's revision still holds for the requests without _meta.
    r.send(legacyCall);
    assert.equal((await r.next()).result.structuredContent, undefined);
    r.send({ jsonrpc: "2.0", id: "p", method: "ping", params: { _meta: { progressToken: 1 } } });
    assert.deepEqual(await r.next(), { jsonrpc: "2.0", id: "p", result: {} });

    // A batch is 2025-03-26's alone: a 2026-07-28 request in one is refused.
    r.send(initialize("2025-03-26"));
    await r.next();
    r.send([modern("m", "tools/list"), { jsonrpc: "2.0", id: "l", method: "ping" }]);
    const batch = await r.next();
    assert.deepEqual(batch.map((m) => [m.id, m.error?.code ?? "ok"]).sort(), [["l", "ok"], ["m", -32600]]);

    // A 2026-07-28 call cancelled is never answered.
    r.send(modern("w", "tools/call", { name: "wait_for", arguments: { until: "window", title: "never", timeout: 3 } }));
    r.send({ jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: "w", _meta: meta() } });
    r.send(modern("d", "server/discover"));
    assert.equal((await r.next()).id, "d");
    assert.equal(await r.next(3500), null);
  } finally {
    r.close();
  }
});
