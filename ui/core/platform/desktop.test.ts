import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { pdfFileType } from '../platform'
import { createDesktopAdapter, sha256Hex, type HostFiles, type HostMarker } from './desktop'

type Call = { command: string; init: RequestInit; args: unknown }

/** A host that answers commands from a table and keeps the listener registry the marker has. */
function fakeHost(answers: Record<string, (args: unknown) => Response | Promise<Response>> = {}) {
  const calls: Call[] = []
  const request = vi.fn(async (url: string, init: RequestInit = {}) => {
    const command = url.replace('ipc://localhost/', '')
    const args = typeof init.body === 'string' ? JSON.parse(init.body) : init.body
    calls.push({ command, init, args })
    const answer = answers[command]
    return answer ? answer(args) : new Response('null', { status: 200 })
  })
  const listeners = new Map<number, { event: string; callback: (event: unknown) => void }>()
  let confirm: (() => void) | null = null
  let nextId = 1
  let holdListen = false
  const marker: HostMarker = {
    kind: 'desktop',
    listen: (event, callback) => {
      const id = nextId++
      listeners.set(id, { event, callback })
      if (!holdListen) return Promise.resolve(id)
      return new Promise((resolve) => (confirm = () => resolve(id)))
    },
    unlisten: (id) => void listeners.delete(id),
    emit: (event, payload) => listeners.forEach((l) => l.event === event && l.callback({ event, payload })),
  }
  return {
    calls,
    request,
    marker,
    listeners,
    holdListen: () => (holdListen = true),
    confirmListen: () => confirm?.(),
    adapter: createDesktopAdapter(marker, request),
  }
}

const json = (value: unknown) => new Response(JSON.stringify(value), { status: 200 })
const failure = (text: string, status = 500) => new Response(text, { status })
const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('onFileDrops', () => {
  it('passes drags on, and offers each file of a drop as one the host reads by its place in that drop', async () => {
    const host = fakeHost({ read_dropped_file: (args) => new Response(new Uint8Array([(args as { index: number }).index + 7])) })
    const seen: unknown[] = []
    const stop = host.adapter.onFileDrops!({ drag: (over) => seen.push(over), drop: (files) => seen.push(files) })
    await flush()
    host.marker.emit('file-drag', { over: true })
    host.marker.emit('file-drag', { over: false })
    host.marker.emit('files-dropped', {
      drop: 3,
      files: [{ name: 'notes.txt', type: 'text/plain', directory: false }, { name: 'חוזה', type: 'application/pdf' }, null],
    })
    host.marker.emit('files-dropped', { files: 'nothing' }) // malformed: ignored
    expect(seen.slice(0, 2)).toEqual([true, false])
    expect(seen).toHaveLength(3)
    const files = seen[2] as { name: string; type: string; arrayBuffer: () => Promise<ArrayBuffer> }[]
    expect(files.map(({ name, type }) => [name, type])).toEqual([['notes.txt', 'text/plain'], ['חוזה', 'application/pdf'], ['', '']])
    expect(new Uint8Array(await files[1].arrayBuffer())).toEqual(new Uint8Array([8]))
    expect(host.calls.at(-1)).toMatchObject({ command: 'read_dropped_file', args: { drop: 3, index: 1 } })
    stop()
    host.marker.emit('file-drag', { over: true })
    expect(seen).toHaveLength(3)
  })
})

