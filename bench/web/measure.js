// The browser build's figures in headless Chromium: the time from the page's start to the
// first frame and to the first menu frame, the frame work time while a 6 x 6 practice board
// is played through (its busiest scene: turning tiles, power-ups, effects), and screenshots
// at a phone size (390 x 844, touch) and a desktop size.
//   bench/web/run [SHOTS_DIR]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { settings, startServer, openDevice, sleep } = require('../../tests/web/page.js');

async function main() {
  const shots = process.argv[2] || null;
  if (shots) fs.mkdirSync(shots, { recursive: true });
  const s = settings();
  const server = await startServer(s);
  const wasm = fs.statSync(path.join(s.web, 'quarrimo.wasm')).size;
  const data = fs.statSync(path.join(s.web, 'quarrimo.data')).size;
  const gz = require('node:zlib').gzipSync(fs.readFileSync(path.join(s.web, 'quarrimo.wasm')), { level: 9 }).length;
  console.log(`wasm ${(wasm / 1048576).toFixed(2)} MiB (${(gz / 1048576).toFixed(2)} MiB gzip -9), data ${(data / 1048576).toFixed(2)} MiB`);
  try {
    for (const phone of [true, false]) {
      const d = await openDevice(s, { phone });
      const name = phone ? 'phone 390x844 touch' : 'desktop 1280x800';
      try {
        await d.page.goto(server.url);
        const first = await d.game.waitForScene('splashScene');
        const menu = await d.game.waitForScene('menu');
        await d.game.waitFor((o) => o.id === 'menu_greeting' && /^Hi, ./.test(o.text || ''), 'the greeting');
        await sleep(1500);
        if (shots) await d.page.screenshot({ path: path.join(shots, `${phone ? 'phone' : 'desktop'}-menu.png`) });
        console.log(`${name}: first frame (splash) at ${first} ms, first menu frame at ${menu} ms after the page's start`);

        await d.game.tapText('SINGLE PLAYER');
        await d.game.waitForScene('single');
        await d.game.tapId('hardBtn');
        await d.game.waitForScene('singleRoom');
        await d.page.evaluate(() => window.engine.frames());  // from here on
        let shot = !shots;
        await d.game.playBoard('endPanel', {
          beforeLastPair: async () => {
            if (!shot) await d.page.screenshot({ path: path.join(shots, `${phone ? 'phone' : 'desktop'}-hard.png`) });
            shot = true;
          },
        });
        const f = await d.page.evaluate(() => window.engine.frames());
        console.log(`${name}: 6x6 practice board, ${f.frames} frames: mean ${f.meanMs.toFixed(2)} ms, ` +
                    `95th percentile ${f.p95Ms.toFixed(2)} ms, most ${f.maxMs.toFixed(2)} ms of work per frame`);
        await sleep(1500);
        if (shots) await d.page.screenshot({ path: path.join(shots, `${phone ? 'phone' : 'desktop'}-end.png`) });
      } finally {
        await d.close();
      }
    }
  } finally {
    await server.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
