// The real helper's MCP server on the virtual desktop (scripts/test brings
// one up and sets DESKHAND_TEST_DESKTOP): a screenshot decodes at its size, a
// snapshot's ref acted on changes the GTK widget factory, typed text arrives.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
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

test("the widget factory through MCP", { skip }, async () => {
  const factory = spawn("gtk3-widget-factory", [], { stdio: "ignore" });
  const transport = new StdioClientTransport({ command: process.env.DESKHAND_HELPER, args: ["--mcp"], env: process.env, stderr: "pipe" });
  const client = new Client({ name: "deskhand-desktop-tests", version: "1.0.0" });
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

    const shot = await call("screenshot", { window: window.id });
    const about = JSON.parse(shot.content[1].text);
    const size = spawnSync("identify", ["-format", "%w %h", "jpeg:-"], { input: Buffer.from(shot.content[0].data, "base64") });
    assert.equal(size.status, 0, String(size.stderr));
    assert.equal(String(size.stdout), `${about.width} ${about.height}`);
    assert.deepEqual(about.frame, window.frame);

    const nodes = await eventually(async () => {
      const tree = parseSnapshot((await call("snapshot", { window: window.id })).content[0].text);
      return tree.some((n) => n.role === "textfield") && tree;
    });
    assert.ok(nodes, "a snapshot with the factory's fields");
    const box = nodes.find((n) => n.role === "checkbox" && n.name === "checkbutton" && !n.disabled);
    await call("element_action", { ref: box.ref, action: "press" });
    const flipped = await eventually(async () => {
      const tree = parseSnapshot((await call("snapshot", { window: window.id })).content[0].text);
      const now = tree.find((n) => n.frame && JSON.stringify(n.frame) === JSON.stringify(box.frame));
      return now && now.value !== box.value;
    });
    assert.ok(flipped, "the check box changed");

    const snapshot = async () => parseSnapshot((await call("snapshot", { window: window.id })).content[0].text);
    let tree = await snapshot();
    const entry = tree.find((n) => n.role === "textfield" && n.value === "entry" && !n.disabled);
    await call("element_action", { ref: entry.ref, action: "setValue", value: "" });
    tree = await snapshot();
    const field = tree.find((n) => n.role === "textfield" && JSON.stringify(n.frame) === JSON.stringify(entry.frame));
    await call("element_action", { ref: field.ref, action: "focus" });
    await call("type_text", { text: "typed through MCP", window: window.id, foreground: true });
    const typed = await eventually(async () => {
      return (await snapshot()).some((n) => n.role === "textfield" && n.value === "typed through MCP");
    });
    assert.ok(typed, "the typed text is the entry's value");
  } finally {
    await client.close();
    factory.kill();
  }
});