describe('saveFile', () => {
  it.each([
    ['C:\\docs\\in.pdf', 'C:\\docs\\out.pdf'],
    [null, 'out.pdf'],
    ['/home/dana/in.pdf', '/home/dana/out.pdf'],
    ['C:\\dir/sub\\in.pdf', 'C:\\dir/sub\\out.pdf'],
    ['in.pdf', 'out.pdf'],
  ])('with current path %s proposes %s', async (current, proposed) => {
    const host = fakeHost({ dialog_save: () => json(null) })
    await expect(host.adapter.saveFile(new Uint8Array([1]), 'out.pdf', pdfFileType, current)).resolves.toBeNull()
    expect(host.calls).toEqual([
      expect.objectContaining({ command: 'dialog_save', args: { default_path: proposed, filters: [{ name: 'PDF', extensions: ['pdf'] }], title: 'Save & export' } }),
    ])
  })

  it('writes the raw bytes to the chosen path, encoded as a URI component', async () => {
    const chosen = "C:\\Users\\דנה\\חוזה (1) #2 100%.pdf"
    const host = fakeHost({ dialog_save: () => json(chosen) })
    const bytes = new Uint8Array([37, 80, 68, 70])
    await expect(host.adapter.saveFile(bytes, 'x.pdf', pdfFileType)).resolves.toEqual({ name: 'חוזה (1) #2 100%.pdf', path: chosen })
    const write = host.calls[1]
    expect(write.command).toBe('write_file')
    const headers = new Headers(write.init.headers)
    expect(headers.get('x-path')).toBe('C%3A%5CUsers%5C%D7%93%D7%A0%D7%94%5C%D7%97%D7%95%D7%96%D7%94%20(1)%20%232%20100%25.pdf')
    expect(headers.get('content-type')).toBe('application/octet-stream')
    expect(write.init.body).toBeInstanceOf(Uint8Array)
    expect(write.init.body).not.toBeInstanceOf(Blob)
    expect(Array.from(write.init.body as Uint8Array)).toEqual([37, 80, 68, 70])
  })

  describe('a copy that begins with the opened file', () => {
    const bytes = new TextEncoder().encode('%PDF-1.7 original|update')
    const base = { path: '/home/dana/חוזה.pdf', length: 18 }
    const copyOf = (whole: Uint8Array, sha256?: string) => ({ base: { ...base, ...(sha256 ? { sha256 } : {}) }, source: whole.slice(0, 18), update: whole.slice(18) })
    const written = (whole: Uint8Array) => async () => json({ size: whole.length, sha256: await sha256Hex(whole) })

    it('sends only the update, as it is, with the original\'s path, size and digest, and answers the digest of the copy', async () => {
      const host = fakeHost({ dialog_save: () => json('/home/dana/חוזה - signed.pdf'), write_file_update: written(bytes) })
      const copy = copyOf(bytes)
      await expect(host.adapter.saveFile(copy, 'x.pdf', pdfFileType, base.path)).resolves.toEqual({
        name: 'חוזה - signed.pdf', path: '/home/dana/חוזה - signed.pdf', sha256: await sha256Hex(bytes),
      })
      expect(host.calls.map((call) => call.command)).toEqual(['dialog_save', 'write_file_update'])
      const headers = new Headers(host.calls[1].init.headers)
      expect(Object.fromEntries(['x-path', 'x-base-path', 'x-base-size'].map((name) => [name, headers.get(name)]))).toEqual({
        'x-path': encodeURIComponent('/home/dana/חוזה - signed.pdf'), 'x-base-path': encodeURIComponent(base.path), 'x-base-size': '18',
      })
      expect(headers.get('x-base-sha256')).toBe(await sha256Hex(bytes.subarray(0, 18)))
      expect(await sha256Hex(new TextEncoder().encode('abc'))).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad')
      // The update itself goes out: nothing was joined to the original or cut from a joined copy.
      expect(host.calls[1].init.body).toBe(copy.update)
    })

    it('sends the digest the host took when it read the file, without hashing the original again', async () => {
      const host = fakeHost({ dialog_save: () => json('/tmp/out.pdf') })
      const digest = vi.spyOn(crypto.subtle, 'digest')
      const read = 'f'.repeat(64)
      await host.adapter.saveFile(copyOf(bytes, read), 'x.pdf', pdfFileType, base.path)
      expect(new Headers(host.calls[1].init.headers).get('x-base-sha256')).toBe(read)
      expect(digest).not.toHaveBeenCalled()
      digest.mockRestore()
    })

    it('keeps only an answer that describes exactly the bytes saved', async () => {
      const cases = [{ size: bytes.length, sha256: 'A'.repeat(64) }, { size: bytes.length - 1, sha256: 'a'.repeat(64) }, null, 'ok']
      for (const answer of cases) {
        const host = fakeHost({ dialog_save: () => json('/tmp/out.pdf'), write_file_update: () => json(answer) })
        await expect(host.adapter.saveFile(copyOf(bytes, 'f'.repeat(64)), 'x.pdf', pdfFileType, base.path)).resolves.toEqual({ name: 'out.pdf', path: '/tmp/out.pdf' })
      }
    })

    it('sends the whole file when the original changed on the disk, and passes other errors on', async () => {
      const changed = fakeHost({
        dialog_save: () => json('/tmp/out.pdf'),
        write_file_update: () => failure('The original file has changed since it was opened', 409),
        write_file: () => json(null),
      })
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
      await expect(changed.adapter.saveFile(copyOf(bytes), 'x.pdf', pdfFileType, base.path)).resolves.toEqual({ name: 'out.pdf', path: '/tmp/out.pdf' })
      expect(changed.calls.map((call) => call.command)).toEqual(['dialog_save', 'write_file_update', 'write_file'])
      expect(changed.calls[2].init.body).toEqual(bytes)
      expect(warn).toHaveBeenCalledWith('save: The original file has changed since it was opened; the whole file is written instead')

      const locked = fakeHost({ dialog_save: () => json('/tmp/out.pdf'), write_file_update: () => failure('The file is read-only, so it was not replaced') })
      await expect(locked.adapter.saveFile(copyOf(bytes), 'x.pdf', pdfFileType, base.path)).rejects.toThrow('The file is read-only, so it was not replaced')
      expect(locked.calls.map((call) => call.command)).toEqual(['dialog_save', 'write_file_update'])
    })

    it('is an ordinary save when nothing follows the original', async () => {
      const host = fakeHost({ dialog_save: () => json('/tmp/out.pdf') })
      await host.adapter.saveFile({ base, source: bytes.slice(0, 18), update: new Uint8Array() }, 'x.pdf', pdfFileType, base.path)
      expect(host.calls.map((call) => call.command)).toEqual(['dialog_save', 'write_file'])
    })
  })

  it('passes the host error on', async () => {
    const host = fakeHost({ dialog_save: () => json('/tmp/a.exe'), write_file: () => failure("This kind of file can't be saved") })
    await expect(host.adapter.saveFile(new Uint8Array(), 'a.exe', pdfFileType)).rejects.toThrow("This kind of file can't be saved")
  })
})

