// Saving flattened stamps as an incremental update: the source file's bytes stay as they are and
// only what flattening made or changed is appended, with a cross-reference section of its own.
// Only a file whose cross-reference chain every reader follows the same way is appended to; any
// other (encrypted, damaged, repaired by the reader) is written whole, as before.
import {
  PDFArray,
  PDFCatalog,
  PDFContext,
  PDFDict,
  PDFDocument,
  PDFName,
  PDFNumber,
  PDFObjectParser,
  PDFPage,
  PDFPageLeaf,
  PDFRawStream,
  PDFRef,
  PDFStream,
  decodePDFRawStream,
  type DocumentSnapshot,
  type PDFObject,
} from '@cantoo/pdf-lib'

/** How a source file can take an update; `reason` when it cannot. */
export type AppendPlan =
  | {
      appendable: true
      /** Offset of the newest cross-reference section: the update's /Prev. */
      startXref: number
      /** The newest section is a cross-reference stream, so the update's is one too. */
      stream: boolean
      /** The document catalogue the newest trailer names, as "n g R". */
      root: string
      /** One more than the highest object number the chain knows: new objects are numbered from here. */
      objects: number
      /** Where each object of the file is, as the chain says (newer sections first). */
      entries: ReadonlyMap<number, Entry>
      /** The trailer entries an update repeats: from the newest trailer that has each. */
      trailer: { Root: PDFRef; Info?: PDFObject; ID?: PDFObject }
    }
  | { appendable: false; reason: string }

const ASCII = new TextDecoder('latin1')
const isWhite = (byte: number) => byte === 0x20 || byte === 0x0a || byte === 0x0d || byte === 0x09 || byte === 0x0c || byte === 0x00
const isDigit = (byte: number) => byte >= 0x30 && byte <= 0x39

/** A small reader of the PDF syntax around cross-reference sections. */
class Cursor {
  constructor(readonly bytes: Uint8Array, public at: number) {}
  skipWhite(): void {
    for (;;) {
      while (this.at < this.bytes.length && isWhite(this.bytes[this.at])) this.at++
      if (this.bytes[this.at] !== 0x25) return // comments, to the line's end
      while (this.at < this.bytes.length && this.bytes[this.at] !== 0x0a && this.bytes[this.at] !== 0x0d) this.at++
    }
  }
  integer(): number | null {
    this.skipWhite()
    const start = this.at
    while (this.at < this.bytes.length && isDigit(this.bytes[this.at]) && this.at - start < 12) this.at++
    if (this.at === start) return null
    return Number(ASCII.decode(this.bytes.subarray(start, this.at)))
  }
  keyword(word: string): boolean {
    this.skipWhite()
    for (let i = 0; i < word.length; i++) if (this.bytes[this.at + i] !== word.charCodeAt(i)) return false
    const after = this.bytes[this.at + word.length]
    if (after !== undefined && !isWhite(after) && after !== 0x3c && after !== 0x25 && after !== 0x2f && after !== 0x5b) return false
    this.at += word.length
    return true
  }
}

/** Where the cross-reference chain puts an object: nowhere, at a file offset, or at an index of an object stream. */
export type Entry = { kind: 'free' } | { kind: 'at'; offset: number; generation: number } | { kind: 'packed'; stream: number; index: number }

/** "n g obj" at `offset`, with the given numbers. */
function objectHeaderAt(bytes: Uint8Array, offset: number, number: number, generation: number): boolean {
  if (offset <= 0 || offset >= bytes.length) return false
  const cursor = new Cursor(bytes, offset)
  return cursor.integer() === number && cursor.integer() === generation && cursor.keyword('obj')
}

/** The indirect object at `offset` (a trailer's stream), parsed on its own. */
function objectAt(bytes: Uint8Array, offset: number): PDFObject | null {
  const cursor = new Cursor(bytes, offset)
  if (cursor.integer() === null || cursor.integer() === null || !cursor.keyword('obj')) return null
  return PDFObjectParser.forBytes(bytes.subarray(cursor.at), PDFContext.create()).parseObject()
}

