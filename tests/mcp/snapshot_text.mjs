// Reads a snapshot's compact text back into nodes, as a model reads it:
// ref, role, name, value, secure, disabled, frame and actions per line, and
// each line of plain cells (a row, or rows of a sheet named by address) as
// the cells it stands for.
const line =
  /^( *)(\S+) (\S+)(?: ("(?:[^"\\]|\\.)*"))?(?: = ("(?:[^"\\]|\\.)*"))?( secure)?( disabled)?((?: (?:focused|selected|expanded|collapsed|checked|unchecked|filled|empty))*)(?: @(-?[\d.]+),(-?[\d.]+) (-?[\d.]+)x(-?[\d.]+))?(?: \[(.*)\])?$/;

const cells =
  /^( *)e(\d+)\.\.e(\d+) (?:(\d+)x)?(\d+) cells (.*) @(-?[\d.]+),(-?[\d.]+) ([\d.]+)x([\d.]+) each, ([\d.]+) apart(?:, rows ([\d.]+) apart)?$/;

const column = (letters) => [...letters].reduce((n, c) => n * 26 + c.charCodeAt(0) - 64, 0);
const letters = (n) => (n > 26 ? letters(Math.floor((n - 1) / 26)) : "") + String.fromCharCode(65 + ((n - 1) % 26));

function expandCells(m) {
  const [, indent, first, last, rowCount, perRow, names, x, y, w, h, across, down] = m;
  const rows = Number(rowCount ?? 1), count = Number(perRow);
  let listed = [];
  const range = /^"([A-Z]+)(\d+)"\.\."([A-Z]+)(\d+)"$/.exec(names);
  if (range) {
    for (let r = 0; r < rows; ++r)
      for (let c = 0; c < count; ++c) listed.push(letters(column(range[1]) + c) + (Number(range[2]) + r));
  } else {
    listed = names.match(/"(?:[^"\\]|\\.)*"|-/g).map((t) => (t === "-" ? undefined : JSON.parse(t)));
  }
  if (listed.length !== rows * count || Number(last) - Number(first) + 1 !== rows * count)
    throw new Error(`a line of cells that does not add up: ${m[0]}`);
  return listed.map((name, k) => {
    const node = { depth: indent.length / 2, ref: `e${Number(first) + k}`, role: "cell" };
    if (name !== undefined) node.name = name;
    node.frame = { x: Number(x) + (k % count) * Number(across), y: Number(y) + Math.floor(k / count) * Number(down ?? 0),
                   w: Number(w), h: Number(h) };
    return node;
  });
}

export function parseSnapshot(text) {
  const nodes = [];
  for (const l of text.split("\n")) {
    if (l === "" || l.startsWith("(")) continue;
    const run = cells.exec(l);
    if (run) {
      nodes.push(...expandCells(run));
      continue;
    }
    const m = line.exec(l);
    if (!m) throw new Error(`not a snapshot line: ${l}`);
    const node = { depth: m[1].length / 2, ref: m[2], role: m[3] };
    if (m[4] !== undefined) node.name = JSON.parse(m[4]);
    if (m[5] !== undefined) node.value = JSON.parse(m[5]);
    if (m[6]) node.secure = true;
    if (m[7]) node.disabled = true;
    if (m[8]) node.states = m[8].trim().split(" ");
    if (m[9] !== undefined) node.frame = { x: Number(m[9]), y: Number(m[10]), w: Number(m[11]), h: Number(m[12]) };
    if (m[13] !== undefined) node.actions = m[13].split(", ");
    nodes.push(node);
  }
  return nodes;
}
