// Small helpers shared by the whole interface.

export function makeId(prefix = ''): string {
  return prefix + crypto.randomUUID().replace(/-/g, '').slice(0, 12)
}

export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value))
}

export function stripPdfExtension(name: string): string {
  return name.replace(/\.pdf$/i, '')
}

export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'))
  return cut < 0 ? path : path.slice(cut + 1)
}

// eslint-disable-next-line no-control-regex
const forbiddenRun = /[\\/:*?"<>|\u0000-\u001f]+/g

export function safeFileName(name: string, extension = '.pdf'): string {
  let safe = name.replace(forbiddenRun, ' ').replace(/\s+/g, ' ').trim().slice(0, 120)
  if (!safe) safe = 'document'
  return safe.toLowerCase().endsWith(extension) ? safe : safe + extension
}

export function dataUrlToBytes(url: string): Uint8Array {
  const binary = atob(url.slice(url.indexOf(',') + 1))
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

export function toExactBuffer(bytes: Uint8Array): ArrayBuffer {
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer) {
    return bytes.buffer
  }
  return bytes.slice().buffer as ArrayBuffer
}

export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result))
    reader.onerror = () => reject(reader.error ?? new Error('read'))
    reader.readAsDataURL(blob)
  })
}

export function loadImage(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image()
    image.onload = () => resolve(image)
    image.onerror = () => reject(new Error('image'))
    image.src = address
  })
}

function detectMac(): boolean {
  if (typeof navigator === 'undefined') return false
  const text = navigator.platform || navigator.userAgent || ''
  return /Mac|iPhone|iPad/.test(text)
}

export const isMac = detectMac()

/** The bytes of `a` followed by those of `b`, in a new buffer. */
export function joinBytes(a: Uint8Array, b: Uint8Array): Uint8Array {
  const joined = new Uint8Array(a.length + b.length)
  joined.set(a)
  joined.set(b, a.length)
  return joined
}