/** Undoes a PNG predictor (10 to 15) on rows of `columns` bytes, each led by its filter byte. */
function unpredict(data: Uint8Array, columns: number): Uint8Array | null {
  const rows = Math.floor(data.length / (columns + 1))
  const out = new Uint8Array(rows * columns)
  for (let row = 0; row < rows; row++) {
    const filter = data[row * (columns + 1)]
    const line = data.subarray(row * (columns + 1) + 1, (row + 1) * (columns + 1))
    const at = row * columns
    for (let i = 0; i < columns; i++) {
      const left = i > 0 ? out[at + i - 1] : 0
      const up = row > 0 ? out[at - columns + i] : 0
      const corner = row > 0 && i > 0 ? out[at - columns + i - 1] : 0
      let value: number
      switch (filter) {
        case 0: value = line[i]; break
        case 1: value = line[i] + left; break
        case 2: value = line[i] + up; break
        case 3: value = line[i] + ((left + up) >> 1); break
        case 4: {
          const p = left + up - corner
          const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)]
          value = line[i] + (pa <= pb && pa <= pc ? left : pb <= pc ? up : corner)
          break
        }
        default: return null
      }
      out[at + i] = value & 0xff
    }
  }
  return out
}

const numberIn = (dict: PDFDict, key: string) => {
  const value = dict.get(PDFName.of(key))
  return value instanceof PDFNumber ? value.asNumber() : undefined
}

/** The entries of a cross-reference stream (Flate with or without a PNG predictor, or unfiltered). */
function streamEntries(stream: PDFObject | null): { trailer: PDFDict; entries: Map<number, Entry> } | null {
  if (!(stream instanceof PDFRawStream) || stream.dict.get(PDFName.of('Type')) !== PDFName.of('XRef')) return null
  const dict = stream.dict
  const widths = dict.get(PDFName.of('W'))
  if (!(widths instanceof PDFArray) || widths.size() !== 3) return null
  const w = widths.asArray().map((value) => (value instanceof PDFNumber ? value.asNumber() : -1))
  if (w.some((width) => width < 0 || width > 8) || w[1] === 0) return null
  const filter = dict.get(PDFName.of('Filter'))
  let data: Uint8Array | null
  if (filter === undefined) data = stream.contents
  else if (filter === PDFName.of('FlateDecode') || (filter instanceof PDFArray && filter.size() === 1 && filter.get(0) === PDFName.of('FlateDecode'))) {
    data = decodePDFRawStream(stream).decode()
    let parms = dict.get(PDFName.of('DecodeParms'))
    if (parms instanceof PDFArray) parms = parms.get(0)
    const predictor = parms instanceof PDFDict ? numberIn(parms, 'Predictor') ?? 1 : 1
    if (predictor >= 10) data = unpredict(data, numberIn(parms as PDFDict, 'Columns') ?? 1)
    else if (predictor !== 1) return null
  } else return null
  if (!data) return null
  const index = dict.get(PDFName.of('Index'))
  const size = numberIn(dict, 'Size')
  const ranges = index instanceof PDFArray ? index.asArray().map((value) => (value instanceof PDFNumber ? value.asNumber() : NaN)) : [0, size ?? NaN]
  const entries = new Map<number, Entry>()
  const row = w[0] + w[1] + w[2]
  let at = 0
  const field = (width: number, fallback: number) => {
    if (width === 0) return fallback
    let value = 0
    for (let i = 0; i < width; i++) value = value * 256 + data![at++]
    return value
  }
  for (let r = 0; r + 1 < ranges.length; r += 2) {
    const [first, count] = [ranges[r], ranges[r + 1]]
    if (!Number.isInteger(first) || !Number.isInteger(count) || at + count * row > data.length) return null
    for (let i = 0; i < count; i++) {
      const type = field(w[0], 1)
      const second = field(w[1], 0)
      const third = field(w[2], 0)
      if (entries.has(first + i)) continue
      if (type === 0) entries.set(first + i, { kind: 'free' })
      else if (type === 1) entries.set(first + i, { kind: 'at', offset: second, generation: third })
      else if (type === 2) entries.set(first + i, { kind: 'packed', stream: second, index: third })
      // other types are to be ignored, as readers do
    }
  }
  return { trailer: dict, entries }
}

function tableEntries(cursor: Cursor): { trailer: PDFDict; entries: Map<number, Entry> } | null {
  const entries = new Map<number, Entry>()
  for (;;) {
    const mark = cursor.at
    const first = cursor.integer()
    if (first === null) {
      cursor.at = mark
      break
    }
    const count = cursor.integer()
    if (count === null) return null
    for (let i = 0; i < count; i++) {
      const offset = cursor.integer()
      const generation = cursor.integer()
      cursor.skipWhite()
      const type = cursor.bytes[cursor.at++]
      if (offset === null || generation === null || (type !== 0x6e && type !== 0x66)) return null
      if (!entries.has(first + i)) entries.set(first + i, type === 0x6e ? { kind: 'at', offset, generation } : { kind: 'free' })
    }
  }
  if (!cursor.keyword('trailer')) return null
  const trailer = PDFObjectParser.forBytes(cursor.bytes.subarray(cursor.at), PDFContext.create()).parseObject()
  return trailer instanceof PDFDict ? { trailer, entries } : null
}

