// Reads a snapshot's compact text back into nodes, as a model reads it:
// ref, role, name, value, secure, disabled, frame and actions per line.
const line =
  /^( *)(\S+) (\S+)(?: ("(?:[^"\\]|\\.)*"))?(?: = ("(?:[^"\\]|\\.)*"))?( secure)?( disabled)?((?: (?:focused|selected|expanded|collapsed|checked|unchecked|filled|empty))*)(?: @(-?[\d.]+),(-?[\d.]+) (-?[\d.]+)x(-?[\d.]+))?(?: \[(.*)\])?$/;

export function parseSnapshot(text) {
  const nodes = [];
  for (const l of text.split("\n")) {
    if (l === "" || l.startsWith("(")) continue;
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
