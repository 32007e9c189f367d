// Every package the lock file pins must accept the Node.js and npm of Debian
// 12 in its "engines": otherwise npm ci warns (EBADENGINE) on every set-up
// there, and the package may use what that Node.js lacks. Usage: node
// engines_test.mjs <package-lock.json>. Exit 0 when all accept, 1 otherwise.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

// Debian 12's packages nodejs (18.20.4+dfsg) and npm (9.2.0~ds1).
const debian = { node: '18.20.4', npm: '9.2.0' };

// A version as numbers; parts left out or written x, X or * are null.
function parsePartial(text) {
  const m = /^v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?(?:-[0-9A-Za-z.-]+)?(?:\+[0-9A-Za-z.-]+)?$/.exec(text);
  if (!m) throw new Error(`not a version: "${text}"`);
  return [m[1], m[2], m[3]].map((p) => (p === undefined || /^[xX*]$/.test(p) ? null : Number(p)));
}

function compare(a, b) {
  for (let i = 0; i < 3; ++i) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

const zero = (p) => p.map((n) => n ?? 0);

// The first version above everything the partial version names: 1.2 -> 1.3.0.
function above(p) {
  if (p[0] === null) return null;  // no upper end
  if (p[1] === null) return [p[0] + 1, 0, 0];
  if (p[2] === null) return [p[0], p[1] + 1, 0];
  return [p[0], p[1], p[2] + 1];
}

// One comparator as [lowest, inclusive, first excluded above]; null ends are open.
function comparator(text) {
  const m = /^(<=|>=|<|>|=|\^|~>?)?\s*(.*)$/.exec(text);
  const op = m[1] ?? '';
  const p = parsePartial(m[2]);
  switch (op) {
    case '>=': return { low: zero(p), high: null };
    case '>': return { low: above(p) ?? [Infinity, 0, 0], high: null };
    case '<': return { low: null, high: p[0] === null ? [0, 0, 0] : zero(p) };
    case '<=': return { low: null, high: above(p) };
    case '^': {
      const n = zero(p);
      const high = p[0] !== 0 || p[1] === null ? [n[0] + 1, 0, 0]
        : p[1] !== 0 || p[2] === null ? [0, n[1] + 1, 0] : [0, 0, n[2] + 1];
      return { low: n, high: p[0] === null ? null : high };
    }
    case '~': case '~>':
      return { low: zero(p), high: p[0] === null ? null : p[1] === null ? [p[0] + 1, 0, 0] : [p[0], p[1] + 1, 0] };
    default: return { low: zero(p), high: above(p) };
  }
}

function within(version, { low, high }) {
  return (low === null || compare(version, low) >= 0) && (high === null || compare(version, high) < 0);
}

// npm's range grammar: ranges joined by ||, each comparators separated by
// blanks or a hyphen range "a - b"; an operator may stand apart from its
// version (">= 18").
export function satisfies(versionText, range) {
  const version = zero(parsePartial(versionText));
  return range.split('||').some((alternative) => {
    const text = alternative.trim().replace(/(<=|>=|<|>|=|\^|~>?)\s+/g, '$1');
    if (text === '' || text === '*') return true;
    const hyphen = /^(\S+)\s+-\s+(\S+)$/.exec(text);
    if (hyphen) {
      return within(version, { low: zero(parsePartial(hyphen[1])), high: above(parsePartial(hyphen[2])) });
    }
    return text.split(/\s+/).every((part) => within(version, comparator(part)));
  });
}

// The reader itself, on ranges worked out by hand.
const cases = [
  ['18.20.4', '>=18', true], ['18.20.4', '>= 18.0.0', true], ['18.20.4', '>=18.14.1', true],
  ['18.20.4', '>=20', false], ['18.20.4', '>= 0.4', true], ['18.20.4', '>18', false], ['18.20.4', '>17', true], ['18.20.4', '>18.20', false],
  ['18.20.4', '<18', false], ['18.20.4', '<19', true], ['18.20.4', '<=18', true], ['18.20.4', '<=17.9', false],
  ['18.20.4', '^18.0.0', true], ['18.20.4', '^16 || ^18', true], ['18.20.4', '^20 || ^22', false],
  ['18.20.4', '^18.21', false], ['0.2.5', '^0.2.3', true], ['0.3.0', '^0.2.3', false], ['0.0.4', '^0.0.3', false],
  ['18.20.4', '~18.20.0', true], ['18.21.0', '~18.20.0', false], ['18.20.4', '18.x', true], ['18.20.4', '18', true],
  ['18.20.4', '17.x', false], ['18.20.4', '*', true], ['18.20.4', '', true], ['18.20.4', '16 - 18', true],
  ['18.20.4', '16 - 18.19', false], ['18.20.4', '>=16 <18', false], ['18.20.4', '>=16.0.0 <19.0.0', true],
  ['18.20.4', '=18.20.4', true], ['18.20.4', '18.20.5', false], ['18.20.4', '>=18.20.5-beta.1', false],
];
for (const [version, range, expected] of cases) {
  assert.equal(satisfies(version, range), expected, `${version} in "${range}"`);
}
assert.throws(() => satisfies('18.20.4', '>=eighteen'), /not a version/);

const lock = JSON.parse(readFileSync(process.argv[2], 'utf8'));
assert.ok(lock.packages && typeof lock.packages === 'object', 'the lock file has no "packages" (lockfileVersion 2 or 3)');
const refused = [];
let checked = 0;
for (const [path, entry] of Object.entries(lock.packages)) {
  if (path === '' || entry.engines === undefined) continue;
  assert.ok(typeof entry.engines === 'object' && !Array.isArray(entry.engines), `${path}: engines in an unknown form`);
  for (const [engine, version] of Object.entries(debian)) {
    const range = entry.engines[engine];
    if (range === undefined) continue;
    ++checked;
    if (!satisfies(version, range)) refused.push(`${path} ${entry.version}: ${engine} ${range} (Debian 12: ${version})`);
  }
}
assert.ok(checked > 0, 'no package of the lock names an engine: is it the right file?');
if (refused.length > 0) {
  console.error(`These packages do not accept Debian 12's Node.js or npm:\n  ${refused.join('\n  ')}`);
  process.exit(1);
}
console.log(`${checked} engines ranges accept node ${debian.node} and npm ${debian.npm}`);