/**
 * Whether readers would take the file exactly as its cross-reference chain says: the newest
 * `startxref` leads through every section (tables, streams, hybrids) and each object it lists
 * sits where it says. A file a reader would have to repair, or an encrypted one, is not appended to.
 */
export function appendPlan(bytes: Uint8Array): AppendPlan {
  const no = (reason: string): AppendPlan => ({ appendable: false, reason })
  try {
    const tail = ASCII.decode(bytes.subarray(Math.max(0, bytes.length - 1024)))
    const found = /startxref\s+(\d+)\s+%%EOF[\s\S]*$/.exec(tail.slice(tail.lastIndexOf('startxref')))
    if (!found) return no('no startxref at the end')
    const startXref = Number(found[1])

    const entries = new Map<number, Entry>()
    const visited = new Set<number>()
    let root: PDFRef | null = null
    let info: PDFObject | undefined
    let id: PDFObject | undefined
    let objects = 0
    let newestIsStream: boolean | null = null
    const take = (section: Map<number, Entry>) => {
      for (const [number, entry] of section) if (!entries.has(number)) entries.set(number, entry)
    }
    for (let offset: number | null = startXref; offset !== null; ) {
      if (visited.has(offset) || offset <= 0 || offset >= bytes.length) return no('a broken cross-reference chain')
      visited.add(offset)
      const cursor = new Cursor(bytes, offset)
      let section: { trailer: PDFDict; entries: Map<number, Entry> } | null
      const table = cursor.keyword('xref')
      if (table) section = tableEntries(cursor)
      else section = streamEntries(objectAt(bytes, offset))
      if (!section) return no('an unreadable cross-reference section')
      newestIsStream ??= !table
      const { trailer } = section
      if (trailer.get(PDFName.of('Encrypt'))) return no('encrypted')
      const named = trailer.get(PDFName.of('Root'))
      if (!root && named instanceof PDFRef) root = named
      info ??= trailer.get(PDFName.of('Info'))
      id ??= trailer.get(PDFName.of('ID'))
      const size = trailer.get(PDFName.of('Size'))
      if (size instanceof PDFNumber) objects = Math.max(objects, size.asNumber())
      take(section.entries)
      // A hybrid file's table is completed by the stream it names, before the older sections.
      const hybrid = trailer.get(PDFName.of('XRefStm'))
      if (table && hybrid instanceof PDFNumber) {
        const extra = streamEntries(objectAt(bytes, hybrid.asNumber()))
        if (!extra) return no('an unreadable cross-reference stream')
        take(extra.entries)
      }
      const previous = trailer.get(PDFName.of('Prev'))
      offset = previous instanceof PDFNumber ? previous.asNumber() : null
    }
    if (!root) return no('no document catalogue')
    for (const [number, entry] of entries) {
      objects = Math.max(objects, number + 1)
      if (entry.kind === 'at' && number !== 0 && !objectHeaderAt(bytes, entry.offset, number, entry.generation)) {
        return no(`object ${number} is not where the cross-reference says`)
      }
      if (entry.kind === 'packed' && entries.get(entry.stream)?.kind !== 'at') return no(`object stream ${entry.stream} is missing`)
    }
    const trailerInfo = { Root: root, ...(info && { Info: info }), ...(id && { ID: id }) }
    return { appendable: true, startXref, stream: newestIsStream === true, root: root.toString(), objects, entries, trailer: trailerInfo }
  } catch (error) {
    return no(`unreadable: ${error instanceof Error ? error.message : String(error)}`)
  }
}

/** A source object that cannot be read where the cross-reference chain puts it: the file is written whole instead. */
export class UnreadableSource extends Error {}

type Plan = Extract<AppendPlan, { appendable: true }>

/**
 * The source's objects, each read from the file when something first asks for it, where the
 * cross-reference chain says it is. Holds only what was read or made; the writer enumerates
 * exactly that, and everything of the source it never asked for stays as it is in the file.
 */
class ObjectsOnDemand extends Map<PDFRef, PDFObject> {
  /** Refs already settled: read, made, replaced or deleted, or found missing; never read again. */
  private readonly settled = new Set<PDFRef>()
  private readonly objectStreams = new Map<number, { data: Uint8Array; first: number; offsets: { number: number; offset: number }[] }>()
  private depth = 0

  constructor(private readonly bytes: Uint8Array, private readonly chain: ReadonlyMap<number, Entry>, private readonly context: PDFContext) {
    super()
  }

