// The sandbox image's client side (scripts/sandbox-image-test): the SDK's
// client over HTTP with the token, as a fleet's host connects to one
// sandbox. Lists the tools, takes a screenshot of the sandbox's desktop and
// checks it is a JPEG of the desktop's size, opens an application there
// (xev, the one the image has), finds and shows its window and closes it;
// and checks that a request
// without the token, or with a wrong one, is refused. Prints what it saw as
// one JSON line; exits 1 on a fault.
//
//   node sandbox_client.mjs URL TOKEN_FILE WIDTHxHEIGHT [SCREENSHOT.jpg]
import { readFileSync, writeFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, tokenFile, geometry, saveAs] = process.argv.slice(2);
const token = readFileSync(tokenFile, "utf8").split("\n")[0].trim();
const [width, height] = geometry.split("x").map(Number);

function fail(message) {
  console.error(`sandbox client: ${message}`);
  process.exit(1);
}

async function refusedWith(headers) {
  const res = await fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "application/json, text/event-stream", ...headers },
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "initialize",
      params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "stranger", version: "1" } } }),
  });
  await res.text();
  return res.status;
}

const seen = {};
seen.noToken = await refusedWith({});
seen.wrongToken = await refusedWith({ Authorization: `Bearer ${"x".repeat(token.length)}` });
if (seen.noToken !== 401 || seen.wrongToken !== 401) fail(`a request without the token was answered ${JSON.stringify(seen)}`);

const started = performance.now();
const client = new Client({ name: "sandbox-image-test", version: "1" });
await client.connect(new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
}));
seen.connectMs = Math.round(performance.now() - started);
seen.server = client.getServerVersion()?.name;
const { tools } = await client.listTools();
seen.tools = tools.length;
if (!tools.some((t) => t.name === "screenshot")) fail("no screenshot tool");

const shotStarted = performance.now();
const shot = await client.callTool({ name: "screenshot", arguments: { maxWidth: width } });
seen.screenshotMs = Math.round(performance.now() - shotStarted);
if (shot.isError) fail(`the screenshot failed: ${JSON.stringify(shot.content)}`);
const image = shot.content.find((c) => c.type === "image");
const facts = shot.content.find((c) => c.type === "text");
if (!image || image.mimeType !== "image/jpeg") fail(`no JPEG in the screenshot: ${JSON.stringify(shot.content).slice(0, 300)}`);
const bytes = Buffer.from(image.data, "base64");
if (bytes[0] !== 0xff || bytes[1] !== 0xd8) fail("the screenshot's image is not a JPEG");
const size = JSON.parse(facts.text);
if (size.width !== width || size.height !== height) fail(`the screenshot is ${size.width}x${size.height}, not the desktop's ${geometry}`);
seen.screenshot = { width: size.width, height: size.height, bytes: bytes.length };

// An application on the sandbox's desktop: started by its path, its window
// listed and shown, and closed again.
const text = (result) => result.content.filter((c) => c.type === "text").map((c) => c.text).join("\n");
const opened = await client.callTool({ name: "open_app", arguments: { app: "/usr/bin/xev", wait: 20 } });
const window = text(opened).match(/^opened: window (\d+)/)?.[1];
if (opened.isError || !window) fail(`xev did not open: ${text(opened)}`);
const listed = JSON.parse(text(await client.callTool({ name: "list_windows", arguments: {} })));
if (!listed.windows.some((w) => String(w.id) === window)) fail(`xev's window ${window} is not listed`);
const framed = await client.callTool({ name: "screenshot", arguments: { window } });
const framedImage = framed.content.find((c) => c.type === "image");
if (framed.isError || !framedImage) fail(`no screenshot of xev's window: ${text(framed)}`);
if (saveAs) writeFileSync(saveAs, Buffer.from(framedImage.data, "base64"));
const closed = await client.callTool({ name: "window_action", arguments: { window, action: "close" } });
if (closed.isError) fail(`xev's window did not close: ${text(closed)}`);
const gone = await client.callTool({ name: "wait_for", arguments: { until: "windowGone", window, timeout: 10 } });
if (gone.isError) fail(`xev's window is still there: ${text(gone)}`);
seen.app = { window, title: listed.windows.find((w) => String(w.id) === window).title };
await client.close();
console.log(JSON.stringify(seen));
