// Real X input for the end-to-end tests: the pointer and the keyboard of the X server that the app
// runs in, through xdotool, as a user's mouse and keys would reach it (WebDriver's own input is
// synthesised inside the engine). Positions are given in the page's coordinates.
import { execFileSync } from 'node:child_process';
import { until } from './driver.mjs';

// Window names and typed text are UTF-8 whatever the machine's locale: under the C locale xdotool
// cannot read a Hebrew window name (GTK writes WM_NAME in the locale's encoding) nor type Hebrew.
export const xdotool = (...args) =>
  execFileSync('xdotool', args.map(String), { encoding: 'utf8', env: { ...process.env, LC_ALL: 'C.UTF-8' } });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class NativeInput {
  // Finds the app's window and where the page's origin lies on the screen, by moving the pointer
  // over it and reading back where the page saw the pointer.
  static async attach(app) {
    const windowId = await until(() => {
      try {
        return xdotool('search', '--onlyvisible', '--classname', 'ai.nibora.desktop').trim().split('\n')[0];
      } catch {
        return null;
      }
    }, 'the app window');
    const input = new NativeInput(app, windowId);
    await input.calibrate();
    return input;
  }

  constructor(app, windowId) {
    this.app = app;
    this.windowId = windowId;
    this.origin = { x: 0, y: 0 };
  }

  async calibrate() {
    const geometry = xdotool('getwindowgeometry', '--shell', this.windowId);
    const x = Number(/X=(-?\d+)/.exec(geometry)[1]) + 200;
    const y = Number(/Y=(-?\d+)/.exec(geometry)[1]) + 300;
    await this.app.execute(`window.__pointerSeen = null;
      window.addEventListener('mousemove', (e) => (window.__pointerSeen = [e.clientX, e.clientY]), { once: true, capture: true });
      return true;`);
    // A move of one pixel first, so that the move to the spot is a change the page sees.
    xdotool('mousemove', x + 1, y + 1);
    xdotool('mousemove', x, y);
    const seen = await until(() => this.app.execute('return window.__pointerSeen'), 'the page to see the pointer');
    this.origin = { x: x - seen[0], y: y - seen[1] };
  }

  screen(clientX, clientY) {
    return [Math.round(this.origin.x + clientX), Math.round(this.origin.y + clientY)];
  }

  move(clientX, clientY) {
    xdotool('mousemove', ...this.screen(clientX, clientY));
  }

  click(clientX, clientY) {
    this.move(clientX, clientY);
    xdotool('click', 1);
  }

  // Presses at one point, moves in steps to another and releases there.
  async drag(from, to, steps = 10) {
    this.move(from.x, from.y);
    xdotool('mousedown', 1);
    for (let i = 1; i <= steps; i++) {
      this.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
      await sleep(20);
    }
    xdotool('mouseup', 1);
  }

  // The centre of the first element matching the selector, in the page's coordinates.
  async centre(selector) {
    const rect = await this.app.execute(
      `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
       return r ? [r.left + r.width / 2, r.top + r.height / 2] : null;`,
      [selector],
    );
    if (!rect) throw new Error(`no ${selector}`);
    return { x: rect[0], y: rect[1] };
  }

  async clickOn(selector) {
    const { x, y } = await this.centre(selector);
    this.click(x, y);
  }

  key(...keys) {
    xdotool('key', '--clearmodifiers', ...keys);
  }

  type(text) {
    xdotool('type', '--delay', 30, text);
  }
}
