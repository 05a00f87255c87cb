// Driving the browser build: a real gameserver serving the page, Debian's Chromium through
// playwright-core, and the game seen through its own log lines and window.engine.tree().
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '..', '..');

function settings() {
  const find = (name) => {
    for (const dir of (process.env.PATH || '').split(':')) {
      const p = path.join(dir, name);
      if (dir && fs.existsSync(p)) return p;
    }
    return null;
  };
  return {
    gameserver: process.env.QUARRIMO_GAMESERVER || path.join(root, 'build', 'gameserver'),
    web: process.env.QUARRIMO_WEB_DIR || path.join(root, 'build-web', 'web'),
    chromium: process.env.CHROMIUM || find('chromium') || find('chromium-browser'),
  };
}

function tempDir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `quarrimo-web-${name}-`));
}

// A gameserver on a free loopback port with a database of its own, serving the page.
async function startServer(s) {
  const dir = tempDir('server');
  const child = spawn(s.gameserver, ['--config', path.join(root, 'config', 'server.json'),
    '--db', path.join(dir, 'db.sqlite'), '--port', '0', '--web', s.web],
    { stdio: ['ignore', 'pipe', fs.openSync(path.join(dir, 'server.log'), 'w')] });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (\S+)/);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`gameserver exited with ${code}; see ${dir}/server.log`)));
  });
  return {
    url: `http://${address}/`,
    log: path.join(dir, 'server.log'),
    stop: async () => {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

const kFlags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

// One browser profile (so one device of its own: IndexedDB, device id, guest) in a fresh,
// empty user data folder. phone: 390 x 844 with touch; else a desktop window with a mouse.
async function openDevice(s, { phone }) {
  const profile = tempDir('profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: s.chromium,
    headless: true,
    args: kFlags,
    viewport: phone ? { width: 390, height: 844 } : { width: 1280, height: 800 },
    deviceScaleFactor: phone ? 3 : 1,
    isMobile: !!phone,
    hasTouch: !!phone,
  });
  const page = context.pages()[0] || await context.newPage();
  const game = new Game(page, !!phone);
  return {
    page, game,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class Game {
  constructor(page, touch) {
    this.page = page;
    this.touch = touch;
    this.lines = [];
    this.errors = [];
    page.on('console', (m) => this.lines.push(m.text()));
    page.on('pageerror', (e) => this.errors.push(e.message));
  }

  // Waits for a console line of the game matching re, after the first `from` lines.
  async waitForLine(re, { from = 0, timeout = 30000 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      for (let i = from; i < this.lines.length; i++) {
        const m = this.lines[i].match(re);
        if (m) return { match: m, index: i };
      }
      if (this.errors.length) throw new Error(`the page failed: ${this.errors.join('; ')}`);
      if (Date.now() > end) {
        throw new Error(`no line ${re} within ${timeout} ms; the page said:\n${this.lines.slice(-30).join('\n')}`);
      }
      await sleep(50);
    }
  }

  // The scene NAME once the game says it is on screen; returns the line's time (ms since
  // the page's start).
  async waitForScene(name, opts = {}) {
    const { match } = await this.waitForLine(new RegExp(`^scene ${name} at (\\d+) ms$`), opts);
    return Number(match[1]);
  }

  tree() { return this.page.evaluate(() => window.engine.tree()); }

  async waitFor(predicate, what, timeout = 20000) {
    const end = Date.now() + timeout;
    for (;;) {
      const tree = await this.tree();
      const found = tree.find((o) => !o.hidden && predicate(o));
      if (found) return found;
      if (Date.now() > end) {
        const texts = tree.filter((o) => o.text && !o.hidden).map((o) => o.text);
        throw new Error(`${what} did not appear within ${timeout} ms; texts shown: ${JSON.stringify(texts)}`);
      }
      await sleep(100);
    }
  }

  async tapAt(o) {
    const x = o.x + o.w / 2;
    const y = o.y + o.h / 2;
    if (this.touch) await this.page.touchscreen.tap(x, y);
    else await this.page.mouse.click(x, y);
  }

  // Waits until no scene change is under way (its fade swallows every touch).
  async settled(timeout = 20000) {
    const end = Date.now() + timeout;
    while ((await this.page.evaluate(() => window.engine.scene())).changing) {
      if (Date.now() > end) throw new Error(`a scene change did not end within ${timeout} ms`);
      await sleep(50);
    }
  }

  async tapText(text) {
    await this.settled();
    await this.tapAt(await this.waitFor((o) => o.text === text, `"${text}"`));
  }
  async tapId(id) {
    await this.settled();
    await this.tapAt(await this.waitFor((o) => o.id === id, `#${id}`));
  }

  // Turns pairs until an object with the id `doneId` shows: every face-down tile's picture
  // is in the tree (hidden), so pairs are the covers whose pictures match. beforeLastPair
  // runs before the last pair is turned.
  async playBoard(doneId, { beforeLastPair, timeout = 180000 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      if (Date.now() > end) throw new Error(`the board was not finished within ${timeout} ms`);
      const tree = await this.tree();
      if (tree.some((o) => o.id === doneId && !o.hidden)) return;
      const pictures = new Map();
      for (const o of tree) {
        if (o.id && o.id.startsWith('content_') && o.images) pictures.set(o.id.slice(8), o.images.join('|'));
      }
      const covers = tree.filter((o) => o.id && o.id.startsWith('cover_') && !o.hidden);
      const byPicture = new Map();
      for (const c of covers) {
        const key = pictures.get(c.id.slice(6));
        if (!key) continue;
        if (!byPicture.has(key)) byPicture.set(key, []);
        byPicture.get(key).push(c);
      }
      const pair = [...byPicture.values()].find((list) => list.length >= 2);
      if (!pair) {
        await sleep(100);  // the board is changing (a power-up, a new deal)
        continue;
      }
      if (covers.length === 2 && beforeLastPair) {
        await beforeLastPair();
        beforeLastPair = null;
      }
      await this.tapAt(pair[0]);
      await sleep(60);
      await this.tapAt(pair[1]);
      // Until both covers are gone, or a while has passed (taps held by an effect); then the
      // pair takes about 750 ms to be compared, and taps wait for that.
      const ids = [pair[0].id, pair[1].id];
      const settle = Date.now() + 3000;
      while (Date.now() < settle) {
        await sleep(100);
        const now = await this.tree();
        if (!now.some((o) => ids.includes(o.id) && !o.hidden)) {
          await sleep(800);
          break;
        }
      }
    }
  }
}

module.exports = { settings, startServer, openDevice, sleep };