describe('files by path', () => {
  it('reads with an explicit null bookmark and names the file after the path', async () => {
    const host = fakeHost({ read_pdf: () => new Response(new Uint8Array([1, 2, 3]), { status: 200 }) })
    const opened = await host.adapter.readPath('C:\\docs/sub\\a.pdf')
    expect(opened).toEqual({ name: 'a.pdf', bytes: new Uint8Array([1, 2, 3]), path: 'C:\\docs/sub\\a.pdf' })
    expect(host.calls[0].args).toEqual({ path: 'C:\\docs/sub\\a.pdf', bookmark: null })
  })

  it('tells a file too large to open from one that cannot be read', async () => {
    const host = fakeHost({
      read_pdf: (args) =>
        (args as { path: string }).path === '/big.pdf'
          ? failure('This file is larger than 256 MB, the most that can be opened', 413)
          : failure('No such file or directory (os error 2)'),
    })
    await expect(host.adapter.readPath('/big.pdf')).rejects.toMatchObject({ name: 'FileTooLargeError', message: 'This file is larger than 256 MB, the most that can be opened' })
    await expect(host.adapter.readPath('/gone.pdf')).rejects.toMatchObject({ name: 'Error', message: 'No such file or directory (os error 2)' })
  })

  it('takes the file channel when the host offers it, with the same arguments, answers and errors', async () => {
    const host = fakeHost({ dialog_save: () => json('/home/דנה/out 100%.pdf') })
    const seen: unknown[] = []
    const files: HostFiles = {
      readPdf: async (args) => {
        seen.push(JSON.parse(args))
        const { path } = JSON.parse(args) as { path: string }
        if (path === '/big.pdf') throw { status: 413, message: 'This file is larger than 256 MB, the most that can be opened' }
        if (path === '/gone.pdf') throw { status: 500, message: 'No such file or directory (os error 2)' }
        return { bytes: new Uint8Array([1, 2, 3]).buffer, sha256: Promise.resolve(path === '/docs/a.pdf' ? 'ab'.repeat(32) : path === '/docs/b.pdf' ? 'not a digest' : null) }
      },
      writeFile: async (xPath, bytes) => {
        seen.push([xPath, Array.from(bytes as Uint8Array)])
        if (xPath.endsWith('.exe')) throw { status: 500, message: "This kind of file can't be saved" }
        return { size: (bytes as Uint8Array).length, sha256: 'cd'.repeat(32) }
      },
    }
    const adapter = createDesktopAdapter(host.marker, host.request, files)
    const a = await adapter.readPath('/docs/a.pdf')
    expect(a).toMatchObject({ name: 'a.pdf', bytes: new Uint8Array([1, 2, 3]), path: '/docs/a.pdf' })
    await expect(a.digest).resolves.toBe('ab'.repeat(32))
    // Anything but a digest (or none, when the host cannot vouch for the file) is left out: the page
    // then takes it itself if a save needs it.
    for (const path of ['/docs/b.pdf', '/docs/c.pdf']) await expect((await adapter.readPath(path)).digest).resolves.toBeUndefined()
    await expect(adapter.readPath('/big.pdf')).rejects.toMatchObject({ name: 'FileTooLargeError', message: 'This file is larger than 256 MB, the most that can be opened' })
    await expect(adapter.readPath('/gone.pdf')).rejects.toMatchObject({ name: 'Error', message: 'No such file or directory (os error 2)' })
    await expect(adapter.saveFile(new Uint8Array([37, 80]), 'out.pdf', pdfFileType)).resolves.toEqual({ name: 'out 100%.pdf', path: '/home/דנה/out 100%.pdf', sha256: 'cd'.repeat(32) })
    expect(seen[0]).toEqual({ path: '/docs/a.pdf', bookmark: null })
    expect(seen.at(-1)).toEqual([encodeURIComponent('/home/דנה/out 100%.pdf'), [37, 80]])
    // Nothing went over the command channel but the save dialog.
    expect(host.calls.map((c) => c.command)).toEqual(['dialog_save'])
  })

  it('picks through the open dialog; cancel gives nothing; a read error reaches the caller', async () => {
    let chosen: string | null = null
    const host = fakeHost({ dialog_open: () => json(chosen), read_pdf: () => failure('Only PDF files can be opened') })
    await expect(host.adapter.pickPdf()).resolves.toBeNull()
    expect(host.calls[0].args).toEqual({ multiple: false, directory: false, filters: [{ name: 'PDF', extensions: ['pdf'] }], title: 'Open a file' })
    chosen = '/x/a.txt'
    await expect(host.adapter.pickPdf()).rejects.toThrow('Only PDF files can be opened')
  })

  it('keeps secrets through the host, null when absent', async () => {
    const host = fakeHost({ secret_get: (args) => json((args as { key: string }).key === 'session-token' ? 'טוקן' : null) })
    await expect(host.adapter.secrets.get('session-token')).resolves.toBe('טוקן')
    await expect(host.adapter.secrets.get('other')).resolves.toBeNull()
    await host.adapter.secrets.set('k', 'v')
    await host.adapter.secrets.remove('k')
    expect(host.calls.slice(2).map((c) => [c.command, c.args])).toEqual([
      ['secret_set', { key: 'k', value: 'v' }],
      ['secret_delete', { key: 'k' }],
    ])
  })
})