  /** Whether an object is being read: what the parser builds then is the source's, not a change. */
  get reading(): boolean {
    return this.depth > 0
  }

  override get(ref: PDFRef): PDFObject | undefined {
    const known = super.get(ref)
    if (known !== undefined || this.settled.has(ref)) return known
    this.settled.add(ref)
    this.depth++
    try {
      const object = this.read(ref)
      if (object !== undefined) super.set(ref, object)
      return object
    } catch (error) {
      throw error instanceof UnreadableSource ? error : new UnreadableSource(`object ${ref}: ${error instanceof Error ? error.message : String(error)}`)
    } finally {
      this.depth--
    }
  }

  override has(ref: PDFRef): boolean {
    return this.get(ref) !== undefined
  }

  override set(ref: PDFRef, object: PDFObject): this {
    this.settled.add(ref)
    return super.set(ref, object)
  }

  override delete(ref: PDFRef): boolean {
    this.settled.add(ref)
    return super.delete(ref)
  }

  private read(ref: PDFRef): PDFObject | undefined {
    const entry = this.chain.get(ref.objectNumber)
    // A ref the chain does not list, or lists with another generation, is null to every reader.
    if (!entry || entry.kind === 'free' || ref.objectNumber === 0) return undefined
    if (entry.kind === 'at') {
      if (entry.generation !== ref.generationNumber) return undefined
      const cursor = new Cursor(this.bytes, entry.offset)
      // appendPlan checked that "n g obj" stands at every listed offset.
      cursor.integer()
      cursor.integer()
      cursor.keyword('obj')
      return PDFObjectParser.forBytes(this.bytes.subarray(cursor.at), this.context).parseObject(ref)
    }
    if (ref.generationNumber !== 0) return undefined
    const stream = this.objectStream(entry.stream)
    // The entry's index, checked against the stream's own list; else the number wherever the list has it.
    const at = stream.offsets[entry.index]?.number === ref.objectNumber ? stream.offsets[entry.index] : stream.offsets.find((pair) => pair.number === ref.objectNumber)
    if (!at) throw new UnreadableSource(`object ${ref} is not in object stream ${entry.stream}`)
    return PDFObjectParser.forBytes(stream.data.subarray(stream.first + at.offset), this.context).parseObject(ref)
  }

  private objectStream(number: number) {
    let stream = this.objectStreams.get(number)
    if (stream) return stream
    const entry = this.chain.get(number)
    const raw = entry?.kind === 'at' ? this.get(PDFRef.of(number, entry.generation)) : undefined
    if (!(raw instanceof PDFRawStream) || raw.dict.get(PDFName.of('Type')) !== PDFName.of('ObjStm')) throw new UnreadableSource(`object ${number} is not an object stream`)
    const first = numberIn(raw.dict, 'First')
    const count = numberIn(raw.dict, 'N')
    if (first === undefined || count === undefined) throw new UnreadableSource(`object stream ${number} has no /First or /N`)
    const data = decodePDFRawStream(raw).decode()
    const cursor = new Cursor(data, 0)
    const offsets: { number: number; offset: number }[] = []
    for (let i = 0; i < count; i++) {
      const objectNumber = cursor.integer()
      const offset = cursor.integer()
      if (objectNumber === null || offset === null || first + offset >= data.length) throw new UnreadableSource(`object stream ${number} has a broken list`)
      offsets.push({ number: objectNumber, offset })
    }
    stream = { data, first, offsets }
    this.objectStreams.set(number, stream)
    return stream
  }
}

/** The writing library's document on a context of its own; its constructor is not public, so it is called directly. */
const documentOn = (context: PDFContext) =>
  new (PDFDocument as unknown as new (context: PDFContext, ignoreEncryption: boolean, updateMetadata: boolean) => PDFDocument)(context, false, false)

/** The source opened for an update: reads only what drawing touches and writes only what it changed. */
export type UpdateSource = {
  doc: PDFDocument
  snapshot: DocumentSnapshot
  /** The page whose dictionary is the object `ref` (as the rendering library names the page it showed). */
  page(ref: { num: number; gen: number }): PDFPage
}

/**
 * Opens an appendable file without parsing it: the writing library's document sees the catalogue
 * the trailer names and reads every other object from its place in the file when first asked for
 * (the drawn pages, the page-tree nodes they inherit from, their resources, the information
 * dictionary). Throws UnreadableSource when the file does not fit this (the caller writes it whole
 * then); the objects read later can throw it too, until the update is written.
 */
