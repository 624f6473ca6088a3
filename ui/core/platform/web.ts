// The adapter of a plain browser tab: file chooser, save picker or download, tab-lifetime secrets.
import { FileTooLargeError, MAX_OPEN_BYTES } from '../fileLimits'
import type { AppendedCopy, FileType, OpenedFile, PlatformAdapter, SavedFile } from '../platform'
import { webPrint } from './webPrint'

const DOWNLOAD_URL_LIFETIME_MS = 60_000

function pickPdf(): Promise<OpenedFile | null> {
  return new Promise((resolve, reject) => {
    const input = document.createElement('input')
    input.type = 'file'
    input.accept = 'application/pdf,.pdf'
    input.addEventListener('change', () => {
      const file = input.files?.[0]
      if (!file) return resolve(null)
      if (file.size > MAX_OPEN_BYTES) return reject(new FileTooLargeError())
      file.arrayBuffer().then((buffer) => resolve({ name: file.name, bytes: new Uint8Array(buffer) }), reject)
    })
    input.addEventListener('cancel', () => resolve(null))
    input.click()
  })
}

type SavePicker = (options: {
  suggestedName: string
  types: { description: string; accept: Record<string, string[]> }[]
}) => Promise<{ name: string; createWritable: () => Promise<{ write: (data: BufferSource) => Promise<void>; close: () => Promise<void> }> }>

async function saveFile(content: Uint8Array | AppendedCopy, name: string, type: FileType): Promise<SavedFile | null> {
  // An appended copy is written as its two parts, one after the other: the same whole file, never joined here.
  const parts = (content instanceof Uint8Array ? [content] : [content.source, content.update]) as Uint8Array<ArrayBuffer>[]
  const picker = (window as unknown as { showSaveFilePicker?: SavePicker }).showSaveFilePicker
  if (picker) {
    try {
      const handle = await picker({
        suggestedName: name,
        types: [{ description: type.description, accept: { [type.mime]: type.extensions.map((extension) => '.' + extension) } }],
      })
      const writable = await handle.createWritable()
      for (const part of parts) await writable.write(part)
      await writable.close()
      return { name: handle.name }
    } catch (error) {
      if (error instanceof DOMException && error.name === 'AbortError') return null
      // Any other failure: offer a download instead.
    }
  }
  const url = URL.createObjectURL(new Blob(parts, { type: type.mime }))
  const link = document.createElement('a')
  link.href = url
  link.download = name
  link.rel = 'noopener'
  document.body.append(link)
  link.click()
  link.remove()
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS)
  return { name }
}

export function createWebAdapter(): PlatformAdapter {
  return {
    kind: 'web',
    pickPdf,
    readPath: async () => {
      throw new Error('Opening files by path needs the desktop app')
    },
    saveFile: (content, name, type) => saveFile(content, name, type),
    onOpenFiles: () => () => {},
    openUrl: async (url) => {
      window.open(url, '_blank', 'noopener,noreferrer')
    },
    setTitle: (title) => {
      document.title = title
    },
    print: webPrint,
    fetch: (input, init) => globalThis.fetch(input, init),
    secrets: {
      get: async (key) => sessionStorage.getItem(key),
      set: async (key, value) => sessionStorage.setItem(key, value),
      remove: async (key) => sessionStorage.removeItem(key),
    },
    cloud: false,
    selfUpdates: false,
  }
}