describe('onOpenFiles', () => {
  it('delivers files queued before the subscription and on every event, ignoring failures', async () => {
    const queue: string[][] = [['/a.pdf', '/b.pdf'], [], ['/c.pdf']]
    const host = fakeHost({
      take_pending_files: () => {
        const next = queue.shift()
        return next ? json(next) : failure('unknown command', 400)
      },
    })
    const delivered: string[][] = []
    host.adapter.onOpenFiles((paths) => delivered.push(paths))
    await flush()
    expect(delivered).toEqual([['/a.pdf', '/b.pdf']])
    host.marker.emit('open-files-pending', null) // empty list: nothing
    host.marker.emit('open-files-pending', null)
    host.marker.emit('open-files-pending', null) // failure: ignored
    await flush()
    expect(delivered).toEqual([['/a.pdf', '/b.pdf'], ['/c.pdf']])
  })

  it('unsubscribing before the subscription is confirmed leaves no live listener', async () => {
    const host = fakeHost({ take_pending_files: () => json([]) })
    host.holdListen()
    const unsubscribe = host.adapter.onOpenFiles(() => {})
    unsubscribe()
    expect(host.listeners.size).toBe(1)
    host.confirmListen()
    await flush()
    expect(host.listeners.size).toBe(0)
  })

  it('unsubscribing after confirmation stops at once', async () => {
    const host = fakeHost({ take_pending_files: () => json(['/late.pdf']) })
    const callback = vi.fn()
    const unsubscribe = host.adapter.onOpenFiles(callback)
    await flush()
    unsubscribe()
    expect(host.listeners.size).toBe(0)
  })
})

