// Drives "tovc mcp" through the official MCP client over standard input and
// output, as an AI tool would. Usage: node client.mjs <path of tovc>
// [<scripts/setup's note of a failed npm ci>]. Exit 0 when every check holds,
// 1 otherwise, 77 (skipped) without the client library.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, 'node_modules', '@modelcontextprotocol', 'sdk'))) {
  const failed = process.argv[3] !== undefined && existsSync(process.argv[3]);
  console.log('skipped: Node.js の MCP クライアントの部品がありません（' +
              (failed ? 'npm ci が失敗' : 'tests/mcp で npm ci をしていません') + '）');
  process.exit(77);
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
const { McpError } = await import('@modelcontextprotocol/sdk/types.js');

const tovc = process.argv[2];
const toolNames = [
  'tovc_info', 'tovc_list', 'tovc_check', 'tovc_point', 'tovc_measure', 'tovc_convert', 'tovc_acrs_show',
  'tovc_acrs_set', 'tovc_acrs_audit', 'tovc_acrs_apply', 'tovc_geometry', 'tovc_diff', 'tovc_inspect',
  'tovc_geoid', 'tovc_quake', 'tovc_open', 'tovc_next',
];

const scratch = mkdtempSync(join(tmpdir(), 'tovc-mcp-client-'));
const folders = { A: join(scratch, 'A'), HOME: join(scratch, 'home'), TMPDIR: join(scratch, 'tmp') };
for (const folder of Object.values(folders)) mkdirSync(folder);
const env = { HOME: folders.HOME, TMPDIR: folders.TMPDIR, PATH: process.env.PATH ?? '/usr/bin:/bin' };

let client;
try {
  // "tovc <version> …": the version is the second word.
  const version = execFileSync(tovc, ['--version'], { env, encoding: 'utf8' }).split(' ')[1].trim();

  const transport = new StdioClientTransport({ command: tovc, args: ['mcp', '--allow', folders.A], env, stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk.toString(); });
  client = new Client({ name: 'tovc-test', version: '1.0.0' });
  await client.connect(transport);
  const server = transport._process;

  assert.deepEqual(client.getServerVersion(), { name: 'tovc', title: 'Tovrel（tovc）', version });
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  assert.equal(client.getInstructions().split('\n').length, 33);

  const listed = await client.listTools();
  assert.deepEqual(listed.tools.map((tool) => tool.name), toolNames);
  assert.equal(listed.nextCursor, undefined);

  await assert.rejects(client.callTool({ name: 'tovc_nope', arguments: {} }), (error) => {
    assert.ok(error instanceof McpError, String(error));
    assert.equal(error.code, -32602);
    assert.ok(error.message.includes('知らないツールです: tovc_nope'), error.message);
    return true;
  });
  await client.ping();

  // Results pass the client's check of structuredContent against the
  // announced output schema.
  const info = await client.callTool({ name: 'tovc_info', arguments: {} });
  assert.equal(info.isError, false);
  assert.deepEqual(info.structuredContent.allowedFolders, [realpathSync(folders.A)]);
  assert.equal(info.content.length, 2);
  const point = await client.callTool({
    name: 'tovc_point',
    arguments: { value1: 35.681236, value2: 139.767125, from: 'jgd2011', to: 'jgd2011:jp:9' },
  });
  assert.equal(point.isError, false);
  assert.equal(point.structuredContent.command, 'point');
  assert.deepEqual(JSON.parse(point.content[1].text), point.structuredContent);
  assert.match(point.content[0].text, /^jgd2011:jp:9: X -35363\.23\d\d Y -5992\.9[12]\d\d /);
  // A batch: one element's failure is its item; the rest are computed.
  const batch = await client.callTool({
    name: 'tovc_point',
    arguments: {
      from: 'jgd2011', to: 'jgd2011:jp:9',
      points: [[35.6, 139.7], { value1: 35.6, value2: 139.7, from: 'nonsense' }, [35, 135]],
    },
  });
  assert.equal(batch.isError, false);
  assert.equal(batch.structuredContent.command, 'tovc_point');
  assert.equal(batch.structuredContent.exit, 5);
  assert.equal(batch.structuredContent.status, 'partial');
  assert.deepEqual(batch.structuredContent.batch, { count: 3, ok: 2, failed: 1, limit: 64 });
  assert.deepEqual(batch.structuredContent.items.map((item) => item.isError), [false, true, false]);
  assert.equal(batch.structuredContent.items[1].result.command, 'point');
  const batchLines = batch.content[0].text.split('\n');
  assert.equal(batchLines[0], '3 点をまとめて計算（成功 2・誤り 1。結果は items の順＝points の順）');
  assert.ok(batchLines[1].startsWith('[0] jgd2011:jp:9: X '), batchLines[1]);
  assert.ok(batchLines[2].startsWith('[1] ✕ エラー: '), batchLines[2]);
  assert.ok(batchLines[3].startsWith('[2] '), batchLines[3]);
  // A wrong argument is a failed tool, not a rejected call.
  const wrong = await client.callTool({ name: 'tovc_point', arguments: { value1: 'x' } });
  assert.equal(wrong.isError, true);
  assert.equal(wrong.structuredContent.exit, 2);

  // A long audit walked to its end with tovc_next: 45 files in pages of 20,
  // every page checked against the output schema by the client.
  const names = Array.from({ length: 45 }, (_, i) => `f${String(i + 1).padStart(2, '0')}.csv`);
  for (const name of names) writeFileSync(join(folders.A, name), 'name,X,Y\nP1,0,0\n');
  const pages = [];
  let page = await client.callTool({ name: 'tovc_acrs_audit', arguments: { inputs: `${realpathSync(folders.A)}/*.csv` } });
  for (;;) {
    assert.equal(page.isError, false);
    assert.match(page.content[0].text, /^files 45・/);
    pages.push(page.structuredContent.files.map((entry) => entry.file.split('/').pop()));
    const cursor = page.structuredContent.nextCursor;
    if (cursor === undefined) break;
    assert.match(cursor, /^[A-Za-z0-9_-]+$/);
    assert.ok(pages.length < 5, 'the cursors do not end');
    page = await client.callTool({ name: 'tovc_next', arguments: { cursor } });
    assert.equal(page.structuredContent.cached, true);
  }
  assert.deepEqual(pages.map((files) => files.length), [20, 20, 5]);
  assert.deepEqual(pages.flat(), names);

  await client.close();
  assert.equal(server.exitCode, 0);
  assert.equal(server.signalCode, null);
  assert.equal(stderr, '');
  console.log('ok');
} catch (error) {
  console.error(error);
  process.exitCode = 1;
  // A failed check leaves the server running, and with it this script:
  // closing ends both, so the test fails now rather than at its time limit.
  await client?.close().catch(() => {});
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
