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

const sim = process.env.DESKHAND_SIM;
const example = process.env.DESKHAND_EXAMPLE;

// A fixture: the example desktop with changes.
function fixture(changes = {}) {
  const desk = { ...JSON.parse(readFileSync(example, "utf8")), ...changes };
  const path = join(mkdtempSync(join(tmpdir(), "deskhand-mcp-")), "desk.json");
  writeFileSync(path, JSON.stringify(desk));
  return path;
}

async function connect(fixturePath = example) {
  const transport = new StdioClientTransport({ command: sim, args: ["--mcp", fixturePath], stderr: "pipe" });
  let stderr = "";
  const client = new Client({ name: "deskhand-tests", version: "1.0.0" });
  await client.connect(transport);
  transport.stderr?.on("data", (d) => (stderr += d));
  return { client, stderr: () => stderr };
}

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

test("every tool has a valid input schema, a description and all four hints", async () => {
  const { client } = await connect();
  const { tools } = await client.listTools();
  const ajv = new Ajv({ strict: true, allowUnionTypes: true });
  const names = tools.map((t) => t.name);
  for (const wanted of ["list_windows", "list_apps", "list_displays", "screenshot", "snapshot", "element_action",
                        "click", "move_pointer", "scroll", "drag", "press_key", "type_text", "open_app",
                        "activate_app", "frontmost", "clipboard_read", "clipboard_write", "idle_time",
                        "permissions", "request_permissions"])
    assert.ok(names.includes(wanted), wanted);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, "object", tool.name);
    assert.doesNotThrow(() => ajv.compile(tool.inputSchema), tool.name);
    assert.ok(tool.description.length > 20, tool.name);
    for (const hint of ["readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"])
      assert.equal(typeof tool.annotations[hint], "boolean", `${tool.name} ${hint}`);
  }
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

  const tree = await call("snapshot", { window: "4127" });
  assert.ok(!tree.isError);
  const lines = tree.content[0].text.trimEnd().split("\n");
  assert.equal(lines.length, tree.structuredContent.nodes.length);
  const save = tree.structuredContent.nodes.find((n) => n.name === "Save");
  const saveLine = lines.find((l) => l.includes(`${save.ref} button "Save"`));
  assert.match(saveLine, /@110,90 60x24 \[press\]$/);
  assert.match(lines.find((l) => l.includes("textarea")), /^ *w4127\.\d+ textarea = "Buy milk"/);
  assert.match(lines.find((l) => l.includes("Share")), / disabled /);

  assert.equal((await call("element_action", { ref: save.ref, action: "press" })).content[0].text, "done");
  for (const [name, args] of [["click", { x: 150, y: 100, window: "4127" }], ["move_pointer", { x: 1, y: 2, foreground: true }],
                              ["scroll", { x: 150, y: 300, dy: 3, window: "4127" }],
                              ["drag", { from: { x: 1, y: 1 }, to: { x: 50, y: 50 }, foreground: true }],
                              ["press_key", { key: "a", modifiers: ["cmd"], foreground: true }],
                              ["type_text", { text: "héllo 😀", window: 4127 }], ["open_app", { app: "Calculator" }],
                              ["activate_app", { pid: 501 }], ["clipboard_write", { text: "x" }],
                              ["request_permissions", {}]]) {
    const answer = await call(name, args);
    assert.ok(!answer.isError, `${name}: ${JSON.stringify(answer)}`);
  }
  assert.equal((await call("clipboard_read")).structuredContent.text, "x");
  assert.equal((await call("frontmost")).structuredContent.pid, 501);
  assert.equal((await call("idle_time")).structuredContent.ms, 4200);
  assert.deepEqual((await call("permissions")).structuredContent, { screen: true, accessibility: true });
  await client.close();
  assert.equal(stderr(), "");
});

test("a method's failure is a tool result the model can read; a protocol fault is a JSON-RPC error", async () => {
  const { client } = await connect(fixture({ trusted: false }));
  const denied = await client.callTool({ name: "snapshot", arguments: { window: "4127" } });
  assert.equal(denied.isError, true);
  assert.equal(denied.structuredContent.code, "permission");
  assert.equal(denied.structuredContent.grant, "accessibility");
  assert.match(denied.content[0].text, /^permission: .*request_permissions/);
  for (const args of [{ window: 7 }, { window: ["4127"] }, {}, { window: "nope" }]) {
    const bad = await client.callTool({ name: "snapshot", arguments: args });
    assert.equal(bad.isError, true, JSON.stringify(args));
  }
  const wrongType = await client.callTool({ name: "click", arguments: { x: "left", y: {} } });
  assert.equal(wrongType.isError, true);
  await assert.rejects(client.callTool({ name: "no_such_tool", arguments: {} }), (e) => e.code === -32602);
  await client.close();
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
