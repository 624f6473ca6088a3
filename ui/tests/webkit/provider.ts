// Vitest's browser mode in WebKitGTK, the engine the desktop app runs in: Debian's MiniBrowser
// driven by WebKitWebDriver, in an X server of its own so that no window shows and no desktop is needed.
import { execFile, spawn, type ChildProcess } from 'node:child_process'
import { promisify } from 'node:util'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { defineBrowserProvider } from '@vitest/browser'
import { WebdriverBrowserProvider } from '@vitest/browser-webdriverio'
import type { BrowserCommand, TestProject } from 'vitest/node'
import { sentinelKey, xdotoolKeys } from './keys'

export const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser'

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const address = server.address()
      server.close(() => (typeof address === 'object' && address ? resolve(address.port) : reject(new Error('no port'))))
    })
  })
}

/** Starts Xvfb on a free display; resolves with the display's number once it accepts clients. */
function startXvfb(): Promise<{ process: ChildProcess; display: string }> {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    })
    let output = ''
    xvfb.stderr!.on('data', (d) => (output += d))
    xvfb.once('error', reject)
    xvfb.once('exit', (code) => reject(new Error(`Xvfb exited (${code}): ${output}`)))
    // Xvfb writes the display number to fd 3 when it is ready.
    xvfb.stdio[3]!.once('data', (d) => resolve({ process: xvfb, display: `:${String(d).trim()}` }))
  })
}

