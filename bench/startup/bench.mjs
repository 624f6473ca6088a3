// Start-up to the home screen, measured from the app process's start over several starts: when its
// window is mapped (in the page colour from then on), when index.html is parsed (its colour and
// toolbar can paint from then on, while the scripts load), and when the interface has laid out its
// home screen.
import { execFileSync } from 'node:child_process';

import { App, binary } from '../../host/tests/e2e/driver.mjs';
import { processesOf, processStartEpochMs } from '../../host/tests/e2e/processes.mjs';

const rounds = Number(process.env.BENCH_ROUNDS ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function windowMapped() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--classname', 'ai.nibora.desktop'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim() !== '';
  } catch {
    return false;
  }
}

async function oneStart() {
  // The window is watched from before the session starts the app.
  let mapped = null;
  let watching = true;
  const watcher = (async () => {
    while (watching && mapped === null) {
      if (windowMapped()) mapped = Date.now();
      else await sleep(10);
    }
  })();
  const app = await App.start();
  try {
    const pid = processesOf(binary)[0] ?? null;
    const started = processStartEpochMs(pid);
    const page = await app.executeAsync(`
      for (let i = 0; i < 400 && !performance.getEntriesByName('interface-shown').length; i++)
        await new Promise((r) => setTimeout(r, 25));
      const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
      return { origin: performance.timeOrigin, first: performance.getEntriesByType('navigation')[0]?.domInteractive ?? null, shown: at('interface-shown') };`);
    await watcher;
    const fromStart = (t) => (t === null ? NaN : page.origin + t - started);
    return {
      window: mapped === null ? NaN : mapped - started,
      firstFrame: fromStart(page.first),
      home: fromStart(page.shown),
    };
  } finally {
    watching = false;
    await app.stop();
  }
}

const runs = [];
for (let i = 0; i < rounds; i++) runs.push(await oneStart());

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const show = (label, key, note) => {
  const xs = runs.map((r) => r[key]);
  console.log(`  ${label.padEnd(24)} median ${median(xs).toFixed(0).padStart(5)} ms   min ${Math.min(...xs).toFixed(0).padStart(5)}   max ${Math.max(...xs).toFixed(0).padStart(5)}   (${note})`);
};
console.log(`start-up to the home screen, ${rounds} starts under Xvfb (from the app process's start; WebDriver starts it):`);
show('window mapped', 'window', 'the window on screen, in the page colour');
show('page parsed', 'firstFrame', "index.html's colour and toolbar can paint");
show('home screen', 'home', 'the interface laid out its home screen');