describe('console forwarding', () => {
  const saved = { warn: console.warn, error: console.error }
  let warn: ReturnType<typeof vi.fn<(...args: unknown[]) => void>>
  let error: ReturnType<typeof vi.fn<(...args: unknown[]) => void>>
  beforeEach(() => {
    warn = vi.fn<(...args: unknown[]) => void>()
    error = vi.fn<(...args: unknown[]) => void>()
    console.warn = warn
    console.error = error
  })
  afterEach(() => {
    console.warn = saved.warn
    console.error = saved.error
  })

  const logged = (host: ReturnType<typeof fakeHost>) =>
    host.calls.filter((c) => c.command === 'log').map((c) => c.args as { level: number; message: string; location?: string })

  it('sends warnings and errors in their formats, after the normal console output', async () => {
    const host = fakeHost()
    host.adapter.init!()
    host.adapter.init!() // a second init does not wrap twice
    console.warn('open pdf:', new TypeError('bad xref'))
    console.error('save:', { code: 5, path: 'C:\\x' }, 3, null, ['a'])
    await flush()
    expect(warn).toHaveBeenCalledWith('open pdf:', expect.any(TypeError))
    expect(error).toHaveBeenCalledTimes(1)
    const lines = logged(host)
    expect(lines.map(({ level, message }) => [level, message])).toEqual([
      [4, 'open pdf: TypeError: bad xref'],
      [5, 'save: {"code":5,"path":"C:\\\\x"} 3 null ["a"]'],
    ])
    // The place of the call: "function@file:line:column".
    expect(lines[0].location).toMatch(/@.*desktop\.test\.ts.*:\d+:\d+$/)
  })

  it('an argument that cannot be formatted still reaches the console and the call does not fail', async () => {
    const host = fakeHost()
    host.adapter.init!()
    const circular: Record<string, unknown> = {}
    circular.self = circular
    expect(() => console.warn('loop', circular, 10n)).not.toThrow()
    expect(warn).toHaveBeenCalledWith('loop', circular, 10n)
    // A host that cannot be reached does not disturb the caller either.
    const broken = createDesktopAdapter(host.marker, () => {
      throw new Error('no channel')
    })
    broken.init!()
    expect(() => console.error('still fine')).not.toThrow()
    await flush()
    expect(error).toHaveBeenCalledWith('still fine')
  })

  it('sends uncaught errors and unhandled rejections', async () => {
    const host = fakeHost()
    host.adapter.init!()
    window.dispatchEvent(new ErrorEvent('error', { error: new RangeError('boom'), message: 'Uncaught RangeError: boom' }))
    const rejection = new Event('unhandledrejection') as Event & { reason: unknown }
    rejection.reason = new Error('nobody caught')
    window.dispatchEvent(rejection)
    const plain = new Event('unhandledrejection') as Event & { reason: unknown }
    plain.reason = { status: 404 }
    window.dispatchEvent(plain)
    await flush()
    expect(logged(host).map(({ level, message }) => [level, message])).toEqual([
      [5, 'uncaught: boom'],
      [5, 'unhandled: Error: nobody caught'],
      [5, 'unhandled: {"status":404}'],
    ])
  })
})

