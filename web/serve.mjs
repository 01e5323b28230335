// Serves a folder of static files on 127.0.0.1, for ./run web and the browser tests:
// node web/serve.mjs DIR [PORT] [--tell]. Port 0 (the default) takes a free one. The first
// line on standard output is the address; with --tell, standard error says first that the
// site is served there. A port in use is said in one line, with status 1. Any static web
// server serves the site as well.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';

const root = resolve(process.argv[2] ?? 'build-web/site');
const port = Number(process.argv[3] ?? 0);
const tell = process.argv.includes('--tell');
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// The encodings the build writes beside each text file, best first.
const encodings = [['br', '.br'], ['gzip', '.gz']];

// The content codings an Accept-Encoding header accepts (a q of 0 refuses one).
function acceptedEncodings(header) {
  const accepted = new Set();
  for (const part of (header ?? '').split(',')) {
    const [name, ...parameters] = part.trim().toLowerCase().split(';').map((p) => p.trim());
    const quality = parameters.find((p) => p.startsWith('q='));
    if (name && !(quality && Number(quality.slice(2)) === 0)) accepted.add(name);
  }
  return accepted;
}

// The best pre-compressed copy of `file` the browser accepts, or the file itself.
async function bestCopy(file, header) {
  const accepted = acceptedEncodings(header);
  for (const [name, suffix] of encodings) {
    if (!accepted.has(name)) continue;
    try {
      return { path: file + suffix, encoding: name, info: await stat(file + suffix) };
    } catch {
      // Not written for this file: the next one, or the file itself.
    }
  }
  return { path: file, encoding: null, info: await stat(file) };
}

const server = createServer(async (request, response) => {
  let path;
  try {
    path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  } catch {
    // A broken percent escape (/100%) names no file: said, and the server serves on.
    response.writeHead(400, { 'Content-Type': 'text/plain' }).end('bad address\n');
    return;
  }
  // A folder's address serves its index.html, as common web servers do.
  const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
  if (!file.startsWith(root + '/') && file !== root) {
    response.writeHead(403).end();
    return;
  }
  try {
    // Revalidated at every use, with a validator, so an unchanged file costs no body.
    const copy = await bestCopy(file, request.headers['accept-encoding']);
    const { mtime, size } = copy.info;
    const tag = `"${size.toString(16)}-${mtime.getTime().toString(16)}${copy.encoding ? `-${copy.encoding}` : ''}"`;
    const shared = { ETag: tag, 'Cache-Control': 'no-cache', Vary: 'Accept-Encoding' };
    if (request.headers['if-none-match'] === tag) {
      response.writeHead(304, shared).end();
      return;
    }
    const body = await readFile(copy.path);
    response.writeHead(200, {
      ...shared,
      'Content-Type': types[extname(file)] ?? 'application/octet-stream',
      ...(copy.encoding ? { 'Content-Encoding': copy.encoding } : {}),
      'Content-Length': body.length,
      'Last-Modified': mtime.toUTCString(),
    });
    response.end(request.method === 'HEAD' ? undefined : body);
  } catch {
    response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
  }
});

server.on('error', (error) => {
  const why = error.code === 'EADDRINUSE' ? `port ${port} on 127.0.0.1 is in use` : error.message;
  process.stderr.write(`web/serve.mjs: the site cannot be served: ${why} (another port: PORT=8080 ./run web)\n`);
  process.exit(1);
});
server.listen(port, '127.0.0.1', () => {
  if (tell) process.stderr.write('The web edition is served at the address below; Ctrl-C stops it.\n');
  console.log(`http://127.0.0.1:${server.address().port}/`);
});
// A browser keeps its connections open: they are cut, or the server would never end.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  });
}
