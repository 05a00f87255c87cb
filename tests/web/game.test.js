// The browser build in real Chromium against a real gameserver that serves it: a child's
// practice game on a phone, kept across a reload, and two devices meeting in a room.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { settings, startServer, openDevice, sleep } = require('./page.js');

const s = settings();
let server;

test.before(async () => { server = await startServer(s); });
test.after(async () => { if (server) await server.stop(); });

test('on a phone: splash, menu with the guest, a practice board by taps, and after a reload the guest and the best time are still there', { timeout: 300000 }, async () => {
  const device = await openDevice(s, { phone: true });
  const { page, game } = device;
  try {
    await page.goto(server.url);
    await game.waitForScene('splashScene');
    await game.waitForScene('menu');
    const greeting = await game.waitFor((o) => o.id === 'menu_greeting' && /^Hi, ./.test(o.text || ''), 'the greeting');
    const guest = greeting.text;

    await game.tapText('SINGLE PLAYER');
    await game.waitForScene('single');
    await game.tapId('easyBtn');
    await game.waitForScene('singleRoom');
    const firstStart = Date.now();
    await game.playBoard('endPanel');
    const firstMs = Date.now() - firstStart;
    const first = (await game.waitFor((o) => o.id === 'endTime', 'the time')).text;
    assert.match(first, /^\d+:\d\d$/);

    const before = game.lines.length;
    await page.reload();
    await game.waitForScene('menu', { from: before });
    const again = await game.waitFor((o) => o.id === 'menu_greeting' && /^Hi, ./.test(o.text || ''), 'the greeting');
    assert.strictEqual(again.text, guest, 'the same guest after the reload');

    // A second board played slower than the first shows the best time kept from before the
    // reload (a lost one would make it a new best).
    await game.tapText('SINGLE PLAYER');
    await game.waitForScene('single', { from: before });
    await game.tapId('easyBtn');
    await game.waitForScene('singleRoom', { from: before });
    const secondStart = Date.now();
    await game.playBoard('endPanel', { beforeLastPair: () => sleep(firstMs + 3000 - (Date.now() - secondStart)) });
    const best = await game.waitFor((o) => o.id === 'endBestTime', 'the best time');
    assert.strictEqual(best.text, first);
  } finally {
    await device.close();
  }
});

test('two devices, a phone and a desktop, meet in a multiplayer room and both reach the results', { timeout: 240000 }, async () => {
  const phone = await openDevice(s, { phone: true });
  const desk = await openDevice(s, { phone: false });
  try {
    const names = [];
    for (const d of [phone, desk]) {
      await d.page.goto(server.url);
      await d.game.waitForScene('menu');
      names.push((await d.game.waitFor((o) => o.id === 'menu_greeting' && /^Hi, ./.test(o.text || ''), 'the greeting')).text);
    }
    assert.notStrictEqual(names[0], names[1], 'each browser profile is a device with its own guest');
    for (const d of [phone, desk]) {
      await d.game.tapText('MULTIPLAYER');
      await d.game.waitForScene('multi');
      await d.game.tapId('easyBtn');
    }
    for (const d of [phone, desk]) await d.game.waitForScene('multiRoom');
    // Both see both players on the score list before the board is played.
    for (const d of [phone, desk]) {
      const end = Date.now() + 20000;
      while ((await d.game.tree()).filter((o) => /^scoreRow_/.test(o.id || '') && !o.hidden).length < 2) {
        assert.ok(Date.now() < end, 'both players on the score list');
        await sleep(100);
      }
    }
    await Promise.all([phone.game.playBoard('resultsPanel'), desk.game.playBoard('resultsPanel')]);
    for (const d of [phone, desk]) await d.game.waitFor((o) => o.id === 'resultsPanel', 'the results');
  } finally {
    await phone.close();
    await desk.close();
  }
});
