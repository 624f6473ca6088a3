// Real input for the desktop app under Xvfb: WebKitWebDriver cannot send pointer or key input to
// WebKitGTK 6.0 ("unsupported operation"), so the tests move the X pointer and press X keys with
// xdotool, as a user would, at the places the page reports for its elements. Points are given in
// the page's coordinates ({x, y}, CSS pixels from the top left of the view) unless said otherwise.
import { execFileSync } from 'node:child_process';

import { patience, waitFor } from './driver.mjs';

// Runs a tool that reads or prints text (xdotool, xprop, the zip tools) in a UTF-8 locale whatever the
// machine's: under the C locale xprop prints a window name's other characters as octal escapes,
// xdotool can neither read a Hebrew window name (GTK writes WM_NAME in the locale's encoding) nor
// type Hebrew, and the zip tools cannot show UTF-8 names. Answers the tool's output as text.
export const utf8Tool = (tool, args, options = {}) =>
  execFileSync(tool, args.map(String), { encoding: 'utf8', ...options, env: { ...process.env, LC_ALL: 'C.UTF-8' } });

// The answer is trimmed.
export const xdotool = (...args) => utf8Tool('xdotool', args).trim();

/**
 * Presses keys in one window as a user does after clicking into it: the window takes the focus and
 * the keys go through the X server's keyboard. Never `xdotool key --window`: it chooses per event,
 * by the focus at that moment, between the real keyboard and a synthetic event; when the press
 * closes a dialog, the release goes to the closed window as a synthetic event, and the X server
 * keeps the key held down, repeating it into whatever has the focus next.
 */
export function keyInWindow(window, ...names) {
  xdotool('windowfocus', '--sync', window);
  xdotool('key', ...names);
}

export class RealInput {
  // The app's main window (found by its class, whatever its title), given the keyboard focus, and
  // where the page's origin is on the screen.
  static async attach(app) {
    const window = await waitFor(
      () => xdotool('search', '--onlyvisible', '--classname', 'ai.nibora.desktop').split('\n')[0],
      patience,
      'the app window',
    );
    const input = new RealInput(app, window);
    await input.calibrate();
    return input;
  }

  constructor(app, window) {
    this.app = app;
    this.window = window;
    this.origin = { x: 0, y: 0 };
  }

  // Moves the pointer over the window and reads where the page saw it.
  async calibrate() {
    xdotool('windowfocus', '--sync', this.window);
    const geometry = Object.fromEntries(
      xdotool('getwindowgeometry', '--shell', this.window).split('\n').map((line) => line.split('=')),
    );
    await this.app.execute(`window.__pointerSeen = null;
      addEventListener('pointermove', (e) => { window.__pointerSeen = [e.clientX, e.clientY]; }, { capture: true, once: true });
      return true;`);
    const probe = { x: Number(geometry.X) + 200, y: Number(geometry.Y) + 200 };
    // A move to where the pointer already is makes no event: step off and back.
    xdotool('mousemove', '--sync', probe.x + 1, probe.y + 1);
    xdotool('mousemove', '--sync', probe.x, probe.y);
    const seen = await waitFor(() => this.app.execute('return window.__pointerSeen'), patience, 'the page to see the pointer');
    this.origin = { x: probe.x - seen[0], y: probe.y - seen[1] };
  }

  /** The screen point of a page point, as xdotool takes it: [x, y]. */
  screen({ x, y }) {
    return [Math.round(this.origin.x + x), Math.round(this.origin.y + y)];
  }

  // The point at fractions (fx, fy) of the first element matching `selector` (and `text`), once
  // the element stands still: a menu placed after its first frame or still animating would move
  // away from under the pointer.
  async pointOf(selector, { text = null, fx = 0.5, fy = 0.5 } = {}) {
    let failure = null;
    const box = await waitFor(
      () =>
        this.app.executeAsync(
          `const [selector, text] = input;
           const plain = (s) => (s ?? '').replace(/[\\u200e\\u200f\\u2066-\\u2069]/g, '');
           const find = () => [...document.querySelectorAll(selector)].find((e) => text === null
             || plain(e.textContent).includes(text) || plain(e.getAttribute('aria-label')) === text);
           const rect = () => {
             const el = find();
             if (!el) return null;
             for (let node = el; node; node = node.parentElement) {
               if (node.getAnimations().some((a) => a.playState === 'running')) return null;
             }
             const r = el.getBoundingClientRect();
             // Laid out, if only as a line: an empty spacer between controls is a place to rest on.
           return r.width > 0 || r.height > 0 ? [r.left, r.top, r.width, r.height] : null;
           };
           find()?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
           const first = rect();
           await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
           const second = rect();
           return first && second && first.every((v, i) => v === second[i]) ? second : null;`,
          [selector, text],
        ).then((answer) => {
          if (answer?.thrown) failure = answer.thrown;
          return Array.isArray(answer) ? answer : null;
        }),
      patience,
      `${selector} ${text ?? ''}`,
    ).catch((error) => {
      throw failure ? new Error(`${error.message}: ${failure}`) : error;
    });
    return { x: box[0] + box[2] * fx, y: box[1] + box[3] * fy };
  }

  move(point) {
    xdotool('mousemove', '--sync', ...this.screen(point));
  }

  clickAt(point, button = 1) {
    xdotool('mousemove', '--sync', ...this.screen(point), 'click', button);
  }

  /** Clicks the element as `pointOf` finds it; returns the point clicked. */
  async click(selector, options = {}) {
    const point = await this.pointOf(selector, options);
    this.clickAt(point, options.button ?? 1);
    return point;
  }

  // Presses at `from`, moves in small steps to `to`, releases there.
  drag(from, to, steps = 12) {
    this.move(from);
    xdotool('mousedown', 1);
    for (let i = 1; i <= steps; i++) {
      this.move({ x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps });
    }
    xdotool('mouseup', 1);
  }

  // Text in any script, typed into whatever has the focus.
  type(text) {
    xdotool('type', '--delay', 20, '--', text);
  }

  // X key names: 'Return', 'Escape', 'Delete', 'ctrl+s'.
  key(...names) {
    xdotool('key', ...names);
  }
}