export function openForUpdate(bytes: Uint8Array, plan: Plan): UpdateSource {
  const context = PDFContext.create()
  const slot = context as unknown as { indirectObjects?: unknown }
  if (!(slot.indirectObjects instanceof Map) || slot.indirectObjects.size !== 0) throw new UnreadableSource('the writing library keeps its objects another way')
  const objects = new ObjectsOnDemand(bytes, plan.entries, context)
  slot.indirectObjects = objects
  context.trailerInfo = { ...plan.trailer }
  context.pdfFileDetails.pdfSize = bytes.length
  context.pdfFileDetails.prevStartXRef = plan.startXref
  // New objects are numbered past every number the chain knows, free ones included.
  context.largestObjectNumber = plan.objects - 1
  if (!(context.lookup(plan.trailer.Root) instanceof PDFCatalog)) throw new UnreadableSource('the trailer names no document catalogue')
  const doc = documentOn(context)
  const snapshot = trackChanges(context, plan, () => objects.reading)
  const pages = new Map<PDFRef, PDFPage>()
  const page = ({ num, gen }: { num: number; gen: number }) => {
    const ref = PDFRef.of(num, gen)
    let found = pages.get(ref)
    if (!found) {
      const leaf = context.lookup(ref)
      if (!(leaf instanceof PDFPageLeaf)) throw new UnreadableSource(`object ${ref} is not a page`)
      found = PDFPage.of(leaf, ref, doc)
      pages.set(ref, found)
    }
    return found
  }
  return { doc, snapshot, page }
}

/**
 * Follows the document's changes from now on: every object flattening creates, and every object
 * of the source whose own entries, or whose direct parts, it changes (not what the reader builds
 * while `reading`). The library's own tracking searches the whole document on every change; this
 * one only records what was touched and finds the indirect objects holding it once, when the
 * writer first asks (after the drawing; what the writer then builds for itself is new and saved anyway).
 */
function trackChanges(context: PDFContext, plan: Plan, reading: () => boolean): DocumentSnapshot {
  const lastSourceObject = plan.objects - 1
  context.largestObjectNumber = Math.max(context.largestObjectNumber, lastSourceObject)
  const touched = new Set<PDFObject>()
  const marked = new Set<number>()
  const deleted: PDFRef[] = []
  // Settled when the writer first asks; what the writer itself creates after that is new anyway.
  let changed: Set<number> | null = null
  const sourceRefs = new Map<PDFObject, number>()

  const holds = (container: PDFObject, depth: number): boolean => {
    if (touched.has(container)) return true
    if (depth > 64) return false
    if (container instanceof PDFDict) return container.values().some((value) => holds(value, depth + 1))
    if (container instanceof PDFArray) return container.asArray().some((value) => holds(value, depth + 1))
    if (container instanceof PDFStream) return holds(container.dict, depth + 1)
    return false
  }
  const resolve = (): Set<number> => {
    const result = new Set(marked)
    for (const [ref, object] of context.enumerateIndirectObjects()) {
      if (ref.objectNumber > lastSourceObject) continue
      sourceRefs.set(object, ref.objectNumber)
      if (!result.has(ref.objectNumber) && touched.size > 0 && holds(object, 0)) result.add(ref.objectNumber)
    }
    return result
  }

  context.registerObjectChange = (object: PDFObject) => {
    if (reading()) return
    if (!changed) touched.add(object)
    else if (sourceRefs.has(object)) changed.add(sourceRefs.get(object)!)
  }
  const snapshot: DocumentSnapshot = {
    pdfSize: context.pdfFileDetails.pdfSize,
    prevStartXRef: plan.startXref,
    get deletedCount() {
      return deleted.length
    },
    shouldSave: (objectNumber) => objectNumber > lastSourceObject || (changed ??= resolve()).has(objectNumber),
    markRefForSave: (ref) => {
      if (ref.objectNumber > lastSourceObject) return // new objects are saved anyway
      if (changed) changed.add(ref.objectNumber)
      else marked.add(ref.objectNumber)
    },
    markRefsForSave: (refs) => refs.forEach((ref) => snapshot.markRefForSave(ref)),
    markObjForSave: (object) => context.registerObjectChange(object),
    markObjsForSave: (objects) => objects.forEach((object) => context.registerObjectChange(object)),
    markDeletedRef: (ref) => {
      if (!deleted.some((known) => known.objectNumber === ref.objectNumber)) deleted.push(ref)
    },
    markDeletedObj: (object) => {
      const ref = context.getObjectRef(object)
      if (ref) snapshot.markDeletedRef(ref)
    },
    deletedRef: (index) => deleted[index] ?? null,
  }
  context.snapshot = snapshot
  return snapshot
}