async function untilReady(url: string, driver: ChildProcess, log: () => string): Promise<void> {
  for (;;) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited (${driver.exitCode}): ${log()}`)
    try {
      if ((await fetch(url)).ok) return
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100))
  }
}

const run = promisify(execFile)

/**
 * The screen's scale as GTK reads it from the X settings (`Gdk/WindowScalingFactor`), served by
 * xsettingsd: the browser follows a change at once, as on a desktop whose scale the user changes, so
 * the page's devicePixelRatio is a real one, not an emulation. GTK scales windows by whole factors.
 */
class ScreenScale {
  private constructor(private readonly process: ChildProcess, private readonly file: string) {}

  static async start(display: string, folder: string): Promise<ScreenScale> {
    const file = join(folder, 'xsettings.conf')
    writeFileSync(file, ScreenScale.settings(1))
    const child = spawn('xsettingsd', ['-c', file], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'ignore', 'pipe'] })
    // It owns the settings selection once it says so; the browser must find it when it starts.
    await new Promise<void>((resolve, reject) => {
      let output = ''
      child.once('error', reject)
      child.once('exit', (code) => reject(new Error(`xsettingsd exited (${code}): ${output}`)))
      child.stderr!.on('data', (d) => {
        output += d
        if (output.includes('Took ownership')) resolve()
      })
    })
    return new ScreenScale(child, file)
  }

  private static settings(scale: number) {
    return `Gdk/WindowScalingFactor ${scale}\n`
  }

  /** Sets the scale; the page sees it a moment later (it waits for its devicePixelRatio). */
  set(scale: number) {
    if (!Number.isInteger(scale) || scale < 1 || scale > 4) throw new Error(`GTK scales the screen by a whole factor from 1 to 4, not ${scale}`)
    writeFileSync(this.file, ScreenScale.settings(scale))
    this.process.kill('SIGHUP')
  }

  get child() {
    return this.process
  }
}


type Settings = { hostname?: string; port?: number; connectionRetryCount?: number; capabilities: Record<string, unknown> }

class WebKitGtkProvider extends WebdriverBrowserProvider {
  private xvfb: ChildProcess | null = null
  private scale: ScreenScale | null = null
  private driver: ChildProcess | null = null
  private home: string | null = null
  private display = ''
  private window = ''

  // The base class reads these settings when it opens the browser, after the driver is up.
  constructor(project: TestProject, private readonly settings: Settings) {
    super(project, settings)
    // Real key presses through the X server: WebKitWebDriver cannot send keys in this engine, and keys
    // dispatched in the page would not edit text. The page waits for the closing sentinel key.
    const keys = async (text: string): Promise<never> => {
      await this.focusWindow()
      for (const args of [...xdotoolKeys(text), ['key', sentinelKey]]) await this.xdotool(args)
      return undefined as never
    }
    project.browser!.registerCommand('__vitest_keyboard' as never, (_context, text: string) => keys(text))
    project.browser!.registerCommand('__vitest_tab' as never, (_context, options?: { shift?: boolean }) =>
      keys(options?.shift ? '{Shift>}{Tab}{/Shift}' : '{Tab}'))
    project.browser!.registerCommand('__vitest_cleanup' as never, async () => undefined as never)
  }

  setScreenScale(scale: number) {
    if (!this.scale) throw new Error('the browser has not started')
    this.scale.set(scale)
  }

  private xdotool(args: string[]) {
    // UTF-8 whatever the machine's locale: under the C locale xdotool cannot type Hebrew.
    return run('xdotool', args, { env: { ...process.env, DISPLAY: this.display, LC_ALL: 'C.UTF-8' } })
  }

  /** Gives the browser's window the X input focus (there is no window manager to do it). */
  private async focusWindow() {
    if (!this.window) {
      const { stdout } = await this.xdotool(['search', '--sync', '--onlyvisible', '--class', 'MiniBrowser'])
      this.window = stdout.trim().split('\n')[0]
    }
    await this.xdotool(['windowfocus', '--sync', this.window])
  }

  override async openBrowser(): Promise<WebdriverIO.Browser> {
    if (!this.driver) {
      const { process: xvfb, display } = await startXvfb()
      this.xvfb = xvfb
      this.display = display
      this.home = mkdtempSync(join(tmpdir(), 'nibora-webkit-'))
      this.scale = await ScreenScale.start(display, this.home)
      const port = await freePort()
      const env: NodeJS.ProcessEnv = {
        ...process.env,
        DISPLAY: display,
        GDK_BACKEND: 'x11',
        GTK_A11Y: 'none',
        MESA_SHADER_CACHE_DISABLE: 'true',
        HOME: this.home,
        XDG_DATA_HOME: join(this.home, 'data'),
        XDG_CACHE_HOME: join(this.home, 'cache'),
        XDG_CONFIG_HOME: join(this.home, 'config'),
      }
      delete env.WAYLAND_DISPLAY
      const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: ['ignore', 'ignore', 'pipe'] })
      let log = ''
      driver.stderr!.on('data', (d) => (log = (log + d).slice(-4000)))
      this.driver = driver
      await untilReady(`http://127.0.0.1:${port}/status`, driver, () => log)
      Object.assign(this.settings, { hostname: '127.0.0.1', port, connectionRetryCount: 0 })
    }
    return super.openBrowser()
  }

  override async close(): Promise<void> {
    try {
      await super.close()
    } finally {
      for (const child of [this.driver, this.scale?.child, this.xvfb]) {
        if (child && child.exitCode === null) {
          const exited = new Promise((r) => child.once('exit', r))
          child.kill('SIGTERM')
          await exited
        }
      }
      this.driver = this.xvfb = this.scale = null
      this.window = ''
      // The browser's helper processes may still be writing for a moment after the driver is gone.
      const home = this.home
      this.home = null
      for (let attempt = 0; home; attempt++) {
        try {
          rmSync(home, { recursive: true, force: true })
          break
        } catch (error) {
          if (attempt === 50) throw error
          await new Promise((r) => setTimeout(r, 200))
        }
      }
    }
  }
}

/** The WebKit project's own commands (give them to its `commands`). */
export const webkitCommands = {
  setScreenScale: (async (context, scale) => {
    if (!(context.provider instanceof WebKitGtkProvider)) throw new Error('setScreenScale: WebKitGTK only')
    context.provider.setScreenScale(scale)
  }) satisfies BrowserCommand<[scale: number]>,
}

/**
 * The provider: use with `instances: [{ browser: 'MiniBrowser' }]` (the browser name WebKitWebDriver
 * answers to), `headless: false` (the X server is private anyway), and the in-page input setup file.
 */
export function webkitgtk() {
  return defineBrowserProvider({
    name: 'webdriverio',
    supportedBrowser: ['MiniBrowser'],
    options: {},
    providerFactory: (project: TestProject) =>
      new WebKitGtkProvider(project, {
        capabilities: {
          'wdio:enforceWebDriverClassic': true,
          'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] },
        },
      }),
  })
}

declare module 'vitest/browser' {
  interface BrowserCommands {
    /** WebKitGTK only: the X screen's scale, which the page gets as its devicePixelRatio. */
    setScreenScale: (scale: number) => Promise<void>
  }
}
