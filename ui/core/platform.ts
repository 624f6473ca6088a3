// The interface's one door to its surroundings: the desktop host, or a plain browser tab.
import { createDesktopAdapter, type HostMarker } from './platform/desktop'
import { createWebAdapter } from './platform/web'
import type { RecentCopy } from './recentFiles'

/** A file type for dialog filters and saved files. */
export type FileType = { description: string; extensions: string[]; mime: string }

/**
 * A file read by the user's choice; `path` only on the desktop. `digest` settles shortly after the
 * bytes with their SHA-256 (hexadecimal), when the host can vouch that the file on the disk is what
 * was read (otherwise with nothing, and a save that needs it takes it in the page).
 */
export type OpenedFile = { name: string; bytes: Uint8Array; path?: string; digest?: Promise<string | undefined> }

/** A file dropped on the window: a browser's `File`, or one the desktop host offers from its drop. */
/** `size` where it is known before reading (a browser's File); the desktop host checks it as it reads. */
export type DroppedFile = { name: string; type: string; size?: number; arrayBuffer: () => Promise<ArrayBuffer> }

/** What the window shows and does while files are dragged over it and dropped. */
export type FileDropHandlers = { drag: (over: boolean) => void; drop: (files: DroppedFile[]) => void }

/**
 * The file a save begins with: the first `length` bytes to save are this file's bytes as they were
 * read, so the desktop host may copy them from the disk instead of receiving them.
 */
/** `sha256`: the original's digest as it was read, when known (otherwise the page takes it). */
export type SaveBase = { path: string; length: number; sha256?: string }

/**
 * A copy to save that is the file `base` names followed by `update`. `source` holds that file's bytes
 * as they were read (`base.length` of them), for a save that cannot copy it from the disk.
 */
export type AppendedCopy = { base: SaveBase; source: Uint8Array; update: Uint8Array }

/**
 * A written file; `path` only on the desktop. `sha256`: the digest of exactly the bytes saved, when
 * the host took it as it wrote them, so that a later save can append to this file without hashing it.
 */
export type SavedFile = { name: string; path?: string; sha256?: string }

export type Secrets = {
  get: (key: string) => Promise<string | null>
  set: (key: string, value: string) => Promise<void>
  remove: (key: string) => Promise<void>
}

/** A document to print: its pages (page units, as displayed) and how to draw page `n` (from 1) at `ppi`. */
export type PrintJob = {
  title: string
  pages: ReadonlyArray<{ width: number; height: number }>
  render: (n: number, ppi: number, mime: 'image/png' | 'image/jpeg') => Promise<Uint8Array>
}

/** Members marked optional are absent on the web; callers test for them. */
export type PlatformAdapter = {
  kind: 'desktop' | 'web'
  /** Installs the forwarding of console warnings, errors and uncaught failures to the host log. */
  init?: () => void
  /** An informational line in the host log; never fails. */
  log?: (message: string) => void
  pickPdf: () => Promise<OpenedFile | null>
  readPath: (path: string, bookmark?: string | null) => Promise<OpenedFile>
  bookmark?: (path: string) => Promise<string | null>
  /** Desktop: a copy of the recent-files list that is on the disk as soon as a write answers. */
  recentCopy?: RecentCopy
  /** Saves the bytes, or an appended copy (the desktop then sends only its update; elsewhere it is written whole). */
  saveFile: (content: Uint8Array | AppendedCopy, name: string, type: FileType, currentPath?: string | null) => Promise<SavedFile | null>
  /** Delivers launch files (also those given before the call); returns the unsubscribe. */
  onOpenFiles: (callback: (paths: string[]) => void) => () => void
  /** Desktop: files dragged from the file manager, which the web view does not hand to the page; returns the unsubscribe. */
  onFileDrops?: (handlers: FileDropHandlers) => () => void
  reveal?: (path: string) => Promise<void>
  openUrl: (url: string) => Promise<void>
  /** Prints through the system's print dialog; resolves when the job has ended ("cancelled" when the user declined). */
  print?: (job: PrintJob) => Promise<'printed' | 'cancelled'>
  /** `display`: the same title made safe for a title bar (file name isolated), where it differs. */
  setTitle: (title: string, display?: string) => void
  fetch: (input: string, init?: RequestInit) => Promise<Response>
  secrets: Secrets
  cloud: boolean
  selfUpdates: boolean
}

export const pdfFileType: FileType = { description: 'PDF', extensions: ['pdf'], mime: 'application/pdf' }

declare global {
  interface Window {
    __NIBORA_HOST__?: HostMarker
    /** Set by the host only when WebDriver drives the app. */
    __NIBORA_AUTOMATION__?: boolean
    __NIBORA_PLATFORM__?: PlatformAdapter
  }
}

function choose(): PlatformAdapter {
  const host = typeof window === 'undefined' ? undefined : window.__NIBORA_HOST__
  return host ? createDesktopAdapter(host) : createWebAdapter()
}

/** Chosen once, from the host's marker, for the life of the interface. */
export const platform: PlatformAdapter = choose()
platform.init?.()
// End-to-end tests call the adapter itself (its HTTP service, its secrets) in the real app.
if (typeof window !== 'undefined' && window.__NIBORA_AUTOMATION__) window.__NIBORA_PLATFORM__ = platform