it('sets the window title, ignoring a failing host', async () => {
  const host = fakeHost({ set_title: () => failure('no window') })
  host.adapter.setTitle('חוזה.pdf — Nibora')
  await flush()
  expect(document.title).toBe('חוזה.pdf — Nibora')
  expect(host.calls[0].args).toEqual({ title: 'חוזה.pdf — Nibora' })
})

describe('print', () => {
  const pages = [{ width: 612, height: 792 }, { width: 792, height: 612 }]

  it('sends each page the host asks for, at its resolution, and ends with the host', async () => {
    const host = fakeHost()
    const rendered: Array<[number, number]> = []
    const printing = host.adapter.print!({ title: 'a.pdf', pages, render: async (n, ppi) => (rendered.push([n, ppi]), new Uint8Array([n])) })
    await flush()
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([['print_start', { job: 1, title: 'a.pdf', pages }]])
    host.marker.emit('print-page-wanted', { job: 2, page: 1, ppi: 300 }) // another job's request
    host.marker.emit('print-page-wanted', { job: 1, page: 2, ppi: 300 })
    await flush()
    expect(rendered).toEqual([[2, 300]])
    const sent = host.calls.find((c) => c.command === 'print_page')!
    expect(sent.init.headers).toEqual({ 'content-type': 'image/png', 'x-job': '1', 'x-page': '2' })
    expect(Array.from(sent.args as Uint8Array)).toEqual([2])
    host.marker.emit('print-finished', { job: 1, outcome: 'printed' })
    await expect(printing).resolves.toBe('printed')
    expect(host.listeners.size).toBe(0)
  })

  it.each([
    ['a cancelled dialog', { outcome: 'cancelled' }, 'cancelled'],
    ['a failed job', { outcome: 'failed', error: 'printer on fire' }, 'printer on fire'],
  ])('reports %s', async (_name, end, expected) => {
    const host = fakeHost()
    const printing = host.adapter.print!({ title: 'a.pdf', pages, render: async () => new Uint8Array([1]) })
    await flush()
    host.marker.emit('print-finished', { job: 1, ...end })
    if (expected === 'cancelled') await expect(printing).resolves.toBe('cancelled')
    else await expect(printing).rejects.toThrow(expected)
  })

  it('stops the job when a page cannot be drawn, and fails with that error', async () => {
    const host = fakeHost()
    const printing = host.adapter.print!({ title: 'a.pdf', pages, render: async () => { throw new Error('image') } })
    await flush()
    host.marker.emit('print-page-wanted', { job: 1, page: 1, ppi: 300 })
    await flush()
    expect(host.calls.filter((c) => c.command === 'print_cancel').map((c) => c.args)).toEqual([{ job: 1 }])
    host.marker.emit('print-finished', { job: 1, outcome: 'cancelled' })
    await expect(printing).rejects.toThrow('image')
  })

  it('fails at once when the host refuses the job', async () => {
    const host = fakeHost({ print_start: () => failure('another document is being printed') })
    await expect(host.adapter.print!({ title: 'a.pdf', pages, render: async () => new Uint8Array() })).rejects.toThrow('another document is being printed')
    expect(host.listeners.size).toBe(0)
  })
})

describe('fetch through the host', () => {
  type Meta = { id: string; method: string; url: string; headers: [string, string][]; has_body: boolean }
  const meta = (call: Call) => JSON.parse(decodeURIComponent(new Headers(call.init.headers).get('x-request')!)) as Meta
  const head = (status: number, extra: Partial<{ status_text: string; url: string; redirected: boolean; headers: [string, string][]; window: number }> = {}) =>
    JSON.stringify({ status, status_text: 'OK', url: 'https://a.example/final', redirected: false, headers: [], window: 1 << 21, ...extra })
  /** A host answer whose body the test feeds chunk by chunk. */
  function streamed(status: number, extra = {}) {
    let feed!: ReadableStreamDefaultController<Uint8Array>
    const body = new ReadableStream<Uint8Array>({ start: (c) => void (feed = c) })
    return { feed, answer: () => new Response(body, { status: 200, headers: { 'x-response': head(status, extra) } }) }
  }

  it('sends the method, the headers as pairs and the body as raw bytes with its own type', async () => {
    const host = fakeHost({ http_fetch: () => new Response(null, { status: 200, headers: { 'x-response': head(200) } }) })
    const form = new FormData()
    form.append('file', new File([new Uint8Array([1, 2, 3])], 'חוזה.pdf', { type: 'application/pdf' }))
    await host.adapter.fetch('https://a.example/upload?q=%D7%90', { method: 'POST', headers: { Authorization: 'Bearer t', 'X-Empty': '' }, body: form })
    await host.adapter.fetch('https://a.example/plain', { method: 'PUT', body: 'שלום' })
    await host.adapter.fetch('https://a.example/get')
    const [upload, plain, get] = host.calls.filter((c) => c.command === 'http_fetch')
    expect(upload.command).toBe('http_fetch')
    expect(meta(upload)).toMatchObject({ method: 'POST', url: 'https://a.example/upload?q=%D7%90', has_body: true })
    const headers = new Headers(meta(upload).headers)
    expect(headers.get('authorization')).toBe('Bearer t')
    expect(headers.get('x-empty')).toBe('')
    expect(headers.get('content-type')).toMatch(/^multipart\/form-data; boundary=/)
    expect(upload.init.body).toBeInstanceOf(Uint8Array)
    const boundary = headers.get('content-type')!.split('boundary=')[1]
    expect(new TextDecoder().decode(upload.init.body as Uint8Array)).toBe(
      `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="חוזה.pdf"\r\nContent-Type: application/pdf\r\n\r\n\x01\x02\x03\r\n--${boundary}--\r\n`,
    )
    expect(new Headers(meta(plain).headers).get('content-type')).toBe('text/plain;charset=UTF-8')
    expect(new TextDecoder().decode(plain.init.body as Uint8Array)).toBe('שלום')
    expect(meta(get)).toMatchObject({ method: 'GET', has_body: false, headers: [] })
    expect(meta(get).id).not.toBe(meta(plain).id)
  })

  it('keeps the caller\'s header order; a later value of a name replaces the earlier one', async () => {
    const host = fakeHost({ http_fetch: () => new Response(null, { status: 200, headers: { 'x-response': head(200) } }) })
    const given: [string, string][] = [['X-Zeta', '1'], ['Accept-Language', 'he'], ['Authorization', 'Bearer t'], ['accept-language', 'en']]
    await host.adapter.fetch('https://a.example/x', { method: 'POST', headers: given, body: '{}' })
    expect(meta(host.calls[0]).headers).toEqual([['X-Zeta', '1'], ['accept-language', 'en'], ['Authorization', 'Bearer t'], ['Content-Type', 'text/plain;charset=UTF-8']])
  })

  it('answers a standard Response whose body streams as the host sends it', async () => {
    const source = streamed(201, { status_text: 'Created', redirected: true, headers: [['Content-Type', 'application/json'], ['Set-Cookie', 'a=1']] })
    const host = fakeHost({ http_fetch: source.answer })
    const response = await host.adapter.fetch('https://a.example/x')
    expect([response.status, response.statusText, response.ok, response.url, response.redirected]).toEqual([201, 'Created', true, 'https://a.example/final', true])
    expect(response.headers.get('content-type')).toBe('application/json')
    const reader = response.body!.getReader()
    source.feed.enqueue(new TextEncoder().encode('{"a":'))
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('{"a":')
    source.feed.enqueue(new TextEncoder().encode('1}'))
    source.feed.close()
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('1}')
    expect((await reader.read()).done).toBe(true)
  })

  it.each([101, 103, 204, 205, 304])('has no body for status %i', async (status) => {
    const host = fakeHost({ http_fetch: () => new Response('ignored', { status: 200, headers: { 'x-response': head(status) } }) })
    const response = await host.adapter.fetch('https://a.example/x')
    expect(response.status).toBe(status)
    expect(response.ok).toBe(status >= 200 && status < 300)
    expect(response.body).toBeNull()
  })

  it('turns host failures into network errors, and a cancelled request into "Request cancelled"', async () => {
    const host = fakeHost({ http_fetch: (args) => failure(String((args as Uint8Array).length === 0 ? 'This address is not allowed: http://x/' : 'other')) })
    await expect(host.adapter.fetch('http://x/')).rejects.toThrow(new TypeError('This address is not allowed: http://x/'))
    const cancelled = fakeHost({ http_fetch: () => failure('Request cancelled') })
    await expect(cancelled.adapter.fetch('https://a.example/')).rejects.toMatchObject({ name: 'AbortError', message: 'Request cancelled' })
  })

  it('aborts before the head: the host is told by id and the call rejects', async () => {
    const host = fakeHost({
      http_fetch: () => new Promise<Response>(() => {}), // the host never answers on its own
    })
    host.request.mockImplementation(async (url: string, init: RequestInit = {}) => {
      const command = url.replace('ipc://localhost/', '')
      const args = typeof init.body === 'string' ? JSON.parse(init.body) : init.body
      host.calls.push({ command, init, args })
      if (command !== 'http_fetch') return json(null)
      return new Promise<Response>((_, reject) => init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))))
    })
    const controller = new AbortController()
    const pending = host.adapter.fetch('https://a.example/slow', { signal: controller.signal })
    await flush()
    controller.abort()
    await expect(pending).rejects.toMatchObject({ name: 'AbortError', message: 'Request cancelled' })
    const abort = host.calls.find((c) => c.command === 'http_abort')
    expect(abort?.args).toEqual({ id: meta(host.calls[0]).id })

    const already = new AbortController()
    already.abort()
    const before = host.calls.length
    await expect(host.adapter.fetch('https://a.example/', { signal: already.signal })).rejects.toMatchObject({ message: 'Request cancelled' })
    expect(host.calls.length).toBe(before)
  })

  it('asks for each next window only as the caller reads on; a short window is the last', async () => {
    const bytes = (...values: number[]) => new Response(new Uint8Array(values), { status: 200 })
    const windows = [bytes(5, 6, 7, 8), bytes(9)]
    const host = fakeHost({
      http_fetch: () => new Response(new Uint8Array([1, 2, 3, 4]), { status: 200, headers: { 'x-response': head(200, { window: 4 }) } }),
      http_read: () => windows.shift()!,
    })
    const response = await host.adapter.fetch('https://a.example/big')
    const reader = response.body!.getReader()
    const reads: number[][] = []
    const readOne = async () => {
      const { done, value } = await reader.read()
      if (!done) reads.push([...value])
      return done
    }
    await readOne()
    await flush()
    expect(host.calls.map((c) => c.command)).toEqual(['http_fetch']) // nothing asked ahead of the reader
    await readOne()
    expect(host.calls.map((c) => c.command)).toEqual(['http_fetch', 'http_read'])
    expect(host.calls[1].args).toEqual({ id: meta(host.calls[0]).id })
    while (!(await readOne()));
    expect(reads.flat()).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9])
    expect(host.calls.map((c) => c.command)).toEqual(['http_fetch', 'http_read', 'http_read'])
  })

  it('a body that breaks off rejects with the host\'s reason', async () => {
    const source = streamed(200)
    const host = fakeHost({ http_fetch: source.answer, http_read: () => failure('Failure when receiving data from the peer') })
    const response = await host.adapter.fetch('https://a.example/x')
    const reader = response.body!.getReader()
    source.feed.enqueue(new Uint8Array([1]))
    await reader.read()
    source.feed.error(new TypeError('Load failed'))
    await expect(reader.read()).rejects.toThrow(new TypeError('Failure when receiving data from the peer'))
  })

  it('aborts mid-body: the next read rejects and the host is told', async () => {
    const source = streamed(200)
    const host = fakeHost({ http_fetch: source.answer })
    const controller = new AbortController()
    const response = await host.adapter.fetch('https://a.example/big', { signal: controller.signal })
    const reader = response.body!.getReader()
    source.feed.enqueue(new Uint8Array([1]))
    await reader.read()
    controller.abort()
    await expect(reader.read()).rejects.toMatchObject({ name: 'AbortError', message: 'Request cancelled' })
    expect(host.calls.map((c) => c.command)).toEqual(['http_fetch', 'http_abort'])
  })
})
